// SPDX-License-Identifier: MIT
// origin-load: plays many companies at once against an origin-server on this machine, each as a client
// run of its own (one keep-alive connection, the product's connection code): log in, open the lists,
// then insert, list, read, modify and delete certificates (or only insert them, --scenario apply).
// Bounded by --iterations per company and --seconds in all; reports throughput and p50 / p99 latency
// per kind of request, and one summary line for scripts.
#include <CLI/CLI.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <iomanip>
#include <iostream>
#include <latch>
#include <map>
#include <mutex>
#include <semaphore>
#include <thread>
#include <vector>

#include "bench/load/CertificateValues.h"
#include "bench/load/Percentile.h"
#include "platform/remote/Connection.h"
#include "server/ServerContract.h"

namespace {

using Clock = std::chrono::steady_clock;
using platform::data::ApplyRequest;
using platform::data::Change;
using platform::data::ChangeKind;
using platform::data::FieldValue;
using platform::data::ProviderData;
using platform::data::Row;
using platform::remote::Connection;
using platform::remote::Endpoint;
namespace providers = server::providers;

// main checks the options, reads the password and gives each company a thread and a connection of
// its own. The companies log in and open their lists, meet at a latch, and then repeat their
// certificate cycle until the iteration or time bound is reached. Each request goes through
// Company::timed, which files a latency or a failure in the shared Results. When all threads have
// been joined, report turns the tallies into a table and a summary line. The latch splits the
// clock into start-up and work, so slow logins do not lower the rates.
constexpr int kMaxCompanies = 1024;
constexpr int kMaxSeconds = 3600;
// Logins hash the password (argon2id, 64 MiB each): a few at a time, as people arrive in the morning.
constexpr std::ptrdiff_t kLoginsAtOnce = 4;

enum class Op { LogIn, OpenLists, Insert, List, Read, Modify, Delete };
// report walks this list, in this order; a kind missing here would be tallied but neither printed
// nor summed.
constexpr std::array kOps{Op::LogIn, Op::OpenLists, Op::Insert, Op::List, Op::Read, Op::Modify, Op::Delete};

const char* nameOf(Op op) {
  switch (op) {
    case Op::LogIn:
      return "log in";
    case Op::OpenLists:
      return "open lists";
    case Op::Insert:
      return "insert";
    case Op::List:
      return "list";
    case Op::Read:
      return "read";
    case Op::Modify:
      return "modify";
    case Op::Delete:
      return "delete";
  }
  return "?";
}

// The kinds that write through Company::apply; report pools their latencies for the summary's
// apply figures.
bool isApply(Op op) {
  return op == Op::Insert || op == Op::Modify || op == Op::Delete;
}

struct Options {
  std::string server = "127.0.0.1:2110";
  std::string caFile;
  int companies = 1;
  int firstRegistration = 5001;
  std::string scenario = "full";
  int iterations = 100;
  double seconds = 30;
};

/// Latencies (milliseconds) and failures of one kind of request.
struct Tally {
  // Successful requests only, so the count, rates and percentiles leave failures out.
  std::vector<double> millis;
  int failures = 0;
  std::string firstFailure;
};

// Shared by all company threads, so each access takes the mutex.
class Results {
 public:
  void add(Op op, double ms) {
    std::lock_guard lock(mutex_);
    tallies_[op].millis.push_back(ms);
  }
  void fail(Op op, const std::string& what) {
    std::lock_guard lock(mutex_);
    auto& t = tallies_[op];
    // Only the first message is kept; later failures just raise the count.
    if (t.failures++ == 0) t.firstFailure = what;
  }
  // Returns a copy, so the caller can read it without holding the lock.
  std::map<Op, Tally> snapshot() {
    std::lock_guard lock(mutex_);
    return tallies_;
  }

 private:
  std::mutex mutex_;
  std::map<Op, Tally> tallies_;
};

bool isLoopback(const std::string& host) {
  return host == "localhost" || host == "::1" || host.starts_with("127.");
}

/// One company's client run.
class Company {
 public:
  // The options, password, results and semaphore are kept as references, so they must outlive the
  // company; main declares them before the companies.
  Company(const Options& options, const Endpoint& endpoint, int registration, const std::string& password,
          Results& results, std::counting_semaphore<>& logins)
      : options_(options),
        connection_(endpoint),
        methods_(connection_),
        registration_(registration),
        password_(password),
        results_(results),
        logins_(logins) {}

