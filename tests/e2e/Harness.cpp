// SPDX-License-Identifier: MIT
#include "tests/e2e/Harness.h"

#include <chrono>
#include <sstream>
#include <stdexcept>
#include <thread>

#include <QAbstractButton>
#include <QGuiApplication>
#include <QLineEdit>
#include <QTabWidget>
#include <QTest>

#include "forms/LogInU.h"
#include "platform/ui/InputBox.h"
#include "platform/ui/LookupBox.h"
#include "server/ServerContract.h"

namespace e2e {

namespace {

// Runs the real client windows against a server process and checks what each side did. The fixture
// installs a scripted user as the application's hook. Boxes then reach answerBox and modal dialogs
// reach modalStarted, which use up answers and scripts in queue order, so a test must queue them
// before the click that needs them. Request counts come from the server's statistics, read only
// once they have caught up with its log. A second login reads and changes stored certificates
// beside the client, and the free functions at the end work the main window's controls with mouse
// and key events.
const std::string kContext = "/datasnap/";
const std::string kMethodPrefix = kContext + "rest/TServerMethods1/";
const std::string kProviderPrefix = kContext + "provider/";

/// "/datasnap/provider/X/open" reads "open X"; a method's path reads as its name.
std::string shortName(const std::string& path) {
  // "/datasnap/rest/TServerMethods1/LogOut" becomes "LogOut".
  if (path.starts_with(kMethodPrefix)) return path.substr(kMethodPrefix.size());
  if (path.starts_with(kProviderPrefix)) {
    const std::string rest = path.substr(kProviderPrefix.size());
    // The last slash splits provider from action: "TransPR/open" gives "open TransPR". The log
    // writes the same request as "TransPR open", so names from requestsOf() and from ServedLog
    // cannot be compared directly.
    const std::size_t slash = rest.rfind('/');
    return rest.substr(slash + 1) + " " + rest.substr(0, slash);
  }
  // Any other path is cut to its last segment; a path with no slash is kept whole, because npos +
  // 1 is 0.
  return path.substr(path.rfind('/') + 1);
}

/// What each request line of a server log names ("TransPR open", "AddItem"), in order. A failure inside a
/// request logs a line of its own before the request's line; it is left out.
std::vector<std::string> servedRequests(const std::string& log) {
  static const std::string kStart = "origin-server: ";
  static const std::string kEnd = " org=";
  static const std::string kFailure = " failure: ";
  std::vector<std::string> out;
  std::istringstream lines(log);
  for (std::string line; std::getline(lines, line);) {
    const std::size_t start = line.find(kStart);
    const std::size_t end = line.find(kEnd);
    // A line counts only with both markers and no failure text, so other output of the server is
    // passed over.
    if (start == std::string::npos || end == std::string::npos || line.find(kFailure) != std::string::npos)
      continue;
    // Takes what stands between the markers: "origin-server: AddItem org=7" gives "AddItem".
    out.push_back(line.substr(start + kStart.size(), end - start - kStart.size()));
  }
  return out;
}

/// The server logs a request before it answers but counts it only once the answer is written: waits until
/// the counters have caught up with the log.
nlohmann::json settledStats(const testsupport::ServerProcess& server) {
  constexpr auto kBound = std::chrono::seconds(10);
  constexpr auto kPollInterval = std::chrono::milliseconds(1);
  const auto deadline = std::chrono::steady_clock::now() + kBound;
  // Read once, before the loop: requests logged later are not waited for, so the target stays
  // fixed while polling.
  const std::size_t served = servedRequests(server.log()).size();
  for (;;) {
    nlohmann::json stats = server.stats();
    // The total may already be past the logged number, hence >=. Once the bound has passed, the
    // last statistics are returned as they are, and the caller's comparison fails instead of the
    // test hanging.
    if (stats.at("total").get<std::size_t>() >= served || std::chrono::steady_clock::now() > deadline)
      return stats;
    std::this_thread::sleep_for(kPollInterval);
  }
}

}  // namespace

// ---------------------------------------------------------------- User

Answer User::answerBox(const BoxRequest& request) {
  // Recorded before anything is decided, so an unexpected question also shows up in boxes.
  boxes.push_back(request);
  // Sticky: one box shown under a wait cursor keeps this true, and forget() does not reset it.
  waitCursorAtBox = waitCursorAtBox || QGuiApplication::overrideCursor() != nullptr;
  // Only questions use up a queued answer; messages and errors are simply acknowledged.
  if (request.kind != BoxKind::Question) return Answer::Ok;
  if (answers.empty()) {
    // ADD_FAILURE marks the test failed but does not stop it, so the client still needs an answer
    // to go on with.
    ADD_FAILURE() << "unexpected question: " << request.text.toStdString();
    return Answer::Cancel;
  }
  const Answer answer = answers.front();
  answers.pop_front();
  return answer;
}

// Plays the next queued script on a dialog that has just opened. Without a script the test fails
// and the dialog is rejected, so that its modal loop cannot block the run.
void User::modalStarted(QDialog& dialog) {
  dialogs.push_back(QString::fromLatin1(dialog.metaObject()->className()));
  if (scripts.empty()) {
    ADD_FAILURE() << "unexpected dialog: " << dialog.metaObject()->className();
    dialog.reject();
    return;
  }
  // Taken off the queue before it runs: a script may open a further dialog, which enters this
  // method again and must find the next script at the front.
  const Script script = std::move(scripts.front());
  scripts.pop_front();
  script(dialog);
  // Every script ends its dialog; one left open would wait for a user who is not there.
  if (dialog.isVisible()) {
    ADD_FAILURE() << "the script left " << dialog.metaObject()->className() << " open";
    dialog.reject();
  }
}

std::vector<QString> User::messages() const {
  std::vector<QString> out;
  for (const BoxRequest& box : boxes)
    if (box.kind == BoxKind::Message) out.push_back(box.text);
  return out;
}

std::vector<QString> User::errors() const {
  std::vector<QString> out;
  for (const BoxRequest& box : boxes)
    if (box.kind == BoxKind::Error) out.push_back(box.text);
  return out;
}

// Gives whole requests, not just the texts as messages() and errors() do.
std::vector<BoxRequest> User::questions() const {
  std::vector<BoxRequest> out;
  for (const BoxRequest& box : boxes)
    if (box.kind == BoxKind::Question) out.push_back(box);
  return out;
}

// Clears only the records. Answers and scripts still queued stay queued.
void User::forget() {
  boxes.clear();
  dialogs.clear();
}

// ---------------------------------------------------------------- requests

Requests requestsOf(const testsupport::ServerProcess& server) {
  Requests out;
  const nlohmann::json stats = settledStats(server);
  // Added up rather than assigned, since different paths can shorten to the same name.
  for (const auto& [path, count] : stats.at("paths").items()) out[shortName(path)] += count.get<int>();
  return out;
}

// Names whose count has not changed are left out, so a test can compare with exactly the requests
// it expects: LogOut absent before and 1 now gives {{"LogOut", 1}}.
Requests since(const testsupport::ServerProcess& server, const Requests& before) {
  Requests out;
  for (const auto& [name, count] : requestsOf(server)) {
    const auto previous = before.find(name);
    const int added = count - (previous == before.end() ? 0 : previous->second);
    if (added != 0) out[name] = added;
  }
  return out;
}

// Remembers the log's length in bytes; served() later reads only what was written after that
// point.
ServedLog::ServedLog(const testsupport::ServerProcess& server)
    : server_(server), from_(server.log().size()) {}

std::vector<std::string> ServedLog::served() const {
  return servedRequests(server_.log().substr(from_));
}

// ---------------------------------------------------------------- OtherSession

OtherSession::OtherSession(const testsupport::ServerProcess& server, int registration)
    : connection(platform::remote::Endpoint::parse(server.address())) {
  // The login and the company lookup both go over this connection, so it is opened first. The
  // company id is kept because the later queries pass it as a parameter.
  connection.open();
  server::ServerMethods methods(connection);
  if (methods.IsOk(registration, server.password()) != 1) throw std::runtime_error("the second login failed");
  companyId_ = methods.ComID(registration);
}

// Opens a new data set on each call, so the ids come from the server and not from an earlier read.
std::vector<int> OtherSession::certificateIds() {
  platform::data::DataSet list("CertList");
  list.setProvider(&connection, server::providers::kCertList);
  list.setParam(server::providers::kParamOrgID, companyId_);
  list.open();
  std::vector<int> ids;
  for (list.first(); !list.eof(); list.next()) ids.push_back(list.field("KARVENID").asInteger());
  return ids;
}

Stored OtherSession::certificate(int karvenId) {
  platform::data::DataSet record("Stored");
  record.setProvider(&connection, server::providers::kCertificate);
  record.setParam(server::providers::kParamCOMID, companyId_);
  record.setParam(server::providers::kParamKARVENID, karvenId);
  record.open();
  Stored out;
  // An empty result means that no certificate came back for this id.
  if (record.isEmpty()) return out;
  for (int i = 0; i < record.fieldCount(); ++i) out[record.fieldAt(i).name()] = record.fieldAt(i).value();
  return out;
}

// Changes the certificate from outside the client under test, as another user of the same company
// would. A non-zero result from applyUpdates throws, so a test cannot go on as if the change had
// been stored.
void OtherSession::setSerial(int karvenId, const std::string& serial) {
  platform::data::DataSet record("Stored");
  record.setProvider(&connection, server::providers::kCertificate);
  record.setParam(server::providers::kParamCOMID, companyId_);
  record.setParam(server::providers::kParamKARVENID, karvenId);
  record.open();
  record.edit();
  record.field("BILLSERIAL").setValue(serial);
  record.post();
  if (record.applyUpdates(0) != 0) throw std::runtime_error("the second session's change was refused");
}

// The provider must accept the company parameter and deliver a Description field.
std::vector<std::string> OtherSession::descriptions(const std::string& provider) {
  platform::data::DataSet list(provider);
  list.setProvider(&connection, provider);
  list.setParam(server::providers::kParamOrgID, companyId_);
  list.open();
  std::vector<std::string> out;
  for (list.first(); !list.eof(); list.next()) out.push_back(list.field("Description").asText());
  return out;
}

// ---------------------------------------------------------------- demo data

DemoNames demoNames(int language) {
  // Both lists are filled by position and must keep the same order. Every language other than
  // kArabic gets the English names. They have to match the server's descriptions, because pick()
  // looks rows up by this text.
  if (language == kArabic)
    return {QStringLiteral("معصرة الخليل للزيوت"), QStringLiteral("شركة عمان للتجارة العامة"),
            QStringLiteral("زيت زيتون بكر ممتاز"), QStringLiteral("طحينة"),
            QStringLiteral("شركة الخليل للصناعات الغذائية")};
  return {QStringLiteral("Hebron Olive Oil Press"), QStringLiteral("Berliner Feinkost GmbH"),
          QStringLiteral("Extra virgin olive oil"), QStringLiteral("Tahini"),
          QStringLiteral("Hebron Food Industries Co.")};
}

// ---------------------------------------------------------------- fixture

E2eTest::E2eTest() : E2eTest(testsupport::ServerOptions()) {}

// The baselines are read from the running server, so server has to be declared before them in the
// class. The later differences then leave out whatever was counted before the test body.
E2eTest::E2eTest(testsupport::ServerOptions options)
    : server(std::move(options)),
      connectionsBefore_(settledStats(server).at("connections").get<std::uint64_t>()),
      requestsBefore_(settledStats(server).at("total").get<std::uint64_t>()) {
  application.setTitle(programTitle());
  application.setHook(&user);
}

// Takes the hook back before the fixture's members are destroyed, so the application keeps no
// pointer to a user that is gone.
E2eTest::~E2eTest() {
  application.setHook(nullptr);
}

std::uint64_t E2eTest::connectionsSinceStart() const {
  return settledStats(server).at("connections").get<std::uint64_t>() - connectionsBefore_;
}

std::uint64_t E2eTest::requestsSinceStart() const {
  return settledStats(server).at("total").get<std::uint64_t>() - requestsBefore_;
}

// Captures by value, because the script runs only when the login dialog opens, after this function
// has returned. Language also selects the radio button; Button1 is clicked last, once everything
// is filled in.
Script logInScript(const QString& registration, const QString& password, int language) {
  return in<TfrmLogin>([registration, password, language](TfrmLogin& login) {
    testsupport::typeLogIn(login, registration, password);
    QTest::mouseClick(control<platform::ui::RadioGroup>(login, "RadioGroup1")->button(language),
                      Qt::LeftButton);
    QTest::mouseClick(control<QPushButton>(login, "Button1"), Qt::LeftButton);
  });
}

Script E2eTest::logIn(int registration, const QString& password, int language) const {
  return logInScript(QString::number(registration), password, language);
}

// The login script is queued before the window is created, so it is there whenever the dialog
// opens during the start; scripts queued earlier would run first. A non-empty clientAddress sends
// the client elsewhere, for example through a proxy.
std::unique_ptr<TfrmMain> E2eTest::startClient(Script loginScript) {
  user.scripts.push_back(std::move(loginScript));
  auto main = std::make_unique<TfrmMain>(
      platform::remote::Endpoint::parse(clientAddress.empty() ? server.address() : clientAddress));
  // A plain pointer without ownership: the window lives only as long as the caller keeps the
  // returned unique_ptr.
  frmMain = main.get();
  main->show();
  main->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(main.get()));
  return main;
}

