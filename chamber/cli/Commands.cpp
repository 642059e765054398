// SPDX-License-Identifier: MIT
#include "chamber/cli/Commands.h"

#include <pthread.h>
#include <signal.h>

#include <CLI/CLI.hpp>
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iomanip>
#include <iostream>
#include <optional>
#include <string_view>
#include <thread>
#include <vector>

#include "chamber/office/Office.h"
#include "chamber/store/PostgresDatabase.h"
#include "chamber/store/ReferenceData.h"
#include "chamber/office/Secrets.h"
#include "chamber/wire/Server.h"
#include "chamber/cli/SettingsFile.h"
#include "chamber/store/Sql.h"
#include "chamber/store/Store.h"
#include "chamber/verify/Verify.h"
#include "platform/data/Value.h"
#include "server/Contract.h"

namespace chamber {

namespace {

// Turns a command line into the run of one server command. runCommandLine binds each command's
// options to a single Options object, merges in the settings file, parses, and calls the function
// paired with the parsed command. Apart from the offline signature check, the commands open the
// database named by --db for themselves, and those other than init insist that its schema exists.
// A command reports failure by throwing, and runCommandLine prints the message and returns this
// status. serve differs once it is listening: it ends the process itself, from the signal thread
// or after the listening socket fails.
constexpr int kExitFailure = 1;
constexpr std::string_view kConfigOption = "--config";
// Bounds each wait for unfinished requests when the server stops. With --drain-seconds two such
// waits can follow each other, so they may take 60 seconds together.
constexpr std::chrono::seconds kDrainBound{30};

// The single target that the options of all commands are bound to. Commands share fields such as
// db, login and registration, which works because the parser accepts exactly one command per run.
// The initial values double as the defaults that capture_default_str prints in the help. Durations
// are plain integers here, and serve() converts them to chrono types in ServerSettings.
struct Options {
  std::string db;
  bool passwordStdin = false;
  std::int32_t registration = 0;
  // Optional, unlike registration, so that "no filter" can be told apart from any number the user
  // might give.
  std::optional<std::int32_t> listRegistration;
  std::string nameAr;
  std::string nameEn;
  std::optional<std::int32_t> city;
  std::string login;
  std::string staffName;
  bool admin = false;
  // Used by init and keygen. serve binds its own --signing-key to server.signingKeyFile instead,
  // so this field stays empty there.
  std::string signingKey;
  std::string keyFile;
  std::string listen = "127.0.0.1:" + std::to_string(platform::remote::wire::kDefaultPort);
  std::string portFile;
  std::int64_t sessionHours = 12;
  // 28,800 seconds, which is less than the 12 hours of sessionHours: with the defaults, an unused
  // session reaches its idle limit before its lifetime is over.
  std::int64_t sessionIdleSeconds = 8 * 60 * 60;
  std::int64_t keepAliveSeconds = 60;
  std::int64_t headersTimeoutMs = 10'000;
  std::int64_t requestTimeoutMs = 30'000;
  std::int64_t tlsHandshakeTimeoutMs = 10'000;
  std::int64_t answerTimeoutMs = 30'000;
  // Zero means no drain phase: serve() then stops the server as soon as the signal arrives.
  std::int64_t drainSeconds = 0;
  // With the next value as the cap, and doubling per failure, the waits run 250, 500, 1000, 2000
  // and 4000 ms, and stay at 4000 from there.
  std::int64_t loginDelayMs = 250;
  std::int64_t loginMaxDelayMs = 4000;
  ReferenceSource reference;
  ServerSettings server;
};

// Takes one line from standard input, so a password never appears among the process arguments or
// in the shell history. Throws on end of input, on an empty line and on a length outside minLength
// to kPasswordMaxLength. The length comes from utf8Length and not from size(), because non-ASCII
// letters take several bytes in UTF-8.
std::string readPassword(int minLength = 1) {
  std::string password;
  if (!std::getline(std::cin, password)) throw std::runtime_error("No password on standard input");
  // getline removes the newline but leaves the carriage return of a CRLF line. Left in place, it
  // would become part of the hashed password and later logins would not match.
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (password.empty()) throw std::runtime_error("The password is empty");
  if (platform::data::utf8Length(password) < static_cast<std::size_t>(minLength))
    throw std::runtime_error("The password is shorter than " + std::to_string(minLength) + " characters");
  if (platform::data::utf8Length(password) > contract::kPasswordMaxLength)
    throw std::runtime_error("The password is longer than " + std::to_string(contract::kPasswordMaxLength) +
                             " characters");
  return password;
}

// For init alone: it migrates without asking for an existing schema, where the other database
// commands call requireSchema first. The caller owns the returned connection.
std::unique_ptr<Database> openMigrated(const std::string& uri) {
  auto db = openDatabase(uri);
  Store(*db).migrate();
  return db;
}

/// The schema must exist already: serving an empty file would offer no lists.
void requireSchema(Database& db) {
  try {
    // The result is dropped, since what matters is whether the query runs. Any DatabaseError it
    // raises is reported as a missing schema.
    db.query(sql::kSchemaVersionRead, {}, {platform::data::FieldType::Integer});
  } catch (const DatabaseError&) {
    throw std::runtime_error("The database has no schema: run 'origin-server init' first");
  }
}

/// Makes the signing key when its file is missing and records its public half; an existing key file is
/// read, never replaced.
void ensureSigningKey(Database& db, const std::string& path, bool mustBeNew) {
  // Read once and used for three choices: refusing, loading or creating, and the wording of the
  // message. After create() the file exists, so asking again for the message would give the wrong
  // answer.
  const bool exists = std::filesystem::exists(path);
  if (exists && mustBeNew)
    throw std::runtime_error("A signing key already exists at " + path + "; it is never replaced");
  // The file comes first and the database record second. If recording fails, a new key file stays
  // on disk: a later init loads it and records it, while keygen refuses because the file is there.
  const auto key = exists ? SigningKey::load(path) : SigningKey::create(path);
  // Runs for a loaded key as well, so init with an existing key file also records that key in a
  // database that does not know it yet.
  Office(db).registerKey(key, utcNow());
  std::cout << (exists ? "Signing key " : "New signing key ") << key.id() << " at " << path << '\n';
}

// Migrates first, then loads the reference lists in one transaction, and handles the signing key
// last, after the commit. A failure with the key therefore leaves the schema and the lists in
// place, and init can be run again with the same key path.
int init(const Options& o) {
  auto db = openMigrated(o.db);
  Store store(*db);
  WriteTransaction tx(*db);
  loadReferenceLists(store, o.reference);
  tx.commit();
  if (!o.signingKey.empty()) ensureSigningKey(*db, o.signingKey, false);
  // A PostgreSQL URI can carry a password, so it goes through withoutPassword before it reaches
  // the terminal or a log.
  std::cout << "Database ready: " << withoutPassword(o.db) << '\n';
  return 0;
}

int demo(const Options& o) {
  auto db = openDatabase(o.db);
  requireSchema(*db);
  Store store(*db);
  // One country id serves as the probe for loaded lists: the schema can exist while the lists are
  // still missing.
  if (!store.countryExists(400))
    throw std::runtime_error("The reference lists are missing: run 'origin-server init' first");
  // Obtained before the write transaction opens, so that the database is not held while someone
  // types. The other commands that read a password keep the same order.
  const std::string password = o.passwordStdin ? readPassword() : newPassword();
  WriteTransaction tx(*db);
  // The password is hashed once, and the one hash is handed over for both companies, which is why
  // they share a password.
  loadDemoCompanies(store, hashPassword(password));
  tx.commit();
  std::cout << "registration " << kDemoRegistration << '\n';
  // Only a generated password is printed, and only after the commit. The store was given just the
  // hash, so this is the one place where the user can learn it.
  if (!o.passwordStdin) std::cout << "password " << password << '\n';
  std::cout << "second company registration " << kSecondRegistration << " (same password)\n";
  return 0;
}

// Looks for the registration number before reading the password, so a duplicate is reported
// without waiting for input. Only the new id goes to standard output, which lets a script capture
// it.
int addCompany(const Options& o) {
  auto db = openDatabase(o.db);
  requireSchema(*db);
  Store store(*db);
  if (store.companyByRegistration(o.registration))
    throw std::runtime_error("A company with registration number " + std::to_string(o.registration) +
                             " exists");
  const std::string password = readPassword();
  WriteTransaction tx(*db);
  // The leading 0 fills the id position of the new record; the id that counts is the one
  // addCompany returns.
  const auto id = store.addCompany({0, o.registration, hashPassword(password), o.nameAr, o.nameEn, o.city});
  tx.commit();
  std::cout << id << '\n';
  return 0;
}

int setPassword(const Options& o) {
  auto db = openDatabase(o.db);
  requireSchema(*db);
  Store store(*db);
  const std::string password = readPassword();
  WriteTransaction tx(*db);
  // A false result means that no company matched. The exception leaves the function before
  // commit() and before the success message.
  if (!store.setPasswordHash(o.registration, hashPassword(password)))
    throw std::runtime_error("No company has registration number " + std::to_string(o.registration));
  tx.commit();
  std::cout << "Password set for registration number " << o.registration << '\n';
  return 0;
}

/// What the audit trail says of a command run on the server itself.
AuditContext commandLine() {
  return {{Role::Admin, 0}, "local", utcNow()};
}

// The staff commands go through Office rather than Store and hand over commandLine(), so that the
// audit trail can name the local command line as the source of the change. They open no
// transaction of their own here, unlike the company commands.
int addOfficer(const Options& o) {
  auto db = openDatabase(o.db);
  requireSchema(*db);
  Office office(*db);
  if (office.staffByLogin(o.login)) throw std::runtime_error("The login '" + o.login + "' is in use");
  // Staff passwords have their own minimum, kStaffPasswordMinLength. Company passwords use
  // readPassword's default of one character.
  const std::string password = readPassword(kStaffPasswordMinLength);
  std::cout << office.addStaff({0, o.login, o.staffName, hashPassword(password), o.admin, true},
                               commandLine())
            << '\n';
  return 0;
}

int setOfficerPassword(const Options& o) {
  auto db = openDatabase(o.db);
  requireSchema(*db);
  const std::string password = readPassword(kStaffPasswordMinLength);
  // The login is not looked up beforehand: an unknown one shows as a false result, after the
  // password has been read.
  if (!Office(*db).setStaffPassword(o.login, hashPassword(password), commandLine()))
    throw std::runtime_error("No staff account has the login '" + o.login + "'");
  std::cout << "Password set for " << o.login << "; its sessions have ended\n";
  return 0;
}

int deactivateOfficer(const Options& o) {
  auto db = openDatabase(o.db);
  requireSchema(*db);
  Office office(*db);
  const auto account = office.staffByLogin(o.login);
  // Deactivation works on the account id, hence the lookup by login first. The short circuit keeps
  // a missing account from being dereferenced, and both kinds of failure give the same message.
  if (!account || !office.deactivateStaff(account->id, commandLine()))
    throw std::runtime_error("No staff account has the login '" + o.login + "'");
  std::cout << o.login
            << " is deactivated; its sessions have ended and its certificates are back in the queue\n";
  return 0;
}

int keygen(const Options& o) {
  auto db = openDatabase(o.db);
  requireSchema(*db);
  // Passing true turns an existing file into an error. init passes false, because it is meant to
  // be repeatable.
  ensureSigningKey(*db, o.signingKey, true);
  return 0;
}

// Turns one database value into text for the tab-separated listing. std::visit needs an overload
// for each alternative of Value, so a new alternative fails to compile here until it has one. A
// null becomes an empty string, which keeps the later columns in their places.
std::string show(const platform::data::Value& v) {
  struct Visitor {
    std::string operator()(std::monostate) const { return ""; }
    std::string operator()(std::int32_t i) const { return std::to_string(i); }
    std::string operator()(double d) const {
      std::ostringstream out;
      // Fixed notation with two decimals, so 12.5 prints as 12.50 and a large amount does not
      // switch to exponent form.
      out << std::fixed << std::setprecision(2) << d;
      return out.str();
    }
    std::string operator()(const std::string& s) const { return s; }
    std::string operator()(const platform::data::Date& d) const { return d.iso(); }
    std::string operator()(const platform::data::DateTime& d) const { return d.iso(); }
  };
  return std::visit(Visitor{}, v);
}

int listCertificates(const Options& o) {
  auto db = openDatabase(o.db);
  requireSchema(*db);
  Store store(*db);
  // Left empty, it asks certificateOverview for the certificates of all companies.
  std::optional<std::int32_t> company;
  if (o.listRegistration) {
    const auto c = store.companyByRegistration(*o.listRegistration);
    // An unknown number is an error and not an empty list, so a mistyped registration is not
    // mistaken for a company without certificates.
    if (!c)
      throw std::runtime_error("No company has registration number " + std::to_string(*o.listRegistration));
    company = c->id;
  }
  // These names label the columns by position alone. A change to the columns of
  // certificateOverview has to be made here too.
  std::cout << "KARVENID\tCOMID\tCERTIFICATEDATE\tBILLSERIAL\tOPERATIONTOTALAMOUNT\n";
  for (const auto& row : store.certificateOverview(company)) {
    // The tab goes before each value but the first, so a row has no trailing separator.
    for (std::size_t i = 0; i < row.size(); ++i) std::cout << (i ? "\t" : "") << show(row[i]);
    std::cout << '\n';
  }
  return 0;
}

// Splits HOST:PORT and throws when either part is unusable. Port 0 is accepted and asks the system
// for any free port. For example, "[::1]:8080" gives the host "::1" and the port 8080.
std::pair<std::string, int> parseListen(const std::string& listen) {
  // Searches from the right because an IPv6 host contains colons itself; the last one separates
  // the port.
  const auto colon = listen.rfind(':');
  if (colon == std::string::npos || colon == 0) throw std::runtime_error("--listen takes HOST:PORT");
  const std::string port = listen.substr(colon + 1);
  std::size_t used = 0;
  // Starts out of range on purpose. With an empty port, as in "localhost:", stoi throws and used
  // equals port.size() at 0, so it is the negative value that gets the input refused.
  int value = -1;
  try {
    value = std::stoi(port, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  constexpr int kMaxPort = 65535;
  // Comparing used with the length refuses trailing characters: for "80x" stoi returns 80 but has
  // used 2 of 3 characters. A number too large for int has thrown above and fails the same
  // comparison with used at 0.
  if (used != port.size() || value < 0 || value > kMaxPort) throw std::runtime_error("Bad port in --listen");
  std::string host = listen.substr(0, colon);
  // The brackets belong to the HOST:PORT notation and not to the address, so they are removed. The
  // size check leaves a bare "[]" as it is.
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return {host, value};
}

void writePortFile(const std::string& path, int port) {
  // Written aside and renamed, so a reader never sees half a number.
  const std::string temporary = path + ".tmp";
  {
    // The inner block closes the stream, and so writes out its buffer, before the rename. The
    // temporary file lies beside the target because rename() does not work across file systems.
    std::ofstream out(temporary, std::ios::trunc);
    out << port << '\n';
    if (!out) throw std::runtime_error("Cannot write " + temporary);
  }
  if (std::rename(temporary.c_str(), path.c_str()) != 0) throw std::runtime_error("Cannot write " + path);
}

/// A public base URL: http or https, a host, no blanks, quotes or angle brackets (it goes into pages).
CLI::Validator publicUrlCheck() {
  return CLI::Validator(
      [](const std::string& url) -> std::string {
        const bool scheme = url.starts_with("http://") || url.starts_with("https://");
        const auto bad = url.find_first_of(" \t\r\n\"'<>\\`");
        if (!scheme || bad != std::string::npos || url.size() <= std::string_view("https://").size())
          return "a public URL is http:// or https:// and a host, without blanks or quotes";
        return {};
      },
      "URL");
}

/// verify-signature: the offline check of a verification page's JSON.
int verifyOffline(const Options& o) {
  // Opened before standard input is read, so a wrong key path fails at once instead of waiting for
  // input. This command needs neither a database nor a running server.
  std::ifstream file(o.keyFile);
  if (!file) throw std::runtime_error("Cannot read the key file " + o.keyFile);
  const std::string key((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  const std::string input((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
  // checkOffline returns the reason for a refusal, and an empty text when the signature holds.
  if (const std::string why = checkOffline(input, key); !why.empty()) {
    std::cerr << "origin-server: " << why << '\n';
    return kExitFailure;
  }
  std::cout << "The chamber's signature checks out\n";
  return 0;
}

// Takes its own copy of the options because it fills in o.server. Errors before the signal thread
// starts, such as a bad --listen or a failed bind, leave as exceptions for runCommandLine to
// print. After that the process ends through std::_Exit, so the locals that the signal thread
// holds by reference are never destroyed beneath it.
[[noreturn]] void serve(Options o) {
  {
    auto db = openDatabase(o.db);
    // Must come before migrate(), which would otherwise get to work on an empty database and hide
    // the missing init. The enclosing block closes this connection before the server starts.
    requireSchema(*db);
    Store(*db).migrate();
  }
  auto& s = o.server;
  // After this the host has no IPv6 brackets, and the port may still be 0. The port actually bound
  // comes from bind() below.
  std::tie(s.http.host, s.http.port) = parseListen(o.listen);
  s.sessionLifetime = std::chrono::hours(o.sessionHours);
  s.http.timeouts.keepAliveIdle = std::chrono::seconds(o.keepAliveSeconds);
  s.http.timeouts.headers = std::chrono::milliseconds(o.headersTimeoutMs);
  s.http.timeouts.request = std::chrono::milliseconds(o.requestTimeoutMs);
  s.http.timeouts.tlsHandshake = std::chrono::milliseconds(o.tlsHandshakeTimeoutMs);
  s.http.timeouts.answer = std::chrono::milliseconds(o.answerTimeoutMs);
  s.sessionIdle = std::chrono::seconds(o.sessionIdleSeconds);
  s.logins.throttle.baseDelay = std::chrono::milliseconds(o.loginDelayMs);
  s.logins.throttle.maxDelay = std::chrono::milliseconds(o.loginMaxDelayMs);

  // SIGTERM and SIGINT are taken by one thread that stops the server; the others never see them.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGTERM);
  sigaddset(&stopSignals, SIGINT);
  // Has to precede the server and every other thread, since a new thread inherits the signal mask
  // of its creator. A thread without the mask could receive SIGTERM and have the default action
  // kill the process in the middle of a request.
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

  // The server gets a factory and not a connection, so it can open databases as it needs them. The
  // URI is captured by value and does not depend on o.
  ChamberServer server(s, [uri = o.db] { return openDatabase(uri); });
  const int port = server.bind();
  // Written after bind(), when the real port is known even if --listen asked for 0. A script can
  // wait for this file to appear and then connect.
  if (!o.portFile.empty()) writePortFile(o.portFile, port);
  std::cerr << "origin-server: listening on " << s.http.host << ":" << port << '\n';
  std::promise<void> ended;  // run() returned: every connection has ended, every answer is written
  std::atomic<bool> stopping{false};
  std::thread signalThread([&] {
    int signal = 0;
    sigwait(&stopSignals, &signal);
    // Set before stop(), because stop() makes run() return in the main thread, which reads this
    // flag to tell a requested end from a failed socket.
    stopping = true;
    bool drained = false;
    if (o.drainSeconds > 0) {
      // For this long every answer closes its connection: clients and load balancers move to another
      // instance one answered request at a time, and no request is cut. Then no new connection is
      // taken, and the process ends once the open ones have ended.
      server.drain();
      std::this_thread::sleep_for(std::chrono::seconds(o.drainSeconds));
      server.stop();
      // Waits first for run() to return. Should that take longer than the bound, it is enough that
      // no request is being handled. With --drain-seconds 60 the stop can thus take 60 + 30 + 30 =
      // 120 seconds, and a service manager's stop timeout has to allow for that.
      drained = ended.get_future().wait_for(kDrainBound) == std::future_status::ready ||
                server.waitUntilIdle(kDrainBound);
    } else {
      server.stop();
      // Finish the requests being handled, then end at once: the worker threads would otherwise wait
      // out the idle timeout of every open keep-alive connection. Every answered change is committed.
      drained = server.waitUntilIdle(kDrainBound);
    }
    std::cerr << (drained ? "origin-server: stopped\n" : "origin-server: stopped with requests unfinished\n")
              << std::flush;
    // _Exit skips destructors and exit handlers, which would otherwise run while worker threads
    // are still using the server. The status tells a service manager whether requests were left
    // unfinished.
    std::_Exit(drained ? 0 : kExitFailure);
  });
  server.run();
  if (stopping) {
    // Every connection has ended; the signal thread ends the process.
    ended.set_value();
    // Does not come back: the signal thread ends the process while this thread waits. Without the
    // join, the main thread would run on into the failure message below and could exit with the
    // wrong status.
    signalThread.join();
  }
  // Otherwise run() ended by itself: the listening socket failed.
  std::cerr << "origin-server: the listening socket failed\n" << std::flush;
  std::_Exit(kExitFailure);
}

// Gives serve() the signature that the command table expects. No return statement is needed, as
// serve() never returns.
int serveCommand(const Options& o) {
  serve(o);
}

/// The settings file named by --config PATH or --config=PATH, if any.
std::optional<std::string> configPath(const std::vector<std::string>& args) {
  for (std::size_t i = 0; i < args.size(); ++i) {
    // The first occurrence wins. A trailing --config without a value finds no path here and is
    // left for the parser to report.
    if (args[i] == kConfigOption && i + 1 < args.size()) return args[i + 1];
    if (args[i].starts_with(std::string(kConfigOption) + "="))
      return args[i].substr(kConfigOption.size() + 1);
  }
  return std::nullopt;
}

// True for both "--name value" and "--name=value". The equals sign in the prefix keeps
// "--max-connections" from matching "--max-connections-per-address=5".
bool givenOnCommandLine(const std::vector<std::string>& args, const std::string& name) {
  return std::any_of(args.begin(), args.end(),
                     [&](const std::string& a) { return a == name || a.starts_with(name + "="); });
}

/// The command line with the settings file's values added, each key being the name of a `serve` option
/// without its dashes, so that every option of `serve` is a setting without more code. One file serves
/// `serve`, `init` and the admin commands: a command takes the settings it has an option for. The
/// command line wins over the option's environment variable, which wins over the file (an instance's
/// unit may set ORIGIN_LISTEN, say).
std::vector<std::string> withSettings(std::vector<std::string> args, const std::string& path,
                                      const CLI::App& serveCmd, const CLI::App& command) {
  for (const Setting& setting : readSettingsFile(path)) {
    const std::string name = "--" + setting.key;
    const std::string where = path + ":" + std::to_string(setting.line) + ": ";
    // Each key is checked against serve, whichever command runs, so a misspelt key is reported by
    // all of them. A key such as iso-codes, which only init has as an option, is refused too. The
    // config key is excluded by name because serve does have that option, and a settings file
    // cannot name another one.
    if (name == kConfigOption || !serveCmd.get_option_no_throw(name))
      throw std::runtime_error(where + "'" + setting.key + "' is not an option of 'origin-server serve'");
    const CLI::Option* option = command.get_option_no_throw(name);
    // Skips valid settings that this command has no use for, such as listen under init. Since args
    // grows during the loop, a key that comes twice in the file keeps its first value.
    if (!option || givenOnCommandLine(args, name)) continue;
    if (const std::string env = option->get_envname(); !env.empty() && std::getenv(env.c_str())) continue;
    if (option->get_type_size_max() == 0) {  // a flag
      if (setting.value != "true" && setting.value != "false")
        throw std::runtime_error(where + "'" + setting.key + "' takes true or false");
      // A false adds nothing, as leaving the flag out already means that.
      if (setting.value == "true") args.push_back(name);
      continue;
    }
    // Joined into one argument, so a value that begins with a dash is not read as an option of its
    // own.
    args.push_back(name + "=" + setting.value);
  }
  return args;
}

}  // namespace

// Works in a fixed order: declare the commands and options, add --config to each command, merge
// the settings file into the arguments, parse, then run the parsed command. The merge precedes the
// parse so that a required option such as --db can be met from the file.
int runCommandLine(int argc, char** argv) {
  CLI::App app{"origin-server: the chamber's server for certificates of origin"};
  // Exactly one command per run. The dispatch at the end and the shared fields of Options both
  // rely on it.
  app.require_subcommand(1);
  app.set_version_flag("--version", std::string("origin-server ") + ORIGIN_VERSION);
  Options o;
  std::string settingsFile;  // read before parsing, see withSettings
  // Every command, with what runs it.
  std::vector<std::pair<CLI::App*, int (*)(const Options&)>> commands;
  // Registers a subcommand together with the function that runs it. The commands table feeds three
  // later steps: adding --config, finding the command the settings apply to, and dispatch. The
  // returned pointer belongs to app.
  const auto command = [&](const std::string& name, const std::string& description,
                           int (*run)(const Options&)) {
    CLI::App* cmd = app.add_subcommand(name, description);
    commands.emplace_back(cmd, run);
    return cmd;
  };
  // Declares --db alike for each command that uses the database. The option binds to o by
  // reference, so o has to stay alive until the command has run.
  const auto dbOption = [&](CLI::App* cmd) {
    cmd->add_option("--db", o.db, "sqlite:PATH (or a PATH) or postgresql://USER@HOST:PORT/DATABASE")
        ->envname("ORIGIN_DB")
        ->required();
  };

  auto* initCmd = command("init", "Create or migrate the schema and load the shared reference lists", init);
  dbOption(initCmd);
  initCmd->add_option("--iso-codes", o.reference.isoJsonDir, "Directory of the iso-codes JSON files")
      ->capture_default_str();
  initCmd->add_option("--signing-key", o.signingKey, "The chamber's signing key: made here when missing")
      ->envname("ORIGIN_SIGNING_KEY");
  initCmd
      ->add_option("--arabic-messages", o.reference.arabicMessagesDir,
                   "Directory of the Arabic iso-codes translations (.mo)")
      ->capture_default_str();

  auto* demoCmd = command(
      "demo",
      "Add the demo company (registration 1001) and a second company (registration 1002), both with the same "
      "password, with their items, producers and importers; prints the registration numbers and, unless "
      "--password-stdin, the fresh random password. An error when they exist already.",
      demo);
  dbOption(demoCmd);
  demoCmd->add_flag("--password-stdin", o.passwordStdin, "Read the password from standard input");

  auto* addCmd =
      command("add-company", "Add a company; password from standard input; prints its id", addCompany);
  dbOption(addCmd);
  // Shares its field with set-password. list-certificates binds to listRegistration instead,
  // because there the number may be left out.
  addCmd->add_option("--registration", o.registration, "Registration number at the chamber")->required();
  addCmd->add_option("--name-ar", o.nameAr, "Arabic name")->required();
  addCmd->add_option("--name-en", o.nameEn, "English name")->required();
  addCmd->add_option("--city", o.city, "City id");

  auto* passCmd = command("set-password", "Set a company's password, read from standard input", setPassword);
  dbOption(passCmd);
  passCmd->add_option("--registration", o.registration, "Registration number at the chamber")->required();

  auto* officerCmd =
      command("add-officer",
              "Add a staff account of the chamber; password (12 characters at least) from standard input",
              addOfficer);
  dbOption(officerCmd);
  officerCmd->add_option("--login", o.login, "Login name")->required();
  officerCmd->add_option("--name", o.staffName, "Full name")->required();
  officerCmd->add_flag("--admin", o.admin, "An admin, who also manages companies and staff");

  auto* officerPassCmd = command(
      "set-officer-password", "Set a staff account's password, read from standard input; ends its sessions",
      setOfficerPassword);
  dbOption(officerPassCmd);
  officerPassCmd->add_option("--login", o.login, "Login name")->required();

  auto* deactivateCmd = command(
      "deactivate-officer",
      "Deactivate a staff account: its sessions end and the certificates it holds go back to the queue",
      deactivateOfficer);
  dbOption(deactivateCmd);
  deactivateCmd->add_option("--login", o.login, "Login name")->required();

  auto* keygenCmd =
      command("keygen", "Make the chamber's signing key (never over an existing one) and record it", keygen);
  dbOption(keygenCmd);
  keygenCmd->add_option("--signing-key", o.signingKey, "Where the key file goes (mode 0600)")
      ->envname("ORIGIN_SIGNING_KEY")
      ->required();

  auto* listCmd = command("list-certificates", "List stored certificates, newest first", listCertificates);
  dbOption(listCmd);
  listCmd->add_option("--registration", o.listRegistration, "Only this company's certificates");

  auto* serveCmd = command("serve", "Serve the client over HTTP until SIGTERM or SIGINT", serveCommand);
  dbOption(serveCmd);
  serveCmd->add_option("--listen", o.listen, "HOST:PORT (port 0: any free port)")
      ->envname("ORIGIN_LISTEN")
      ->capture_default_str();
  serveCmd->add_option("--client-version", o.server.clientVersion, "Client version that GetVer accepts")
      ->envname("ORIGIN_CLIENT_VERSION")
      ->capture_default_str();
  serveCmd->add_option("--threads", o.server.threads, "Worker threads")
      ->envname("ORIGIN_THREADS")
      ->check(CLI::Range(1, 1024))
      ->capture_default_str();
  serveCmd->add_option("--tls-cert", o.server.http.tlsCert, "TLS certificate (PEM)")
      ->envname("ORIGIN_TLS_CERT");
  serveCmd->add_option("--tls-key", o.server.http.tlsKey, "TLS private key (PEM)")->envname("ORIGIN_TLS_KEY");
  serveCmd->add_option("--port-file", o.portFile, "Write the bound port to this file once listening");
  serveCmd
      ->add_option("--signing-key", o.server.signingKeyFile,
                   "The chamber's signing key (made by init or keygen); without it no certificate is issued")
      ->envname("ORIGIN_SIGNING_KEY");
  serveCmd
      ->add_option("--number-prefix", o.server.numberPrefix, "Prefix of issued numbers: 1-16 of A-Z and 0-9")
      ->envname("ORIGIN_NUMBER_PREFIX")
      ->capture_default_str();
  serveCmd
      ->add_option("--time-zone", o.server.timeZone,
                   "The chamber's time zone (IANA name, e.g. Asia/Hebron): the year of an issued number")
      ->envname("ORIGIN_TIME_ZONE")
      ->capture_default_str();
  serveCmd->add_flag("--stats", o.server.stats,
                     "Serve GET /datasnap/stats (request and connection counters)");
  serveCmd
      ->add_option("--console-dir", o.server.consoleDir,
                   "Serve the officers' console from this directory (read at start), not the built-in copy")
      ->envname("ORIGIN_CONSOLE_DIR")
      ->check(CLI::ExistingDirectory);
  // A reference into o.server, so the limits parsed below land directly in the settings that
  // serve() hands to the server.
  auto& limits = o.server.http.limits;
  // Accepts 1024 bytes up to 1 << 30, which is 1,073,741,824 bytes or 1 GiB.
  serveCmd->add_option("--max-body-bytes", limits.maxBodyBytes, "Largest request body (any transfer coding)")
      ->check(CLI::Range(std::size_t{1024}, std::size_t{1} << 30))
      ->capture_default_str();
  serveCmd
      ->add_option("--max-header-bytes", limits.maxHeaderBytes, "Largest request line and headers together")
      ->check(CLI::Range(std::size_t{1024}, std::size_t{1} << 20))
      ->capture_default_str();
  serveCmd->add_option("--max-header-count", limits.maxHeaderCount, "Most headers in a request")
      ->check(CLI::Range(std::size_t{8}, std::size_t{10'000}))
      ->capture_default_str();
  serveCmd->add_option("--max-request-line-bytes", limits.maxRequestLineBytes, "Longest request line")
      ->check(CLI::Range(std::size_t{256}, std::size_t{1} << 20))
      ->capture_default_str();
  // One hour, the common upper bound of the four request and handshake timeouts below.
  constexpr std::int64_t kLongestTimeoutMs = 3'600'000;
  serveCmd
      ->add_option("--headers-timeout-ms", o.headersTimeoutMs,
                   "Time from a request's first byte (a new connection: from its start) to its last header")
      ->check(CLI::Range(std::int64_t{1}, kLongestTimeoutMs))
      ->capture_default_str();
  serveCmd
      ->add_option("--request-timeout-ms", o.requestTimeoutMs, "Time from a request's first byte to its end")
      ->check(CLI::Range(std::int64_t{1}, kLongestTimeoutMs))
      ->capture_default_str();
  serveCmd
      ->add_option("--answer-timeout-ms", o.answerTimeoutMs,
                   "Time from an answer's first byte until the client has taken all of it (a streamed "
                   "export: each piece of it); a client that takes longer has its connection reset")
      ->check(CLI::Range(std::int64_t{1}, kLongestTimeoutMs))
      ->capture_default_str();
  serveCmd
      ->add_option("--tls-handshake-timeout-ms", o.tlsHandshakeTimeoutMs,
                   "Time from a new connection to the end of its TLS handshake")
      ->check(CLI::Range(std::int64_t{1}, kLongestTimeoutMs))
      ->capture_default_str();
  serveCmd
      ->add_option("--max-connections", o.server.http.maxConnections,
                   "Open connections at most; a connection beyond them is closed at once")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1'000'000}))
      ->capture_default_str();
  serveCmd
      ->add_option("--max-connections-per-address", o.server.http.maxConnectionsPerAddress,
                   "Open connections per client address at most; beyond them a connection is closed at once")
      ->check(CLI::Range(std::size_t{1}, std::size_t{1'000'000}))
      ->capture_default_str();
  // The comma delimiter lets one environment variable or one settings line name several proxies;
  // on the command line the option can also be repeated.
  serveCmd
      ->add_option("--trusted-proxy", o.server.http.trustedProxies,
                   "Address of a proxy (e.g. nginx) whose X-Forwarded-For (last entry) and X-Forwarded-Proto "
                   "are believed; repeat for several")
      ->envname("ORIGIN_TRUSTED_PROXIES")
      ->delimiter(',');
  // The upper bound is 24 * 365 = 8760 hours, one year. The idle limit below ends at the same
  // span, counted in seconds.
  serveCmd->add_option("--session-hours", o.sessionHours, "Lifetime of a session")
      ->check(CLI::Range(1, 24 * 365))
      ->capture_default_str();
  serveCmd
      ->add_option("--session-idle-seconds", o.sessionIdleSeconds,
                   "A session that has not been used this long has ended")
      ->check(CLI::Range(1, 24 * 60 * 60 * 365))
      ->capture_default_str();
  serveCmd->add_option("--keep-alive-seconds", o.keepAliveSeconds, "Idle time before a connection is closed")
      ->check(CLI::Range(1, 3600))
      ->capture_default_str();
  serveCmd
      ->add_option(
          "--drain-seconds", o.drainSeconds,
          "On SIGTERM, first answer this long with every connection closed after its answer (and the "
          "health check saying 503), then take no new connection and end once the open ones have "
          "ended. Behind a load balancer: longer than its idle time for connections to this server")
      ->check(CLI::Range(0, 3600))
      ->capture_default_str();
  serveCmd
      ->add_option("--login-free-failures", o.server.logins.throttle.freeFailures,
                   "Failed logins for one registration number from one address before they slow down")
      ->check(CLI::Range(0, 1000))
      ->capture_default_str();
  serveCmd
      ->add_option("--login-free-failures-per-address", o.server.logins.throttle.freeFailuresPerAddress,
                   "Failed logins from one address, for any registration numbers, before it slows down")
      ->check(CLI::Range(0, 100000))
      ->capture_default_str();
  serveCmd
      ->add_option("--login-free-failures-per-registration",
                   o.server.logins.throttle.freeFailuresPerRegistration,
                   "Failed logins for one registration number from all addresses before it slows down (not "
                   "for addresses from which that company has logged in before)")
      ->check(CLI::Range(0, 100000))
      ->capture_default_str();
  serveCmd->add_option("--login-check-threads", o.server.logins.checkThreads, "Password checks at once")
      ->check(CLI::Range(1, 256))
      ->capture_default_str();
  serveCmd
      ->add_option("--login-check-queue", o.server.logins.checkQueue,
                   "Logins waiting for a password check; beyond them a login is answered 429 at once")
      ->check(CLI::Range(std::size_t{0}, std::size_t{100000}))
      ->capture_default_str();
  serveCmd
      ->add_option("--login-delay-ms", o.loginDelayMs,
                   "First wait of a slowed login (answered 429 with Retry-After); doubles per failure")
      ->check(CLI::Range(1, 60000))
      ->capture_default_str();
  serveCmd->add_option("--login-max-delay-ms", o.loginMaxDelayMs, "Longest delay of a slowed login")
      ->check(CLI::Range(1, 60000))
      ->capture_default_str();

  serveCmd
      ->add_option(
          "--public-url", o.server.publicUrl,
          "Where the public reaches this server (https://HOST[:PORT][/PATH]); a printed certificate's "
          "verification address starts with it. Default: the listening address")
      ->envname("ORIGIN_PUBLIC_URL")
      ->check(publicUrlCheck());
  serveCmd
      ->add_option("--verify-per-minute", o.server.verifyPerMinute,
                   "Verification pages one client address may ask for per minute; beyond them 429")
      ->check(CLI::Range(1, 1'000'000))
      ->capture_default_str();

  auto* verifyCmd = command("verify-signature",
                            "Check a verification page's JSON (on standard input) offline: exit 0 when the "
                            "chamber's signature checks out, 1 when not",
                            verifyOffline);
  verifyCmd
      ->add_option("--key", o.keyFile, "The chamber's public key (base64url), or the JSON of /verify/key")
      ->required();

  // Every command reads the settings file, and takes from it the settings it has an option for.
  for (const auto& [cmd, run] : commands)
    cmd->add_option(std::string(kConfigOption), settingsFile,
                    "Settings file: 'key = value' lines, each key a serve option's name without its dashes "
                    "(e.g. /etc/origin-server/origin-server.conf); the command line and environment win");

  // Leaves out the program name, which is put back in front when the argument array is built for
  // the parser.
  std::vector<std::string> args(argv + 1, argv + argc);
  try {
    if (const auto path = configPath(args)) {
      const CLI::App* named = nullptr;
      for (const std::string& a : args) {
        for (const auto& [cmd, run] : commands)
          if (cmd->get_name() == a) named = cmd;
        if (named) break;
      }
      // Without a recognised command nothing is merged, and the parser deals with the unchanged
      // arguments, be it with the help text or an error. The merged settings go to the end, after
      // the command name, so they are parsed as options of that command.
      if (named) args = withSettings(args, *path, *serveCmd, *named);
    }
  } catch (const std::exception& e) {
    std::cerr << "origin-server: " << e.what() << '\n';
    return kExitFailure;
  }
  std::vector<char*> arguments{argv[0]};
  // These pointers refer to the strings inside args, so args must not be changed between here and
  // the end of parsing.
  for (auto& a : args) arguments.push_back(a.data());
  // This macro returns from the function by itself when parsing stops early, which covers --help
  // and --version as well as wrong usage. The code below runs only after a successful parse.
  CLI11_PARSE(app, static_cast<int>(arguments.size()), arguments.data());
  try {
    // Commands signal failure by throwing, and the handler below turns that into one line on
    // standard error and kExitFailure. Otherwise the function's own return value becomes the exit
    // status.
    for (const auto& [cmd, run] : commands)
      if (cmd->parsed()) return run(o);
  } catch (const std::exception& e) {
    std::cerr << "origin-server: " << e.what() << '\n';
    return kExitFailure;
  }
  return kExitFailure;  // not reached: the parser asks for one command
}

}  // namespace chamber
