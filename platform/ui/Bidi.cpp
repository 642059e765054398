// SPDX-License-Identifier: MIT
#include "platform/ui/Bidi.h"

#include <algorithm>

namespace platform::ui {

QString isolate(const QString& value) {
  if (value.isEmpty()) return value;
  const bool rightToLeftLetters = std::ranges::any_of(value, [](QChar c) {
    return c.direction() == QChar::DirR || c.direction() == QChar::DirAL;
  });
  return (rightToLeftLetters ? kFirstStrongIsolate : kLeftToRightIsolate) + value + kPopDirectionalIsolate;
}

bool isDirectionalMark(QChar c) {
  switch (c.unicode()) {
    case 0x061C:  // Arabic letter mark
    case 0x200E:  // left-to-right mark
    case 0x200F:  // right-to-left mark
    case 0x202A:  // embeddings, overrides and their pop
    case 0x202B:
    case 0x202C:
    case 0x202D:
    case 0x202E:
    case 0x2066:  // isolates and their pop
    case 0x2067:
    case 0x2068:
    case 0x2069:
      return true;
    default:
      return false;
  }
}

}  // namespace platform::ui
