// SPDX-License-Identifier: MIT
#include "platform/ui/Translation.h"

#include <stdexcept>
#include <string_view>

#include <QCoreApplication>

namespace platform::ui {

namespace {

// Embedded by the build from Qt's own translations.
const QString kCatalogue = QStringLiteral(":/platform/ui/translations/qtbase_ar.qm");

// Where Qt's dialogs take their standard buttons' words from.
constexpr std::string_view kButtonContext = "QPlatformTheme";

/// A standard button: its words in Qt's source and as the program spells them (Qt's Arabic catalogue has
/// "حسنًا" for OK and "ألغِ" for Cancel).
struct ButtonWords {
  QMessageBox::StandardButton button;
  std::string_view source;
  const char16_t* text;
};
constexpr ButtonWords kButtonWords[] = {
    {QMessageBox::Ok, "OK", u"موافق"},
    {QMessageBox::Cancel, "Cancel", u"الغاء الامر"},
    {QMessageBox::Yes, "&Yes", u"نعم"},
    {QMessageBox::No, "&No", u"لا"},
};

}  // namespace

QString standardButtonText(QMessageBox::StandardButton button) {
  for (const ButtonWords& words : kButtonWords)
    if (words.button == button) return QString::fromUtf16(words.text);
  return {};
}

QString StandardButtonWords::translate(const char* context, const char* sourceText,
                                       const char* /*disambiguation*/, int /*n*/) const {
  if (context == nullptr || sourceText == nullptr || kButtonContext != context) return {};
  for (const ButtonWords& words : kButtonWords)
    if (words.source == sourceText) return QString::fromUtf16(words.text);
  return {};
}

QtArabicTexts::QtArabicTexts() {
  if (!translator_.load(kCatalogue) || !QCoreApplication::installTranslator(&translator_))
    throw std::runtime_error("Qt's Arabic catalogue is missing from the program");
  // Installed last, asked first.
  QCoreApplication::installTranslator(&buttons_);
}

QtArabicTexts::~QtArabicTexts() {
  QCoreApplication::removeTranslator(&buttons_);
  QCoreApplication::removeTranslator(&translator_);
}

}  // namespace platform::ui