std::unique_ptr<TfrmMain> E2eTest::startClient(int language) {
  auto main = startClient(logIn(testsupport::ServerProcess::kDemoRegistration,
                                QString::fromStdString(server.password()), language));
  EXPECT_EQ(main->UserOrgID, testsupport::ServerProcess::kDemoCompanyId);
  EXPECT_EQ(main->UserLang, language);
  // Drops the login dialog from the records, so a test's expectations start from empty lists.
  user.forget();
  return main;
}

// ---------------------------------------------------------------- the main window

void click(QAbstractButton* button) {
  QTest::mouseClick(button, Qt::LeftButton);
}

namespace {

// Searches are limited to the sheet in front, so a control on another sheet is not found until
// that sheet is shown.
QWidget& visibleSheet(TfrmMain& main) {
  return *control<QTabWidget>(main, "PageControl1")->currentWidget();
}

// A widget has keyboard focus only in the active window, and a dialog that has just closed may
// have taken the activation away.
void activate(QWidget& widget) {
  if (widget.window()->isActiveWindow()) return;
  widget.window()->activateWindow();
  EXPECT_TRUE(QTest::qWaitForWindowActive(widget.window()));
}

}  // namespace

// Read-only boxes for the same field are passed over, and a missing box throws, so the returned
// reference is always valid.
platform::ui::InputBox& box(TfrmMain& main, const QString& field) {
  for (auto* candidate : visibleSheet(main).findChildren<platform::ui::InputBox*>())
    if (candidate->dataField() == field && !candidate->isReadOnly()) return *candidate;
  throw std::runtime_error("no input box for " + field.toStdString());
}

