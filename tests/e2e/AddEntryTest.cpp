// SPDX-License-Identifier: MIT
// The add-entry dialogs opened from the sheets: their checks, what they store, and the reloaded list that
// offers the new entry at once; and the hidden instances that start-up creates.
#include <string_view>

#include <QComboBox>
#include <QEvent>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QMetaObject>
#include <QTest>

#include "forms/AddImp.h"
#include "forms/AddItem.h"
#include "forms/AddProd.h"
#include "forms/AddUnit.h"
#include "forms/Program.h"
#include "platform/ui/LookupBox.h"
#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

using platform::data::DataSet;
using platform::data::DataSetState;
using testsupport::ServerProcess;

// Drives the add dialogs through the client against a server process. A test queues a script, then
// clicks the sheet button that opens the dialog; the script acts inside it, so it has to be queued
// before the click. Results are judged by the messages and dialogs the simulated user saw and by
// the server's request counts since a snapshot. A parameterised test covers successful adds from
// both language sheets, and a second fixture covers refused input, abandoned dialogs and start-up.
const QString kSaved = QStringLiteral("تم الحفظ !");
const QString kCountry = QStringLiteral("ألمانيا");

/// Fills an add dialog: the name, and for the importer dialog a country (when `country` is not empty) and
/// the address.
void fillDialog(AddEntryDialog& dialog, const QString& name, const QString& country = kCountry,
                const QString& address = QStringLiteral("Hauptstrasse 5, Hamburg")) {
  // The importer dialog is recognised by its type because it needs three inputs. The other dialogs
  // are filled through the first line edit found, whatever its name.
  if (auto* importer = qobject_cast<TfrmAddImp*>(&dialog)) {
    typeText(control<QLineEdit>(*importer, "Edit1"), name);
    // An empty country leaves the box untouched, at index -1 in a fresh dialog, which is how the
    // missing-country case is produced.
    if (!country.isEmpty())
      control<QComboBox>(*importer, "ComboBox1")
          ->setCurrentIndex(control<QComboBox>(*importer, "ComboBox1")->findText(country));
    typeText(control<QLineEdit>(*importer, "Edit2"), address);
    return;
  }
  auto* edit = dialog.findChild<QLineEdit*>();
  // A failed assertion returns from this helper only; the calling script still goes on to press
  // its button.
  ASSERT_NE(edit, nullptr);
  typeText(edit, name);
}

/// Adds an entry through the dialog: fill, press the add button.
Script addEntry(const QString& name) {
  // The name is captured by value because the script runs after this function has returned.
  return in<AddEntryDialog>([name](AddEntryDialog& dialog) {
    fillDialog(dialog, name);
    click(control<QPushButton>(dialog, "Button1"));
  });
}

/// One add dialog as the sheet of one language opens it.
struct AddCase {
  const char* what;
  int language;
  const char* button;
  const char* dialogClass;
  // The request expected exactly once per add; the value "AddImp" also tells the test that a
  // country list will be opened.
  const char* method;
  const char* provider;
  // A pointer to member lets this static table name a data set before any client exists; the test
  // binds it to the running client's data.
  DataSet CertificateData::*list;
  const char* sheetField;
};

// GoogleTest finds this by argument-dependent lookup and uses it to describe a failing case by its
// label.
void PrintTo(const AddCase& c, std::ostream* out) {
  *out << c.what;
}

// Producers and importers have a provider and a data set for each language but share one add
// method, so both sheets are listed.
const AddCase kAddCases[] = {
    {"item, Arabic sheet", kArabic, "SpeedButton3", "TfrmAddItem", "AddItem", "ItemsPR",
     &CertificateData::ItemsPR, "CERTIFICATEPRODUCTID_2"},
    {"producer, Arabic sheet", kArabic, "SpeedButton1", "TfrmAddProd", "AddProd", "ProPR",
     &CertificateData::ProPRDS, "PRDID"},
    {"producer, English sheet", kEnglish, "SpeedButton8", "TfrmAddProd", "AddProd", "ProEPR",
     &CertificateData::ProPREDS, "PRDID"},
    {"importer, Arabic sheet", kArabic, "SpeedButton2", "TfrmAddImp", "AddImp", "ImporterPR",
     &CertificateData::ImporterCDS, "IMPORTERAGENTORGANIZATION"},
    {"importer, English sheet", kEnglish, "SpeedButton9", "TfrmAddImp", "AddImp", "ImporterEPR",
     &CertificateData::ImporterCEDS, "IMPORTERAGENTORGANIZATION"},
};

