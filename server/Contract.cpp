// SPDX-License-Identifier: MIT
#include "server/Contract.h"

#include <array>
#include <stdexcept>

namespace contract {

namespace {

// Describes certificates as fixed tables: their columns, states and the actions between them, the
// lists and methods offered with their fields, and the two printed forms. Each table is filled by
// its build function when its accessor is first called and then kept in a function-local static,
// so the references and pointers handed out stay valid while the program runs. Tables feed one
// another: the certificate's provider row joins the certificate's columns with the chamber's, and
// the rules on actions read the states. Lookups by name are exact and take the first match; most
// answer a miss with null or an empty value.
constexpr auto I = Type::Integer;
constexpr auto N = Type::Number;
constexpr auto T = Type::Text;
constexpr auto T8 = Type::Text8;
constexpr auto D = Type::Date;
constexpr auto DT = Type::DateTime;
constexpr auto kRight = Align::Right;
constexpr auto kLeft = Align::Left;
constexpr auto kNone = Align::None;
constexpr std::string_view kDate = "dd/mm/yyyy";
constexpr std::string_view kAmount = "###,##0.00";

/// A column of the certificate, or with `perLine` a family of one column per goods line (NAME_1 ..).
struct Column {
  std::string_view name;
  Type type;
  // The length of a text column; 0 for numbers and dates, which have none.
  int size = 0;
  bool perLine = false;
  // Both names stay empty for a column that has no box of its own to name; printedName() then has
  // nothing to give.
  std::string_view arabic = {};
  std::string_view english = {};
  Align alignment = kNone;
  // Empty where the column asks for no particular format, as BILLDATE does while CERTIFICATEDATE
  // asks for kDate.
  std::string_view format = {};
};

// These two spell out Column::perLine in the table, where a bare true or false would not say what
// it means.
constexpr bool kLines = true;
constexpr bool kOne = false;

// The certificate's columns in the record's order, with the printed names of the boxes that show them.
constexpr std::array kCertificate{
    Column{"CERTLANG", I},
    Column{"COMID", I},
    Column{"INSERTDATE", DT},
    Column{"ACCUMULATIONCOUNTRYID", I},
    Column{"APPLYACCUMULATION", I},
    Column{"BILLDATE", D, 0, kOne, "تاريخ الفاتورة", "Invoice Date", kRight},
    Column{"BILLSERIAL", T, 128, kOne, "رقم الفاتورة", "Invoice No."},
    Column{"CERTIFICATEDATE", D, 0, kOne, "تاريخ الشهادة", "Date", kRight, kDate},
    Column{"CERTIFICATENOTE", T, 200, kOne, "ملاحظات", "Notes"},
    Column{"CERTIFICATEPRODUCTID", I, 0, kLines, "الصنف", "Commodity"},
    Column{"CURRENCYID", I, 0, kOne, "عملة الفاتورة", "Currency"},
    Column{"CURRENCYID", I, 0, kLines},
    Column{"EXPORTATIONCENTERCITYID", I},
    Column{"EXPORTERCITYID", I},
    Column{"IMPORTATIONCENTERCOUNTRYID", I},
    Column{"IMPORTATIONCENTERFULLADDRESS", T, 200},
    Column{"IMPORTERAGENTORGANIZATION", I, 0, kOne, "المستورد", "Importer"},
    Column{"IMPORTERCOUNTRYID", I},
    Column{"IMPORTERFULLADDRESS", T, 128},
    Column{"LOCALINPUTSRATIO", N, 0, kOne, "نسبة المدخلات", "Local Inputs (%)"},
    Column{"NETWEIGHT", N, 0, kLines, "الوزن الصافي", "Net Weight (Kg)"},
    Column{"NUMBEROFPACKAGES", I, 0, kLines, "العدد", "Quantity/Unit"},
    Column{"OPERATIONTOTALAMOUNT", N},
    Column{"OPERATIONTOTALAMOUNTINCHARACTERS", T, 200},
    Column{"PACKAGEUNITID", I, 0, kLines, "نوع العبوات", "Package Unit"},
    Column{"PRDID", I, 0, kOne, "المنتج", "Producing Company"},
    Column{"PRODUCERCITYID", I},
    Column{"PRICEFORLOCALINPUTSRATIO", N},
    Column{"PRODUCERID", I},
    Column{"PRODUCERID", I, 0, kLines},
    Column{"PRODUCTID", T, 10, kLines},
    Column{"PRODUCTNAME", T, 1000, kLines, "اسم الصنف", "Description of Goods"},
    Column{"PROVIDEDSERVICEID", I},
    Column{"QUANTITY", N, 0, kLines, "الكمية", "No. Type and Ref No."},
    Column{"QUANTITYUNITID", I, 0, kLines, "وحدة الكمية", "Unit"},
    Column{"KARVENID", I},
    Column{"SERIALNUMBER", T, kIssuedNumberLength},
    Column{"STATUS", I},
    Column{"TOTALAMOUNT", N, 0, kLines, "المبلغ", "Amount", kNone, kAmount},
    Column{"TRADEMARKID", I, 0, kLines},
    Column{"TRANSPORTATIONDATE", D, 0, kOne, "تاريخ النقل", "Shipment Date", kRight, kDate},
    Column{"TRASPORTATIONMETHODID", I, 0, kOne, "طريقة النقل", "Means of Transportation"},
    Column{"WEIGHT", N, 0, kLines, "الوزن القائم", "Gross Weight"},
    Column{"WEIGHTUNITID", I, 0, kLines, "وحدة الوزن", "Weight Unit", kLeft},
};

// The goods lines' ordinals, line 1 first, as the sheets and the send's messages name the lines.
constexpr std::array<std::string_view, kLineCount> kArabicOrdinals{"الاول", "الثاني", "الثالث", "الرابع"};
// The space at the end separates the word from the ordinal that printedName() appends.
constexpr std::string_view kArabicLine = "الصنف ";

using S = CertificateState;
// Named flags for the state rows below, negated with ! where the rule does not hold.
constexpr bool kCompanyMayChange = true;
constexpr bool kAwaitsChamber = true;

// Every CertificateState needs a row here, because stateInfo() dereferences the lookup without a
// check. The two flags are independent: a submitted certificate may still be changed by the
// company while it awaits the chamber, one in review only awaits, a returned one may only be
// changed, and the last three are neither.
std::vector<StateInfo> buildStates() {
  return {
      {S::Submitted, "submitted", "مرسلة", "Submitted", kCompanyMayChange, kAwaitsChamber},
      {S::InReview, "in-review", "قيد التدقيق", "In review", !kCompanyMayChange, kAwaitsChamber},
      {S::Returned, "returned", "معادة للتصحيح", "Returned for correction", kCompanyMayChange,
       !kAwaitsChamber},
      {S::Rejected, "rejected", "مرفوضة", "Rejected", !kCompanyMayChange, !kAwaitsChamber},
      {S::Issued, "issued", "صادرة", "Issued", !kCompanyMayChange, !kAwaitsChamber},
      {S::Revoked, "revoked", "ملغاة", "Revoked", !kCompanyMayChange, !kAwaitsChamber},
  };
}

// The last flag of an action's row, set for Return, Reject and Revoke.
constexpr bool kReason = true;

// Each row gives the states an action may start from, the state it leads to and the role that
// takes it. Modify leads to Submitted even from Returned, so a corrected certificate awaits the
// chamber again. Delete leaves no certificate behind and so has no target state; code that reads
// the target must allow for that, as decides() does.
std::vector<ActionInfo> buildActions() {
  using A = Action;
  using R = ActionRole;
  return {
      {A::Take, "take", {S::Submitted}, S::InReview, R::Staff, !kReason},
      {A::Issue, "issue", {S::InReview}, S::Issued, R::Holder, !kReason},
      {A::Return, "return", {S::InReview}, S::Returned, R::Holder, kReason},
      {A::Reject, "reject", {S::InReview}, S::Rejected, R::Holder, kReason},
      {A::Release, "release", {S::InReview}, S::Submitted, R::Holder, !kReason},
      {A::Revoke, "revoke", {S::Issued}, S::Revoked, R::Staff, kReason},
      {A::Modify, "modify", {S::Submitted, S::Returned}, S::Submitted, R::Company, !kReason},
      {A::Delete, "delete", {S::Submitted, S::Returned}, std::nullopt, R::Company, !kReason},
  };
}

using K = BoxKind;

// The exporter and the producer are the chamber's own governorate's, whose place the forms print.
constexpr std::string_view kPlaceArabic = "تافرين - فلسطين";
constexpr std::string_view kPlaceEnglish = "Tavrin - Palestine";

// The boxes come first, then the columns of the goods table. A Printed box shows fixed words, so
// its column names are left empty and its texts follow them. The total names a second column, the
// currency that belongs to it. Goods columns are given by family: QUANTITY stands for QUANTITY_1,
// QUANTITY_2 and so on in the certificate's row, and a commodity cell draws on two families.
PrintedForm buildArabicForm() {
  return {
      Language::Arabic,
      {
          {"تاريخ الشهادة", "Date", K::Date, "CERTIFICATEDATE"},
          {"رقم الفاتورة", "Invoice No.", K::Code, "BILLSERIAL"},
          {"تاريخ الفاتورة", "Invoice Date", K::Date, "BILLDATE"},
          {"عملة الفاتورة", "Currency", K::Text, "CURRENCYID"},
          {"نسبة المدخلات", "Local Inputs (%)", K::Text, "LOCALINPUTSRATIO"},
          {"قيمة الشهادة", "Total Value", K::Amount, "OPERATIONTOTALAMOUNT", "CURRENCYID"},
          {"المصدر", "Exporter", K::Text, "COMID"},
          {"عنوان المصدر", "Exporter's Address", K::Printed, {}, {}, kPlaceArabic, kPlaceEnglish},
          {"المنتج", "Producer", K::Text, "PRDID"},
          {"عنوان المنتج", "Producer's Address", K::Printed, {}, {}, kPlaceArabic, kPlaceEnglish},
          {"المستورد", "Importer", K::Text, "IMPORTERAGENTORGANIZATION"},
          {"دولة المستورد", "Importer's Country", K::Text, "IMPORTERCOUNTRYID"},
          {"عنوان المستورد", "Importer's Address", K::Text, "IMPORTERFULLADDRESS"},
          {"بلد المنشأ", "Country of Origin", K::Printed, {}, {}, "فلسطين", "Palestine"},
          {"تطبيق التراكم مع دول أخرى", "Accumulation with Other Countries", K::YesNo, "APPLYACCUMULATION"},
          {"طريقة النقل", "Means of Transportation", K::Text, "TRASPORTATIONMETHODID"},
          {"تاريخ النقل", "Shipment Date", K::Date, "TRANSPORTATIONDATE"},
          {"ملاحظات", "Notes", K::Text, "CERTIFICATENOTE"},
      },
      {
          {"نوع الصنف / اسم الصنف", "Commodity", {"CERTIFICATEPRODUCTID", "PRODUCTNAME"}},
          {"الكمية", "Quantity", {"QUANTITY"}, "QUANTITYUNITID"},
          {"العدد", "Packages", {"NUMBEROFPACKAGES"}, "PACKAGEUNITID"},
          {"وزن صافي", "Net Weight", {"NETWEIGHT"}, "WEIGHTUNITID"},
          {"وزن قائم", "Gross Weight", {"WEIGHT"}, "WEIGHTUNITID"},
          {"المبلغ", "Amount", {"TOTALAMOUNT"}, "CURRENCYID", true},
      }};
}

// Differs from the Arabic form in more than order: it has no boxes for notes, accumulation or
// country of origin, prints the importer's country as the import point, and gives the exporter's
// address as the governorate. Captions here are separate from those in kCertificate, so changing
// one does not change the name that printedName() gives.
PrintedForm buildEnglishForm() {
  return {Language::English,
          {
              {"التاريخ", "Date", K::Date, "CERTIFICATEDATE"},
              {"العملة", "Currency", K::Text, "CURRENCYID"},
              {"المصدر", "Exporter", K::Text, "COMID"},
              {"عنوان المصدر", "Address", K::Printed, {}, {}, "محافظة تافرين", "Tavrin governorate"},
              {"الشركة المنتجة", "Producing Company", K::Text, "PRDID"},
              {"عنوان المنتج", "Address", K::Printed, {}, {}, kPlaceArabic, kPlaceEnglish},
              {"المستورد", "Importer", K::Text, "IMPORTERAGENTORGANIZATION"},
              {"عنوان المستورد", "Address", K::Text, "IMPORTERFULLADDRESS"},
              {"طريقة النقل", "Means of Transportation", K::Text, "TRASPORTATIONMETHODID"},
              {"مكان التصدير", "Export Point", K::Printed, {}, {}, kPlaceArabic, kPlaceEnglish},
              {"مكان الاستيراد", "Import Point", K::Text, "IMPORTERCOUNTRYID"},
              {"تاريخ الشحن", "Shipment Date", K::Date, "TRANSPORTATIONDATE"},
              {"المجموع", "Total", K::Amount, "OPERATIONTOTALAMOUNT", "CURRENCYID"},
              {"نسبة المدخلات المحلية", "Local Inputs (%)", K::Text, "LOCALINPUTSRATIO"},
              {"رقم الفاتورة", "Invoice No.", K::Code, "BILLSERIAL"},
              {"تاريخ الفاتورة", "Invoice Date", K::Date, "BILLDATE"},
          },
          {
              {"الصنف", "Commodity", {"CERTIFICATEPRODUCTID", "PRODUCTNAME"}},
              {"الكمية", "No. Type and Ref No.", {"QUANTITY"}, "QUANTITYUNITID"},
              {"الوزن القائم", "Gross Weight", {"WEIGHT"}, "WEIGHTUNITID"},
              {"الوزن الصافي", "Net Weight (Kg)", {"NETWEIGHT"}, "WEIGHTUNITID"},
              {"العدد", "Quantity/Unit", {"NUMBEROFPACKAGES"}, "PACKAGEUNITID"},
              {"المبلغ", "Amount", {"TOTALAMOUNT"}, "CURRENCYID", true},
          }};
}

// Kept out of kCertificate, so certificateColumns() lists only the certificate's own columns and
// printedName() finds none of these.
std::vector<Field> buildChamberColumns() {
  namespace c = chamberColumns;
  // Marks a field as the chamber's; buildProviders() sets the same flag on the chamber's columns
  // of the certificate list.
  constexpr bool kChamber = true;
  return {
      {c::kReason, T, kReasonLength, 0, "سبب الغرفة", "Chamber's reason", kNone, {}, kChamber},
      {c::kIssueDate, D, 0, 0, "تاريخ الإصدار", "Issue Date", kRight, kDate, kChamber},
      {c::kDecisionDate, D, 0, 0, "تاريخ القرار", "Decision Date", kRight, kDate, kChamber},
      {c::kVerifyUrl, T, kVerifyUrlLength, 0, "رابط التحقق", "Verification", kLeft, {}, kChamber},
      {c::kExporterName, T, kCompanyNameLength, 0, "المصدر", "Exporter", kNone, {}, kChamber},
  };
}

/// A certificate's row as DataSetProvider1 serves it: the 86 columns, then the chamber's read-only ones.
std::vector<Field> certificateRow() {
  // A copy, because the shared list behind certificateColumns() must stay without the chamber's
  // columns.
  std::vector<Field> row = certificateColumns();
  const auto& chamber = certificateChamberColumns();
  row.insert(row.end(), chamber.begin(), chamber.end());
  return row;
}

// Expands the families in place, so the lines of one family stand together: PRODUCTNAME_1 to
// PRODUCTNAME_4 all come before PROVIDEDSERVICEID. The table has 30 single columns and 14
// families, which with four lines gives 30 + 14 * 4 = 86. A name may be used both ways: CURRENCYID
// stays the single column, while its family becomes CURRENCYID_1 and on, so the two do not
// collide.
std::vector<Field> buildCertificateColumns() {
  std::vector<Field> out;
  for (const Column& c : kCertificate) {
    const Field field{std::string(c.name), c.type, c.size, 0, c.arabic, c.english, c.alignment, c.format};
    if (!c.perLine) {
      out.push_back(field);
      continue;
    }
    for (int line = 1; line <= kLineCount; ++line) {
      out.push_back(field);
      out.back().name = lineColumn(c.name, line);
      // Counted from 1; printedName() takes a line above 0 as the sign of a goods column.
      out.back().line = line;
    }
  }
  return out;
}

/// A row layout whose `Description` (and for the weight units `MeasureUnitID`) is shown aligned so.
std::vector<Field> aligned(std::vector<Field> fields, Align description, Align unitKey = kNone) {
  // Works on its own copy, so one shared layout can serve several providers with different
  // alignments. Both alignments are overwritten: without a `unitKey`, MeasureUnitID ends up with
  // none.
  for (Field& f : fields) {
    if (f.name == "Description") f.alignment = description;
    if (f.name == "MeasureUnitID") f.alignment = unitKey;
  }
  return fields;
}

// Twins share their fields but not always their alignment: items, producers, importers and
// transport methods are aligned right only in Arabic, currencies and units in both languages,
// countries in neither. The certificate and the certificate list have one row each, marked Arabic,
// and no English twin.
std::vector<Provider> buildProviders() {
  // The row layouts, shared by each Arabic list and its English twin.
  const std::vector<Field> countries{{"CountryID", I}, {"CountryCode", T8, 6}, {"Description", T, 100}};
  const std::vector<Field> currencies{{"CurrencyID", I}, {"Description", T, 100}};
  const std::vector<Field> transport{{"Description", T8, 20}, {"TrasportationMethodID", I}};
  const std::vector<Field> units{{"MeasureUnitTypeID", I}, {"MeasureUnitID", I}, {"Description", T, 100}};
  const std::vector<Field> items{
      {"ProductID", T8, 10}, {"ProductCategoryID", I}, {"Description", T, 1000}, {"OrganizationID", I}};
  const std::vector<Field> producers{{"PID1", I}, {"CityID", I}, {"Description", T, 100}};
  const std::vector<Field> importers{{"AgentOrganizationID", I}, {"OrganizationID", I}, {"CountryID", I},
                                     {"FullAddress", T, 128},    {"CreationDate", DT},  {"CreatedBy", I},
                                     {"Description", T, 100}};
  namespace c = chamberColumns;
  constexpr bool kChamber = true;
  // Captions are written out here rather than taken from kCertificate, since the list also names
  // columns that have no printed name there, such as COMID and KARVENID.
  const std::vector<Field> certificateList{
      {"CERTIFICATEDATE", D, 0, 0, "تاريخ الشهادة", "Date", kRight},
      {"BILLSERIAL", T, 128, 0, "رقم الفاتورة", "Invoice No.", kLeft},
      {"BILLDATE", D, 0, 0, "تاريخ الفاتورة", "Invoice Date", kRight},
      {"COMID", I, 0, 0, "رقم المنشاة", "Company", kRight},
      {"KARVENID", I, 0, 0, "رقم الشهادة", "Reference", kRight},
      // The chamber's side, after the list's columns of the certificate.
      {c::kState, I, 0, 0, "الحالة", "State", kRight, {}, kChamber},
      {c::kIssuedNumber, T, kIssuedNumberLength, 0, "رقم الإصدار", "Issued No.", kLeft, {}, kChamber},
      {c::kReason, T, kReasonLength, 0, "سبب الغرفة", "Chamber's reason", kNone, {}, kChamber},
      {c::kIssueDate, D, 0, 0, "تاريخ الإصدار", "Issue Date", kRight, kDate, kChamber},
  };
  const auto ar = Language::Arabic;
  const auto en = Language::English;
  using K = ListKind;
  namespace p = providers;
  return {
      {p::kCertificate, K::Certificate, ar, certificateRow()},
      {p::kCertList, K::CertificateList, ar, certificateList},
      {p::kItems, K::Items, ar, aligned(items, kRight)},
      {p::kItemsE, K::Items, en, items},
      {p::kProducers, K::Producers, ar, aligned(producers, kRight)},
      {p::kProducersE, K::Producers, en, producers},
      {p::kImporters, K::Importers, ar, aligned(importers, kRight)},
      {p::kImportersE, K::Importers, en, importers},
      {p::kCountries, K::Countries, ar, countries},
      {p::kCountriesE, K::Countries, en, countries},
      {p::kCurrencies, K::Currencies, ar, aligned(currencies, kRight)},
      {p::kCurrenciesE, K::Currencies, en, aligned(currencies, kRight)},
      {p::kTransport, K::TransportMethods, ar, aligned(transport, kRight)},
      {p::kTransportE, K::TransportMethods, en, transport},
      {p::kWeightUnits, K::WeightUnits, ar, aligned(units, kRight, kLeft)},
      {p::kWeightUnitsE, K::WeightUnits, en, aligned(units, kRight, kLeft)},
      {p::kQuantityUnits, K::QuantityUnits, ar, aligned(units, kRight)},
      {p::kQuantityUnitsE, K::QuantityUnits, en, aligned(units, kRight)},
      {p::kPackageUnits, K::PackageUnits, ar, aligned(units, kRight)},
      {p::kPackageUnitsE, K::PackageUnits, en, aligned(units, kRight)},
  };
}

// Each row lists the parameters in order, then the type of the result, or nullopt for a method
// that returns nothing. Rows without the last flag take its default.
std::vector<Method> buildMethods() {
  using P = std::vector<Field>;
  const Field orgId{"OrgID", I};
  return {
      {methods::kGetVer, P{}, I, false},
      {methods::kIsOk, P{{"QorID", I}, {"Pass", T, kPasswordMaxLength}}, I, false},
      {methods::kComName, P{orgId}, T},
      {methods::kComNameE, P{orgId}, T},
      {methods::kComID, P{orgId}, I},
      {methods::kAddImp,
       P{orgId, {"Name", T, kImporterNameLength}, {"Country", I}, {"Address", T, kImporterAddressLength}},
       std::nullopt},
      {methods::kAddItem, P{orgId, {"Name", T, kItemNameLength}}, std::nullopt},
      {methods::kAddProd, P{orgId, {"Name", T, kProducerNameLength}}, std::nullopt},
      {methods::kLogOut, P{}, std::nullopt},
      // The company is the one of the request's session, which may have ended.
      {methods::kReLogIn, P{{"Pass", T, kPasswordMaxLength}}, I, false},
  };
}

}  // namespace

// C++ initialises such a static once even when several threads arrive together, and the vector
// does not change afterwards, so no lock is needed to read it. The other table accessors work the
// same way.
const std::vector<StateInfo>& states() {
  static const std::vector<StateInfo> all = buildStates();
  return all;
}

// Takes the stored number rather than the enum, so a value that matches no state can be asked
// about; it gives nullptr.
const StateInfo* findState(int status) {
  for (const auto& s : states())
    if (s.stored() == status) return &s;
  return nullptr;
}

const StateInfo& stateInfo(CertificateState state) {
  // Relies on buildStates() having a row for `state`; a new enum value without one would
  // dereference null.
  return *findState(stored(state));
}

const std::vector<ActionInfo>& actions() {
  static const std::vector<ActionInfo> all = buildActions();
  return all;
}

const ActionInfo& actionInfo(Action action) {
  for (const auto& a : actions())
    if (a.action == action) return a;
  // Reached only when an Action value has no row in buildActions(), which is a programming error
  // and not bad input.
  throw std::logic_error("an action without its row");
}

const ActionInfo* findAction(std::string_view name) {
  for (const auto& a : actions())
    if (a.name == name) return &a;
  return nullptr;
}

// True when an action by the chamber's side takes a certificate out of waiting. Issue goes from
// InReview, which awaits, to Issued, which does not, so it decides; so do Return and Reject. Take
// and Release end in a waiting state, Revoke starts from Issued, which does not wait, and Modify
// and Delete are the company's, so none of these decides.
bool ActionInfo::decides() const {
  // `to` is tested before it is dereferenced; the order of these conditions matters.
  if (role == ActionRole::Company || !to || stateInfo(*to).awaitsChamber) return false;
  for (const auto state : from)
    if (stateInfo(state).awaitsChamber) return true;
  return false;
}

std::string_view roleName(ActionRole role) {
  switch (role) {
    case ActionRole::Company:
      return "company";
    case ActionRole::Staff:
      return "staff";
    case ActionRole::Holder:
      return "holder";
  }
  // Reached only by a value outside the enum. The switch has no default, so compilers can warn
  // when a new role lacks its word.
  return {};
}

std::string_view stateWord(int status, Language language) {
  const StateInfo* state = findState(status);
  // An unknown status gives an empty word here, while stateName() gives its number.
  return state ? state->word(language) : std::string_view();
}

bool isKnownState(int status) {
  return findState(status) != nullptr;
}

bool companyMayChange(int status) {
  const StateInfo* state = findState(status);
  // An unknown status counts as not changeable.
  return state && state->companyMayChange;
}

std::string_view arabicOrdinal(int line) {
  if (line < 1 || line > kLineCount) return {};
  return kArabicOrdinals[static_cast<std::size_t>(line - 1)];
}

std::string stateName(int status, Language language) {
  // Shows a status without a row as its digits, so that it stays visible: 99 would read "99" if no
  // state is stored as 99.
  if (!isKnownState(status)) return std::to_string(status);
  return std::string(stateWord(status, language));
}

// Joins family and line, so "WEIGHT" and 2 give "WEIGHT_2". The line is not checked; callers keep
// it within 1 to kLineCount.
std::string lineColumn(std::string_view family, int line) {
  return std::string(family) + "_" + std::to_string(line);
}

const std::vector<Field>& certificateColumns() {
  static const std::vector<Field> columns = buildCertificateColumns();
  return columns;
}

const std::vector<Field>& certificateChamberColumns() {
  static const std::vector<Field> columns = buildChamberColumns();
  return columns;
}

const std::vector<Provider>& allProviders() {
  // Building this also builds both column lists through certificateRow(). Neither may call back
  // into allProviders(), since re-entering a static's initialisation is undefined.
  static const std::vector<Provider> all = buildProviders();
  return all;
}

const Provider* findProvider(std::string_view name) {
  for (const auto& p : allProviders())
    if (p.name == name) return &p;
  return nullptr;
}

const std::vector<Method>& serverMethods() {
  static const std::vector<Method> all = buildMethods();
  return all;
}

// Compares the name exactly, upper and lower case included; nullptr when there is no such method.
const Method* findMethod(std::string_view name) {
  for (const auto& m : serverMethods())
    if (m.name == name) return &m;
  return nullptr;
}

Access Provider::access() const {
  switch (kind) {
    case ListKind::Items:
    case ListKind::Producers:
    case ListKind::Importers:
    case ListKind::CertificateList:
    case ListKind::Certificate:
      return Access::Company;
    // A kind not listed above counts as shared, so a new list that holds one company's data must
    // be added to the cases.
    default:
      return Access::Shared;
  }
}

std::string_view Provider::organisationParam() const {
  // Tested first, because access() gives Company for the certificate too, yet its parameter has
  // another name than that of the company's lists. Shared lists have none and get an empty name.
  if (kind == ListKind::Certificate) return providers::kParamCOMID;
  return access() == Access::Company ? providers::kParamOrgID : "";
}

// The three unit lists share one row layout, and this number tells them apart; 0 means the kind is
// not a list of units.
int unitTypeOf(ListKind kind) {
  constexpr int kWeight = 1;
  constexpr int kQuantity = 2;
  constexpr int kPackage = 3;
  switch (kind) {
    case ListKind::WeightUnits:
      return kWeight;
    case ListKind::QuantityUnits:
      return kQuantity;
    case ListKind::PackageUnits:
      return kPackage;
    default:
      return 0;
  }
}

std::optional<PrintedName> printedName(std::string_view column) {
  for (const Field& f : certificateColumns()) {
    if (f.name != column) continue;
    // The column exists but has no printed name, as with COMID or CURRENCYID_1; callers see the
    // same nullopt as for an unknown column.
    if (f.arabic.empty()) return std::nullopt;
    PrintedName name{std::string(f.arabic), std::string(f.english)};
    if (f.line > 0) {
      name.arabic += " - " + std::string(kArabicLine) + std::string(arabicOrdinal(f.line));
      name.english += " - line " + std::to_string(f.line);
    }
    return name;
  }
  return std::nullopt;
}

// The first call builds both forms, whichever is asked for; a language other than Arabic gets the
// English one.
const PrintedForm& printedForm(Language language) {
  static const PrintedForm arabic = buildArabicForm();
  static const PrintedForm english = buildEnglishForm();
  return language == Language::Arabic ? arabic : english;
}

}  // namespace contract
