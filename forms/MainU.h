// SPDX-License-Identifier: MIT
#pragma once

#include <array>
#include <exception>
#include <memory>
#include <vector>

#include <QPointer>
#include <QString>
#include <QStringList>
#include <QWidget>

#include "forms/CertificateRules.h"
#include "platform/data/DataSet.h"
#include "platform/remote/Connection.h"
#include "platform/remote/ProviderConnection.h"
#include "platform/ui/DataSource.h"
#include "server/Contract.h"
#include "server/ServerContract.h"

class QFrame;
class QKeyEvent;
class QLabel;
class QPushButton;
class QTabWidget;
class QToolButton;

/// The program's title; it also captions the main window and every box.
QString programTitle();

/// Why a request to the chamber's server failed, in a sentence for the clerk: that the server cannot be
/// reached, or the server's own words.
QString failureReason(const std::exception& error);

/// The certificate rules' view of a dataset's current row, and their values written into it (each write
/// runs what a write of that column runs).
rules::Columns columnsOf(const platform::data::DataSet& record);
void writeColumns(platform::data::DataSet& record, const std::vector<rules::Write>& writes);

namespace platform::ui {
class DisplayBox;
class InputBox;
class LookupBox;
class TabRowStatus;
}  // namespace platform::ui

/// The main window's datasets: the reference lists, the certificate record `ClientDataSet1` with its
/// columns, parameters and derived fields, and their binding sources. Built closed and without a provider.
class CertificateData {
 public:
  CertificateData();
  ~CertificateData();
  CertificateData(const CertificateData&) = delete;
  CertificateData& operator=(const CertificateData&) = delete;

  /// Gives every dataset its provider (the certificate record `DataSetProvider1`, each list its own).
  void linkProviders(platform::data::Provider& provider);
  /// Opens the certificate record with its parameters, after opening those of `CountryE`, `CountryPR`
  /// and `ProPREDS` that are closed, with the parameters they hold (the record's looked-up fields read
  /// them). An error leaves the record closed.
  void openRecord();
  /// The 18 reference lists, in the order of their kinds, Arabic before English.
  std::vector<platform::data::DataSet*> referenceLists();
  /// The company's own lists of a language, which take the organisation: items, producers, importers.
  std::array<platform::data::DataSet*, 3> companyLists(contract::Language language);

  // Reference lists, declared before the record, whose looked-up fields read three of them.
  platform::data::DataSet CountryPR{"CountryPR"};
  platform::data::DataSet CountryE{"CountryE"};
  platform::data::DataSet CurPR{"CurPR"};
  platform::data::DataSet CurPRE{"CurPRE"};
  platform::data::DataSet TransPR{"TransPR"};
  platform::data::DataSet TransPRE{"TransPRE"};
  platform::data::DataSet UnitPR{"UnitPR"};
  platform::data::DataSet UnitPRE{"UnitPRE"};
  platform::data::DataSet Unit2PR{"Unit2PR"};
  platform::data::DataSet Unit2PRE{"Unit2PRE"};
  platform::data::DataSet Unit3PR{"Unit3PR"};
  platform::data::DataSet Unit3PRE{"Unit3PRE"};
  platform::data::DataSet ItemsPR{"ItemsPR"};
  platform::data::DataSet ItemsPRE{"ItemsPRE"};
  platform::data::DataSet ProPRDS{"ProPRDS"};
  platform::data::DataSet ProPREDS{"ProPREDS"};
  platform::data::DataSet ImporterCDS{"ImporterCDS"};
  platform::data::DataSet ImporterCEDS{"ImporterCEDS"};

  platform::data::DataSet ClientDataSet1{"ClientDataSet1"};