class AddEntry : public E2eTest, public ::testing::WithParamInterface<AddCase> {};

TEST_P(AddEntry, TheNewEntryIsStoredAsTypedAndOfferedAtOnce) {
  const AddCase& c = GetParam();
  auto main = startClient(c.language);
  OtherSession office(server, ServerProcess::kDemoRegistration);
  QToolButton* button = control<QToolButton>(*main, c.button);
  DataSet& list = main->data().*c.list;
  const bool importer = std::string(c.method) == "AddImp";

  // Before any certificate: the add loads the company's list, with the blanks around the name kept.
  const QString first = QStringLiteral("  Al-Quds Provisions  ");
  Requests before = requestsOf(server);
  // The list has to be closed here, otherwise the single "open" request expected below could not
  // be credited to the add.
  ASSERT_FALSE(list.isActive());
  user.scripts.push_back(addEntry(first));
  click(button);
  EXPECT_EQ(user.dialogs, std::vector<QString>{QString::fromLatin1(c.dialogClass)});
  EXPECT_EQ(user.messages(), std::vector<QString>{kSaved});
  // The whole map is compared, so an additional request fails the test too. A producer from the
  // Arabic sheet gives AddProd 1 and "open ProPR" 1; an importer adds "open CountryPR" 1.
  Requests expected{{c.method, 1}, {std::string("open ") + c.provider, 1}};
  if (importer) expected["open CountryPR"] = 1;
  EXPECT_EQ(since(server, before), expected);
  EXPECT_TRUE(list.isActive());
  EXPECT_EQ(list.param("OrgID"), ServerProcess::kDemoCompanyId);
  // Read through the second session, so the check does not rest on the client's own copy. It comes
  // after the request comparison, which therefore covers the client's add alone.
  const std::vector<std::string> stored = office.descriptions(c.provider);
  EXPECT_NE(std::find(stored.begin(), stored.end(), first.toStdString()), stored.end());

  // A new certificate fetches that list no more; its box offers the entry, and picking it stores its key.
  before = requestsOf(server);
  click(control<QPushButton>(*main, "Button1"));
  // Only this provider's count is checked, since a new certificate may open other lists.
  EXPECT_EQ(since(server, before).count(std::string("open ") + c.provider), 0u);
  platform::ui::LookupBox& box = lookup(*main, QString::fromLatin1(c.sheetField));
  pick(box, first);
  EXPECT_EQ(box.shownText(), first);

  // Added while the certificate is on the sheet: offered at once, the certificate untouched.
  user.forget();
  const QString second = QStringLiteral("Second entry");
  user.scripts.push_back(addEntry(second));
  click(button);
  EXPECT_EQ(user.messages(), std::vector<QString>{kSaved});
  EXPECT_GE(box.findText(second), 0);
  // Reloading the list must not move the box off the entry picked earlier.
  EXPECT_EQ(box.shownText(), first);
  EXPECT_EQ(main->data().ClientDataSet1.state(), DataSetState::Insert);
  EXPECT_TRUE(user.errors().empty());
}

INSTANTIATE_TEST_SUITE_P(Sheets, AddEntry, ::testing::ValuesIn(kAddCases));

class AddChecks : public E2eTest {};

