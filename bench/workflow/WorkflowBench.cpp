// SPDX-License-Identifier: MIT
// The main window's commands timed end to end from the client (boxes answered and dialogs closed by a
// stand-in user) against a real origin-server on loopback, with the requests each one makes.
//   bench_workflow [benchmark options]
#include <functional>
#include <memory>
#include <string>

#include <benchmark/benchmark.h>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include "forms/AddImp.h"
#include "forms/AddItem.h"
#include "forms/FindU.h"
#include "forms/LogInU.h"
#include "forms/MainU.h"
#include "forms/SavedU.h"
#include "platform/ui/Application.h"
#include "platform/ui/InputBox.h"
#include "platform/ui/LookupBox.h"
#include "tests/support/Controls.h"
#include "tests/support/ServerProcess.h"

namespace {

using platform::ui::Answer;
using testsupport::control;
using testsupport::ServerProcess;

// Runs the window's commands by clicking its buttons by object name, while a hook answers whatever
// box or dialog a click brings up, so no person is needed. main() sets the hook, starts the
// server, logs in one window and then registers and runs the benchmarks. Except for the first
// benchmark, which logs in a new window per iteration, they all share that window and server, so
// what one iteration stores is still there for the next. Requests are counted as the difference of
// the connection's counter around the command.
constexpr int kRepetitions = 5;

/// Says Yes to every question and finishes every dialog the way the command's main path needs.
class BenchUser : public platform::ui::UiHook {
 public:
  // Has to be set before the first logIn(), since modalStarted() types it into the login dialog.
  QString password;
  // Shared by items and importers and raised before use, so no name repeats within a run: "Item
  // 1", "Item 2", then "Importer 3".
  int serial = 0;

  Answer answerBox(const platform::ui::BoxRequest& request) override {
    return request.kind == platform::ui::BoxKind::Question ? Answer::Yes : Answer::Ok;
  }

  // The dialog's class picks the branch, as qobject_cast gives null for any other class. A new
  // dialog that needs input must get its own branch before the last one, which accepts it with
  // nothing filled in.
  void modalStarted(QDialog& dialog) override {
    if (auto* login = qobject_cast<TfrmLogin*>(&dialog)) {
      testsupport::typeLogIn(*login, QString::number(ServerProcess::kDemoRegistration), password);
      control<QPushButton>(*login, "Button1")->click();
    } else if (auto* item = qobject_cast<TfrmAddItem*>(&dialog)) {
      control<QLineEdit>(*item, "Edit1")->setText(QStringLiteral("Item %1").arg(++serial));
      control<QPushButton>(*item, "Button1")->click();
    } else if (auto* importer = qobject_cast<TfrmAddImp*>(&dialog)) {
      control<QLineEdit>(*importer, "Edit1")->setText(QStringLiteral("Importer %1").arg(++serial));
      control<QComboBox>(*importer, "ComboBox1")->setCurrentIndex(0);
      control<QLineEdit>(*importer, "Edit2")->setText(QStringLiteral("Address"));
      control<QPushButton>(*importer, "Button1")->click();
    } else {
      // The list (OK on the first row) and the notice.
      dialog.accept();
    }
  }
};

/// A logged-in main window on the Arabic sheet.
std::unique_ptr<TfrmMain> logIn(const ServerProcess& server) {
  // UserOrgID is read straight after construction, so the login dialog has to be answered while
  // the constructor runs. The hook and its password must therefore be in place before this call.
  auto main = std::make_unique<TfrmMain>(platform::remote::Endpoint::parse(server.address()));
  if (main->UserOrgID == -1) throw std::runtime_error("the benchmark's login failed");
  // The global only borrows the window, which the caller owns; both callers clear it before their
  // window is destroyed.
  frmMain = main.get();
  return main;
}

/// Fills the new certificate on the sheet so that it passes the send checks.
void fill(TfrmMain& main) {
  // Needs a new certificate already open and the lookup lists holding at least one row. The
  // parties and the item go through the controls as a user's choice would; the remaining values
  // are written straight to the record.
  control<platform::ui::LookupBox>(main, "DBLookupComboBox1")->pick(0);  // producer
  control<platform::ui::LookupBox>(main, "DBLookupComboBox2")->pick(0);  // importer
  control<platform::ui::LookupBox>(main, "DBLookupComboBox4")->pick(0);  // item of line 1
  auto& record = main.data().ClientDataSet1;
  record.field("BILLSERIAL").setValue(std::string("BENCH-1"));
  record.field("QUANTITY_1").setValue(1.0);
  record.field("NUMBEROFPACKAGES_1").setValue(1);
  record.field("TOTALAMOUNT_1").setValue(10.0);
}

/// Times `command` on each iteration after an untimed `prepare`, and counts the requests it makes.
void timeCommand(benchmark::State& state, TfrmMain& main, const std::function<void()>& prepare,
                 const std::function<void()>& command) {
  // Summed over all iterations and divided by their number at the end: three iterations of 4
  // requests give 12, reported as 4.
  std::uint64_t requests = 0;
  for (auto _ : state) {
    state.PauseTiming();
    prepare();
    // Read after prepare(), so that the requests of the preparation are not charged to the
    // command.
    const std::uint64_t before = main.SQLConnection1->requestCount();
    state.ResumeTiming();
    command();
    // The counter is read with the clock stopped; it must run again before the loop's next step,
    // because each iteration begins by pausing it.
    state.PauseTiming();
    requests += main.SQLConnection1->requestCount() - before;
    state.ResumeTiming();
  }
  state.counters["requests"] =
      benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kAvgIterations);
}

