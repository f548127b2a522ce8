#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/desktop/notifier.h"
#include "platform/runtime/loop/run_loop.h"
#include "tests/servers/notification_service.h"

namespace {

using namespace std::chrono_literals;

// Runs the main loop (where the notifier hands clicks and problems) until `done` or the
// limit.
bool RunMainUntil(const std::function<bool()>& done, std::chrono::milliseconds limit = 20s) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    runtime::RunLoop::Main()->RunFor(std::chrono::milliseconds(20), true);
  }
  return true;
}

class SessionBusNotifierTest : public ::testing::Test {
 protected:
  void SetUp() override {
    desktop::NoticeHooksSlot::Get().clicked = [this](const std::string& c) { clicked.push_back(c); };
    desktop::NoticeHooksSlot::Get().unavailable = [this](const std::string& r) { problems.push_back(r); };
  }
  void TearDown() override { desktop::NoticeHooksSlot::Reset(); }

  std::vector<std::string> clicked;
  std::vector<std::string> problems;
};

TEST_F(SessionBusNotifierTest, NoticesReachTheServiceAndAClickGivesBackItsContext) {
  testservers::NotificationService service;
  ASSERT_TRUE(service.ok());
  desktop::SessionBusNotifier notifier(service.BusAddress());

  ASSERT_TRUE(notifier.Post({"Truvane", "Download is complete", "Download complete", "a.zip",
                             std::string("/home/u/Downloads/a.zip"), std::nullopt}));
  const auto complete = service.WaitForSummary("Download complete");
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->appName, "Truvane");
  EXPECT_EQ(complete->body, "a.zip");
  EXPECT_EQ(complete->desktopEntry, "truvane");
  ASSERT_EQ(complete->actions.size(), 2u);
  EXPECT_EQ(complete->actions[0], "default");

  // A notice without a click context offers nothing to click.
  ASSERT_TRUE(notifier.Post(
      {"Truvane", "All Downloads Finished", "All downloads complete", "", std::nullopt, std::nullopt}));
  const auto all = service.WaitForSummary("All downloads complete");
  ASSERT_TRUE(all);
  EXPECT_TRUE(all->actions.empty());
  service.Click(all->id);

  service.Click(complete->id);
  ASSERT_TRUE(RunMainUntil([&] { return !clicked.empty(); }));
  EXPECT_EQ(clicked, std::vector<std::string>{"/home/u/Downloads/a.zip"});
  EXPECT_TRUE(problems.empty());
}

TEST_F(SessionBusNotifierTest, ANewerNoticeOfAGroupReplacesTheOlderOne) {
  testservers::NotificationService service;
  ASSERT_TRUE(service.ok());
  desktop::SessionBusNotifier notifier(service.BusAddress());
  // As the program posts a start: only in passing, so what follows in its group replaces it.
  desktop::Notice start{"Truvane", "Download is starting", "Download started",
                        "a",       std::nullopt,           std::string("batch 7")};
  start.transient = true;
  notifier.Post(start);
  const auto first = service.WaitForSummary("Download started");
  ASSERT_TRUE(first);
  EXPECT_EQ(first->replacesId, 0u);
  notifier.Post({"Truvane", "Download is complete", "Download complete", "a", std::string("/tmp/a"),
                 std::string("batch 7")});
  const auto second = service.WaitForSummary("Download complete");
  ASSERT_TRUE(second);
  EXPECT_EQ(second->replacesId, first->id);
  notifier.Post(
      {"Truvane", "Download is starting", "Download started", "b", std::nullopt, std::string("batch 8")});
  ASSERT_TRUE(RunMainUntil([&] { return service.Notices().size() == 3; }));
  EXPECT_EQ(service.Notices().back().replacesId, 0u);
}