  // Binding sources; the controls bind through them.
  platform::ui::DataSource CountryPRDS{&CountryPR};
  platform::ui::DataSource CountryEDS{&CountryE};
  platform::ui::DataSource CurPRDS{&CurPR};
  platform::ui::DataSource CurPREDS{&CurPRE};
  platform::ui::DataSource TransDS{&TransPR};
  platform::ui::DataSource TransEDS{&TransPRE};
  platform::ui::DataSource UnitPRDS{&UnitPR};
  platform::ui::DataSource UnitPREDS{&UnitPRE};
  platform::ui::DataSource Unit2PRDS{&Unit2PR};
  platform::ui::DataSource Unit2PREDS{&Unit2PRE};
  platform::ui::DataSource Unit3PRDS{&Unit3PR};
  platform::ui::DataSource Unit3PREDS{&Unit3PRE};
  platform::ui::DataSource ItemsPRDS{&ItemsPR};
  platform::ui::DataSource ItemsPREDS{&ItemsPRE};
  platform::ui::DataSource ProPR{&ProPRDS};
  platform::ui::DataSource ProPRE{&ProPREDS};
  platform::ui::DataSource ImporterDS{&ImporterCDS};
  platform::ui::DataSource ImporterEDS{&ImporterCEDS};
  platform::ui::DataSource DataSource1{&ClientDataSet1};

 private:
  void declareLists();
  void declareRecord();
};

/// The controls of the two certificate sheets by their names. buildSheets() lays them out on the pages
/// and binds them; the destructor deletes them, so that none outlives the datasets it shows.
class CertificateSheets {
 public:
  CertificateSheets() = default;
  ~CertificateSheets();
  CertificateSheets(const CertificateSheets&) = delete;
  CertificateSheets& operator=(const CertificateSheets&) = delete;

  /// Builds every control of the Arabic sheet on `arabicSheet` and of the English one on `englishSheet`.
  void buildSheets(QWidget& arabicSheet, QWidget& englishSheet, CertificateData& data);

  // Arabic sheet: the invoice strip, then the sheet.
  QFrame* Panel2 = nullptr;
  QLabel* Image1 = nullptr;  ///< the printed Arabic certificate
  // English sheet.
  QLabel* Image2 = nullptr;  ///< the printed English certificate

