// SPDX-License-Identifier: MIT
// The end of a run with someone logged in: the session is ended at the server, and a server that cannot
// be reached then costs the user nothing to see.
#include "forms/Program.h"
#include "tests/e2e/Harness.h"

namespace e2e {
namespace {

using EndOfRun = E2eTest;

TEST_F(EndOfRun, TheSessionIsEndedAtTheServerOnce) {
  auto main = startClient();
  const Requests before = requestsOf(server);
  forms::logOutAtEnd(*main);
  EXPECT_EQ(since(server, before), (Requests{{"LogOut", 1}}));
  EXPECT_FALSE(main->SQLConnection1->hasSession());
  EXPECT_EQ(server.query("SELECT COUNT(*) FROM session"), std::vector<std::string>{"0"});
  forms::logOutAtEnd(*main);
  EXPECT_EQ(since(server, before), (Requests{{"LogOut", 1}})) << "no session left to end";
  EXPECT_TRUE(user.boxes.empty());
}

TEST_F(EndOfRun, AServerThatCannotBeReachedShowsNothing) {
  auto main = startClient();
  server.stop();
  forms::logOutAtEnd(*main);
  EXPECT_TRUE(user.boxes.empty());
  EXPECT_TRUE(user.dialogs.empty());
}

}  // namespace
}  // namespace e2e
