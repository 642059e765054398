// SPDX-License-Identifier: MIT
#include "forms/CertificateRules.h"

#include <algorithm>
#include <array>

namespace rules {

namespace {

using contract::kLineCount;

// Defaults of a new certificate; the keys name rows of the server's currency, transport and city lists.
constexpr std::int32_t kNewKey = 0;
constexpr std::int32_t kNewStatus = contract::stored(contract::CertificateState::Submitted);
constexpr std::int32_t kDefaultCurrency = 2;
constexpr double kDefaultLocalInputsRatio = 100;
constexpr std::int32_t kDefaultTransportMethod = 2;
constexpr std::int32_t kNoAccumulation = 0;
constexpr std::int32_t kExporterCity = 318;
constexpr std::int32_t kNoService = 0;

/// A box of the whole certificate that a send requires, and the check that finds it empty.
struct Required {
  const char* column;
  Check check;
};
constexpr std::array<Required, 6> kRequired{{
    {"PRDID", Check::Producer},
    {"IMPORTERAGENTORGANIZATION", Check::Importer},
    {"TRANSPORTATIONDATE", Check::TransportDate},
    {"CERTIFICATEDATE", Check::CertificateDate},
    {"BILLSERIAL", Check::InvoiceNumber},
    {"LOCALINPUTSRATIO", Check::LocalInputs},
}};

/// The goods line's item: a line is in use exactly when it has one.
constexpr const char* kLineItem = "CERTIFICATEPRODUCTID";

/// The boxes of a goods line in use, in the order a send tests them.
constexpr std::array<Required, 4> kRequiredOnLine{{
    {"PRODUCTNAME", Check::LineName},
    {"QUANTITY", Check::LineQuantity},
    {"NUMBEROFPACKAGES", Check::LinePackages},
    {"TOTALAMOUNT", Check::LineAmount},
}};

/// The column families of a goods line that its X button empties, in the order it empties them.
constexpr std::array kCleared{
    "CERTIFICATEPRODUCTID", "NETWEIGHT",   "NUMBEROFPACKAGES", "PACKAGEUNITID", "PRODUCTNAME", "QUANTITY",
    "QUANTITYUNITID",       "TOTALAMOUNT", "WEIGHT",           "WEIGHTUNITID"};

/// The columns a copy does not take over: its key, owner and time of entry, the chamber's side, and the
/// dates, which a new certificate starts with as today.
constexpr std::array<std::string_view, 8> kNotCopied{contract::kKeyColumn,
                                                     contract::kCompanyColumn,
                                                     "INSERTDATE",
                                                     contract::chamberColumns::kState,
                                                     contract::chamberColumns::kIssuedNumber,
                                                     "CERTIFICATEDATE",
                                                     "BILLDATE",
                                                     "TRANSPORTATIONDATE"};

bool isMissing(const Columns& certificate, const std::string& column) {
  return platform::data::isNull(certificate(column));
}

/// A number as its column holds it; empty reads 0.
long double numberOf(const Value& value) {
  if (const auto* d = std::get_if<double>(&value)) return *d;
  if (const auto* i = std::get_if<std::int32_t>(&value)) return *i;
  return 0;
}

/// The form a certificate's CERTLANG names for a session of `language`.
std::int32_t formOf(contract::Language language) {
  return language == contract::Language::Arabic ? contract::kArabicForm : contract::kEnglishForm;
}

}  // namespace

std::vector<Write> newCertificate(contract::Language language, std::int32_t company,
                                  const platform::data::Date& today, const platform::data::DateTime& now) {
  return {{"KARVENID", kNewKey},
          {"BILLDATE", today},
          {"CERTIFICATEDATE", today},
          {"CERTLANG", formOf(language)},
          {"INSERTDATE", now},
          {"STATUS", kNewStatus},
          {"CURRENCYID", kDefaultCurrency},
          {"LOCALINPUTSRATIO", kDefaultLocalInputsRatio},
          {"TRANSPORTATIONDATE", today},
          {"TRASPORTATIONMETHODID", kDefaultTransportMethod},
          {"APPLYACCUMULATION", kNoAccumulation},
          {"EXPORTATIONCENTERCITYID", kExporterCity},
          {"EXPORTERCITYID", kExporterCity},
          {"PROVIDEDSERVICEID", kNoService},
          {std::string(contract::kCompanyColumn), company}};
}

double total(const Columns& certificate) {
  long double sum = 0;
  for (int line = 1; line <= kLineCount; ++line)
    sum += numberOf(certificate(contract::lineColumn("TOTALAMOUNT", line)));
  return static_cast<double>(sum);
}

std::optional<Gap> firstGap(const Columns& certificate) {
  for (const Required& required : kRequired)
    if (isMissing(certificate, required.column)) return Gap{required.check};
  bool anyItem = false;
  for (int line = 1; line <= kLineCount; ++line)
    anyItem = anyItem || !isMissing(certificate, contract::lineColumn(kLineItem, line));
  if (!anyItem) return Gap{Check::AnyItem};
  for (int line = 1; line <= kLineCount; ++line) {
    // A line without its item is not tested, whatever else it holds.
    if (isMissing(certificate, contract::lineColumn(kLineItem, line))) continue;
    for (const Required& required : kRequiredOnLine)
      if (isMissing(certificate, contract::lineColumn(required.column, line)))
        return Gap{required.check, line};
  }
  return std::nullopt;
}

std::optional<std::vector<Write>> copyAsNew(const Columns& certificate, contract::Language language) {
  const Value form = certificate("CERTLANG");
  const auto* stored = std::get_if<std::int32_t>(&form);
  if (!stored || *stored != formOf(language)) return std::nullopt;
  std::vector<Write> writes;
  for (const contract::Field& column : contract::certificateColumns())
    if (std::find(kNotCopied.begin(), kNotCopied.end(), column.name) == kNotCopied.end())
      writes.push_back({column.name, certificate(column.name)});
  return writes;
}

std::vector<std::string> clearedColumns(int line) {
  std::vector<std::string> columns;
  for (const char* family : kCleared) columns.push_back(contract::lineColumn(family, line));
  return columns;
}

}  // namespace rules
