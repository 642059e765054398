// SPDX-License-Identifier: MIT
// Access rules: every call that names an organisation, made for another company and without a session.
#include <gtest/gtest.h>

#include <functional>

#include "tests/chamber/ChamberFixture.h"

namespace chambertest {
namespace {

/// What a call names: the company id, its registration number and one of its certificates.
struct Target {
  // Sent as COMID, as OrgID or as the first input of the Add calls, while the ComName, ComNameE
  // and ComID calls send the registration number instead.
  int companyId;
  int registration;
  json certificate;  // the stored row
};

// Client and target are separate arguments, so the same list runs with a valid session against
// another company's target and with sessionless clients against a company's own target.
struct ScopedCall {
  const char* name;
  std::function<HttpAnswer(HttpTestClient&, const Target&)> call;
};

// Builds a delta holding one change. A null argument leaves its member out: an insert passes
// json() as old and sends op and new, a delete sends op and old. An empty object is not null and
// would be sent as it is.
json delta(const char* op, const json& old, const json& changes = json()) {
  json change = {{"op", op}};
  if (!old.is_null()) change["old"] = old;
  if (!changes.is_null()) change["new"] = changes;
  return json::array({change});
}

// Lists the calls that both session tests run. A call added here is checked for the 403 and the
// 401 answer alike, so a new method or provider that names a company belongs in this list.
std::vector<ScopedCall> scopedCalls() {
  std::vector<ScopedCall> calls{
      {"ComName", [](auto& c, const Target& t) { return c.call("ComName", json::array({t.registration})); }},
      {"ComNameE",
       [](auto& c, const Target& t) { return c.call("ComNameE", json::array({t.registration})); }},
      {"ComID", [](auto& c, const Target& t) { return c.call("ComID", json::array({t.registration})); }},
      {"AddImp",
       [](auto& c, const Target& t) {
         return c.call("AddImp", json::array({t.companyId, "Intruder", 400, "Addr"}));
       }},
      {"AddItem",
       [](auto& c, const Target& t) {
         return c.call("AddItem", json::array({t.companyId, "Intruder"}));
       }},
      {"AddProd",
       [](auto& c, const Target& t) {
         return c.call("AddProd", json::array({t.companyId, "Intruder"}));
       }},
      {"open DataSetProvider1",
       [](auto& c, const Target& t) {
         return c.open(kCertificate, {{"COMID", t.companyId}, {"KARVENID", t.certificate.at("KARVENID")}});
       }},
      {"apply with COMID parameter",
       [](auto& c, const Target& t) {
         // The company stands in two places here, in the params written by applyBody and in the
         // row's COMID. The three entries that follow send no params, so there the row or its
         // original values alone name the company.
         json row = certificateRow(t.companyId, "INTRUDER-P");
         return c.apply(kCertificate, applyBody(t.companyId, delta("insert", json(), row)));
       }},
      {"apply insert",
       [](auto& c, const Target& t) {
         return c.apply(kCertificate,
                        {{"maxErrors", 0},
                         {"delta", delta("insert", json(), certificateRow(t.companyId, "INTRUDER-I"))}});
       }},
      {"apply modify",
       [](auto& c, const Target& t) {
         // The original values are the other company's real stored row, so a refusal cannot be put
         // down to a stale or unknown certificate.
         return c.apply(kCertificate,
                        {{"maxErrors", 0}, {"delta", delta("modify", t.certificate, {{"PROVIDEDSERVICEID", 99}})}});
       }},
      {"apply delete",
       [](auto& c, const Target& t) {
         return c.apply(kCertificate, {{"maxErrors", 0}, {"delta", delta("delete", t.certificate)}});
       }},
  };
  // These providers take the same OrgID parameter and differ in name alone. The lambda copies the
  // pointer, which stays valid after the loop because it points to a string literal.
  for (const char* provider :
       {"ItemsPR", "ItemsEPR", "ProPR", "ProEPR", "ImporterPR", "ImporterEPR", "CertListPR"})
    calls.push_back({provider, [provider](auto& c, const Target& t) {
                       return c.open(provider, {{"OrgID", t.companyId}});
                     }});
  return calls;
}

// Gives each test a new certificate per company and a way to compare what both own. The server is
// shared by the whole suite, so the tests compare a snapshot from before with one from after
// instead of expecting fixed contents.
class AccessTest : public ChamberTest {
 protected:
  void SetUp() override {
    ChamberTest::SetUp();
    // A failed ASSERT in the base SetUp returns from that function alone. Without this check the
    // next lines would dereference clients that were not created.
    if (HasFatalFailure()) return;
    // The row is read back after the insert because a modify or delete needs the original values
    // as stored, including the number the server assigned.
    mine = {kDemoId, kDemoRegistration,
            readCertificate(*demo, kDemoId, insertCertificate(*demo, kDemoId, "OWN"))};
    theirs = {kOtherId, kOtherRegistration,
              readCertificate(*other, kOtherId, insertCertificate(*other, kOtherId, "THEIRS"))};
  }

