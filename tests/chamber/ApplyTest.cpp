// SPDX-License-Identifier: MIT
// Applying certificate changes: insert, modify, delete, refused conflicts and all-or-nothing applies.
#include <gtest/gtest.h>

#include "tests/chamber/ChamberFixture.h"

namespace chambertest {
namespace {

using ApplyTest = ChamberTest;

// Returns a bare change. Callers wrap it in json::array, because the delta of an apply must be an
// array even for one change.
json insertOf(const json& row) {
  return {{"op", "insert"}, {"new", row}};
}
// The old part carries the whole row as it was read, the new part just the columns to set. An
// empty changes object is still sent as new, which the conflict test relies on.
json modifyOf(const json& old, const json& changes) {
  return {{"op", "modify"}, {"old", old}, {"new", changes}};
}
json deleteOf(const json& old) {
  return {{"op", "delete"}, {"old", old}};
}

// Counts through the overview list, so a test can compare the number before and after an apply
// without knowing what earlier tests left behind.
std::size_t certificateCount(HttpTestClient& client, int companyId) {
  return rowsOf(client.open("CertListPR", {{"OrgID", companyId}})).size();
}

TEST_F(ApplyTest, InsertStoresEveryColumnAndTheServerAssignsTheNumber) {
  // certificateRow gives the same row for the same arguments, so this equals what
  // insertCertificate sends below. Serial and seed must stay the same in both lines.
  const json sent = certificateRow(kDemoId, "INS-1", 3);
  const int id = insertCertificate(*demo, kDemoId, "INS-1", 3);
  ASSERT_GT(id, 0);
  const json stored = readCertificate(*demo, kDemoId, id);
  ASSERT_TRUE(stored.is_object());
  for (const auto& c : certificateColumns()) {
    // The row is sent with KARVENID 0 and stored under a number the server picks, so this column
    // is compared with the returned id instead.
    if (c.name == "KARVENID") continue;
    EXPECT_EQ(stored.at(c.name), sent.at(c.name)) << c.name;
  }
  EXPECT_EQ(stored.at("KARVENID"), id);
  EXPECT_TRUE(stored.at("CERTIFICATENOTE").is_null()) << "an empty column stays empty";
}

TEST_F(ApplyTest, InsertKeepsTextsAtTheirFullLengthInCharacters) {
  json row = certificateRow(kDemoId, std::string(), 4);
  std::string serial;
  // 128 is the limit of BILLSERIAL. The letter takes two bytes in UTF-8, so a limit counted in
  // bytes would already be reached after 64 of them.
  for (int i = 0; i < 128; ++i) serial += "ش";  // 128 characters, 256 bytes
  row["BILLSERIAL"] = serial;
  // Ten characters, exactly the size that certificateColumns() gives the PRODUCTID columns.
  row["PRODUCTID_1"] = "0123456789";
  const auto a = demo->apply(kCertificate, applyBody(kDemoId, json::array({insertOf(row)})));
  ASSERT_EQ(a.status, 200) << a.body;
  // Taking the front row depends on the list returning the newest certificate first.
  // insertCertificate looks the serial up instead.
  const int id = rowsOf(demo->open("CertListPR", {{"OrgID", kDemoId}})).front().at("KARVENID");
  const json stored = readCertificate(*demo, kDemoId, id);
  EXPECT_EQ(stored.at("BILLSERIAL"), serial);
  EXPECT_EQ(stored.at("PRODUCTID_1"), "0123456789");
}

TEST_F(ApplyTest, InsertWithoutCompanyBelongsToTheSessionsCompany) {
  json row = certificateRow(kDemoId, "INS-NOCOM");
  // The row alone loses its COMID; applyBody still names the company in the params.
  row.erase("COMID");
  ASSERT_EQ(demo->apply(kCertificate, applyBody(kDemoId, json::array({insertOf(row)}))).body.at("errorCount"),
            0);
  const auto list = rowsOf(demo->open("CertListPR", {{"OrgID", kDemoId}}));
  EXPECT_EQ(list.front().at("BILLSERIAL"), "INS-NOCOM");
  EXPECT_EQ(list.front().at("COMID"), kDemoId);
}

TEST_F(ApplyTest, ModifyChangesOnlyTheSentColumnsOfTheRowFoundByKeyAndOriginalValues) {
  const int id = insertCertificate(*demo, kDemoId, "MOD-1");
  const json old = readCertificate(*demo, kDemoId, id);
  // Covers a number, a text, a non-Latin text put into an empty column, and a date being cleared.
  // A null in the new values is itself a value to store, while a column that is left out keeps
  // what it had.
  const json changes = {{"TOTALAMOUNT_1", 1234.5},
                        {"BILLSERIAL", "MOD-1b"},
                        {"CERTIFICATENOTE", "ملاحظة"},
                        {"TRANSPORTATIONDATE", nullptr}};
  const auto a = demo->apply(kCertificate, applyBody(kDemoId, json::array({modifyOf(old, changes)})));
  ASSERT_EQ(a.status, 200) << a.body;
  // Comparing the whole body also fails if the answer gains a member.
  EXPECT_EQ(a.body, json({{"errorCount", 0}, {"errors", json::array()}}));
  // The expected row is the old one with the changes laid over it, so the comparison proves that
  // the columns not sent kept their values.
  json expected = old;
  for (const auto& [k, v] : changes.items()) expected[k] = v;
  EXPECT_EQ(readCertificate(*demo, kDemoId, id), expected);
}

TEST_F(ApplyTest, DeleteRemovesTheCertificate) {
  const int id = insertCertificate(*demo, kDemoId, "DEL-1");
  // The full stored row goes along as original values, because a delete is checked against them
  // just as a modify is.
  const json old = readCertificate(*demo, kDemoId, id);
  const auto a = demo->apply(kCertificate, applyBody(kDemoId, json::array({deleteOf(old)})));
  EXPECT_EQ(a.body.at("errorCount"), 0) << a.body;
  EXPECT_TRUE(readCertificate(*demo, kDemoId, id).is_null());
}

TEST_F(ApplyTest, AChangeMadeMeanwhileIsNeverOverwritten) {
  const int id = insertCertificate(*demo, kDemoId, "CONFLICT-1");
  const json seenByFirst = readCertificate(*demo, kDemoId, id);
  // A second session of the same company changes TOTALAMOUNT_2 to 77.0, which makes the row held
  // in seenByFirst stale.
  auto second = loggedIn(kDemoRegistration);
  ASSERT_EQ(second
                ->apply(kCertificate,
                        applyBody(kDemoId, json::array({modifyOf(seenByFirst, {{"TOTALAMOUNT_2", 77.0}})})))
                .body.at("errorCount"),
            0);
  const json afterSecond = readCertificate(*demo, kDemoId, id);

  // Three stale changes: one to the same column, one that sets nothing, and a delete. The empty
  // one matters because it must report the conflict too, instead of counting as a success with
  // nothing to do.
  for (const json& change : {modifyOf(seenByFirst, {{"TOTALAMOUNT_2", 11.0}, {"BILLSERIAL", "X"}}),
                             modifyOf(seenByFirst, json::object()), deleteOf(seenByFirst)}) {
    SCOPED_TRACE(change.at("op").get<std::string>());
    const auto a = demo->apply(kCertificate, applyBody(kDemoId, json::array({change})));
    ASSERT_EQ(a.status, 200) << a.body;
    // A conflict is a normal answer with status 200; index is the position of the change in the
    // delta, counted from 0. The innermost braces make the error object, the pair around them the
    // array that holds it.
    EXPECT_EQ(a.body, json({{"errorCount", 1}, {"errors", {{{"index", 0}, {"error", kRecordChanged}}}}}));
    EXPECT_EQ(readCertificate(*demo, kDemoId, id), afterSecond);
  }
}

TEST_F(ApplyTest, OriginalValuesAreComparedNullSafely) {
  // In SQL, NULL = NULL is not true, so a plain comparison would find no row that has an empty
  // column. Two empty values must count as equal, and an empty value against a stored one as
  // different.
  json row = certificateRow(kDemoId, "NULLS-1");
  row["TOTALAMOUNT_3"] = nullptr;
  row["BILLDATE"] = nullptr;
  ASSERT_EQ(demo->apply(kCertificate, applyBody(kDemoId, json::array({insertOf(row)}))).body.at("errorCount"),
            0);
  const int id = rowsOf(demo->open("CertListPR", {{"OrgID", kDemoId}})).front().at("KARVENID");
  json old = readCertificate(*demo, kDemoId, id);
  ASSERT_TRUE(old.at("TOTALAMOUNT_3").is_null());

  json wrongNull = old;
  wrongNull["TOTALAMOUNT_4"] = nullptr;  // stored non-null: must not match an empty original
  // The changed column is not the one with the wrong original, so the refusal comes from comparing
  // the originals and not from the value being set.
  EXPECT_EQ(demo->apply(kCertificate, applyBody(kDemoId, json::array({modifyOf(wrongNull, {{"PROVIDEDSERVICEID", 5}})})))
                .body.at("errorCount"),
            1);
  // The correct originals, nulls included, still match here, which also shows that the refused
  // change before left the row as it was.
  EXPECT_EQ(
      demo->apply(kCertificate, applyBody(kDemoId, json::array({modifyOf(old, {{"TOTALAMOUNT_3", 3.5}})})))
          .body.at("errorCount"),
      0);
  EXPECT_EQ(readCertificate(*demo, kDemoId, id).at("TOTALAMOUNT_3"), 3.5);
}

TEST_F(ApplyTest, OneRefusalRollsBackTheWholeApplyWhenMaxErrorsIsZero) {
  const int kept = insertCertificate(*demo, kDemoId, "MULTI-KEEP");
  const int gone = insertCertificate(*demo, kDemoId, "MULTI-GONE");
  const json keptRow = readCertificate(*demo, kDemoId, kept);
  json goneRow = readCertificate(*demo, kDemoId, gone);
  // The row is deleted before the real apply, so goneRow names a key that did exist and now finds
  // nothing.
  ASSERT_EQ(
      demo->apply(kCertificate, applyBody(kDemoId, json::array({deleteOf(goneRow)}))).body.at("errorCount"),
      0);
  // Counted after the delete above, so that a later difference can come from the tested apply
  // alone.
  const auto countBefore = certificateCount(*demo, kDemoId);

  // Index 0 inserts, index 1 changes the kept row and index 2 hits the deleted one. Index 3 would
  // be refused as well, because index 1 has already made keptRow stale, so a single reported error
  // shows that the apply stops at the first refusal.
  const json delta =
      json::array({insertOf(certificateRow(kDemoId, "MULTI-NEW")), modifyOf(keptRow, {{"PROVIDEDSERVICEID", 9}}),
                   modifyOf(goneRow, {{"PROVIDEDSERVICEID", 9}}), deleteOf(keptRow)});
  const auto a = demo->apply(kCertificate, applyBody(kDemoId, delta, 0));
  ASSERT_EQ(a.status, 200) << a.body;
  EXPECT_EQ(a.body.at("errorCount"), 1);
  ASSERT_EQ(a.body.at("errors").size(), 1u);
  EXPECT_EQ(a.body.at("errors")[0], json({{"index", 2}, {"error", kRecordChanged}}));
  EXPECT_EQ(certificateCount(*demo, kDemoId), countBefore) << "the insert was rolled back";
  EXPECT_EQ(readCertificate(*demo, kDemoId, kept), keptRow)
      << "the modify before the refusal was rolled back";
}

TEST_F(ApplyTest, UnlimitedErrorsKeepWhatSucceeded) {
  const int id = insertCertificate(*demo, kDemoId, "PARTIAL-1");
  const json row = readCertificate(*demo, kDemoId, id);
  json stale = row;
  // certificateRow generates positive numbers, so -5 cannot equal the stored value and this
  // original is stale.
  stale["PROVIDEDSERVICEID"] = -5;
  // The refused change comes first, so the second succeeds just because the apply goes on after an
  // error. Its originals still match, as the first change altered nothing.
  const json delta = json::array({modifyOf(stale, {{"PROVIDEDSERVICEID", 1}}), modifyOf(row, {{"PROVIDEDSERVICEID", 2}})});
  const auto a = demo->apply(kCertificate, applyBody(kDemoId, delta, -1));
  EXPECT_EQ(a.body.at("errorCount"), 1);
  EXPECT_EQ(a.body.at("errors")[0].at("index"), 0);
  EXPECT_EQ(readCertificate(*demo, kDemoId, id).at("PROVIDEDSERVICEID"), 2);
}

TEST_F(ApplyTest, TheKeyOfAStoredCertificateCannotBeChanged) {
  const int id = insertCertificate(*demo, kDemoId, "KEY-1");
  const json row = readCertificate(*demo, kDemoId, id);
  const auto a =
      demo->apply(kCertificate, applyBody(kDemoId, json::array({modifyOf(row, {{"KARVENID", id + 1000}})})));
  // Unlike a conflict, which is answered with 200 and an error count, an attempt to change the key
  // refuses the whole request.
  EXPECT_EQ(a.status, 400);
  EXPECT_EQ(readCertificate(*demo, kDemoId, id), row);
}

TEST_F(ApplyTest, OtherProvidersAreReadOnly) {
  for (const char* provider : {"CountryPR", "CertListPR", "ItemsPR"}) {
    const auto a =
        demo->apply(provider, {{"params", json::object()}, {"maxErrors", 0}, {"delta", json::array()}});
    EXPECT_EQ(a.status, 400) << provider;
    EXPECT_EQ(a.body.at("error"), std::string("Provider ") + provider + " is read-only");
  }
}

}  // namespace
}  // namespace chambertest
