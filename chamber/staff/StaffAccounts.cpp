// SPDX-License-Identifier: MIT
#include "chamber/staff/StaffAccounts.h"

#include <algorithm>

#include "chamber/office/Secrets.h"
#include "chamber/store/Store.h"

namespace chamber::staffapi {

namespace {

// Handles the staff API's calls that list, add and change companies and staff accounts. Each
// handler takes its input from the Call, leaves its answer in the reply's body and refuses by
// throwing. New passwords are hashed before the change is stored, and only the hash is passed on.
// Changes to companies are made here in a WriteTransaction together with their audit entry, while
// changes to staff accounts go to Office, which is told who made them through by().
constexpr std::size_t kLongestLogin = 64;
constexpr std::size_t kLongestName = 100;

}  // namespace

void companies(Call& call) {
  Database& db = call.database();
  Reply& reply = call.reply;
  json rows = json::array();
  for (const auto& c : Store(db).companies())
    rows.push_back({{"id", c.id},
                    {"registration", std::to_string(c.registration)},
                    {"nameAr", c.nameAr},
                    {"nameEn", c.nameEn},
                    {"active", c.active}});
  reply.body = {{"rows", std::move(rows)}};
}

// Lists the same companies as companies(), but without the `active` flag, so a reader of this list
// cannot tell which ones are deactivated.
void companyNames(Call& call) {
  json rows = json::array();
  for (const auto& c : Store(call.database()).companies())
    rows.push_back({{"id", c.id},
                    {"registration", std::to_string(c.registration)},
                    {"nameAr", c.nameAr},
                    {"nameEn", c.nameEn}});
  call.reply.body = {{"rows", std::move(rows)}};
}

void addCompany(Call& call) {
  const HttpRequest& req = call.req;
  Database& db = call.database();
  const Caller& who = call.caller();
  const json& body = call.body;
  Reply& reply = call.reply;
  // The limit of 9 keeps the number within the 32-bit type it is cast to below: 999,999,999 is
  // less than 2,147,483,647.
  const auto registration = wholeNumber(textMember(body, "registration", 9));
  if (!registration || *registration < 1) throw badRequest("'registration' must be a number from 1");
  const std::string nameAr = textMember(body, "nameAr", kLongestName);
  const std::string nameEn = textMember(body, "nameEn", kLongestName);
  if (blank(nameAr) || blank(nameEn)) throw badRequest("A company needs its Arabic and English names");
  // argon2id is slow by design, so the hash is made before the transaction begins and does not
  // lengthen it.
  const std::string hash = hashPassword(passwordMember(body, 1));
  WriteTransaction tx(db);
  Store store(db);
  const auto reg = static_cast<std::int32_t>(*registration);
  // The test is made inside the same transaction as the insert, so that no other writer can take
  // the number between the two.
  if (store.companyByRegistration(reg))
    throw RequestError(Status::Conflict, "Registration number " + std::to_string(reg) + " is in use");
  // The 0 only fills the place of the id; the real one is what addCompany() returns, and the audit
  // entry and the answer use that.
  const auto id = store.addCompany({0, reg, hash, nameAr, nameEn, std::nullopt});
  Office(db).audit(by(who, req), "add-company", std::nullopt, id, std::nullopt, std::nullopt, nameEn);
  tx.commit();
  reply.body = {{"id", id}};
}

void changeCompany(Call& call) {
  const HttpRequest& req = call.req;
  Database& db = call.database();
  const Caller& who = call.caller();
  const std::int32_t id = idIn(call.ids.at(0), "company");
  const std::string_view what = call.last();
  const json& body = call.body;
  Reply& reply = call.reply;
  // Refusing other words here, before any hashing or database work, is what lets the plain `else`
  // further down mean "deactivate".
  if (what != "password" && what != "deactivate") throw RequestError(Status::NotFound, "Unknown address");
  std::string hash;
  if (what == "password") hash = hashPassword(passwordMember(body, 1));
  WriteTransaction tx(db);
  Store store(db);
  // The lookup serves both actions: it turns an unknown id into a 404, and it yields the
  // registration number, by which setPasswordHash() finds the company.
  const auto company = store.companyById(id);
  if (!company) throw RequestError(Status::NotFound, "No such company");
  if (what == "password") {
    store.setPasswordHash(company->registration, hash);
    Office(db).audit(by(who, req), "set-company-password", std::nullopt, id, std::nullopt, std::nullopt);
  } else {
    store.deactivateCompany(id);
    Office(db).audit(by(who, req), "deactivate-company", std::nullopt, id, std::nullopt, std::nullopt);
  }
  // The change and its audit entry are committed together, so neither is stored without the other.
  tx.commit();
  reply.body = json::object();
}

void staff(Call& call) {
  Database& db = call.database();
  Reply& reply = call.reply;
  json rows = json::array();
  for (const auto& a : Office(db).staff()) {
    auto row = accountJson(a);
    row["active"] = a.active;
    rows.push_back(std::move(row));
  }
  reply.body = {{"rows", std::move(rows)}};
}

void addStaff(Call& call) {
  const HttpRequest& req = call.req;
  Database& db = call.database();
  const Caller& who = call.caller();
  const json& body = call.body;
  Reply& reply = call.reply;
  const std::string login = textMember(body, "login", kLongestLogin);
  // The cast matters where char is signed: the bytes of a non-ASCII letter would be negative there
  // and count as blanks. Tabs, line breaks and other control characters below the space are
  // refused as well.
  if (login.empty() ||
      std::any_of(login.begin(), login.end(), [](char c) { return static_cast<unsigned char>(c) <= ' '; }))
    throw badRequest("A login is a word without blanks");
  const std::string name = textMember(body, "name", kLongestName);
  if (blank(name)) throw badRequest("A staff account needs a name");
  bool admin = false;
  // A missing 'admin' means an ordinary account. A value of another type, such as 1 or the text
  // "true", is refused and not converted, so nobody becomes an administrator by a loose reading.
  if (const auto it = body.find("admin"); it != body.end()) {
    if (!it->is_boolean()) throw badRequest("'admin' must be true or false");
    admin = it->get<bool>();
  }
  const std::string hash = hashPassword(passwordMember(body, kStaffPasswordMinLength));
  // The 0 fills the place of the id, which addStaff() returns for the answer.
  reply.body = {{"id", Office(db).addStaff({0, login, name, hash, admin, true}, by(who, req))}};
}

void changeStaff(Call& call) {
  const HttpRequest& req = call.req;
  Database& db = call.database();
  const Caller& who = call.caller();
  const std::int32_t id = idIn(call.ids.at(0), "staff account");
  const std::string_view what = call.last();
  const json& body = call.body;
  Reply& reply = call.reply;
  Office office(db);
  if (what == "password") {
    const std::string hash = hashPassword(passwordMember(body, kStaffPasswordMinLength));
    const auto account = office.staffById(id);
    // setStaffPassword() goes by login while the address names an id, so the account is looked up
    // first. A missing account and a refusal by setStaffPassword() give the same 404.
    if (!account || !office.setStaffPassword(account->login, hash, by(who, req)))
      throw RequestError(Status::NotFound, "No such staff account");
  } else if (what == "deactivate") {
    if (!office.deactivateStaff(id, by(who, req)))
      throw RequestError(Status::NotFound, "No such staff account");
  } else {
    // Here the word is checked last, which is enough because each branch above does its work only
    // for its own word.
    throw RequestError(Status::NotFound, "Unknown address");
  }
  reply.body = json::object();
}

}  // namespace chamber::staffapi
