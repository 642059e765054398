// SPDX-License-Identifier: MIT
// The certificate editing rules: the handlers the record and the sheets' X buttons run.
#include <array>
#include <string>

#include "forms/MainU.h"
#include "server/Contract.h"

namespace {

using platform::data::DataSet;
using platform::data::Date;
using platform::data::DateTime;
using platform::data::Field;
using platform::data::Value;

using contract::kLineCount;

// Defaults of a new certificate; the keys name rows of the server's currency, transport and city lists.
constexpr std::int32_t kNewKey = 0;
constexpr std::int32_t kDefaultCurrency = 2;
constexpr double kDefaultLocalInputsRatio = 100;
constexpr std::int32_t kDefaultTransportMethod = 2;
constexpr std::int32_t kNoAccumulation = 0;
constexpr std::int32_t kExporterCity = 318;
constexpr std::int32_t kNoService = 0;

/// The column families of goods line n that its X button empties, in the order they are emptied.
constexpr std::array kClearedColumns{
    "CERTIFICATEPRODUCTID", "NETWEIGHT",   "NUMBEROFPACKAGES", "PACKAGEUNITID", "PRODUCTNAME", "QUANTITY",
    "QUANTITYUNITID",       "TOTALAMOUNT", "WEIGHT",           "WEIGHTUNITID"};

/// The certificate's value: the four amounts summed left to right in extended precision, empty ones as 0.
double certificateTotal(const DataSet& record) {
  long double sum = 0;
  for (int line = 1; line <= kLineCount; ++line)
    sum += record.field(contract::lineColumn("TOTALAMOUNT", line)).asNumber();
  return static_cast<double>(sum);
}

/// An integer of a list's current row; empty counts as 0.
std::int32_t integerOrZero(const DataSet& list, const char* name) {
  return list.field(name).asInteger();
}

}  // namespace

void TfrmMain::ClientDataSet1NewRecord(DataSet& DataSet) {
  const Date today = Date::today();
  DataSet.field("KARVENID").setValue(kNewKey);
  DataSet.field("BILLDATE").setValue(today);
  DataSet.field("CERTIFICATEDATE").setValue(today);
  DataSet.field("CERTLANG").setValue(contract::isArabic(UserLang) ? contract::kArabicForm : contract::kEnglishForm);
  DataSet.field("INSERTDATE").setValue(DateTime::now());
  DataSet.field("STATUS").setValue(contract::stored(contract::CertificateState::Submitted));
  DataSet.field("CURRENCYID").setValue(kDefaultCurrency);
  DataSet.field("LOCALINPUTSRATIO").setValue(kDefaultLocalInputsRatio);
  DataSet.field("TRANSPORTATIONDATE").setValue(today);
  DataSet.field("TRASPORTATIONMETHODID").setValue(kDefaultTransportMethod);
  DataSet.field("APPLYACCUMULATION").setValue(kNoAccumulation);
  DataSet.field("EXPORTATIONCENTERCITYID").setValue(kExporterCity);
  DataSet.field("EXPORTERCITYID").setValue(kExporterCity);
  DataSet.field("PROVIDEDSERVICEID").setValue(kNoService);
  DataSet.field("COMID").setValue(static_cast<std::int32_t>(UserOrgID));
}

void TfrmMain::ClientDataSet1CalcFields(DataSet& DataSet) {
  DataSet.field("CertTotal").setValue(certificateTotal(DataSet));
  // The field cuts the name to its size.
  DataSet.field("CoCoName").setValue(UserComName.toStdString());
}

void TfrmMain::ClientDataSet1TOTALAMOUNT_1Change(Field& Sender) {
  Sender.dataSet().field("CertTotal").setValue(certificateTotal(Sender.dataSet()));
}

void TfrmMain::ClientDataSet1CERTIFICATEPRODUCTID_1Change(Field& Sender) {
  copyItemName(Sender, 1);
}
void TfrmMain::ClientDataSet1CERTIFICATEPRODUCTID_2Change(Field& Sender) {
  copyItemName(Sender, 2);
}
void TfrmMain::ClientDataSet1CERTIFICATEPRODUCTID_3Change(Field& Sender) {
  copyItemName(Sender, 3);
}
void TfrmMain::ClientDataSet1CERTIFICATEPRODUCTID_4Change(Field& Sender) {
  copyItemName(Sender, 4);
}