  /// Everything both companies own, as their sessions see it.
  json snapshot() {
    json all = json::object();
    // Each company is read through its own client, since a foreign session would get 403. The id
    // in front of the provider name keeps the two companies' lists apart in one object.
    for (const auto& [client, id] : {std::pair{demo.get(), kDemoId}, std::pair{other.get(), kOtherId}})
      for (const char* provider : {"ItemsPR", "ProPR", "ImporterPR", "CertListPR"})
        all[std::to_string(id) + provider] = client->open(provider, {{"OrgID", id}}).body;
    // A certificate that has been deleted reads as null, so a removal shows up in the comparison
    // as well as a changed column.
    all["mine"] = readCertificate(*demo, kDemoId, mine.certificate.at("KARVENID"));
    all["theirs"] = readCertificate(*other, kOtherId, theirs.certificate.at("KARVENID"));
    return all;
  }

  Target mine;
  Target theirs;
};

// The status alone does not prove that nothing was stored, hence the snapshots around the loop.
// EXPECT lets the remaining calls run after one has failed.
TEST_F(AccessTest, EveryCallForAnotherCompanyIsForbiddenAndChangesNothing) {
  const json before = snapshot();
  for (const auto& c : scopedCalls()) {
    SCOPED_TRACE(c.name);
    const auto a = c.call(*demo, theirs);
    EXPECT_EQ(a.status, 403) << a.body;
    EXPECT_TRUE(a.body.at("error").is_string());
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(AccessTest, EveryCallWithoutASessionIsRefusedAndChangesNothing) {
  const json before = snapshot();
  // One client sends no token and the other a token that no log-in handed out. Both must get the
  // same status and text.
  auto anonymous = newClient();
  auto forged = newClient();
  forged->setToken(std::string(64, 'a'));
  for (auto* client : {anonymous.get(), forged.get()}) {
    for (const auto& c : scopedCalls()) {
      SCOPED_TRACE(std::string(c.name) + (client == forged.get() ? " (forged token)" : " (no token)"));
      // The target is real, existing data, so the refusal must come from the missing session and
      // not from an unknown company.
      const auto a = c.call(*client, mine);
      EXPECT_EQ(a.status, 401) << a.body;
      EXPECT_EQ(a.body.at("error"), "No valid session: log in first");
    }
  }
  EXPECT_EQ(snapshot(), before);
}

TEST_F(AccessTest, AnotherCompanysCertificateNumberSelectsNothingAndCannotBeChanged) {
  const json before = snapshot();
  const int theirId = theirs.certificate.at("KARVENID");
  // A foreign number gives an empty result with status 200, which readCertificate checks, and not
  // an error of its own.
  EXPECT_TRUE(readCertificate(*demo, kDemoId, theirId).is_null());
  json disguised = theirs.certificate;
  disguised["COMID"] = kDemoId;  // claims to be ours: the row is not found among ours
  for (const json& d : {delta("modify", disguised, {{"PROVIDEDSERVICEID", 99}}), delta("delete", disguised)}) {
    const auto a = demo->apply(kCertificate, applyBody(kDemoId, d));
    EXPECT_EQ(a.body.at("errorCount"), 1) << a.body;
    EXPECT_EQ(a.body.at("errors")[0].at("error"), kRecordChanged);
  }
  // Moving one's own certificate to another company is refused too.
  EXPECT_EQ(
      demo->apply(kCertificate, applyBody(kDemoId, delta("modify", mine.certificate, {{"COMID", kOtherId}})))
          .status,
      403);
  EXPECT_EQ(snapshot(), before);
}

TEST_F(AccessTest, SharedListsAndGetVerNeedNoSession) {
  auto anonymous = newClient();
  // Unlike the providers in scopedCalls(), these are opened without an OrgID.
  for (const char* provider : {"CountryPR", "CountryEPR", "CurPR", "CurEPR", "TransPR", "TransEPR", "UnitPR",
                               "UnitEPR", "Unit2PR", "Unit2EPR", "Unit3PR", "Unit3EPR"})
    EXPECT_EQ(anonymous->open(provider).status, 200) << provider;
  EXPECT_EQ(anonymous->call("GetVer", json::array()).status, 200);
}

}  // namespace
}  // namespace chambertest