  /// Logs in and opens the lists, waits until every company has, then works until the bound.
  void run(std::latch& ready, std::chrono::duration<double> bound) {
    const bool started = logIn();
    // Reached after a failed login too: the latch counts every company, and one that did not
    // arrive would leave the others and main waiting forever.
    ready.arrive_and_wait();
    if (!started) return;
    // The time bound starts after the latch, so start-up does not use it up. It is checked between
    // iterations only; a certificate begun before the deadline is still taken through its
    // remaining steps.
    const auto deadline = Clock::now() + std::chrono::duration_cast<Clock::duration>(bound);
    // A failed request is counted and the company goes on with its next certificate, as its user would.
    for (int i = 0; i < options_.iterations && Clock::now() < deadline; ++i) iteration(i);
  }

 private:
  // Runs one request and files its outcome: true records the latency, while false or an exception
  // records a failure without one. Exceptions stop here, because one that left the thread's
  // function would end the whole process. The returned bool lets the caller give up the steps that
  // depend on this one.
  template <typename F>
  bool timed(Op op, F&& request) {
    const auto started = Clock::now();
    try {
      const bool ok = request();
      if (!ok) {
        results_.fail(op, "refused");
        return false;
      }
    } catch (const std::exception& e) {
      results_.fail(op, e.what());
      return false;
    }
    results_.add(op, std::chrono::duration<double, std::milli>(Clock::now() - started).count());
    return true;
  }

  bool logIn() {
    // Taken before the timing starts, so the wait for a turn is not part of the login's latency.
    logins_.acquire();
    const bool ok = timed(Op::LogIn, [&] {
      if (methods_.IsOk(registration_, password_) != 1) return false;
      // The registration number only identifies the company at login; the lists and certificates
      // below are asked for by this id.
      company_ = methods_.ComID(registration_);
      methods_.ComName(registration_);
      return true;
    });
    // Always reached, as timed lets no standard exception through. The turn is given back before
    // the lists are opened, so only logins are held to a few at a time.
    logins_.release();
    if (!ok) return false;
    // What the client opens at start: the shared lists, the company's lists and the certificate's layout.
    return timed(Op::OpenLists, [&] {
      for (const char* list :
           {providers::kCountries, providers::kCountriesE, providers::kCurrencies, providers::kCurrenciesE,
            providers::kTransport, providers::kTransportE, providers::kWeightUnits, providers::kWeightUnitsE,
            providers::kQuantityUnits, providers::kQuantityUnitsE, providers::kPackageUnits,
            providers::kPackageUnitsE})
        connection_.open(list, {});
      for (const char* list :
           {providers::kItems, providers::kItemsE, providers::kProducers, providers::kProducersE,
            providers::kImporters, providers::kImportersE, providers::kCertList})
        connection_.open(list, {{providers::kParamOrgID, company_}});
      // Only the field layout is kept from this answer; certificateValues builds each new row from
      // it. An empty layout would give certificates without values, so it counts as a failure.
      fields_ = connection_
                    .open(providers::kCertificate,
                          {{providers::kParamCOMID, company_}, {providers::kParamKARVENID, -1}})
                    .fields;
      return !fields_.empty();
    });
  }

  // Sends a single change as a request of its own. Any error the server counts makes this false,
  // which timed records as "refused".
  bool apply(Change change) {
    ApplyRequest request;
    request.params = {{providers::kParamCOMID, company_}, {providers::kParamKARVENID, -1}};
    request.delta.push_back(std::move(change));
    return connection_.apply(providers::kCertificate, request).errorCount == 0;
  }

  bool list() {
    return timed(Op::List, [&] {
      // Judged by the columns, not the rows, so a company without certificates still passes.
      return !connection_.open(providers::kCertList, {{providers::kParamOrgID, company_}}).fields.empty();
    });
  }