platform::ui::LookupBox& lookup(TfrmMain& main, const QString& field) {
  for (auto* candidate : visibleSheet(main).findChildren<platform::ui::LookupBox*>())
    if (candidate->dataField() == field && !candidate->isReadOnly()) return *candidate;
  throw std::runtime_error("no lookup box for " + field.toStdString());
}

void typeText(QWidget* widget, const QString& text) {
  testsupport::typeText(widget, text);
}

// Replaces the content as a user would: focus, select all, type, then leave with Tab.
void type(platform::ui::InputBox& box, const QString& text) {
  activate(box);
  box.setFocus(Qt::TabFocusReason);
  EXPECT_TRUE(box.hasFocus()) << box.dataField().toStdString();
  box.selectAll();
  // Typing an empty text sends no keys and would leave the old value selected, so Delete removes
  // it.
  if (text.isEmpty()) QTest::keyClick(&box, Qt::Key_Delete);
  typeText(&box, text);
  QTest::keyClick(&box, Qt::Key_Tab);
}

void pick(platform::ui::LookupBox& box, const QString& description) {
  const int row = box.findText(description);
  // ASSERT leaves only this function; the caller carries on after the failure.
  ASSERT_GE(row, 0) << "no row " << description.toStdString() << " in " << box.dataField().toStdString();
  EXPECT_TRUE(box.pick(row));
}

