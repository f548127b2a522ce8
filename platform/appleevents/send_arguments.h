#pragma once
// The command line of truvane-send and the printing of its reply.
//
//   truvane-send [--launch] [--timeout SECONDS] CLASS ID [KEY:TYPE=VALUE ...]
//
// CLASS, ID and KEY are four-character codes (quoted when they hold spaces, 'AEq ');
// `----` is the direct parameter. TYPE is TEXT, utf8, magn, long, shor, comp, bool or
// fsrf (a path). A KEY given more than once makes a list of its values, in order.

#include <chrono>
#include <string>
#include <vector>

#include "platform/appleevents/apple_event.h"

namespace appleevents {

struct SendCommand {
  bool launch = false;
  std::chrono::milliseconds timeout{60000};
  AppleEvent event;
};

// An empty `error` on success; else a message for standard error.
SendCommand ParseSendArguments(const std::vector<std::string>& args, std::string& error);

// How the sender ends, so that a script can tell a copy that is not there (start one)
// from one that is there but busy (wait for it: it may be waiting for a person, and it
// may still carry the event out).
inline constexpr int kSendExitDone = 0;
inline constexpr int kSendExitFailed = 1;      // the event failed, or broke off on the way
inline constexpr int kSendExitUsage = 2;       // a bad command line
inline constexpr int kSendExitNotRunning = 3;  // no Truvane answers on the event socket
inline constexpr int kSendExitNoAnswer = 4;    // Truvane is there but gave no answer in time

struct SendFailure {
  int exit_status = kSendExitFailed;
  std::string message;  // for standard error, without the program's name
};

// What the sender says and ends with when the event was not delivered and answered
// (`sent` is SendEvent's result, not kNoErr).
SendFailure DescribeSendFailure(Status sent, std::chrono::milliseconds timeout);

// The reply's direct parameter as the sender prints it: numbers in decimal, texts as
// they are, a list one item per line, nothing for a null reply; each line ends with "\n".
std::string FormatReplyValue(const Descriptor& value);

}  // namespace appleevents