  // Each step needs the one before it, so the first failure ends the iteration; a certificate
  // inserted by then is left in the database.
  bool iteration(int i) {
    if (options_.scenario == "list") return list();
    // Varies the values between companies and iterations: registration 5001 at i = 7 gives
    // 5001007. Seeds repeat beyond 1000 iterations, as 5001 at i = 1000 gives 5002000, the first
    // seed of 5002.
    const int seed = registration_ * 1000 + i;
    if (!timed(Op::Insert, [&] {
          return apply({ChangeKind::Insert, {}, load::certificateValues(fields_, company_, seed)});
        }))
      return false;
    // This scenario deletes nothing, so its certificates stay and the database grows with each
    // run.
    if (options_.scenario == "apply") return true;

    std::int32_t key = 0;
    if (!timed(Op::List, [&] {
          const ProviderData list =
              connection_.open(providers::kCertList, {{providers::kParamOrgID, company_}});
          // The key's column is found by name, so the list's column order does not matter.
          const auto column = std::find_if(list.fields.begin(), list.fields.end(),
                                           [](const auto& f) { return f.name == providers::kParamKARVENID; });
          // Must come before the read below, which takes the first row and indexes it by the
          // column's position.
          if (list.rows.empty() || column == list.fields.end()) return false;
          // The first row's certificate is the one read, modified and deleted below, whichever
          // place the new one has in the list.
          key = std::get<std::int32_t>(
              list.rows.front()[static_cast<std::size_t>(column - list.fields.begin())]);
          return true;
        }))
      return false;

    // The row as read from the server; it goes along as the old values of the modify and then of
    // the delete.
    std::vector<FieldValue> stored;
    if (!timed(Op::Read, [&] {
          const ProviderData certificate =
              connection_.open(providers::kCertificate,
                               {{providers::kParamCOMID, company_}, {providers::kParamKARVENID, key}});
          // The key must match exactly one certificate; the copying below relies on there being a
          // first row.
          if (certificate.rows.size() != 1) return false;
          for (std::size_t c = 0; c < certificate.fields.size(); ++c)
            stored.push_back({certificate.fields[c].name, certificate.rows.front()[c]});
          return true;
        }))
      return false;

    std::vector<FieldValue> changes{
        {"STATUS", 2}, {"TOTALAMOUNT_1", seed + 0.5}, {"CERTIFICATENOTE", std::string("معدلة")}};
    if (!timed(Op::Modify, [&] { return apply({ChangeKind::Modify, stored, changes}); })) return false;
    // Carries the modification over into the old values, so that the delete describes the row as
    // it now stands and not as it was first read.
    for (auto& field : stored)
      for (const auto& c : changes)
        if (field.name == c.name) field.value = c.value;
    return timed(Op::Delete, [&] { return apply({ChangeKind::Delete, stored, {}}); });
  }

