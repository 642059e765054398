// SPDX-License-Identifier: MIT
// The data contract between origin-client and origin-server, in one place: the server methods with
// their inputs, the providers with their parameters and row layouts, the certificate's columns, the
// states and actions at the chamber and the limits. The client builds its datasets, lists and grids from it; the server
// builds its schema, statements and field lists from it. Standard library only.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace contract {

/// The two values of the session's integer `UserLang`: which certificate form the clerk works on.
enum class Language { Arabic = 0, English = 1 };

inline constexpr bool isArabic(int userLang) {
  return userLang == static_cast<int>(Language::Arabic);
}

/// The stored `CERTLANG` of a certificate of each form (not UserLang's values).
inline constexpr std::int32_t kArabicForm = 1;
inline constexpr std::int32_t kEnglishForm = 2;

/// The form of a stored `CERTLANG`; anything but the English form's value reads as Arabic.
inline constexpr Language formLanguage(std::int32_t certLang) {
  return certLang == kEnglishForm ? Language::English : Language::Arabic;
}

/// `UserOrgID` while nobody is logged in.
inline constexpr int kNobody = -1;

/// A certificate has this many goods lines, numbered from 1.
inline constexpr int kLineCount = 4;

/// Column `family` of goods line `line`: NETWEIGHT, 2 -> NETWEIGHT_2.
std::string lineColumn(std::string_view family, int line);
/// The Arabic ordinal that names goods line `line` ("الاول" to "الرابع"); empty for another number.
std::string_view arabicOrdinal(int line);

/// Value types as they travel (see the wire format).
enum class Type { Integer, Number, Text, Text8, Date, DateTime };

/// How a column's value is aligned when shown; None keeps the type's usual alignment.
enum class Align { None, Left, Right };

/// One field of a row: its name, type and size (characters of a text), and how the client shows it:
/// the box's printed name in Arabic and English (empty where no box shows it), its alignment and its
/// display pattern ("dd/mm/yyyy", "###,##0.00"). `line` is the goods line of a line-family column.
struct Field {
  std::string name;
  Type type = Type::Integer;
  int size = 0;
  int line = 0;
  std::string_view arabic = {};
  std::string_view english = {};
  Align alignment = Align::None;
  std::string_view format = {};
  /// The chamber's own: the client reads it and never sends it back, neither as a value nor as an original.
  /// It is an addition of the chamber's server: an answer without it reads it as empty.
  bool readOnly = false;
};

// ---------------------------------------------------------------------------------------------------
// Limits

inline constexpr int kPasswordMaxLength = 50;
inline constexpr int kImporterNameLength = 100;
inline constexpr int kImporterAddressLength = 128;
inline constexpr int kProducerNameLength = 100;
inline constexpr int kItemNameLength = 1000;
inline constexpr int kIssuedNumberLength = 50;
/// A company's name as ComName and ComNameE answer it.
inline constexpr int kCompanyNameLength = 2000;

// ---------------------------------------------------------------------------------------------------
// Server methods of TServerMethods1

namespace methods {
inline constexpr const char* kGetVer = "GetVer";
inline constexpr const char* kIsOk = "IsOk";
inline constexpr const char* kComName = "ComName";
inline constexpr const char* kComNameE = "ComNameE";
inline constexpr const char* kComID = "ComID";
inline constexpr const char* kAddImp = "AddImp";
inline constexpr const char* kAddItem = "AddItem";
inline constexpr const char* kAddProd = "AddProd";
inline constexpr const char* kLogOut = "LogOut";
inline constexpr const char* kReLogIn = "ReLogIn";
}  // namespace methods

/// A server method: its inputs in their declared order, its result's type (none for a procedure) and
/// whether it needs a session.
struct Method {
  std::string_view name;
  std::vector<Field> inputs = {};
  std::optional<Type> result;
  bool needsSession = true;
};

const std::vector<Method>& serverMethods();
/// The method of that name, nullptr when there is none.
const Method* findMethod(std::string_view name);

// ---------------------------------------------------------------------------------------------------
// Providers

