// SPDX-License-Identifier: MIT
// The exporter's side of the console's browser tests: the real client windows (TfrmMain and its dialogs,
// off screen, driven as the user would through the end-to-end harness) against a running origin-server.
// The browser test runs this program and sends it commands on standard input, one JSON object a line;
// each answer is one line on standard output starting with "@reply ", a JSON object with "ok", the texts
// of the boxes the client showed ("errors", "messages"), what the harness found wrong ("failures") and
// how many of the command's dialog scripts and answers were left unused because their dialog or question
// never came ("unused").
//
//   console_client --server HOST:PORT
//   {"do":"start","registration":1001,"password":"...","language":0}    -> "orgId" (-1: not logged in)
//   {"do":"send","invoice":"INV-1","importer":{"name":..,"country":..,"address":..}|"<listed name>",
//    "lines":[{"line":1,"item":"..","quantity":"10","packages":"5","amount":"100.5",
//              "netWeight":"9.5","weight":"10","units":true}]}  -> "id"
//                                                 ("units": each unit box of the line takes its list's first row)
//   {"do":"correct","id":12,"invoice":"INV-1B"}   reopens it from the list, changes the invoice, sends it
//   {"do":"list"}                                 -> "rows": [{"id":..,"invoice":..}] of the list window
//   {"do":"quit"}
#include <iostream>
#include <memory>
#include <string>

#include <gtest/gtest.h>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QLocale>
#include <QTest>
#include <nlohmann/json.hpp>

#include "forms/AddImp.h"
#include "forms/FindU.h"
#include "forms/LogInU.h"
#include "forms/MainU.h"
#include "forms/SavedU.h"
#include "platform/ui/DataGrid.h"
#include "platform/ui/LookupBox.h"
#include "tests/e2e/Harness.h"

namespace {

using nlohmann::json;
using testsupport::control;

/// What the harness's checks report outside a running test: collected, and sent with the answer.
class Failures : public ::testing::EmptyTestEventListener {
 public:
  void OnTestPartResult(const ::testing::TestPartResult& result) override {
    if (result.failed()) texts.push_back(result.summary());
  }
  std::vector<std::string> texts;
};

json texts(const std::vector<QString>& list) {
  json out = json::array();
  for (const QString& text : list) out.push_back(text.toStdString());
  return out;
}

/// The rows of the previous-certificates window, as its dataset holds them.
json rowsOf(TfrmFind& find) {
  json rows = json::array();
  for (find.CertList.first(); !find.CertList.eof(); find.CertList.next())
    rows.push_back({{"id", find.CertList.field("KARVENID").asInteger()},
                    {"invoice", find.CertList.field("BILLSERIAL").asText()}});
  return rows;
}

class Client {
 public:
  Client(std::string server, e2e::User& user) : server_(std::move(server)), user_(user) {}

  json run(const json& command) {
    const std::string what = command.at("do").get<std::string>();
    if (what == "start") return start(command);
    if (!main_) throw std::runtime_error("no client is running: start one first");
    if (what == "send") return send(command);
    if (what == "correct") return correct(command);
    if (what == "list") return list();
    throw std::runtime_error("unknown command " + what);
  }

 private:
  /// A fresh client run: a new application object (a run's quit request ends with it) and main window.
  json start(const json& command) {
    main_.reset();
    frmMain = nullptr;
    application_.reset();
    application_ = std::make_unique<platform::ui::Application>();
    application_->setTitle(programTitle());
    application_->setHook(&user_);
    const int language = command.value("language", e2e::kArabic);
    const QString registration = QString::number(command.at("registration").get<int>());
    const QString password = QString::fromStdString(command.at("password").get<std::string>());
    user_.scripts.push_back(e2e::logInScript(registration, password, language));
    main_ = std::make_unique<TfrmMain>(platform::remote::Endpoint::parse(server_));
    frmMain = main_.get();
    main_->show();
    main_->activateWindow();
    if (!QTest::qWaitForWindowActive(main_.get())) throw std::runtime_error("the main window did not come up");
    language_ = language;
    return {{"orgId", main_->UserOrgID}};
  }

  /// Fills a new certificate on the sheet and sends it; its number is read from the list window.
  json send(const json& command) {
    const e2e::DemoNames names = e2e::demoNames(language_);
    e2e::click(control<QPushButton>(*main_, "Button1"));
    QString importer = names.importer;
    const json wanted = command.value("importer", json());
    if (wanted.is_string()) importer = QString::fromStdString(wanted.get<std::string>());
    if (wanted.is_object()) {
      importer = QString::fromStdString(wanted.at("name").get<std::string>());
      addImporter(importer, QString::fromStdString(wanted.at("country").get<std::string>()),
                  QString::fromStdString(wanted.at("address").get<std::string>()));
    }
    std::vector<e2e::GoodsLine> lines;
    for (const json& line : command.at("lines"))
      lines.push_back({line.at("line").get<int>(),
                       QString::fromStdString(line.value("item", names.item1.toStdString())),
                       QString::fromStdString(line.value("quantity", "")),
                       QString::fromStdString(line.value("packages", "")),
                       QString::fromStdString(line.value("amount", ""))});
    const QString invoice = QString::fromStdString(command.at("invoice").get<std::string>());
    e2e::fillCertificate(*main_, {names.producer, importer, names.item1, names.item2, names.companyName},
                         invoice, lines);
    for (const json& line : command.at("lines")) fillWeightsAndUnits(line);
    sendOpen();
    json id = nullptr;
    const json listed = list();
    for (const json& row : listed.at("rows"))
      if (row.at("invoice") == invoice.toStdString() && (id.is_null() || row.at("id") > id))
        id = row.at("id");
    return {{"id", id}};
  }

