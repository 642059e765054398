// SPDX-License-Identifier: MIT
// What an issue is made of besides the store: the issued number, the chamber's signing key and signatures,
// the CSV exports' cells and the search folding of Arabic letters.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>

#include "chamber/store/ArabicFold.h"
#include "chamber/staff/Csv.h"
#include "chamber/office/IssuedNumber.h"
#include "chamber/office/Signing.h"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono;

sys_seconds utc(int y, unsigned m, unsigned d, int h, int min) {
  return sys_days{year{y} / month{m} / day{d}} + hours{h} + minutes{min};
}

TEST(IssuedNumberTest, FormatsAndChecksItsPrefix) {
  const chamber::IssuedNumbering n("HCC", "UTC");
  EXPECT_EQ(n.format(2026, 1), "HCC-2026-000001");
  EXPECT_EQ(n.format(2027, 999999), "HCC-2027-999999");
  EXPECT_THROW(n.format(2026, 1000000), std::out_of_range);
  EXPECT_THROW(n.format(2026, 0), std::out_of_range);
  for (const char* bad : {"", "hcc", "H-C", "ABCDEFGHIJKLMNOPQ", "H C", "حلب"})
    EXPECT_THROW(chamber::IssuedNumbering(bad, "UTC"), std::invalid_argument) << bad;
  EXPECT_NO_THROW(chamber::IssuedNumbering("ABCDEFGHIJKLMNOP", "UTC"));
  EXPECT_THROW(chamber::IssuedNumbering("HCC", "Nowhere/Atlantis"), std::invalid_argument);
}

TEST(IssuedNumberTest, YearIsTheChambersAtTheTurnOfTheYear) {
  struct Case {
    const char* zone;
    sys_seconds when;
    int year;
  };
  const Case cases[] = {
      {"Asia/Hebron", utc(2026, 12, 31, 22, 0), 2027},  // UTC+2 in winter: already New Year
      {"Asia/Hebron", utc(2026, 12, 31, 23, 30), 2027},
      {"Asia/Hebron", utc(2026, 12, 31, 22, 0) - seconds{1}, 2026},
      {"UTC", utc(2026, 12, 31, 23, 59), 2026},
      {"America/New_York", utc(2027, 1, 1, 3, 0), 2026},
  };
  for (const auto& c : cases)
    EXPECT_EQ(chamber::IssuedNumbering("X", c.zone).yearOf(c.when), c.year) << c.zone;
}

class SigningKeyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("origin-keys-" + std::to_string(::getpid()) + "-" +
                                        ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string path(const char* name) const { return (dir_ / name).string(); }

  fs::path dir_;
};

TEST_F(SigningKeyTest, MadeOnceOwnerOnlyAndReadBackTheSame) {
  const auto made = chamber::SigningKey::create(path("key"));
  struct stat info {};
  ASSERT_EQ(::stat(path("key").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  EXPECT_THROW(chamber::SigningKey::create(path("key")), std::runtime_error) << "a key is never replaced";
  const auto read = chamber::SigningKey::load(path("key"));
  EXPECT_EQ(read.publicKey(), made.publicKey());
  EXPECT_EQ(read.id(), made.id());
  EXPECT_EQ(read.id().size(), 16u);
  const auto other = chamber::SigningKey::create(path("other"));
  EXPECT_NE(other.id(), made.id());
}

TEST_F(SigningKeyTest, RefusesKeysOpenToOthersOrDamaged) {
  chamber::SigningKey::create(path("key"));
  fs::permissions(path("key"), fs::perms::group_read, fs::perm_options::add);
  EXPECT_THROW(chamber::SigningKey::load(path("key")), std::runtime_error);
  const std::pair<const char*, const char*> files[] = {
      {"empty", ""}, {"wrong-tag", "rsa:AAAA\n"}, {"short", "ed25519:AAAA\n"}, {"not-base64", "ed25519:!!!!\n"}};
  for (const auto& [name, text] : files) {
    std::ofstream(path(name)) << text;
    fs::permissions(path(name), fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::replace);
    EXPECT_THROW(chamber::SigningKey::load(path(name)), std::runtime_error) << name;
  }
  EXPECT_THROW(chamber::SigningKey::load(path("missing")), std::runtime_error);
}

TEST_F(SigningKeyTest, SignaturesCheckOutOnlyForTheirBytesAndKey) {
  const auto key = chamber::SigningKey::create(path("key"));
  const auto other = chamber::SigningKey::create(path("other"));
  const std::string document = R"({"number":"HCC-2026-000001","total":"4750.00"})";
  const std::string signature = key.sign(document);
  EXPECT_TRUE(chamber::verifySignature(key.publicKey(), document, signature));
  std::string changed = document;
  changed[changed.size() - 3] = '1';
  EXPECT_FALSE(chamber::verifySignature(key.publicKey(), changed, signature));
  EXPECT_FALSE(chamber::verifySignature(other.publicKey(), document, signature));
  EXPECT_FALSE(chamber::verifySignature(key.publicKey(), document, other.sign(document)));
  for (const char* junk : {"", "abc", "====", "\xff\xfe"}) {
    EXPECT_FALSE(chamber::verifySignature(junk, document, signature));
    EXPECT_FALSE(chamber::verifySignature(key.publicKey(), document, junk));
  }
  EXPECT_EQ(chamber::keyIdOf(key.publicKey()), key.id());
  EXPECT_THROW(chamber::keyIdOf("abc"), std::invalid_argument);
}

TEST(VerificationCodeTest, LongRandomAndSafeInAnAddress) {
  const std::string a = chamber::newVerificationCode();
  const std::string b = chamber::newVerificationCode();
  EXPECT_NE(a, b);
  EXPECT_EQ(a.size(), 24u);  // 144 bits
  EXPECT_EQ(a.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
}

TEST(CsvTest, QuotesWhatNeedsItAndDisarmsFormulas) {
  struct Case {
    std::vector<std::string> cells;
    std::string line;
  };
  const Case cases[] = {
      {{"a", "b"}, "a,b\r\n"},
      {{"a,b", "say \"hi\""}, "\"a,b\",\"say \"\"hi\"\"\"\r\n"},
      {{"two\nlines", ""}, "\"two\nlines\",\r\n"},
      {{"=1+2", "+3", "-4", "@SUM(A1)"}, "'=1+2,'+3,'-4,'@SUM(A1)\r\n"},
      {{"\tx", "\rx"}, "'\tx,\"'\rx\"\r\n"},
      {{"=HYPERLINK(\"x\",\"y\")"}, "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\"\r\n"},
      {{"شركة, المثال"}, "\"شركة, المثال\"\r\n"},
      {{"1-2", "a=b"}, "1-2,a=b\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(chamber::csvLine(c.cells), c.line);
}

TEST(SearchFoldTest, ArabicVariantsAndLatinCaseAreOne) {
  struct Case {
    std::string text;
    std::string folded;
  };
  const Case cases[] = {
      {"أحمد", "احمد"},
      {"إبراهيم", "ابراهيم"},
      {"آمنة", "امنه"},
      {"مصطفى", "مصطفي"},
      {"Example TRADING", "example trading"},
      {"شركة 12-أ", "شركه 12-ا"},
      {"\xff\xfe", "\xff\xfe"},
  };
  for (const auto& c : cases) EXPECT_EQ(chamber::foldForSearch(c.text), c.folded) << c.text;
}

}  // namespace
