// SPDX-License-Identifier: MIT
#include "forms/AddImp.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "forms/MainU.h"
#include "platform/ui/Application.h"

// Builds the importer dialog and carries out its add. Construction fetches the countries into two
// parallel lists, the names shown in ComboBox1 and the ids kept in the hidden ListBox1. A press of
// Button1 checks the name, country and address, sends them with the id of the chosen row, and
// leaves the reload and the closing to finishAdd. A check that fails ends the handler before the
// server is called.
TfrmAddImp* frmAddImp = nullptr;

namespace {

using platform::data::FieldType;
using platform::ui::Application;

const QString kTitle = QStringLiteral("اضافة مستورد");
const QString kNameLabel = QStringLiteral("اسم المستورد");
const QString kCountryLabel = QStringLiteral("دولة المستورد");
const QString kAddressLabel = QStringLiteral("عنوان المستورد");
const QString kMissingName = QStringLiteral("يجب ادخال اسم المستورد !!");
const QString kMissingCountry = QStringLiteral("يجب اختيار اسم الدولة !!");
const QString kMissingAddress = QStringLiteral("يجب ادخال العنوان كاملا");

constexpr QSize kClientSize{472, 195};
constexpr QRect kGroupBox1{8, 8, 456, 177};
constexpr QRect kLabel1{383, 40, 60, 13};
constexpr QRect kEdit1{11, 37, 365, 21};
constexpr QRect kLabel3{383, 67, 60, 13};
constexpr QRect kComboBox1{231, 64, 145, 21};
constexpr QRect kListBox1{128, 64, 89, 25};
constexpr QRect kLabel2{383, 96, 70, 13};
constexpr QRect kEdit2{11, 93, 365, 21};
constexpr QRect kButton1{105, 142, 75, 25};
constexpr QRect kButton2{11, 142, 75, 25};

constexpr int kCountryCodeSize = 6;
constexpr int kCountryNameSize = 100;
// QComboBox reports -1 as its current index while nothing is selected.
constexpr int kNoCountry = -1;

}  // namespace

TfrmAddImp::TfrmAddImp(TfrmMain& main)
    : AddEntryDialog(main, {kTitle, kClientSize, true, kTitle, kGroupBox1, kButton1, kButton2}),
      SqlServerMethod1(*main.SQLConnection1) {
  // Provider, fields and widgets have to be ready before FormCreate, which opens CountryPR, reads
  // it by these field names and fills both lists.
  CountryPR.setProvider(&main.DSProviderConnection1, server::providers::kCountries);
  CountryPR.addField({"CountryID", FieldType::Integer, 0});
  CountryPR.addField({"CountryCode", FieldType::Text8, kCountryCodeSize});
  CountryPR.addField({"Description", FieldType::Text, kCountryNameSize});
  createComponents();
  FormCreate();
}

TfrmAddImp::~TfrmAddImp() {
  CountryPRDS.setDataSet(nullptr);
  // Destroying an instance the global does not point at leaves the global alone.
  if (frmAddImp == this) frmAddImp = nullptr;
}

void TfrmAddImp::createComponents() {
  setObjectName(QStringLiteral("frmAddImp"));
  Label1 = makeLabel("Label1", kNameLabel, kLabel1);
  Edit1 = makeEdit("Edit1", kEdit1);
  Label3 = makeLabel("Label3", kCountryLabel, kLabel3);
  ComboBox1 = new QComboBox(GroupBox1);
  ComboBox1->setObjectName(QStringLiteral("ComboBox1"));
  ComboBox1->setGeometry(kComboBox1);
  ComboBox1->setLayoutDirection(Qt::LeftToRight);
  ListBox1 = new QListWidget(GroupBox1);
  ListBox1->setObjectName(QStringLiteral("ListBox1"));
  ListBox1->setGeometry(kListBox1);
  ListBox1->hide();
  Label2 = makeLabel("Label2", kAddressLabel, kLabel2);
  Edit2 = makeEdit("Edit2", kEdit2);
  // Tab order: name, country, address, then the buttons (no tab stops) and the hidden id list.
  setTabOrder(Edit1, ComboBox1);
  setTabOrder(ComboBox1, Edit2);
  setTabOrder(Edit2, Button1);
  setTabOrder(Button1, Button2);
  setTabOrder(Button2, ListBox1);
  Edit1->setFocus();
  onAdd([this] { Button1Click(); });
}

// The two lists are filled from the same rows in the same order, so an index of one is an index of both.
void TfrmAddImp::FormCreate() {
  ComboBox1->clear();
  CountryPR.open();
  for (CountryPR.first(); !CountryPR.eof(); CountryPR.next()) {
    ComboBox1->addItem(QString::fromStdString(CountryPR.field("Description").asText()));
    ListBox1->addItem(QString::number(CountryPR.field("CountryID").asInteger()));
  }
  // Qt selects the first row added to an empty combo box; without this reset that country would
  // pass as the user's choice.
  ComboBox1->setCurrentIndex(kNoCountry);
}

void TfrmAddImp::Button1Click() {
  requireText(Edit1->text(), kMissingName);
  const int country = ComboBox1->currentIndex();
  if (country == kNoCountry) {
    Application::instance().showMessage(kMissingCountry);
    // Control must not go on from here: at index -1 ListBox1->item returns nullptr, which the
    // AddImp call would dereference.
    Application::abort();
  }
  requireText(Edit2->text(), kMissingAddress);
  // Picking the third country gives index 2, and the text of ListBox1 item 2, say "45", becomes
  // the id 45. Both texts go as typed, since requireText trims only for its test.
  SqlServerMethod1.AddImp(main().UserOrgID, Edit1->text().toStdString(),
                          ListBox1->item(country)->text().toInt(), Edit2->text().toStdString());
  finishAdd(sessionList(main().data().ImporterCDS, main().data().ImporterCEDS));
}