  /// A line's weights as typed, and its units picked from their lists, as a clerk does on the sheet.
  void fillWeightsAndUnits(const json& line) {
    const int n = line.at("line").get<int>();
    for (const char* family : {"NETWEIGHT", "WEIGHT"}) {
      const std::string key = std::string(family) == "WEIGHT" ? "weight" : "netWeight";
      if (line.contains(key))
        e2e::type(e2e::box(*main_, e2e::lineField(family, n)),
                  QString::fromStdString(line.at(key).get<std::string>()));
    }
    if (!line.value("units", false)) return;
    for (const char* family : {"QUANTITYUNITID", "PACKAGEUNITID", "WEIGHTUNITID"})
      if (!e2e::lookup(*main_, e2e::lineField(family, n)).pick(0))
        throw std::runtime_error(std::string("no unit to pick for ") + family);
  }

  /// The importer is not listed yet: added from the sheet's button, as a clerk does.
  void addImporter(const QString& name, const QString& country, const QString& address) {
    user_.scripts.push_back(e2e::in<TfrmAddImp>([&](TfrmAddImp& dialog) {
      e2e::typeText(control<QLineEdit>(dialog, "Edit1"), name);
      control<QComboBox>(dialog, "ComboBox1")
          ->setCurrentIndex(control<QComboBox>(dialog, "ComboBox1")->findText(country));
      e2e::typeText(control<QLineEdit>(dialog, "Edit2"), address);
      e2e::click(control<QPushButton>(dialog, "Button1"));
    }));
    e2e::click(control<QToolButton>(*main_, language_ == e2e::kArabic ? "SpeedButton2" : "SpeedButton9"));
  }

  /// Sends the open certificate: confirms the question and reads the notice.
  void sendOpen() {
    user_.answers.push_back(platform::ui::Answer::Yes);
    user_.scripts.push_back(
        e2e::in<TfrmSaved>([](TfrmSaved& saved) { e2e::click(control<QPushButton>(saved, "Button1")); }));
    e2e::click(control<QPushButton>(*main_, "Button3"));
  }

  /// Reopens a certificate from the list window, changes its invoice number and sends it again.
  json correct(const json& command) {
    const int id = command.at("id").get<int>();
    bool found = false;
    user_.scripts.push_back(e2e::in<TfrmFind>([&](TfrmFind& find) {
      for (find.CertList.first(); !find.CertList.eof(); find.CertList.next())
        if (find.CertList.field("KARVENID").asInteger() == id) {
          found = true;
          e2e::click(control<QPushButton>(find, "OKBtn"));
          return;
        }
      e2e::click(control<QPushButton>(find, "CancelBtn"));
    }));
    e2e::click(control<QPushButton>(*main_, "Button2"));
    if (!found) throw std::runtime_error("the list window has no certificate " + std::to_string(id));
    e2e::type(e2e::box(*main_, QStringLiteral("BILLSERIAL")),
              QString::fromStdString(command.at("invoice").get<std::string>()));
    sendOpen();
    return {{"id", id}};
  }

  /// Opens the list window, reads it, and closes it with Cancel.
  json list() {
    json rows = json::array();
    user_.scripts.push_back(e2e::in<TfrmFind>([&](TfrmFind& find) {
      rows = rowsOf(find);
      e2e::click(control<QPushButton>(find, "CancelBtn"));
    }));
    e2e::click(control<QPushButton>(*main_, "Button2"));
    return {{"rows", rows}};
  }

  std::string server_;
  e2e::User& user_;
  std::unique_ptr<platform::ui::Application> application_;
  std::unique_ptr<TfrmMain> main_;
  int language_ = e2e::kArabic;
};

}  // namespace

int main(int argc, char* argv[]) {
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qt(argc, argv);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  const QStringList args = QCoreApplication::arguments();
  const qsizetype at = args.indexOf(QStringLiteral("--server"));
  if (at < 0 || at + 1 >= args.size()) {
    std::cerr << "usage: console_client --server HOST:PORT (commands on standard input)\n";
    return 2;
  }
  auto* failures = new Failures;  // the listener list owns it
  ::testing::UnitTest::GetInstance()->listeners().Append(failures);

  e2e::User user;
  Client client(args.at(at + 1).toStdString(), user);
  for (std::string line; std::getline(std::cin, line);) {
    if (line.empty()) continue;
    json reply;
    user.forget();
    failures->texts.clear();
    try {
      const json command = json::parse(line);
      if (command.at("do") == "quit") break;
      reply = client.run(command);
      reply["ok"] = true;
    } catch (const std::exception& e) {
      reply = {{"ok", false}, {"exception", e.what()}};
    }
    // A dialog or question that never came (the command failed before it) must not answer the next one.
    reply["unused"] = user.scripts.size() + user.answers.size();
    user.scripts.clear();
    user.answers.clear();
    reply["errors"] = texts(user.errors());
    reply["messages"] = texts(user.messages());
    reply["failures"] = failures->texts;
    std::cout << "@reply " << reply.dump() << std::endl;
  }
  return 0;
}
