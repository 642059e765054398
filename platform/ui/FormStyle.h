// SPDX-License-Identifier: MIT
#pragma once

#include <QFont>
#include <QSize>

class QWidget;

namespace platform::ui {

/// The forms' font: "MS Sans Serif", 11 pixels, with fallbacks that cover Arabic.
QFont formFont();

/// Gives a form its fixed client size, the right-to-left reading order and the forms' font. Children are
/// placed at absolute positions, which right to left does not mirror.
void setUpForm(QWidget& form, QSize clientSize);

}  // namespace platform::ui
