// SPDX-License-Identifier: MIT
// The certificate record ClientDataSet1: its 86 data columns, its parameters and its derived fields.
#include <array>

#include "forms/MainU.h"
#include "server/ServerContract.h"

namespace {

using platform::data::Alignment;
using platform::data::FieldDef;
using platform::data::FieldKind;
using platform::data::FieldType;

constexpr int kLineCount = 4;

/// One column of the record, or with `perLine` a family of four: NAME_1 to NAME_4, one for each goods line.
struct Column {
  const char* name;
  FieldType type;
  int size = 0;
  const char* format = "";
  Alignment alignment = Alignment::None;
  bool perLine = false;
};

constexpr auto I = FieldType::Integer;
constexpr auto N = FieldType::Number;
constexpr auto T = FieldType::Text;
constexpr auto D = FieldType::Date;
constexpr auto DT = FieldType::DateTime;
constexpr auto kRight = Alignment::Right;
constexpr auto kLeft = Alignment::Left;
constexpr bool kLines = true;
constexpr const char* kDate = "dd/mm/yyyy";
constexpr const char* kAmount = "###,##0.00";

// The record's columns in the server's order.
constexpr std::array kColumns{
    Column{"CERTLANG", I},
    Column{"COMID", I},
    Column{"INSERTDATE", DT},
    Column{"ACCUMULATIONCOUNTRYID", I},
    Column{"APPLYACCUMULATION", I},
    Column{"BILLDATE", D, 0, "", kRight},
    Column{"BILLSERIAL", T, 128},
    Column{"CERTIFICATEDATE", D, 0, kDate, kRight},
    Column{"CERTIFICATENOTE", T, 200},
    Column{"CERTIFICATEPRODUCTID", I, 0, "", Alignment::None, kLines},
    Column{"CURRENCYID", I},
    Column{"CURRENCYID", I, 0, "", Alignment::None, kLines},
    Column{"EXPORTATIONCENTERCITYID", I},
    Column{"EXPORTERCITYID", I},
    Column{"IMPORTATIONCENTERCOUNTRYID", I},
    Column{"IMPORTATIONCENTERFULLADDRESS", T, 200},
    Column{"IMPORTERAGENTORGANIZATION", I},
    Column{"IMPORTERCOUNTRYID", I},
    Column{"IMPORTERFULLADDRESS", T, 128},
    Column{"LOCALINPUTSRATIO", N},
    Column{"NETWEIGHT", N, 0, "", Alignment::None, kLines},
    Column{"NUMBEROFPACKAGES", I, 0, "", Alignment::None, kLines},
    Column{"OPERATIONTOTALAMOUNT", N},
    Column{"OPERATIONTOTALAMOUNTINCHARACTERS", T, 200},
    Column{"PACKAGEUNITID", I, 0, "", Alignment::None, kLines},
    Column{"PRDID", I},
    Column{"PRODUCERCITYID", I},
    Column{"PRICEFORLOCALINPUTSRATIO", N},
    Column{"PRODUCERID", I},
    Column{"PRODUCERID", I, 0, "", Alignment::None, kLines},
    Column{"PRODUCTID", T, 10, "", Alignment::None, kLines},
    Column{"PRODUCTNAME", T, 1000, "", Alignment::None, kLines},
    Column{"PROVIDEDSERVICEID", I},
    Column{"QUANTITY", N, 0, "", Alignment::None, kLines},
    Column{"QUANTITYUNITID", I, 0, "", Alignment::None, kLines},
    Column{"KARVENID", I},
    Column{"SERIALNUMBER", T, 50},
    Column{"STATUS", I},
    Column{"TOTALAMOUNT", N, 0, kAmount, Alignment::None, kLines},
    Column{"TRADEMARKID", I, 0, "", Alignment::None, kLines},
    Column{"TRANSPORTATIONDATE", D, 0, kDate, kRight},
    Column{"TRASPORTATIONMETHODID", I},
    Column{"WEIGHT", N, 0, "", Alignment::None, kLines},
    Column{"WEIGHTUNITID", I, 0, "", kLeft, kLines},
};

constexpr const char* kKeyColumn = "KARVENID";

// Sizes of the derived 8-bit texts.
constexpr int kCompanyNameSize = 150;
constexpr int kCountryNameSize = 100;
constexpr int kProducerNameSize = 150;

void addColumn(platform::data::DataSet& record, const Column& column, const std::string& name) {
  platform::data::Field& field = record.addField(FieldDef{name, column.type, column.size});
  field.displayFormat = column.format;
  field.alignment = column.alignment;
  field.inKey = name == kKeyColumn;
}

}  // namespace

CertificateData::CertificateData() {
  declareLists();
  declareRecord();
}

CertificateData::~CertificateData() = default;

void CertificateData::declareRecord() {
  for (const Column& column : kColumns) {
    if (!column.perLine) {
      addColumn(ClientDataSet1, column, column.name);
      continue;
    }
    for (int line = 1; line <= kLineCount; ++line)
      addColumn(ClientDataSet1, column, std::string(column.name) + "_" + std::to_string(line));
  }

  ClientDataSet1.addField(FieldDef{"CertTotal", FieldType::Number}, FieldKind::Calculated);
  ClientDataSet1.addField(FieldDef{"CoCoName", FieldType::Text8, kCompanyNameSize}, FieldKind::Calculated);
  ClientDataSet1.addLookupField(FieldDef{"ImCountryN", FieldType::Text8, kCountryNameSize},
                                "IMPORTERCOUNTRYID", CountryE, "CountryID", "Description");
  ClientDataSet1.addLookupField(FieldDef{"ImCountAr", FieldType::Text8, kCountryNameSize},
                                "IMPORTERCOUNTRYID", CountryPR, "CountryID", "Description");
  ClientDataSet1.addLookupField(FieldDef{"PrdNm", FieldType::Text8, kProducerNameSize}, "PRDID", ProPREDS,
                                "PID1", "Description");

  ClientDataSet1.setParam(server::providers::kParamCOMID, 0);
  ClientDataSet1.setParam(server::providers::kParamKARVENID, 0);
}

void CertificateData::openRecord() {
  for (platform::data::DataSet* list : {&CountryE, &CountryPR, &ProPREDS}) list->open();
  ClientDataSet1.open();
}