// Posted at once, one after another, as two batches' downloads start and end: they reach
// the service in the order posted, and every notice of a batch replaces the one before it
// in its batch, whatever that one said, so that one notice per batch stands, saying its
// latest. A notice without a batch stands alone; a start that replaces a notice kept in the
// desktop's list is kept there too.
TEST_F(SessionBusNotifierTest, EachNoticeOfABatchReplacesTheBatchsLastAndArrivesInTheOrderPosted) {
  testservers::NotificationService service;
  ASSERT_TRUE(service.ok());
  desktop::SessionBusNotifier notifier(service.BusAddress());
  const std::optional<std::string> batch("batch 9"), other("batch 10");
  struct Posted {
    const char* summary;
    bool transient;
    std::optional<std::string> group;
    std::optional<std::size_t> replaces;  // the index of the notice it replaces
    bool sentTransient;
  };
  const std::vector<Posted> cases = {
      {"Download started", true, batch, std::nullopt, true},
      {"Download started", true, other, std::nullopt, true},
      {"Download Complete", false, batch, 0, false},
      {"Download started", true, batch, 2, false},
      {"Download failed", false, batch, 3, false},
      {"Download Complete", false, other, 1, false},
      {"Download failed", false, std::nullopt, std::nullopt, false},
      {"Download Complete", false, batch, 4, false},
      {"All downloads complete", false, std::nullopt, std::nullopt, false},
  };
  for (const Posted& c : cases) {
    desktop::Notice n{"Truvane", "name", c.summary, "a", std::nullopt, c.group};
    n.transient = c.transient;
    ASSERT_TRUE(notifier.Post(n));
  }
  ASSERT_TRUE(RunMainUntil([&] { return service.Notices().size() == cases.size(); }));
  const auto got = service.Notices();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].summary, cases[i].summary);
    EXPECT_EQ(got[i].replacesId, cases[i].replaces ? got[*cases[i].replaces].id : 0u);
    EXPECT_EQ(got[i].transient, cases[i].sentTransient);
  }
}

// A password in a URL is shown as "<hidden>": a service that reads markup in bodies gets
// it escaped (else it takes it for a tag and drops it); one that does not gets it as it is.
// The summary is plain text for every service.
TEST_F(SessionBusNotifierTest, ABodyIsEscapedOnlyForAServiceThatReadsMarkup) {
  struct Case {
    bool bodyMarkup;
    const char* body;
  } cases[] = {
      {true, "ftp://bob:&lt;hidden&gt;@host/a &amp; b.bin"},
      {false, "ftp://bob:<hidden>@host/a & b.bin"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bodyMarkup);
    testservers::NotificationService service(c.bodyMarkup);
    ASSERT_TRUE(service.ok());
    desktop::SessionBusNotifier notifier(service.BusAddress());
    notifier.Post({"Truvane", "Download failed", "Download <failed>", "ftp://bob:<hidden>@host/a & b.bin",
                   std::nullopt, std::nullopt});
    const auto got = service.WaitForSummary("Download <failed>");
    ASSERT_TRUE(got);
    EXPECT_EQ(got->body, c.body);
  }
}

// Without a bus, or with a bus but no notification service, every post comes back at
// once and the problem is said once, however many notices follow.
TEST_F(SessionBusNotifierTest, NoBusOrNoServiceIsSaidOnceAndHoldsNothingUp) {
  {
    desktop::SessionBusNotifier notifier("unix:path=/nonexistent/truvane-test-bus");
    notifier.Post({"Truvane", "Download failed", "Download failed", "x", std::nullopt, std::nullopt});
    ASSERT_TRUE(RunMainUntil([&] { return problems.size() == 1; }));
    EXPECT_FALSE(
        notifier.Post({"Truvane", "Download failed", "Download failed", "y", std::nullopt, std::nullopt}));
  }
  problems.clear();
  testservers::PrivateSessionBus emptyBus("no-notices");
  ASSERT_TRUE(emptyBus.ok());
  desktop::SessionBusNotifier notifier(emptyBus.Address());
  for (int i = 0; i < 5; ++i) {
    EXPECT_TRUE(
        notifier.Post({"Truvane", "Download failed", "Download failed", "x", std::nullopt, std::nullopt}));
  }
  ASSERT_TRUE(RunMainUntil([&] { return !problems.empty(); }));
  runtime::RunLoop::Main()->RunFor(std::chrono::milliseconds(100), false);
  EXPECT_EQ(problems.size(), 1u);
}

// A daemon that takes a notice and never answers: posting still returns at once, and the
// notifier goes away (as at quit) without waiting for the answer.
TEST_F(SessionBusNotifierTest, ADaemonThatNeverAnswersHoldsUpNeitherPostingNorQuitting) {
  testservers::NotificationService service;
  ASSERT_TRUE(service.ok());
  service.HoldReplies(true);
  const auto started = std::chrono::steady_clock::now();
  {
    desktop::SessionBusNotifier notifier(service.BusAddress());
    for (int i = 0; i < 3; ++i) {
      EXPECT_TRUE(notifier.Post(
          {"Truvane", "Download is complete", "Download complete", "a", std::nullopt, std::nullopt}));
    }
    ASSERT_TRUE(RunMainUntil([&] { return service.Notices().size() == 3; }));
  }
  // Well below the notifier's own 25-second wait for an answer, which is what a quit
  // that waited for the daemon would take.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 15s);
}

}  // namespace
