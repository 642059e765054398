// SPDX-License-Identifier: MIT
// A server that answers with the certificate's and the list's own fields only, without what the chamber
// adds (the state and issued number in the list, the reason, dates, verification address and exporter of a
// certificate): the client opens, sends and copies certificates all the same.
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <httplib.h>
#include <nlohmann/json.hpp>

#include "forms/FindU.h"
#include "forms/SavedU.h"
#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

using json = nlohmann::json;
using platform::data::DataSetState;
using testsupport::ServerProcess;

/// Passes the client's requests to a real server and gives back its answers, less every field that the
/// server marks as its own (read-only): a server that sends no more than the client's interface promises.
class OwnFieldsOnly {
 public:
  explicit OwnFieldsOnly(const ServerProcess& server) : upstream_(server.host(), server.port()) {
    proxy_.Post(".*", [this](const httplib::Request& in, httplib::Response& out) { pass(in, out); });
    proxy_.Get(".*", [this](const httplib::Request& in, httplib::Response& out) { pass(in, out); });
    port_ = proxy_.bind_to_any_port("127.0.0.1");
    // Bound and listening already: a client that comes before the thread accepts waits in the backlog.
    listener_ = std::thread([this] { proxy_.listen_after_bind(); });
  }
  ~OwnFieldsOnly() {
    proxy_.stop();
    listener_.join();
  }
  OwnFieldsOnly(const OwnFieldsOnly&) = delete;
  OwnFieldsOnly& operator=(const OwnFieldsOnly&) = delete;

  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  /// Fields left out of the answers so far.
  int leftOut() const { return leftOut_; }

 private:
  void pass(const httplib::Request& in, httplib::Response& out) {
    httplib::Headers headers;
    for (const char* name : {"Authorization", "Idempotency-Key"})
      if (in.has_header(name)) headers.emplace(name, in.get_header_value(name));
    const std::lock_guard lock(mutex_);
    const httplib::Result answer =
        in.method == "GET" ? upstream_.Get(in.path, headers)
                           : upstream_.Post(in.path, headers, in.body, in.get_header_value("Content-Type"));
    if (!answer) {
      out.status = 502;
      return;
    }
    out.status = answer->status;
    for (const char* name : {"X-Session-Token", "Retry-After"})
      if (answer->has_header(name)) out.set_header(name, answer->get_header_value(name));
    const bool opened = in.path.ends_with("/open") && answer->status == 200;
    out.set_content(opened ? withoutOwnFields(answer->body) : answer->body,
                    answer->get_header_value("Content-Type"));
  }

  std::string withoutOwnFields(const std::string& body) {
    json data = json::parse(body);
    std::vector<std::size_t> kept;
    json fields = json::array();
    for (std::size_t i = 0; i < data.at("fields").size(); ++i) {
      const json& field = data["fields"][i];
      if (field.value("readOnly", false)) {
        ++leftOut_;
        continue;
      }
      fields.push_back(field);
      kept.push_back(i);
    }
    json rows = json::array();
    for (const json& row : data.at("rows")) {
      json shortened = json::array();
      for (const std::size_t i : kept) shortened.push_back(row[i]);
      rows.push_back(shortened);
    }
    data["fields"] = fields;
    data["rows"] = rows;
    return data.dump();
  }

  httplib::Client upstream_;
  httplib::Server proxy_;
  std::mutex mutex_;
  std::thread listener_;
  int port_ = 0;
  int leftOut_ = 0;
};

class FewerFields : public E2eTest {};

TEST_F(FewerFields, NewPreviousAndCopyWorkWithoutTheChambersFields) {
  OwnFieldsOnly proxy(server);
  clientAddress = proxy.address();
  auto main = startClient(kArabic);
  const DemoNames names = demoNames(kArabic);
  // Sends the open certificate, says Yes and reads the notice.
  const auto send = [&] {
    user.forget();
    user.answers.push_back(Answer::Yes);
    user.scripts.push_back(
        in<TfrmSaved>([](TfrmSaved& saved) { click(control<QPushButton>(saved, "Button1")); }));
    click(control<QPushButton>(*main, "Button3"));
    EXPECT_EQ(user.dialogs, std::vector<QString>{QStringLiteral("TfrmSaved")});
    user.forget();
  };

  // New, and sent.
  click(control<QPushButton>(*main, "Button1"));
  fillCertificate(*main, names, QStringLiteral("FEWER-1"), {{1, names.item1, "5", "2", "120.5"}});
  send();

  // Previous: the list without state or issued number, the certificate without the chamber's columns.
  user.scripts.push_back(in<TfrmFind>([](TfrmFind& find) {
    EXPECT_EQ(find.CertList.recordCount(), 1);
    EXPECT_TRUE(find.CertList.field("STATUS").isNull());
    click(control<QPushButton>(find, "OKBtn"));
  }));
  click(control<QPushButton>(*main, "Button2"));
  EXPECT_TRUE(user.errors().empty()) << user.errors().front().toStdString();
  ASSERT_TRUE(main->data().ClientDataSet1.isActive());
  EXPECT_EQ(valueOf(*main, "BILLSERIAL"), "FEWER-1");
  EXPECT_TRUE(main->data().ClientDataSet1.field("REASON").isNull());
  EXPECT_FALSE(main->certificateLocked()) << "one the company may change";
  // Changed and sent again.
  type(box(*main, QStringLiteral("BILLSERIAL")), QStringLiteral("FEWER-2"));
  send();

  // Copy as new.
  user.scripts.push_back(in<TfrmFind>([](TfrmFind& find) { click(control<QPushButton>(find, "CopyBtn")); }));
  click(control<QPushButton>(*main, "Button2"));
  EXPECT_TRUE(user.errors().empty()) << user.errors().front().toStdString();
  EXPECT_EQ(main->data().ClientDataSet1.state(), DataSetState::Insert);
  EXPECT_EQ(valueOf(*main, "BILLSERIAL"), "FEWER-2");
  EXPECT_GT(proxy.leftOut(), 0) << "the server's own fields were left out";
}

}  // namespace
}  // namespace e2e
