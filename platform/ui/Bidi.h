// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace platform::ui {

/// Directional isolates (Unicode 6.3): a run between an initiator and the pop mark keeps its own order
/// inside the text around it.
inline constexpr QChar kLeftToRightIsolate{0x2066};
inline constexpr QChar kRightToLeftIsolate{0x2067};
inline constexpr QChar kFirstStrongIsolate{0x2068};
inline constexpr QChar kPopDirectionalIsolate{0x2069};

/// A value inserted into a text that reads right to left (a number, a date, a code, a name): wrapped in
/// a left-to-right isolate, or a first-strong one when it holds right-to-left letters, so that
/// "09-2671234" after Arabic words does not show as "2671234-09" and "Example Co." keeps its full stop
/// at its end. Empty stays empty.
QString isolate(const QString& value);

/// Whether `c` is one of the invisible marks that only steer the reading order (isolates, embeddings,
/// overrides, the directional marks).
bool isDirectionalMark(QChar c);

}  // namespace platform::ui