/// Provider names and their parameter names.
namespace providers {
inline constexpr const char* kCertificate = "DataSetProvider1";  // params COMID, KARVENID
inline constexpr const char* kCertList = "CertListPR";           // param OrgID
inline constexpr const char* kItems = "ItemsPR";
inline constexpr const char* kItemsE = "ItemsEPR";
inline constexpr const char* kProducers = "ProPR";
inline constexpr const char* kProducersE = "ProEPR";
inline constexpr const char* kImporters = "ImporterPR";
inline constexpr const char* kImportersE = "ImporterEPR";
inline constexpr const char* kCountries = "CountryPR";
inline constexpr const char* kCountriesE = "CountryEPR";
inline constexpr const char* kCurrencies = "CurPR";
inline constexpr const char* kCurrenciesE = "CurEPR";
inline constexpr const char* kTransport = "TransPR";
inline constexpr const char* kTransportE = "TransEPR";
inline constexpr const char* kWeightUnits = "UnitPR";
inline constexpr const char* kWeightUnitsE = "UnitEPR";
inline constexpr const char* kQuantityUnits = "Unit2PR";
inline constexpr const char* kQuantityUnitsE = "Unit2EPR";
inline constexpr const char* kPackageUnits = "Unit3PR";
inline constexpr const char* kPackageUnitsE = "Unit3EPR";

inline constexpr const char* kParamOrgID = "OrgID";
inline constexpr const char* kParamCOMID = "COMID";
inline constexpr const char* kParamKARVENID = "KARVENID";
}  // namespace providers

/// The certificate's key, which the server assigns, and the column of the company that owns it.
inline constexpr std::string_view kKeyColumn = "KARVENID";
inline constexpr std::string_view kCompanyColumn = "COMID";

/// What a provider serves; the kind fixes its rows' source and its access rule.
enum class ListKind {
  Countries,
  Currencies,
  TransportMethods,
  WeightUnits,
  QuantityUnits,
  PackageUnits,
  Items,
  Producers,
  Importers,
  CertificateList,
  Certificate,
};

/// Who may open a provider: anyone (shared lists), or a session of the company its parameter names.
enum class Access { Shared, Company };

struct Provider {
  std::string_view name;
  ListKind kind;
  Language language;
  std::vector<Field> fields;
  Access access() const;
  /// The parameter that names the organisation: "OrgID", "COMID" or none for shared lists.
  std::string_view organisationParam() const;
};

/// Every provider the server offers, Arabic before English per kind; the one of a name (nullptr when
/// unknown).
const std::vector<Provider>& allProviders();
const Provider* findProvider(std::string_view name);

/// The certificate's 86 columns in the record's order, each goods-line family as its four columns.
const std::vector<Field>& certificateColumns();

/// What the chamber adds to a certificate's row after the 86 columns, read-only for the client: the reason
/// of its last return, rejection or revocation, the day it was issued, the day of the chamber's last
/// decision (a revocation's date), the address at which anyone can verify it, and the exporter's name in
/// the certificate's language (which a session of the other language prints it with).
namespace chamberColumns {
inline constexpr const char* kState = "STATUS";
inline constexpr const char* kIssuedNumber = "SERIALNUMBER";
inline constexpr const char* kReason = "REASON";
inline constexpr const char* kIssueDate = "ISSUEDATE";
inline constexpr const char* kDecisionDate = "DECISIONDATE";
inline constexpr const char* kVerifyUrl = "VERIFYURL";
inline constexpr const char* kExporterName = "EXPORTERNAME";
}  // namespace chamberColumns
const std::vector<Field>& certificateChamberColumns();

// ---------------------------------------------------------------------------------------------------
// The certificate's states at the chamber and the actions that move it between them. Everything else
// (the lifecycle's checks, the store's conditions, the client's read-only rule, the staff API and the
// console) is derived from these two tables.

/// Where a certificate stands at the chamber, as stored in its STATUS column.
enum class CertificateState : std::int32_t {
  Submitted = 1,  ///< sent by the company, or corrected and sent again
  InReview = 2,   ///< an officer has taken it
  Returned = 3,   ///< back with the company for correction, with the officer's reason
  Rejected = 4,   ///< final, with reason
  Issued = 5,     ///< has its issued number and verification code
  Revoked = 6,    ///< after issue, with reason
};

