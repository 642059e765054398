// SPDX-License-Identifier: MIT
#pragma once

#include <QString>

namespace forms {

/// The name under which the printed certificate shows a column's box, as the clerk knows it ("تاريخ
/// النقل"; a goods line's box with its line, "الوزن الصافي - الصنف الأول"); empty for a column the sheets
/// show no box for. The one place where the client looks the printed names up.
QString printedName(const QString& column);

}  // namespace forms
