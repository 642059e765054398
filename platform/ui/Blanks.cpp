// SPDX-License-Identifier: MIT
#include "platform/ui/Blanks.h"

#include <algorithm>

namespace platform::ui {

namespace {

// Trims text and tests it for blanks: tabs and line breaks count, a no-break space (160) does not.
constexpr char16_t kLastBlank = u' ';

bool isBlankChar(QChar c) {
  return c.unicode() <= kLastBlank;
}

}  // namespace

QString trimBlanks(QStringView text) {
  qsizetype first = 0;
  qsizetype end = text.size();
  while (first < end && isBlankChar(text[first])) ++first;
  while (end > first && isBlankChar(text[end - 1])) --end;
  return text.mid(first, end - first).toString();
}

bool isBlank(QStringView text) {
  // Empty text is blank too, since all_of holds when there is nothing to check.
  return std::all_of(text.begin(), text.end(), isBlankChar);
}

}  // namespace platform::ui
