// SPDX-License-Identifier: MIT
#include "platform/ui/FormStyle.h"

#include <QStringList>
#include <QWidget>

namespace platform::ui {

namespace {

// Builds the forms' common font and applies it with a form's size and direction.
constexpr int kFontPixels = 11;

}  // namespace

QFont formFont() {
  QFont font;
  // Qt tries these in order, taking a later family for glyphs the earlier ones lack.
  font.setFamilies(
      {QStringLiteral("MS Sans Serif"), QStringLiteral("Noto Sans Arabic"), QStringLiteral("Noto Sans")});
  font.setPixelSize(kFontPixels);
  return font;
}

void setUpForm(QWidget& form, QSize clientSize) {
  form.setFixedSize(clientSize);
  form.setLayoutDirection(Qt::RightToLeft);
  form.setFont(formFont());
}

}  // namespace platform::ui