TEST_F(AddChecks, AFailedCheckKeepsTheDialogOpenAndSendsNothing) {
  auto main = startClient(kArabic);
  const QString blanks = QStringLiteral("  \t ");
  struct Check {
    const char* what;
    const char* button;
    QString name;
    QString country;
    QString address;
    QString expected;
  };
  // The importer rows also fix the order of the checks: name, then country, then address. With all
  // three missing only the name is reported, and the country row carries a valid address so that
  // just one check can fail.
  const Check checks[] = {
      {"item without a name", "SpeedButton3", QString(), {}, {}, QStringLiteral("يجب ادخال اسم الصنف !!")},
      {"item named with blanks only",
       "SpeedButton3",
       blanks,
       {},
       {},
       QStringLiteral("يجب ادخال اسم الصنف !!")},
      {"producer without a name",
       "SpeedButton1",
       QString(),
       {},
       {},
       QStringLiteral("يجب ادخال اسم المُنتِج !!")},
      {"producer named with blanks only",
       "SpeedButton1",
       blanks,
       {},
       {},
       QStringLiteral("يجب ادخال اسم المُنتِج !!")},
      {"importer with nothing: only the name is asked for", "SpeedButton2", QString(), QString(), QString(),
       QStringLiteral("يجب ادخال اسم المستورد !!")},
      {"importer named with blanks only", "SpeedButton2", blanks, kCountry, QStringLiteral("Address"),
       QStringLiteral("يجب ادخال اسم المستورد !!")},
      {"importer without a country", "SpeedButton2", QStringLiteral("Name"), QString(),
       QStringLiteral("Address"), QStringLiteral("يجب اختيار اسم الدولة !!")},
      {"importer with an address of blanks", "SpeedButton2", QStringLiteral("Name"), kCountry, blanks,
       QStringLiteral("يجب ادخال العنوان كاملا")},
  };
  for (const Check& check : checks) {
    SCOPED_TRACE(check.what);
    user.forget();
    const Requests before = requestsOf(server);
    user.scripts.push_back(in<AddEntryDialog>([&check](AddEntryDialog& dialog) {
      fillDialog(dialog, check.name, check.country, check.address);
      // The refused add must leave the dialog visible; Button2 then closes it, so the click that
      // opened it can finish before the messages are compared.
      click(control<QPushButton>(dialog, "Button1"));
      EXPECT_TRUE(dialog.isVisible());
      click(control<QPushButton>(dialog, "Button2"));
    }));
    click(control<QToolButton>(*main, check.button));
    EXPECT_EQ(user.messages(), std::vector<QString>{check.expected});
    Requests expected;
    // The string_view makes this a comparison of text rather than of pointers. Opening the
    // importer dialog reads the countries even when nothing is added.
    if (std::string_view(check.button) == "SpeedButton2") expected["open CountryPR"] = 1;
    EXPECT_EQ(since(server, before), expected);
  }
}

TEST_F(AddChecks, CancelTheCloseBoxAndEscapeSendNothing) {
  auto main = startClient(kArabic);
  // Starting the certificate before the snapshot keeps its requests out of the count and gives the
  // Insert state checked at the end.
  click(control<QPushButton>(*main, "Button1"));
  const Requests before = requestsOf(server);
  // Scripts are queued as item, producer, importer; the three clicks at the end must keep that
  // order, because each script expects its own dialog type.
  user.scripts.push_back(in<TfrmAddItem>([](TfrmAddItem& dialog) {
    EXPECT_EQ(dialog.size(), QSize(482, 199));
    EXPECT_EQ(control<QGroupBox>(dialog, "GroupBox1")->geometry(), QRect(8, 8, 456, 169));
    EXPECT_EQ(dialog.focusWidget(), static_cast<QWidget*>(control<QLineEdit>(dialog, "Edit1")));
    typeText(control<QLineEdit>(dialog, "Edit1"), QStringLiteral("Not sent"));
    // Escape and Enter are no buttons' keys here.
    QTest::keyClick(control<QLineEdit>(dialog, "Edit1"), Qt::Key_Escape);
    QTest::keyClick(control<QLineEdit>(dialog, "Edit1"), Qt::Key_Return);
    EXPECT_TRUE(dialog.isVisible());
    click(control<QPushButton>(dialog, "Button2"));
  }));
  user.scripts.push_back(in<TfrmAddProd>([](TfrmAddProd& dialog) {
    typeText(control<QLineEdit>(dialog, "Edit1"), QStringLiteral("Not sent"));
    dialog.close();
  }));
  user.scripts.push_back(in<TfrmAddImp>([](TfrmAddImp& dialog) {
    // The country box starts with nothing picked; the hidden id list holds each country's id as text.
    EXPECT_EQ(control<QComboBox>(dialog, "ComboBox1")->currentIndex(), -1);
    EXPECT_GT(control<QComboBox>(dialog, "ComboBox1")->count(), 0);
    // The two lists run in parallel: the row found in the country box is used to read the id from
    // the hidden list.
    EXPECT_EQ(control<QListWidget>(dialog, "ListBox1")->count(),
              control<QComboBox>(dialog, "ComboBox1")->count());
    EXPECT_FALSE(control<QListWidget>(dialog, "ListBox1")->isVisible());
    const int germany = control<QComboBox>(dialog, "ComboBox1")->findText(kCountry);
    // findText gives -1 when the country is absent, and item(-1) would be null on the next line.
    ASSERT_GE(germany, 0);
    EXPECT_EQ(control<QListWidget>(dialog, "ListBox1")->item(germany)->text(), QStringLiteral("276"));
    // With every input valid, the missing add request is owed to closing the dialog and not to a
    // failed check.
    fillDialog(dialog, QStringLiteral("Not sent"));
    dialog.close();
  }));
  click(control<QToolButton>(*main, "SpeedButton3"));
  click(control<QToolButton>(*main, "SpeedButton1"));
  click(control<QToolButton>(*main, "SpeedButton2"));
  EXPECT_TRUE(user.messages().empty());
  EXPECT_EQ(since(server, before), (Requests{{"open CountryPR", 1}}));
  EXPECT_EQ(main->data().ClientDataSet1.state(), DataSetState::Insert);
}