  // Input boxes: DBEdit1 to DBEdit31 on the Arabic sheet, DBEdit32 to DBEdit62 on the English sheet.
  platform::ui::InputBox *DBEdit1 = nullptr, *DBEdit2 = nullptr, *DBEdit3 = nullptr, *DBEdit4 = nullptr,
                         *DBEdit5 = nullptr;
  platform::ui::InputBox *DBEdit6 = nullptr, *DBEdit7 = nullptr, *DBEdit8 = nullptr, *DBEdit9 = nullptr,
                         *DBEdit10 = nullptr;
  platform::ui::InputBox *DBEdit11 = nullptr, *DBEdit12 = nullptr, *DBEdit13 = nullptr, *DBEdit14 = nullptr,
                         *DBEdit15 = nullptr;
  platform::ui::InputBox *DBEdit16 = nullptr, *DBEdit17 = nullptr, *DBEdit18 = nullptr, *DBEdit19 = nullptr,
                         *DBEdit20 = nullptr;
  platform::ui::InputBox *DBEdit21 = nullptr, *DBEdit22 = nullptr, *DBEdit23 = nullptr, *DBEdit24 = nullptr,
                         *DBEdit25 = nullptr;
  platform::ui::InputBox *DBEdit26 = nullptr, *DBEdit27 = nullptr, *DBEdit28 = nullptr, *DBEdit29 = nullptr,
                         *DBEdit30 = nullptr;
  platform::ui::InputBox* DBEdit31 = nullptr;
  platform::ui::InputBox *DBEdit32 = nullptr, *DBEdit33 = nullptr, *DBEdit34 = nullptr, *DBEdit35 = nullptr,
                         *DBEdit36 = nullptr;
  platform::ui::InputBox *DBEdit37 = nullptr, *DBEdit38 = nullptr, *DBEdit39 = nullptr, *DBEdit40 = nullptr,
                         *DBEdit41 = nullptr;
  platform::ui::InputBox *DBEdit42 = nullptr, *DBEdit43 = nullptr, *DBEdit44 = nullptr, *DBEdit45 = nullptr,
                         *DBEdit46 = nullptr;
  platform::ui::InputBox *DBEdit47 = nullptr, *DBEdit48 = nullptr, *DBEdit49 = nullptr, *DBEdit50 = nullptr,
                         *DBEdit51 = nullptr;
  platform::ui::InputBox *DBEdit52 = nullptr, *DBEdit53 = nullptr, *DBEdit54 = nullptr, *DBEdit55 = nullptr,
                         *DBEdit56 = nullptr;
  platform::ui::InputBox *DBEdit57 = nullptr, *DBEdit58 = nullptr, *DBEdit59 = nullptr, *DBEdit60 = nullptr,
                         *DBEdit61 = nullptr;
  platform::ui::InputBox* DBEdit62 = nullptr;
  // Lookup boxes: 1 to 21 Arabic, 22 to 41 English.
  platform::ui::LookupBox *DBLookupComboBox1 = nullptr, *DBLookupComboBox2 = nullptr,
                          *DBLookupComboBox3 = nullptr;
  platform::ui::LookupBox *DBLookupComboBox4 = nullptr, *DBLookupComboBox5 = nullptr,
                          *DBLookupComboBox6 = nullptr;
  platform::ui::LookupBox *DBLookupComboBox7 = nullptr, *DBLookupComboBox8 = nullptr,
                          *DBLookupComboBox9 = nullptr;
  platform::ui::LookupBox *DBLookupComboBox10 = nullptr, *DBLookupComboBox11 = nullptr,
                          *DBLookupComboBox12 = nullptr;
  platform::ui::LookupBox *DBLookupComboBox13 = nullptr, *DBLookupComboBox14 = nullptr,
                          *DBLookupComboBox15 = nullptr;
  platform::ui::LookupBox *DBLookupComboBox16 = nullptr, *DBLookupComboBox17 = nullptr,
                          *DBLookupComboBox18 = nullptr;
  platform::ui::LookupBox *DBLookupComboBox19 = nullptr, *DBLookupComboBox20 = nullptr,
                          *DBLookupComboBox21 = nullptr;
  platform::ui::LookupBox *DBLookupComboBox22 = nullptr, *DBLookupComboBox23 = nullptr,
                          *DBLookupComboBox24 = nullptr;
  platform::ui::LookupBox *DBLookupComboBox25 = nullptr, *DBLookupComboBox26 = nullptr,
                          *DBLookupComboBox27 = nullptr;
  platform::ui::LookupBox *DBLookupComboBox28 = nullptr, *DBLookupComboBox29 = nullptr,
                          *DBLookupComboBox30 = nullptr;
  platform::ui::LookupBox *DBLookupComboBox31 = nullptr, *DBLookupComboBox32 = nullptr,
                          *DBLookupComboBox33 = nullptr;
  platform::ui::LookupBox *DBLookupComboBox34 = nullptr, *DBLookupComboBox35 = nullptr,
                          *DBLookupComboBox36 = nullptr;
  platform::ui::LookupBox *DBLookupComboBox37 = nullptr, *DBLookupComboBox38 = nullptr,
                          *DBLookupComboBox39 = nullptr;
  platform::ui::LookupBox *DBLookupComboBox40 = nullptr, *DBLookupComboBox41 = nullptr;
  // Display boxes: 1 to 3 Arabic, 4 to 7 English; the issued number, 8 Arabic and 9 English.
  platform::ui::DisplayBox *DBText1 = nullptr, *DBText2 = nullptr, *DBText3 = nullptr, *DBText4 = nullptr;
  platform::ui::DisplayBox *DBText5 = nullptr, *DBText6 = nullptr, *DBText7 = nullptr, *DBText8 = nullptr;
  platform::ui::DisplayBox* DBText9 = nullptr;
  // Buttons: 1 to 7 Arabic, 8 to 13 English.
  QToolButton *SpeedButton1 = nullptr, *SpeedButton2 = nullptr, *SpeedButton3 = nullptr,
              *SpeedButton4 = nullptr, *SpeedButton5 = nullptr;
  QToolButton *SpeedButton6 = nullptr, *SpeedButton7 = nullptr, *SpeedButton8 = nullptr,
              *SpeedButton9 = nullptr, *SpeedButton10 = nullptr;
  QToolButton *SpeedButton11 = nullptr, *SpeedButton12 = nullptr, *SpeedButton13 = nullptr;
  // Red labels: Label2, Label25, Label26, Label27 English, the others Arabic.
  QLabel *Label1 = nullptr, *Label2 = nullptr, *Label3 = nullptr, *Label4 = nullptr, *Label5 = nullptr,
         *Label6 = nullptr;
  QLabel *Label7 = nullptr, *Label8 = nullptr, *Label9 = nullptr, *Label10 = nullptr, *Label11 = nullptr,
         *Label12 = nullptr;
  QLabel *Label13 = nullptr, *Label14 = nullptr, *Label15 = nullptr, *Label16 = nullptr, *Label17 = nullptr,
         *Label18 = nullptr;
  QLabel *Label19 = nullptr, *Label20 = nullptr, *Label21 = nullptr, *Label22 = nullptr, *Label23 = nullptr,
         *Label24 = nullptr;
  QLabel *Label25 = nullptr, *Label26 = nullptr, *Label27 = nullptr;
  // Bevels: 1 to 3 Arabic, 4 to 7 English.
  QFrame *Bevel1 = nullptr, *Bevel2 = nullptr, *Bevel3 = nullptr, *Bevel4 = nullptr, *Bevel5 = nullptr,
         *Bevel6 = nullptr, *Bevel7 = nullptr;