  const Options& options_;
  // Declared before methods_, which is built on it: members are constructed in this order.
  Connection connection_;
  server::ServerMethods methods_;
  int registration_;
  const std::string& password_;
  Results& results_;
  std::counting_semaphore<>& logins_;
  std::int32_t company_ = 0;
  std::vector<platform::data::FieldDef> fields_;
};

/// Rates are over the working time, after every company logged in and opened its lists.
void report(const Options& o, Results& results, double startSeconds, double seconds) {
  // All threads have been joined by now, so these are the final figures.
  const auto tallies = results.snapshot();
  std::cout << "origin-load: " << o.companies << " companies, scenario " << o.scenario << std::fixed
            << std::setprecision(1) << ", start-up " << startSeconds << " s, work " << seconds << " s\n";
  std::cout << std::left << std::setw(12) << "request" << std::right << std::setw(9) << "count"
            << std::setw(9) << "failed" << std::setw(10) << "per s" << std::setw(10) << "p50 ms"
            << std::setw(10) << "p99 ms" << '\n';
  std::size_t requests = 0;
  int failures = 0;
  std::vector<double> applies;
  for (const Op op : kOps) {
    const auto it = tallies.find(op);
    // A kind that was never tried in this scenario gets no line.
    if (it == tallies.end()) continue;
    const Tally& t = it->second;
    // Logins and list openings happen before the working time starts, so they get no rate and are
    // left out of the request total.
    const bool work = op != Op::LogIn && op != Op::OpenLists;
    if (work) requests += t.millis.size();
    // Start-up failures count here too, so a company that could not log in shows up in the
    // summary.
    failures += t.failures;
    if (isApply(op)) applies.insert(applies.end(), t.millis.begin(), t.millis.end());
    std::cout << std::left << std::setw(12) << nameOf(op) << std::right << std::setw(9) << t.millis.size()
              << std::setw(9) << t.failures << std::setw(10) << std::setprecision(1)
              << (work ? static_cast<double>(t.millis.size()) / seconds : 0.0) << std::setw(10)
              << std::setprecision(2) << load::percentile(t.millis, load::kP50) << std::setw(10)
              << load::percentile(t.millis, load::kP99) << '\n';
    if (t.failures > 0) std::cout << "  first failure: " << t.firstFailure << '\n';
  }
  std::cout << std::setprecision(1) << "requests: " << static_cast<double>(requests) / seconds
            << " per s; certificate applies: " << static_cast<double>(applies.size()) / seconds << " per s\n";
  // One line of name=value pairs for scripts, which depend on these names.
  std::cout << std::setprecision(2) << "summary companies=" << o.companies << " seconds=" << seconds
            << " applies=" << applies.size()
            << " applies_per_s=" << static_cast<double>(applies.size()) / seconds
            << " apply_p50_ms=" << load::percentile(applies, load::kP50)
            << " apply_p99_ms=" << load::percentile(applies, load::kP99) << " failures=" << failures << '\n';
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"origin-load: many companies at once against an origin-server on this machine"};
  Options o;
  app.add_option("--server", o.server, "Server address: HOST:PORT or https://HOST:PORT (loopback only)")
      ->capture_default_str();
  app.add_option("--ca-file", o.caFile, "Certificates (PEM) to trust for https");
  app.add_option("--companies", o.companies, "Companies at once (one client run each)")
      ->check(CLI::Range(1, kMaxCompanies))
      ->capture_default_str();
  app.add_option("--first-registration", o.firstRegistration,
                 "Registration number of the first company; the others follow it")
      ->capture_default_str();
  app.add_option("--scenario", o.scenario,
                 "full: insert, list, read, modify, delete; apply: inserts only; list: opens the certificate "
                 "list only")
      ->check(CLI::IsMember({"full", "apply", "list"}))
      ->capture_default_str();
  app.add_option("--iterations", o.iterations, "Certificates per company at most")
      ->check(CLI::Range(1, 1000000))
      ->capture_default_str();
  app.add_option("--seconds", o.seconds, "Run time at most")
      ->check(CLI::Range(1, kMaxSeconds))
      ->capture_default_str();
  CLI11_PARSE(app, argc, argv);

  Endpoint endpoint;
  try {
    endpoint = Endpoint::parse(o.server);
  } catch (const std::invalid_argument& e) {
    std::cerr << "origin-load: " << e.what() << '\n';
    return 2;
  }
  // Checked before the password is read, so nothing is asked for or sent when the address is
  // refused.
  if (!isLoopback(endpoint.host)) {
    std::cerr << "origin-load: only a server on this machine (127.0.0.1, ::1, localhost) is loaded\n";
    return 2;
  }
  // Set after parsing, because the assignment from Endpoint::parse replaces the whole endpoint.
  endpoint.caFile = o.caFile;
  // The companies' password: one line on standard input, never on the command line.
  std::string password;
  if (!std::getline(std::cin, password) || password.empty()) {
    std::cerr << "origin-load: the companies' password is read from standard input\n";
    return 2;
  }

  Results results;
  std::counting_semaphore<> logins(kLoginsAtOnce);
  std::vector<std::unique_ptr<Company>> companies;
  // Registrations run upwards without gaps: 3 companies from 5001 use 5001, 5002 and 5003, which
  // must all exist with the same password.
  for (int i = 0; i < o.companies; ++i)
    companies.push_back(
        std::make_unique<Company>(o, endpoint, o.firstRegistration + i, password, results, logins));
  const auto started = Clock::now();
  // Counts the companies only; main waits on it without arriving itself.
  std::latch ready(o.companies);
  const std::chrono::duration<double> bound(o.seconds);
  std::vector<std::thread> threads;
  // The threads hold references to the vector's elements, so companies must not change until they
  // are joined.
  for (auto& c : companies) threads.emplace_back([&c, &ready, bound] { c->run(ready, bound); });
  ready.wait();
  const auto working = Clock::now();
  for (auto& t : threads) t.join();
  // Set by the slowest company, so the rates are over the time until the last one finished.
  const auto ended = Clock::now();
  report(o, results, std::chrono::duration<double>(working - started).count(),
         std::chrono::duration<double>(ended - working).count());
  // Failed requests do not change the exit code; a script has to look at failures= in the summary
  // line.
  return 0;
}
