// SPDX-License-Identifier: MIT
// What the end-to-end tests share: a stand-in user, a real origin-server with its request counters, a
// second session of the same company, and the main window driven through its sheet's controls.
#pragma once

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <QAbstractButton>
#include <QDialog>
#include <QPushButton>
#include <QRadioButton>
#include <QString>
#include <QToolButton>

#include "forms/MainU.h"
#include "platform/data/DataSet.h"
#include "platform/remote/Connection.h"
#include "platform/ui/Application.h"
#include "tests/support/Controls.h"
#include "tests/support/ServerProcess.h"

namespace platform::ui {
class InputBox;
class LookupBox;
}  // namespace platform::ui

/// Readable QStrings in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
  *out << '"' << text.toStdString() << '"';
}

namespace e2e {

using platform::ui::Answer;
using platform::ui::BoxKind;
using platform::ui::BoxRequest;
using testsupport::control;

constexpr int kArabic = 0;
constexpr int kEnglish = 1;
constexpr int kNobody = -1;

/// A dialog script: what the user does once a modal dialog has come up.
using Script = std::function<void(QDialog&)>;

/// Stands in for the user: answers every box and acts in every modal dialog, recording both. Questions
/// take the queued answers and dialogs the queued scripts, in order; a question or a dialog nobody
/// expected fails the test (and is answered Cancel or rejected, so that nothing waits forever).
class User : public platform::ui::UiHook {
 public:
  Answer answerBox(const BoxRequest& request) override;
  void modalStarted(QDialog& dialog) override;

  std::deque<Answer> answers;
  std::deque<Script> scripts;

  std::vector<BoxRequest> boxes;
  /// Class name of each dialog run modally.
  std::vector<QString> dialogs;
  /// Whether a box came up while the wait cursor was still shown.
  bool waitCursorAtBox = false;

  std::vector<QString> messages() const;
  std::vector<QString> errors() const;
  std::vector<BoxRequest> questions() const;
  /// Forgets the boxes and dialogs seen so far.
  void forget();
};

/// A script for a dialog of class Dialog; another class fails the test.
template <class Dialog>
Script in(std::function<void(Dialog&)> script) {
  return [script = std::move(script)](QDialog& dialog) {
    auto* typed = qobject_cast<Dialog*>(&dialog);
    if (typed == nullptr) {
      ADD_FAILURE() << "a " << dialog.metaObject()->className() << " came up instead of a "
                    << Dialog::staticMetaObject.className();
      dialog.reject();
      return;
    }
    script(*typed);
  };
}

/// A login dialog script: types the registration number and the password, picks the certificate form
/// and presses the log-in button.
Script logInScript(const QString& registration, const QString& password, int language = kArabic);

/// Requests the server counted, by short name: "open <provider>", "apply <provider>", a method's name
/// ("AddItem"), "health".
using Requests = std::map<std::string, int>;
Requests requestsOf(const testsupport::ServerProcess& server);
/// What the server counted since `before`; requests that did not occur are left out.
Requests since(const testsupport::ServerProcess& server, const Requests& before);

/// The server's log from the moment of construction on: what it served, in order ("TransPR open",
/// "AddItem").
class ServedLog {
 public:
  explicit ServedLog(const testsupport::ServerProcess& server);
  std::vector<std::string> served() const;

 private:
  const testsupport::ServerProcess& server_;
  std::size_t from_;
};

/// A stored certificate's columns by name.
using Stored = std::map<std::string, platform::data::Value>;

/// A second session of a company on a connection of its own: reads what the server holds and changes
/// it behind the client's back.
class OtherSession {
 public:
  OtherSession(const testsupport::ServerProcess& server, int registration);

  /// KARVENID of each stored certificate of the company, as CertListPR lists them.
  std::vector<int> certificateIds();
  /// A stored certificate; an empty map when the server has none with that number.
  Stored certificate(int karvenId);
  /// Writes BILLSERIAL of a stored certificate and applies it.
  void setSerial(int karvenId, const std::string& serial);
  /// The `Description` of every row of a company list provider (ItemsPR, ProEPR, ...).
  std::vector<std::string> descriptions(const std::string& provider);

  platform::remote::Connection connection;

 private:
  int companyId_ = kNobody;
};

/// The demo data's names in one language.
struct DemoNames {
  QString producer;
  QString importer;
  QString item1;
  QString item2;
  QString companyName;
};
DemoNames demoNames(int language);

/// Each test: a fresh origin-server with the demo companies, and the application object answered by a
/// stand-in user.
class E2eTest : public ::testing::Test {
 protected:
  E2eTest();
  /// The server started with these options.
  explicit E2eTest(testsupport::ServerOptions options);
  ~E2eTest() override;

  /// A login dialog script: types the registration number and the password, picks the certificate form
  /// and presses the log-in button.
  Script logIn(int registration, const QString& password, int language = kArabic) const;
  /// Builds and shows the main window as start-up does; the login dialog runs `loginScript`.
  std::unique_ptr<TfrmMain> startClient(Script loginScript);
  /// Builds the main window with the demo company logged in, in the given certificate language.
  std::unique_ptr<TfrmMain> startClient(int language = kArabic);

  /// TCP connections the server has seen since the test began.
  std::uint64_t connectionsSinceStart() const;
  /// Requests the server has counted since the test began.
  std::uint64_t requestsSinceStart() const;

  testsupport::ServerProcess server;
  /// Where the client connects ("HOST:PORT"); empty: straight to `server`.
  std::string clientAddress;
  platform::ui::Application application;
  User user;

 private:
  std::uint64_t connectionsBefore_;
  std::uint64_t requestsBefore_;
};

// ---- the main window, driven as the user would

void click(QAbstractButton* button);
/// The input box bound to `field` on the visible sheet that takes typing.
platform::ui::InputBox& box(TfrmMain& main, const QString& field);
/// The lookup box bound to `field` on the visible sheet.
platform::ui::LookupBox& lookup(TfrmMain& main, const QString& field);
/// Replaces the box's text key by key (empty text: erases it) and leaves the box with Tab.
void type(platform::ui::InputBox& box, const QString& text);
/// Picks the list row shown as `description`.
void pick(platform::ui::LookupBox& box, const QString& description);
/// Types text into any line edit key by key, letters beyond ASCII included.
void typeText(QWidget* widget, const QString& text);

/// A goods line as the user fills it; empty texts are left alone.
struct GoodsLine {
  int line = 1;
  QString item;
  QString quantity;
  QString packages;
  QString amount;
};
/// Picks the line's item and types its quantity, packages and amount.
void fillLine(TfrmMain& main, const GoodsLine& line);
/// Picks the producer and the importer, types the invoice number and fills the goods lines.
void fillCertificate(TfrmMain& main, const DemoNames& names, const QString& serial,
                     const std::vector<GoodsLine>& lines);
/// A goods line field's name: PRODUCTNAME and 2 give PRODUCTNAME_2.
QString lineField(const char* family, int line);

/// The certificate record's value of `field` as text ("" when missing).
std::string valueOf(TfrmMain& main, const char* field);

}  // namespace e2e
