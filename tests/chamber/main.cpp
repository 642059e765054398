// SPDX-License-Identifier: MIT
// The server tests run on SQLite, or on PostgreSQL when the test run names a cluster. A run on PostgreSQL
// that has none skips every test, says why, and ends with the exit code ctest counts as skipped.
#include <gtest/gtest.h>

#include "tests/support/TestStore.h"

namespace {

constexpr int kSkipped = 77;  // SKIP_RETURN_CODE in tests/chamber/CMakeLists.txt

class StoreEnvironment : public ::testing::Environment {
 public:
  explicit StoreEnvironment(std::string unavailable) : unavailable_(std::move(unavailable)) {}
  void SetUp() override {
    if (!unavailable_.empty()) GTEST_SKIP() << unavailable_;
  }

 private:
  std::string unavailable_;
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const std::string unavailable = testsupport::testStore().unavailable;
  ::testing::AddGlobalTestEnvironment(new StoreEnvironment(unavailable));
  const int result = RUN_ALL_TESTS();
  return unavailable.empty() ? result : kSkipped;
}