/// A state: its stored id; its symbol (the console's name for it, its CSS class); its words; whether the
/// company may change or delete a certificate in it; whether it awaits the chamber (the time it waits
/// counts, and the chamber's decision ends the wait).
struct StateInfo {
  CertificateState id;
  std::string_view symbol;
  std::string_view arabic;
  std::string_view english;
  bool companyMayChange;
  bool awaitsChamber;
  std::int32_t stored() const { return static_cast<std::int32_t>(id); }
  std::string_view word(Language language) const { return language == Language::Arabic ? arabic : english; }
};

/// Every state, by id.
const std::vector<StateInfo>& states();
/// The state a stored STATUS names; nullptr for a value that names none.
const StateInfo* findState(int status);
const StateInfo& stateInfo(CertificateState state);
/// The stored STATUS of a state.
inline constexpr std::int32_t stored(CertificateState state) {
  return static_cast<std::int32_t>(state);
}

/// What is done to a certificate.
enum class Action { Take, Issue, Return, Reject, Release, Revoke, Modify, Delete };

/// Who may take an action: the company itself, any officer (admins included), or only the officer holding
/// the certificate (or an admin).
enum class ActionRole { Company, Staff, Holder };

/// An action: its name (in the staff API, the audit and the console), the states it starts from, the state
/// it leads to (none: the certificate is deleted), who may take it, and whether it needs a reason.
struct ActionInfo {
  Action action;
  std::string_view name;
  std::vector<CertificateState> from;
  std::optional<CertificateState> to;
  ActionRole role;
  bool needsReason;
  /// Whether the action ends the chamber's wait: the chamber's, from a state that awaits it to one that
  /// does not.
  bool decides() const;
};

/// Every action, in the order the console offers them.
const std::vector<ActionInfo>& actions();
const ActionInfo& actionInfo(Action action);
/// The action of a name; nullptr for an unknown name.
const ActionInfo* findAction(std::string_view name);
std::string_view roleName(ActionRole role);

/// The word for a STATUS in a language; empty for a value that names no state.
std::string_view stateWord(int status, Language language);
/// What a client shows of a STATUS: its word, or the number itself for a value that names no state.
std::string stateName(int status, Language language);
/// Whether a STATUS is one of the states.
bool isKnownState(int status);
/// Whether the company may change or delete a certificate in this STATUS.
bool companyMayChange(int status);

/// The longest reason of a return, rejection or revocation.
inline constexpr int kReasonLength = 500;
/// The longest verification address.
inline constexpr int kVerifyUrlLength = 300;

/// Kind of unit (MeasureUnitTypeID) that each unit list offers; 0 for other kinds.
int unitTypeOf(ListKind kind);

/// The printed names of a certificate column that a box shows, a goods-line column with its line:
/// NETWEIGHT_1 -> "الوزن الصافي - الصنف الاول", "Net Weight (Kg) - line 1". nullopt for a column no box
/// shows.
struct PrintedName {
  std::string arabic;
  std::string english;
};
std::optional<PrintedName> printedName(std::string_view column);

// ---------------------------------------------------------------------------------------------------
// The printed forms: their boxes in the order each form prints them, and the columns of its goods table

/// How a box's value reads: as typed, a code that never breaks (an invoice number), a date, an amount
/// followed by its unit (the currency), a yes-or-no answer (0 is no), or a text the form prints itself.
enum class BoxKind { Text, Code, Date, Amount, YesNo, Printed };

/// A box of a printed form: its name in both languages; the column it shows (empty for a printed text),
/// the column of its unit (the total's currency), and the text the form prints in it in each language.
struct FormBox {
  std::string_view arabic;
  std::string_view english;
  BoxKind kind = BoxKind::Text;
  std::string_view column = {};
  std::string_view unit = {};
  std::string_view printedArabic = {};
  std::string_view printedEnglish = {};
};

/// A column of a form's goods table: its heading in both languages, the goods-line families it shows
/// (the item and its description share one), and the family of their unit. `unitOfCertificate`: the unit
/// is the certificate's column itself (the amounts' currency), not a goods line's.
struct GoodsColumn {
  std::string_view arabic;
  std::string_view english;
  std::vector<std::string_view> families;
  std::string_view unit = {};
  bool unitOfCertificate = false;
};

struct PrintedForm {
  Language language;
  std::vector<FormBox> boxes;
  std::vector<GoodsColumn> goods;
};

/// The printed form of a certificate's language.
const PrintedForm& printedForm(Language language);

}  // namespace contract
