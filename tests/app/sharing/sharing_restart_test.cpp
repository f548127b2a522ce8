/*
 * Checks DecideSharingRestart against a table of cases. Each case has settings before and after a
 * change, the servers running, and the expected plan. Most rows start from kSharing and change one
 * or two fields through With. The plan lists which of the line and file servers to stop or start
 * and which of the file and sharing services to withdraw or register. The function takes the new
 * settings, a flag for a changed port, and what is running. The old settings are used only to work
 * out that flag.
 */
#include "app/sharing/install/sharing_restart.h"

#include <gtest/gtest.h>

namespace {

using sharing::DecideSharingRestart;
using sharing::RunningSharingServers;
using sharing::SharingRestartPlan;
using sharing::SharingServerSettings;

// The settings most rows start from or change a field of.
constexpr SharingServerSettings kSharing{true, 4, 4, 2550, true};
// All three running flags set; the failed-start row sets only the first.
constexpr RunningSharingServers kAllRunning{true, true, true};

// The change applies to a copy, so kSharing itself stays as it is. Capture-less lambdas convert to
// the function pointer this takes.
SharingServerSettings With(SharingServerSettings s, void (*change)(SharingServerSettings&)) {
  change(s);
  return s;
}

TEST(SharingRestart, DecisionTable) {
  struct Case {
    const char* name;
    SharingServerSettings before;
    SharingServerSettings after;
    RunningSharingServers running;
    // Plan fields a row leaves out of its designated initializer keep their defaults, so a row
    // expects only the actions it names.
    SharingRestartPlan plan;
  };
  // Every row with sharing on and advertising on registers the sharing service, even when nothing
  // changed. Rows with sharing off or advertising off leave it out.
  const Case cases[] = {
      {"nothing changed: both keep running, the sharing service stays registered", kSharing, kSharing,
       kAllRunning, SharingRestartPlan{.registerSharingService = true}},
      {"only the port changed: both restart and both services move to the new ports", kSharing,
       With(kSharing, [](SharingServerSettings& s) { s.port = 3000; }), kAllRunning,
       SharingRestartPlan{.stopLineServer = true,
                          .startLineServer = true,
                          .stopFileServer = true,
                          .startFileServer = true,
                          .withdrawFileService = true,
                          .registerFileService = true,
                          .registerSharingService = true}},
      {"no downloads and no uploads: only the file server stops", kSharing,
       With(kSharing,
            [](SharingServerSettings& s) {
              // With both limits at zero the file server stops. In the next row, downloads alone
              // keep it running while its service is withdrawn.
              s.maxDownloads = 0;
              s.maxUploads = 0;
            }),
       kAllRunning,
       SharingRestartPlan{
           .stopFileServer = true, .withdrawFileService = true, .registerSharingService = true}},
      {"no uploads: the file server keeps serving downloads, its service goes", kSharing,
       With(kSharing, [](SharingServerSettings& s) { s.maxUploads = 0; }), kAllRunning,
       SharingRestartPlan{.withdrawFileService = true, .registerSharingService = true}},
      {"sharing switched off: both stop", kSharing,
       With(kSharing, [](SharingServerSettings& s) { s.shareFolders = false; }), kAllRunning,
       SharingRestartPlan{.stopLineServer = true, .stopFileServer = true, .withdrawFileService = true}},
      {"sharing switched on: both start and register",
       With(kSharing, [](SharingServerSettings& s) { s.shareFolders = false; }), kSharing,
       RunningSharingServers{},
       SharingRestartPlan{.startLineServer = true,
                          .startFileServer = true,
                          .registerFileService = true,
                          .registerSharingService = true}},
      {"sharing off and nothing running: nothing to do",
       With(kSharing, [](SharingServerSettings& s) { s.shareFolders = false; }),
       With(kSharing, [](SharingServerSettings& s) { s.shareFolders = false; }), RunningSharingServers{},
       SharingRestartPlan{}},
      {"advertising off: both services withdrawn, servers untouched", kSharing,
       With(kSharing, [](SharingServerSettings& s) { s.advertise = false; }), kAllRunning,
       SharingRestartPlan{.withdrawFileService = true, .withdrawSharingService = true}},
      {"a server that failed to start is started again", kSharing, kSharing,
       RunningSharingServers{true, false, false},
       SharingRestartPlan{
           .startFileServer = true, .registerFileService = true, .registerSharingService = true}},
  };
  for (const Case& c : cases) {
    // The follower learns of a new port from the changed keys.
    SharingRestartPlan plan = DecideSharingRestart(c.after, c.before.port != c.after.port, c.running);
    // All rows share one test, so a mismatch is reported with the row's name.
    EXPECT_EQ(plan, c.plan) << c.name;
  }
}

}  // namespace
