#include "plugins/app_handoff/app_handoff.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

#include "platform/appleevents/event_client.h"
#include "platform/appleevents/event_folder.h"
#include "platform/appleevents/initial_event.h"
#include "platform/prefs/preference_store.h"

#ifndef TRUVANE_INSTALL_BINDIR
#define TRUVANE_INSTALL_BINDIR "/usr/local/bin"
#endif

namespace plugins {
namespace {

// A program counts only when it can be started: a folder or a plain data file at a
// location would make a launch that fails after the browser's own download was stopped.
bool IsProgram(const std::string& path) {
  struct stat st {};
  return !path.empty() && path.front() == '/' && ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

std::optional<std::string> ReadLastLocation() {
  // A store of its own, read now: the shared one would keep the value it read first.
  prefs::PreferenceStore store(prefs::DefaultPreferencesFolder());
  store.SetLogHook([](const std::string&) {});
  return store.GetString(kLastLocationKey);
}

// What the answer says: taken (empty) or why not.
std::string Refusal(const appleevents::AppleEvent& reply, const HandoffOptions& options) {
  if (options.judge) return options.judge(reply);
  if (reply.ErrorNumber() == appleevents::kNoErr) return {};
  const std::string said = reply.ErrorString();
  return said.empty() ? "Truvane refused it (error " + std::to_string(reply.ErrorNumber()) + ")." : said;
}

HandoffResult Judged(HandoffResult taken, const appleevents::AppleEvent& reply, const HandoffOptions& options,
                     std::string* reason) {
  const std::string refusal = Refusal(reply, options);
  if (refusal.empty()) return taken;
  if (reason) *reason = refusal;
  return HandoffResult::kRefused;
}

HandoffResult Untaken(HandoffResult result, const HandoffOptions& options, std::string* reason) {
  if (reason) {
    *reason = DescribeHandoffResult(result);
    if (result == HandoffResult::kNoAnswer)
      *reason =
          "Truvane did not answer within " + std::to_string(options.timeout.count() / 1000) + " seconds.";
  }
  return result;
}

}  // namespace

std::string DescribeHandoffResult(HandoffResult result) {
  switch (result) {
    case HandoffResult::kSent:
    case HandoffResult::kLaunched:
      return {};
    case HandoffResult::kNotFound:
      return "The Truvane application could not be found.";
    case HandoffResult::kFailed:
      return "Truvane could be neither reached nor started.";
    case HandoffResult::kRefused:
      return "Truvane did not take it.";
    case HandoffResult::kNoAnswer:
      return "Truvane did not answer in time.";
  }
  return {};
}

std::string InstalledProgramPath() {
  return std::string(TRUVANE_INSTALL_BINDIR) + "/truvane";
}

std::string UserProgramPath() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || home[0] != '/') return {};
  return std::string(home) + "/.local/bin/truvane";
}

HandoffLocations BrowserPluginLocations() {
  return {{InstalledProgramPath(), UserProgramPath()}};
}

HandoffLocations FinderPluginLocations() {
  return {{InstalledProgramPath(), UserProgramPath()}};
}

std::optional<std::string> LocateApplicationBundle(const HandoffLocations& locations) {
  for (const std::string& program : locations.programs) {
    if (IsProgram(program)) return program;
  }
  if (auto last = ReadLastLocation(); last && IsProgram(*last)) return last;
  return std::nullopt;
}

HandoffResult SendOrLaunch(const EventMaker& make, const HandoffOptions& options, std::string* reason) {
  if (reason) reason->clear();
  appleevents::SendOptions send;
  send.timeout = options.timeout;
  send.wants_reply = true;
  send.folder = options.eventFolder;
  appleevents::AppleEvent reply;
  const appleevents::Status sent = appleevents::SendEvent(make(false), reply, send);
  if (sent == appleevents::kNoErr) return Judged(HandoffResult::kSent, reply, options, reason);
  if (sent == appleevents::kTimeout) return Untaken(HandoffResult::kNoAnswer, options, reason);
  // Anything but "nobody answers" means a program is there that did not take the event:
  // starting a second copy would only hand it back to the first.
  if (sent != appleevents::kProcNotFound) return Untaken(HandoffResult::kFailed, options, reason);

  const std::optional<std::string> program = LocateApplicationBundle(options.locations);
  if (!program) return Untaken(HandoffResult::kNotFound, options, reason);
  std::string folder = options.eventFolder;
  if (appleevents::PrepareEventFolder(folder) != appleevents::kNoErr)
    return Untaken(HandoffResult::kFailed, options, reason);
  const auto deadline = std::chrono::steady_clock::now() + options.timeout;
  const appleevents::Status launched =
      appleevents::LaunchWithInitialEvent(*program, folder, make(true), true, deadline, reply);
  if (launched == appleevents::kNoErr) return Judged(HandoffResult::kLaunched, reply, options, reason);
  return Untaken(launched == appleevents::kTimeout ? HandoffResult::kNoAnswer : HandoffResult::kFailed,
                 options, reason);
}

}  // namespace plugins