/// Sees the main window shown by start-up and hands it to `check` once the message loop runs.
class MainWindowShown : public QObject {
 public:
  explicit MainWindowShown(std::function<void(TfrmMain&)> check) : check_(std::move(check)) {
    // Filtering on the application object catches a window that does not exist yet, as runProgram
    // creates it later. The QApplication must already be there.
    qApp->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* watched, QEvent* event) override {
    auto* main = qobject_cast<TfrmMain*>(watched);
    // False is returned on every path, so the event still reaches its receiver.
    if (event->type() != QEvent::Show || main == nullptr || !check_) return false;
    QMetaObject::invokeMethod(
        main, [main, check = std::move(check_)] { check(*main); }, Qt::QueuedConnection);
    // A moved-from std::function has an unspecified value; clearing it makes the test above
    // reliable and limits the check to the first show.
    check_ = nullptr;
    return false;
  }

 private:
  std::function<void(TfrmMain&)> check_;
};

TEST_F(AddChecks, StartUpCreatesTheFourDialogsHidden) {
  ServedLog served(server);
  user.scripts.push_back(
      logIn(ServerProcess::kDemoRegistration, QString::fromStdString(server.password()), kArabic));
  // Shows that the check really ran; without it the test could pass with the lambda never called.
  bool checked = false;
  MainWindowShown shown([&](TfrmMain& main) {
    checked = true;
    std::vector<QString> created;
    // Children are kept in the order they were added, so the comparison below covers the order of
    // creation as well as the set of dialogs.
    for (QObject* child : main.children())
      if (auto* dialog = qobject_cast<AddEntryDialog*>(child)) {
        created.push_back(QString::fromLatin1(dialog->metaObject()->className()));
        EXPECT_FALSE(dialog->isVisible());
      }
    EXPECT_EQ(created, (std::vector<QString>{QStringLiteral("TfrmAddUnit"), QStringLiteral("TfrmAddItem"),
                                             QStringLiteral("TfrmAddImp"), QStringLiteral("TfrmAddProd")}));
    EXPECT_NE(frmAddUnit, nullptr);
    EXPECT_NE(frmAddItem, nullptr);
    EXPECT_NE(frmAddImp, nullptr);
    EXPECT_NE(frmAddProd, nullptr);
    // Building the importer dialog fetched the country list, after the login.
    EXPECT_EQ(served.served().back(), "CountryPR open");
    // Closing the main window lets runProgram return, after which the exit code and the cleared
    // globals can be checked.
    main.close();
  });
  const int exitCode = forms::runProgram({QStringLiteral("origin-client"), QStringLiteral("--server"),
                                          QString::fromStdString(server.address())});
  EXPECT_EQ(exitCode, 0);
  EXPECT_TRUE(checked);
  EXPECT_EQ(frmAddImp, nullptr);
  EXPECT_EQ(frmMain, nullptr);
}

}  // namespace
}  // namespace e2e