 private:
  std::vector<QPointer<QWidget>> built_;
};

/// The main window: the top panel with the certificate commands, the page control with the Arabic and
/// the English certificate sheets, the connection to the chamber's server and the session. Building it
/// opens the connection, checks the client version and runs the login. It owns its datasets and sheets
/// as members and keeps its controls private; each control's objectName is its name.
///
/// The class is spread over several files: MainU.cpp holds the frame, start-up and the version check;
/// MainRecord.cpp the certificate record, MainLists.cpp the reference lists, MainRules.cpp the editing
/// rules, MainSheets.cpp the two certificate sheets, MainWorkflow.cpp the panel's commands (new, previous,
/// send, delete) and MainAdd.cpp the sheets' add buttons.
class TfrmMain : public QWidget {
  Q_OBJECT
 public:
  /// Connects to the server at `server`; throws what the connection or the version call throws.
  explicit TfrmMain(const platform::remote::Endpoint& server, QWidget* parent = nullptr);
  ~TfrmMain() override;

  // Components that reach the server.
  std::unique_ptr<platform::remote::Connection> SQLConnection1;
  platform::remote::ProviderConnection DSProviderConnection1;
  server::ServerMethods GetV;

  // Session, set by the login.
  int UserOrgID = contract::kNobody;
  QString UserComName;
  int UserLang = static_cast<int>(contract::Language::Arabic);  ///< a contract::Language

  /// The certificate record ClientDataSet1 and the reference lists: the add dialogs refresh a list,
  /// printing reads the record.
  CertificateData& data() { return data_; }
  const CertificateData& data() const { return data_; }

  /// The sheet of a form's language with the printed certificate's picture on it, as printing draws them
  /// (the other language's sheet too, whose tab stays hidden).
  struct FormSheet {
    const QWidget& sheet;
    const QWidget& picture;
  };
  FormSheet sheetOf(contract::Language language) const;
  /// Opens the eight lists that the sheet of `language` reads, in their order; the company's lists take
  /// the session's organisation. Lists already open keep the rows of their first opening.
  void openSheetLists(contract::Language language);
  /// The same lists for a form that is printed: a company list already open for another organisation, or
  /// for none, is opened again for the session's.
  void openFormLists(contract::Language language);
  /// Reads certificate `karvenId` of the session's company from the server into `copy`, which it gives
  /// the record's 86 columns and the chamber's; the record stays as it is. Throws what the connection
  /// throws.
  void readCertificate(platform::data::DataSet& copy, int karvenId);

  // Event handlers.
  void SQLConnection1AfterConnect();
  bool FormKeyPress(QWidget& focused, const QKeyEvent& key);
  void Button1Click();
  void Button2Click();
  void Button3Click();
  void Button5Click();
  /// Print (the button and Ctrl+P): the open certificate through the print preview; nothing without one.
  void Button4Click();
  /// Copy as new (the list of previous certificates): a new certificate like the chosen one.
  void CopyAsNew(int karvenId);