// lineField("QUANTITY", 1) gives "QUANTITY_1".
QString lineField(const char* family, int line) {
  return QString::fromLatin1(family) + u'_' + QString::number(line);
}

void fillCertificate(TfrmMain& main, const DemoNames& names, const QString& serial,
                     const std::vector<GoodsLine>& lines) {
  pick(lookup(main, QStringLiteral("PRDID")), names.producer);
  pick(lookup(main, QStringLiteral("IMPORTERAGENTORGANIZATION")), names.importer);
  type(box(main, QStringLiteral("BILLSERIAL")), serial);
  for (const GoodsLine& line : lines) fillLine(main, line);
}

// An empty member leaves its field untouched, so a single value of a line can be changed. To clear
// a field, call type() with an empty text.
void fillLine(TfrmMain& main, const GoodsLine& line) {
  if (!line.item.isEmpty()) pick(lookup(main, lineField("CERTIFICATEPRODUCTID", line.line)), line.item);
  if (!line.quantity.isEmpty()) type(box(main, lineField("QUANTITY", line.line)), line.quantity);
  if (!line.packages.isEmpty()) type(box(main, lineField("NUMBEROFPACKAGES", line.line)), line.packages);
  if (!line.amount.isEmpty()) type(box(main, lineField("TOTALAMOUNT", line.line)), line.amount);
}

// Reads the client's record and not the text on screen, so it shows what has really arrived in the
// data set.
std::string valueOf(TfrmMain& main, const char* field) {
  return main.data().ClientDataSet1.field(field).asText();
}

}  // namespace e2e
