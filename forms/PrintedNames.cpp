// SPDX-License-Identifier: MIT
#include "forms/PrintedNames.h"

#include <array>

namespace forms {

namespace {

// Looks up the Arabic label for a column name in two constant tables. A name found in the first
// table gets its label as it stands; otherwise printedName splits off a trailing line number,
// finds the rest in the second table and adds the line's ordinal. A name that fits neither way
// gives an empty string.
struct Printed {
  const char* column;
  const char16_t* name;
};

constexpr std::array kColumns{
    Printed{"BILLSERIAL", u"رقم الفاتورة"},
    Printed{"BILLDATE", u"تاريخ الفاتورة"},
    Printed{"CURRENCYID", u"عملة الفاتورة"},
    Printed{"LOCALINPUTSRATIO", u"نسبة المدخلات المحلية"},
    Printed{"PRDID", u"المنتج"},
    Printed{"IMPORTERAGENTORGANIZATION", u"المستورد"},
    Printed{"TRASPORTATIONMETHODID", u"طريقة النقل"},
    Printed{"TRANSPORTATIONDATE", u"تاريخ النقل"},
    Printed{"CERTIFICATENOTE", u"ملاحظات"},
    Printed{"CERTIFICATEDATE", u"تاريخ الشهادة"},
};

// A goods line's columns, named with the line: "<name> - الصنف <ordinal>".
constexpr std::array kLineColumns{
    Printed{"CERTIFICATEPRODUCTID", u"نوع الصنف"},  Printed{"PRODUCTNAME", u"اسم الصنف"},
    Printed{"QUANTITY", u"الكمية"},                 Printed{"QUANTITYUNITID", u"وحدة الكمية"},
    Printed{"NUMBEROFPACKAGES", u"العدد"},          Printed{"PACKAGEUNITID", u"وحدة العدد"},
    Printed{"NETWEIGHT", u"الوزن الصافي"},          Printed{"WEIGHT", u"الوزن القائم"},
    Printed{"WEIGHTUNITID", u"وحدة الوزن"},         Printed{"TOTALAMOUNT", u"المبلغ"},
};
constexpr std::array<const char16_t*, 4> kLineOrdinals{u"الأول", u"الثاني", u"الثالث", u"الرابع"};

}  // namespace

QString printedName(const QString& column) {
  for (const Printed& entry : kColumns)
    if (column == QLatin1String(entry.column)) return QString::fromUtf16(entry.name);
  // The split is at the last underscore: "NETWEIGHT_2" becomes "NETWEIGHT" and 2, giving "الوزن
  // الصافي - الصنف الثاني".
  const qsizetype underscore = column.lastIndexOf(u'_');
  if (underscore < 0) return {};
  bool isNumber = false;
  const int line = column.mid(underscore + 1).toInt(&isNumber);
  // Keeps the index line - 1 within 0 to 3; "NETWEIGHT_5" and "NETWEIGHT_", whose number is
  // missing, both give an empty string.
  if (!isNumber || line < 1 || line > static_cast<int>(kLineOrdinals.size())) return {};
  const QString family = column.left(underscore);
  for (const Printed& entry : kLineColumns) {
    if (family != QLatin1String(entry.column)) continue;
    return QString::fromUtf16(entry.name) + QStringLiteral(" - الصنف ") +
           QString::fromUtf16(kLineOrdinals[static_cast<std::size_t>(line - 1)]);
  }
  return {};
}

}  // namespace forms