  /// Whether the open certificate is one the company may no longer change (in review, rejected, issued,
  /// revoked): it opens read-only, and send, delete and the X buttons leave it alone. A state the client
  /// does not know locks nothing: the server refuses what it does not allow.
  bool certificateLocked() const;
  /// Whether the open certificate is one the chamber holds: read from the server, neither new nor sent
  /// without an answer.
  bool certificateAtChamber() const;
  /// The language of the open certificate's form (its CERTLANG); the session's when none is open.
  contract::Language certificateLanguage() const;

  /// A click on the status area: all it says in a message, the chamber's whole reason among it.
  void StatusAreaClick();

  // Certificate editing rules.
  void ClientDataSet1NewRecord(platform::data::DataSet& DataSet);
  void ClientDataSet1CalcFields(platform::data::DataSet& DataSet);
  void ClientDataSet1TOTALAMOUNT_1Change(platform::data::Field& Sender);
  void ClientDataSet1CERTIFICATEPRODUCTID_1Change(platform::data::Field& Sender);
  void ClientDataSet1CERTIFICATEPRODUCTID_2Change(platform::data::Field& Sender);
  void ClientDataSet1CERTIFICATEPRODUCTID_3Change(platform::data::Field& Sender);
  void ClientDataSet1CERTIFICATEPRODUCTID_4Change(platform::data::Field& Sender);
  void ClientDataSet1IMPORTERAGENTORGANIZATIONChange(platform::data::Field& Sender);
  void ClientDataSet1PRDIDChange(platform::data::Field& Sender);
  void SpeedButton4Click();
  void SpeedButton5Click();
  void SpeedButton6Click();
  void SpeedButton7Click();
  // The add buttons of the sheets (producer, importer, item).
  void SpeedButton1Click();
  void SpeedButton2Click();
  void SpeedButton3Click();

 protected:
  void closeEvent(QCloseEvent* event) override;

 private:
  void createFrame();
  /// Builds the certificate record, the lists and both sheets, links them to the providers and hooks
  /// up the rules and the sheets' buttons.
  void createCertificateParts();
  void hookUpRules();
  void clearLine(int line);
  void copyItemName(platform::data::Field& item, int line);
  void connectToServer();
  void logInAtStartUp();
  void showChosenSheet();
  /// The status area's parts in their order: who is logged in; with a certificate open, its state at the
  /// chamber ("لم ترسل" while the chamber has not got it), its language when it is not the session's, why
  /// its last send failed, and the chamber's reason.
  QStringList statusParts() const;
  /// Shows the status parts in the status area.
  void showSession();
  /// Follows the open certificate: read-only when locked, and its state in the status area.
  void showDecision();
  /// When the open certificate is locked, tells the clerk why in a plain message and answers true.
  bool refuseLocked();
  /// Runs when the server says that the session has ended: asks for the company's password again in a
  /// dialog of its own. True once a new session is open; false (cancelled) leaves the session ended, and
  /// the status area says that nobody is logged in until a later call brings the dialog again.
  bool renewSession();
  /// The server has ended the session; the company stays the session's, for the password asked again.
  bool sessionEnded_ = false;
  /// A send that failed: the status area keeps `why`, and the message says that the certificate did not go.
  void notSent(const QString& why);

  // Components.
  QWidget* Panel1 = nullptr;
  QPushButton* Button1 = nullptr;
  QPushButton* Button2 = nullptr;
  QPushButton* Button5 = nullptr;
  QPushButton* Button4 = nullptr;  ///< prints the open certificate, between send and delete
  QPushButton* Button3 = nullptr;
  QTabWidget* PageControl1 = nullptr;
  QWidget* ArabicSheet = nullptr;
  QWidget* EnglishSheet = nullptr;
  /// In the tab row beside the one tab shown: who is logged in, and the open certificate's standing.
  platform::ui::TabRowStatus* StatusArea = nullptr;
  /// Why the open certificate's last send failed; empty once another certificate is opened or started.
  QString sendFailure_;

  // Declared after the datasets, so that the sheets' controls are deleted before the datasets they show.
  CertificateData data_;
  CertificateSheets sheets_;
};

/// The main window once its construction has finished; nullptr before and after.
extern TfrmMain* frmMain;