// The picked item is the list's current row: the lookup box moves the list before it writes the key.
void TfrmMain::copyItemName(Field& item, int line) {
  const DataSet& items = contract::isArabic(UserLang) ? data_.ItemsPR : data_.ItemsPRE;
  item.dataSet()
      .field(contract::lineColumn("PRODUCTNAME", line))
      .setValue(items.field("Description").value());
}

void TfrmMain::ClientDataSet1IMPORTERAGENTORGANIZATIONChange(Field& Sender) {
  const DataSet& importers = contract::isArabic(UserLang) ? data_.ImporterCDS : data_.ImporterCEDS;
  DataSet& record = Sender.dataSet();
  const std::int32_t country = integerOrZero(importers, "CountryID");
  record.field("IMPORTATIONCENTERCOUNTRYID").setValue(country);
  record.field("IMPORTERCOUNTRYID").setValue(country);
  record.field("IMPORTERFULLADDRESS").setValue(importers.field("FullAddress").asText());
}

void TfrmMain::ClientDataSet1PRDIDChange(Field& Sender) {
  const DataSet& producers = contract::isArabic(UserLang) ? data_.ProPRDS : data_.ProPREDS;
  Sender.dataSet().field("PRODUCERCITYID").setValue(integerOrZero(producers, "CityID"));
}

void TfrmMain::SpeedButton4Click() {
  clearLine(1);
}
void TfrmMain::SpeedButton5Click() {
  clearLine(2);
}
void TfrmMain::SpeedButton6Click() {
  clearLine(3);
}
void TfrmMain::SpeedButton7Click() {
  clearLine(4);
}

// A viewed record refuses the first clearing with its own error, so nothing of the line changes.
void TfrmMain::clearLine(int line) {
  if (UserOrgID == contract::kNobody || !data_.ClientDataSet1.isActive() || data_.ClientDataSet1.isEmpty())
    return;
  if (certificateLocked()) return;
  for (const char* prefix : kClearedColumns)
    data_.ClientDataSet1.field(contract::lineColumn(prefix, line)).clear();
}

void TfrmMain::hookUpRules() {
  data_.ClientDataSet1.onNewRecord = [this](DataSet& record) { ClientDataSet1NewRecord(record); };
  data_.ClientDataSet1.onCalcFields = [this](DataSet& record) { ClientDataSet1CalcFields(record); };
  for (int line = 1; line <= kLineCount; ++line)
    data_.ClientDataSet1.field(contract::lineColumn("TOTALAMOUNT", line)).onChange = [this](Field& f) {
      ClientDataSet1TOTALAMOUNT_1Change(f);
    };
  using Handler = void (TfrmMain::*)(Field&);
  constexpr std::array<Handler, kLineCount> kItemRules{&TfrmMain::ClientDataSet1CERTIFICATEPRODUCTID_1Change,
                                                       &TfrmMain::ClientDataSet1CERTIFICATEPRODUCTID_2Change,
                                                       &TfrmMain::ClientDataSet1CERTIFICATEPRODUCTID_3Change,
                                                       &TfrmMain::ClientDataSet1CERTIFICATEPRODUCTID_4Change};
  for (int line = 1; line <= kLineCount; ++line)
    data_.ClientDataSet1.field(contract::lineColumn("CERTIFICATEPRODUCTID", line)).onChange =
        [this, rule = kItemRules[static_cast<std::size_t>(line - 1)]](Field& f) { (this->*rule)(f); };
  data_.ClientDataSet1.field("IMPORTERAGENTORGANIZATION").onChange = [this](Field& f) {
    ClientDataSet1IMPORTERAGENTORGANIZATIONChange(f);
  };
  data_.ClientDataSet1.field("PRDID").onChange = [this](Field& f) { ClientDataSet1PRDIDChange(f); };
}
