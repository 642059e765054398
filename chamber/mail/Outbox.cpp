// SPDX-License-Identifier: MIT
#include "chamber/mail/Outbox.h"

#include <chrono>

#include "chamber/store/Sql.h"
#include "chamber/mail/MailAddress.h"

namespace chamber::mail {

namespace {

using contract::CertificateState;
using platform::data::FieldType;

// Turns a chamber decision into one queued message per accepted address of the company, and gives
// a sender the queued messages one claim at a time. queueDecision reads the facts, has
// decisionText word them and stores a row for each address. A sender then takes a row with
// claimNext and reports on its id with markSent or markFailed, using nextDueMs to learn when to
// look again. The two sides share no memory, only the database, where the times compared are
// milliseconds since 1970 held as doubles.
double millisNow() {
  using namespace std::chrono;
  return static_cast<double>(duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count());
}

/// `label: value` on a line of its own, or nothing when there is no value.
std::string line(const char* label, const std::string& value) {
  // The label and the line end go with the value, so an absent reason or number leaves no empty
  // line in the body.
  return value.empty() ? std::string() : std::string(label) + value + "\n";
}

}  // namespace

bool toldByMail(contract::Action action) {
  const auto& info = contract::actionInfo(action);
  // The target state is tested before it is dereferenced, so an action that leads to no state
  // tells nobody.
  return info.role != contract::ActionRole::Company && info.to &&
         !contract::stateInfo(*info.to).awaitsChamber;
}

DecisionText decisionText(const DecisionFacts& f) {
  const auto& state = contract::stateInfo(f.state);
  const std::string number = std::to_string(f.certificate);
  DecisionText text;
  text.subject = "شهادة المنشأ رقم " + number + "، الفاتورة " + f.invoice + ": " + std::string(state.arabic) +
                 " / Certificate of origin " + number + ", invoice " + f.invoice + ": " +
                 std::string(state.english);
  // Both languages draw on the same facts: a field added to one half needs its line() in the other
  // as well.
  text.body = f.companyAr + "\n\n" +
              "قرار الغرفة في شهادة المنشأ رقم " + number + ":\n" +
              line("رقم الفاتورة: ", f.invoice) +
              line("الحالة: ", std::string(state.arabic)) +
              line("السبب: ", f.reason) +
              line("الرقم الصادر: ", f.issuedNumber) +
              line("عنوان التحقق: ", f.verificationAddress) +
              "\n" + f.companyEn + "\n\n" +
              "The chamber's decision on certificate of origin " + number + ":\n" +
              line("Invoice number: ", f.invoice) +
              line("State: ", std::string(state.english)) +
              line("Reason: ", f.reason) +
              line("Issued number: ", f.issuedNumber) +
              line("Verification address: ", f.verificationAddress) +
              "\n-- \n"
              "رسالة آلية من الغرفة، لا حاجة إلى الرد عليها.\n"
              "An automatic message from the chamber; there is no need to reply.\n";
  return text;
}

int queueDecision(Database& db, std::int32_t certificate, const OutboxSetup& setup, const DateTime& nowUtc) {
  using T = FieldType;
  // The columns are read by position below: 0 company, 1 and 2 its names, 3 invoice, 4 state, 5
  // issued number, 6 reason, 7 verification code. The type list has to keep the same order.
  const auto rows = db.query(sql::kDecisionFacts, {certificate},
                             {T::Integer, T::Text, T::Text, T::Text, T::Integer, T::Text, T::Text, T::Text});
  if (rows.empty()) return 0;
  const Row& r = rows.front();
  const auto company = intOf(r[0]);
  const auto* state = contract::findState(intOf(r[4]).value_or(0));
  if (!company || !state) return 0;
  const auto addresses = companyAddresses(db, *company);
  if (addresses.empty()) return 0;
  // The reason (column 6) comes before the issued number (column 5), because the initialiser
  // follows the order of DecisionFacts and not that of the query.
  DecisionFacts facts{certificate, textOf(r[1]), textOf(r[2]), textOf(r[3]), state->id, textOf(r[6]),
                      textOf(r[5]), {}};
  // Without a code the address stays empty and line() drops it; the base alone would lead nowhere.
  if (const std::string code = textOf(r[7]); !code.empty()) facts.verificationAddress = setup.verifyBase + code;
  // Worded once for all addresses; only the recipient and the Message-ID differ between the rows.
  const DecisionText text = decisionText(facts);
  const double now = millisNow();
  int queued = 0;
  for (const std::string& to : addresses) {
    // An address stored before its check, or by hand, is left out rather than sent to.
    if (addressFault(to)) continue;
    db.execute(sql::kQueueMessage, {*company, certificate, to, text.subject, text.body,
                                    newMessageId(setup.messageDomain), nowUtc, now});
    ++queued;
  }
  // Refused addresses are not counted, so this can be less than the number of stored addresses,
  // down to 0.
  return queued;
}

std::vector<std::string> companyAddresses(Database& db, std::int32_t company) {
  std::vector<std::string> out;
  for (const Row& r : db.query(sql::kCompanyAddresses, {company}, {FieldType::Text})) out.push_back(textOf(r[0]));
  return out;
}

void setCompanyAddresses(Database& db, std::int32_t company, const std::vector<std::string>& addresses) {
  // This has to stay ahead of the delete: it throws for a bad list while the old addresses are
  // still in place.
  const auto checked = checkedAddresses(addresses);
  db.execute(sql::kDeleteCompanyAddresses, {company});
  std::int32_t position = 0;
  // Positions start at 1, as the increment comes before the use: two addresses get 1 and 2, which
  // records the order given.
  for (const std::string& address : checked)
    db.execute(sql::kInsertCompanyAddress, {company, ++position, address});
}

std::optional<ClaimedMessage> Outbox::claimNext(const std::string& claimant, double nowMs, double claimUntilMs) {
  using T = FieldType;
  // Another instance may claim the message between the two statements; the claim then changes no row,
  // and the next due one is tried.
  for (;;) {
    const auto due = db_.query(sql::kDueMessage, {nowMs, nowMs}, {T::Integer});
    if (due.empty()) return std::nullopt;
    const std::int32_t id = intOf(due.front()[0]).value_or(0);
    if (db_.execute(sql::kClaimMessage, {claimant, claimUntilMs, id, nowMs}) != 1) continue;
    // The text is read only once the claim holds, so nothing is loaded for a message that another
    // instance took.
    const auto rows =
        db_.query(sql::kClaimedMessage, {id}, {T::Text, T::Text, T::Text, T::Text, T::DateTime, T::Integer});
    if (rows.empty()) return std::nullopt;
    const Row& r = rows.front();
    ClaimedMessage claimed{id, intOf(r[5]).value_or(0),
                           {textOf(r[0]), textOf(r[1]), textOf(r[2]), textOf(r[3]), dateTimeOf(r[4]).value_or(DateTime{})}};
    return claimed;
  }
}

void Outbox::markSent(std::int32_t id, const DateTime& nowUtc) {
  // Only the time and the id are bound, so who holds the claim plays no part here, unlike in
  // markFailed.
  db_.execute(sql::kMarkMessageSent, {nowUtc, id});
}

void Outbox::markFailed(std::int32_t id, const std::string& claimant, double retryAtMs, const std::string& failure) {
  db_.execute(sql::kMarkMessageFailed, {retryAtMs, failure, id, claimant});
}

std::optional<double> Outbox::nextDueMs() {
  const auto rows = db_.query(sql::kNextMessageDue, {}, {FieldType::Number});
  if (rows.empty()) return std::nullopt;
  // A row whose value is no double, such as a null, counts as none waiting, just like an empty
  // result.
  if (const auto* due = std::get_if<double>(&rows.front()[0])) return *due;
  return std::nullopt;
}

}  // namespace chamber::mail
