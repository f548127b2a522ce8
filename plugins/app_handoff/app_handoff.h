#pragma once
// How a plug-in hands its one event to Truvane.
//
// Every hand-off decides afresh (nothing is cached between two): when the application's
// event socket answers, the event is written to it; when nothing answers, the installed
// `truvane` is looked for in the plug-in's locations, in order, then at the "last
// location" preference (where the program was last started from), and the first one
// found is started detached with the event as the first event it handles.
//
// Either way the plug-in waits, within a bound, for the program's answer: a hand-off
// counts as taken only once the program said it kept what it was given. A browser drops
// its own copy of a download it hears was taken, so a refusal (a full disk, a repeat the
// program does not add again) or no answer at all must reach the plug-in as "not taken",
// with the reason, for the person to be told.
//
// Linux stands in for the other platform's search as follows: the locations a plug-in
// knows are the program in the project's install prefix (where Launch Services and the
// fixed application folders would have found it), then the user's own ~/.local/bin,
// where the plug-ins' install scripts link the program they were given, so a hand-off
// installed from a build finds that build before it has ever run; the preference is read
// from the application's preference file at every hand-off, so a program moved since the
// last start is still found.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/appleevents/apple_event.h"

namespace plugins {

inline constexpr char kLastLocationKey[] = "last location";

// The program in the install prefix the plug-ins were built for.
std::string InstalledProgramPath();
// ~/.local/bin/truvane, where the install scripts link the program; empty without a HOME.
std::string UserProgramPath();

// Where each plug-in looks for the program, in order, before "last location".
struct HandoffLocations {
  std::vector<std::string> programs;
};
HandoffLocations BrowserPluginLocations();
HandoffLocations FinderPluginLocations();

// The first location that holds an executable file, then "last location" when it names
// one; nothing when neither does.
std::optional<std::string> LocateApplicationBundle(const HandoffLocations& locations);

enum class HandoffResult {
  kSent,      // the running application took it
  kLaunched,  // the application was started with the event and took it
  kNotFound,  // not running, and no program to start
  kFailed,    // the running application could not be reached, or the start failed
  kRefused,   // the application answered that it did not keep what it was given
  kNoAnswer,  // the application did not answer within the bound
};

// Reads the application's answer: empty when it took what the event carried, else why
// not, in words for the person. Without one, an answer without an error counts as taken.
using AnswerJudge = std::function<std::string(const appleevents::AppleEvent& reply)>;

struct HandoffOptions {
  HandoffLocations locations;
  // How long the application may take to answer, a start included.
  std::chrono::milliseconds timeout{60000};
  // Empty: the application's event folder.
  std::string eventFolder;
  AnswerJudge judge;
};

// The event is built by `make`, told whether it goes to a running application (false) or
// with a launch (true): the plug-ins order the parameters differently in the two cases.
// `reason`, when given, is set to why the hand-off was not taken (empty when it was).
using EventMaker = std::function<appleevents::AppleEvent(bool forLaunch)>;
HandoffResult SendOrLaunch(const EventMaker& make, const HandoffOptions& options,
                           std::string* reason = nullptr);

// The words for a hand-off that was not taken, when the answer gave none.
std::string DescribeHandoffResult(HandoffResult result);

// Whether the application took the hand-off, running or started by it.
inline bool HandedOff(HandoffResult r) {
  return r == HandoffResult::kSent || r == HandoffResult::kLaunched;
}

// What became of a plug-in's last hand-off, kept by the plug-in library that made it and
// read by its host, one value on every route (the browser's plug-in, a posted form, the
// file manager's menu): the host never guesses it from where the library sent the browser.
enum class Verdict : std::int32_t {
  kNone = 0,     // nothing was handed over (a stream the plug-in lets pass)
  kTaken = 1,    // the application said it kept it
  kRepeat = 2,   // the same download the application was handed a moment ago
  kRefused = 3,  // not taken: the application refused it, was not found, did not answer,
                 // or it repeats another download's name; `reason` says which, for the person
};
// Standard layout: it is read across the library's C boundary.
struct HandoffVerdict {
  Verdict verdict = Verdict::kNone;
  const char* reason = "";
};
// The symbol each plug-in library exports: its last verdict, valid until its next hand-off.
inline constexpr char kLastVerdictSymbol[] = "TruvanePlugin_LastVerdict";
using LastVerdictProc = const HandoffVerdict* (*)();

// A verdict with the storage of its reason: what a library keeps, and what the enhancer's
// own hand-offs give their host.
class KeptVerdict {
 public:
  KeptVerdict() = default;
  KeptVerdict(Verdict verdict, std::string reason) : verdict_(verdict), reason_(std::move(reason)) {}
  // From SendOrLaunch's outcome and the reason it gave.
  static KeptVerdict Of(HandoffResult result, const std::string& reason) {
    if (HandedOff(result)) return {Verdict::kTaken, {}};
    return {Verdict::kRefused, reason.empty() ? DescribeHandoffResult(result) : reason};
  }
  // The C view, valid while this object is unchanged.
  const HandoffVerdict* get() const {
    view_ = {verdict_, reason_.c_str()};
    return &view_;
  }
  Verdict verdict() const { return verdict_; }
  const std::string& reason() const { return reason_; }

 private:
  Verdict verdict_ = Verdict::kNone;
  std::string reason_;
  mutable HandoffVerdict view_;
};

}  // namespace plugins
