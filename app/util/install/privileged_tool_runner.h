#pragma once
// Running the install tool with administrator rights and talking to it.
//
// The tool is a separate program, installed with Truvane and owned by root, that the
// privilege runner (pkexec, which asks for an administrator's password through the
// desktop's own prompt under the program's polkit action) starts as root. Nothing here
// ever makes a set-user-ID copy of anything: a copy in a folder the user can write would
// let anyone who can write that folder run code as root.
//
// The conversation runs over a UNIX-domain stream socket pair; the child's standard input
// and standard output are both its end of the pair:
//   1. program -> tool: the authorization, 32 bytes;
//   2. program -> tool: the request, a 32-bit length in host order then that many bytes of
//      an XML property list whose root is a dictionary;
//   3. the program shuts down its sending side (the tool sees end of input);
//   4. tool -> program: the response in the same form, 1 to 1048576 bytes;
//   5. tool -> program: when the response holds kDescriptorsKey (an array of integers), one
//      descriptor per entry, each as an SCM_RIGHTS message with the single data byte 'D';
//   6. the tool exits 0 (done) or 1 to 4.
// Both lengths are checked before anything is allocated, so neither side can be made to
// reserve more than 1 MiB by the other.
//
// Main thread (or the tool's only thread); the calls block until the other side answers.

#include <sys/types.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files/os_error.h"
#include "platform/runtime/status.h"
#include "platform/values/value.h"

namespace util {

// Errors of the runner besides errno values, runtime::kParamErr (empty, or not a
// dictionary) and files::memFullErr (a property list over the limit).
inline constexpr runtime::Status kToolCoreFoundationErr = -4960;  // an object could not be made
inline constexpr runtime::Status kToolFailedErr = 5361;           // exit 1
inline constexpr runtime::Status kToolDeniedErr = 5362;           // exit 2: authorization denied
inline constexpr runtime::Status kToolCancelledErr = 5363;        // exit 3: the user cancelled
inline constexpr runtime::Status kToolOtherErr = 5364;            // exit 4, any other, or a signal
inline constexpr runtime::Status kDescriptorsNotArrayErr = 5401;

inline constexpr std::size_t kAuthorizationBytes = 32;
inline constexpr std::uint32_t kMaxToolPlistBytes = 1048576;
inline constexpr char kDescriptorsKey[] = "com.apple.dts.MoreIsBetter.MoreSec.FDs";

// pkexec's own exit statuses: the user dismissed the prompt, or was not authorized (or
// pkexec failed). They reach the program as the runner's statuses, not the tool's.
inline constexpr int kRunnerDismissedExit = 126;
inline constexpr int kRunnerNotAuthorizedExit = 127;

using Authorization = std::array<std::uint8_t, kAuthorizationBytes>;

// Exactly `count` bytes, retrying on EINTR. End of input before `count` gives EPIPE. `done`
// (when given) receives the bytes moved, also on failure. Writing never raises SIGPIPE.
int ReadAll(int fd, void* buffer, std::size_t count, std::size_t* done = nullptr);
int WriteAll(int fd, const void* buffer, std::size_t count, std::size_t* done = nullptr);

// Steps 2 and 4. Writing refuses a non-dictionary (paramErr) and an encoding over the
// limit (memFullErr). Reading refuses a length of 0 (paramErr) or over the limit
// (memFullErr) before allocating, and a list that does not parse or is no dictionary
// (paramErr); a short read gives EPIPE.
runtime::Status WriteDictionaryToDescriptor(const values::Value& dictionary, int fd);
runtime::Status ReadDictionaryFromDescriptor(int fd, values::Value& dictionary);

// One descriptor of step 5. Receiving gives EINVAL for anything but one data byte 'D'
// carrying exactly one SCM_RIGHTS descriptor, EPIPE at end of stream; the descriptor
// arrives close-on-exec.
int SendDescriptor(int socket, int descriptor);
int ReceiveDescriptor(int socket, int& descriptor);

// Steps 4 and 5: the response and, when it names descriptors, those descriptors, whose
// numbers in this process replace the tool's numbers under kDescriptorsKey. On failure
// every descriptor received so far is closed and `response` is left null.
runtime::Status ReceiveResponseWithDescriptors(int fd, values::Value& response);
// The tool's side of steps 4 and 5: `descriptors` are sent after the response, and their
// numbers are listed under kDescriptorsKey (a key already there is replaced).
runtime::Status SendResponseWithDescriptors(int fd, values::Value response,
                                            const std::vector<int>& descriptors);
// Closes every descriptor an array of numbers lists (a null value or no array: nothing).
void CloseDescriptorArray(const values::Value& descriptors);

// The runner's error for a wait status: exits 0..4 as the table says, a signal or another
// status 5364. When the child was the privilege runner, its own 126 and 127 mean the
// prompt was dismissed (5363) or the user is not allowed (5362).
runtime::Status ErrorForToolExit(int waitStatus, bool throughPrivilegeRunner);

// Waits for `pid`, retrying EINTR, and once more when the first wait failed with ECHILD.
// `error` is set to the wait's errno when it failed (and left alone otherwise).
void WaitForChild(int& error, pid_t pid, int& status);

// How the tool is started: `argv[0]` is the program run (the privilege runner, or the tool
// itself); `throughPrivilegeRunner` says whether its 126 and 127 are the runner's.
struct ToolCommand {
  std::vector<std::string> argv;
  bool throughPrivilegeRunner = false;
};

// Runs the tool once: steps 1 to 6. On success (0) `response` holds the tool's answer
// (its descriptors the caller's to close, CloseDescriptorArray); on any error it is null and
// whatever was received has been closed. The child is always waited for. When no error
// happened, or the tool went away early (EPIPE, or ECONNRESET when it left bytes unread),
// its exit status decides the result. With `errorOutput`, what the child wrote to its
// standard error (the first 4 KiB) is kept there as well as passed on to ours.
runtime::Status ExecuteRequestInTool(const ToolCommand& command, const Authorization& authorization,
                                     const values::Value& request, values::Value& response,
                                     std::string* errorOutput = nullptr);

}  // namespace util