// Only registers: the bodies run later, in RunSpecifiedBenchmarks(), and hold `server` and `main`
// by reference, so both must outlive that call.
void registerBenchmarks(const ServerProcess& server, TfrmMain& main) {
  // These helpers are gone when this function returns, so the benchmarks capture them by copy;
  // only the window and the server are captured by reference.
  const auto nothing = [] {};
  const auto newCertificate = [&main] { control<QPushButton>(main, "Button1")->click(); };
  const auto newFilledCertificate = [&main] {
    control<QPushButton>(main, "Button1")->click();
    fill(main);
  };
  // Leaves a stored certificate open on the sheet: fill a new one, send it, then reopen from the
  // list, where BenchUser accepts the dialog as it stands.
  const auto storeAndReopen = [&main, newFilledCertificate] {
    newFilledCertificate();
    control<QPushButton>(main, "Button3")->click();
    control<QPushButton>(main, "Button2")->click();
  };

  // The first new certificate of a session opens the sheet's lists: a fresh window per iteration.
  benchmark::RegisterBenchmark("NewCertificate/first of a session", [&server](benchmark::State& state) {
    std::uint64_t requests = 0;
    for (auto _ : state) {
      state.PauseTiming();
      const std::unique_ptr<TfrmMain> fresh = logIn(server);
      // Taken after the login, so that its requests stay out of the count.
      const std::uint64_t before = fresh->SQLConnection1->requestCount();
      state.ResumeTiming();
      control<QPushButton>(*fresh, "Button1")->click();
      state.PauseTiming();
      requests += fresh->SQLConnection1->requestCount() - before;
      // `fresh` is destroyed at the end of this iteration, and the global must not be left
      // pointing at it.
      frmMain = nullptr;
      state.ResumeTiming();
    }
    state.counters["requests"] =
        benchmark::Counter(static_cast<double>(requests), benchmark::Counter::kAvgIterations);
  })->Repetitions(kRepetitions);
  // Relies on main() having clicked Button1 once on this window; without that the first iteration
  // would also pay for opening the lists.
  benchmark::RegisterBenchmark("NewCertificate/lists already open", [&main, nothing, newCertificate](
                                                                        benchmark::State& state) {
    timeCommand(state, main, nothing, newCertificate);
  })->Repetitions(kRepetitions);
  // Filling is part of the untimed preparation, so only the send is measured. Every iteration
  // sends another new certificate.
  benchmark::RegisterBenchmark("Send/new certificate", [&main,
                                                        newFilledCertificate](benchmark::State& state) {
    timeCommand(state, main, newFilledCertificate,
                [&main] { control<QPushButton>(main, "Button3")->click(); });
  })->Repetitions(kRepetitions);
  benchmark::RegisterBenchmark("Previous/list and reopen", [&main, nothing](benchmark::State& state) {
    timeCommand(state, main, nothing, [&main] { control<QPushButton>(main, "Button2")->click(); });
  })->Repetitions(kRepetitions);
  benchmark::RegisterBenchmark("Send/reopened certificate", [&main](benchmark::State& state) {
    // The amount goes up by 1 each time, so every send carries a real change: a certificate stored
    // with 10 is sent with 11. The record is put into edit mode before the field is set.
    timeCommand(
        state, main,
        [&main] {
          control<QPushButton>(main, "Button2")->click();
          main.data().ClientDataSet1.edit();
          main.data()
              .ClientDataSet1.field("TOTALAMOUNT_1")
              .setValue(main.data().ClientDataSet1.field("TOTALAMOUNT_1").asNumber() + 1);
        },
        [&main] { control<QPushButton>(main, "Button3")->click(); });
  })->Repetitions(kRepetitions);
  // The command uses up its certificate, so each iteration first stores and reopens one of its
  // own, untimed.
  benchmark::RegisterBenchmark("Delete/stored certificate", [&main, storeAndReopen](benchmark::State& state) {
    timeCommand(state, main, storeAndReopen, [&main] { control<QPushButton>(main, "Button5")->click(); });
  })->Repetitions(kRepetitions);
  // No preparation is needed: BenchUser supplies a new name each time the dialog opens.
  benchmark::RegisterBenchmark("AddItem/add and reload", [&main, nothing](benchmark::State& state) {
    timeCommand(state, main, nothing, [&main] { control<QToolButton>(main, "SpeedButton3")->click(); });
  })->Repetitions(kRepetitions);
  benchmark::RegisterBenchmark("AddImporter/countries, add and reload", [&main,
                                                                         nothing](benchmark::State& state) {
    timeCommand(state, main, nothing, [&main] { control<QToolButton>(main, "SpeedButton2")->click(); });
  })->Repetitions(kRepetitions);
}

}  // namespace

int main(int argc, char* argv[]) {
  // Qt picks its platform when QApplication is constructed, so this comes first. A value already
  // in the environment is kept, which lets the run be watched on a real display.
  if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication qtApplication(argc, argv);
  platform::ui::Application application;
  BenchUser user;
  // Must precede logIn(), whose dialog would otherwise wait for a person.
  application.setHook(&user);

  ServerProcess server;
  user.password = QString::fromStdString(server.password());
  // Declared after the server, so the window is destroyed first, while the server it talks to
  // still exists.
  const std::unique_ptr<TfrmMain> main = logIn(server);
  control<QPushButton>(*main, "Button1")->click();  // the session's lists, opened once

  // Takes the benchmark library's own options out of argv, and must come before the benchmarks are
  // run.
  benchmark::Initialize(&argc, argv);
  registerBenchmarks(server, *main);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // `user` is destroyed before `application`, which must not keep a pointer to it.
  application.setHook(nullptr);
  frmMain = nullptr;
  return 0;
}
