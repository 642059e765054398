// SPDX-License-Identifier: MIT
#include "platform/ui/Translation.h"

#include <stdexcept>

#include <QCoreApplication>

namespace platform::ui {

namespace {
// Embedded by the build from Qt's own translations.
const QString kCatalogue = QStringLiteral(":/platform/ui/translations/qtbase_ar.qm");
}  // namespace

QtArabicTexts::QtArabicTexts() {
  if (!translator_.load(kCatalogue) || !QCoreApplication::installTranslator(&translator_))
    throw std::runtime_error("Qt's Arabic catalogue is missing from the program");
}

QtArabicTexts::~QtArabicTexts() {
  QCoreApplication::removeTranslator(&translator_);
}

}  // namespace platform::ui
