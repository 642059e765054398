// SPDX-License-Identifier: MIT
#pragma once

#include <QString>
#include <QStringView>

namespace platform::ui {

/// The text without its leading and trailing blanks, that is characters of code 32 or below.
QString trimBlanks(QStringView text);

/// Whether nothing is left of the text once its blanks are trimmed.
bool isBlank(QStringView text);

}  // namespace platform::ui
