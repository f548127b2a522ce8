// The install tool's conversation, run against a stand-in tool that speaks the protocol
// without any rights, directly and through stand-ins of the privilege runner.

#include "app/util/install/privileged_tool_runner.h"

#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace {

using util::Authorization;
using util::ExecuteRequestInTool;
using util::ToolCommand;

// Path of the echo tool program, supplied by the build through a macro.
const std::string kEcho = TRUVANE_INSTALL_TOOL_ECHO;

// Fills each byte with i*7+1, so neighbouring positions differ and a reordering or truncation
// would show in the echo.
Authorization SomeAuthorization() {
  Authorization a{};
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<std::uint8_t>(i * 7 + 1);
  return a;
}

// No child of this process is left unreaped.
bool NoChildLeft() {
  int status;
  return ::waitpid(-1, &status, WNOHANG) == -1 && errno == ECHILD;
}

// Writes a shell script into its own fresh folder, makes it executable with mode 0755, and returns
// its path.
std::string Script(const std::string& name, const std::string& body) {
  const std::string path = testsupport::MakeTempDir("runner") + "/" + name;
  testsupport::WriteFile(path, "#!/bin/sh\n" + body);
  ::chmod(path.c_str(), 0755);
  return path;
}

// The echoed response must carry the authorization bytes exactly as sent, and the request text,
// with XML special characters and non-ASCII bytes, unchanged after the round trip.
TEST(PrivilegedToolRunner, EchoCarriesTheAuthorizationAndTheRequest) {
  const values::Value request{{"mode", "echo"}, {"text", "a & <b> \xc3\xa9"}, {"n", 42}};
  values::Value response;
  ASSERT_EQ(ExecuteRequestInTool({{kEcho}}, SomeAuthorization(), request, response), 0);
  const Authorization sent = SomeAuthorization();
  ASSERT_NE(response.Find("authorization"), nullptr);
  EXPECT_EQ(*response.Find("authorization"), values::Value(values::Data{{sent.begin(), sent.end()}}));
  ASSERT_NE(response.Find("request"), nullptr);
  EXPECT_EQ(response.Find("request")->Find("text")->StringOr(""), "a & <b> \xc3\xa9");
  EXPECT_TRUE(NoChildLeft());
}

// expected is the status the runner returns; answered says whether the response is left a
// dictionary.
struct OutcomeCase {
  const char* name;
  values::Value request;
  runtime::Status expected;
  bool answered;
};

// Exit 0 maps to success, 1 to kToolFailedErr, 2 to kToolDeniedErr and 3 to kToolCancelledErr; any
// other status, 126 included, or death by a signal gives kToolOtherErr. A response is kept only
// with status 0, and when a broken or missing answer is followed by exit 2 or 3, the exit status
// is what is reported.
TEST(PrivilegedToolRunner, ExitStatusesAndBrokenAnswersGiveTheirErrors) {
  const OutcomeCase cases[] = {
      {"answered, exit 0", {{"mode", "echo"}}, 0, true},
      {"answered, then exit 1", {{"mode", "echo"}, {"status", 1}}, util::kToolFailedErr, false},
      {"exit 0 without an answer", {{"mode", "exit"}, {"status", 0}}, 0, false},
      {"exit 1 without an answer", {{"mode", "exit"}, {"status", 1}}, util::kToolFailedErr, false},
      {"exit 2 (denied)", {{"mode", "exit"}, {"status", 2}}, util::kToolDeniedErr, false},
      {"exit 3 (cancelled)", {{"mode", "exit"}, {"status", 3}}, util::kToolCancelledErr, false},
      {"exit 4", {{"mode", "exit"}, {"status", 4}}, util::kToolOtherErr, false},
      {"exit 9", {{"mode", "exit"}, {"status", 9}}, util::kToolOtherErr, false},
      {"its own 126 is no runner's", {{"mode", "exit"}, {"status", 126}}, util::kToolOtherErr, false},
      {"killed by a signal", {{"mode", "signal"}}, util::kToolOtherErr, false},
      {"response length 0", {{"mode", "length"}, {"length", 0}}, runtime::kParamErr, false},
      {"response over 1 MiB", {{"mode", "length"}, {"length", 1048577}}, files::memFullErr, false},
      {"length promised, nothing sent",
       {{"mode", "length"}, {"length", 100}, {"status", 3}},
       util::kToolCancelledErr,
       false},
      {"descriptor entry not an array", {{"mode", "fds not array"}}, util::kDescriptorsNotArrayErr, false},
      {"descriptor byte without a descriptor", {{"mode", "byte without descriptor"}}, EINVAL, false},
      {"fewer descriptors than named",
       {{"mode", "fewer descriptors"}, {"status", 2}},
       util::kToolDeniedErr,
       false},
  };
  for (const OutcomeCase& c : cases) {
    SCOPED_TRACE(c.name);
    // Starting from a dictionary shows that the runner clears the response on failure rather than
    // leaving it as it was.
    values::Value response{{"left over", true}};
    EXPECT_EQ(ExecuteRequestInTool({{kEcho}}, SomeAuthorization(), c.request, response), c.expected);
    EXPECT_EQ(response.IsDictionary(), c.answered);
    EXPECT_TRUE(NoChildLeft());
  }
}

// Descriptors the tool sends come back as integers under kDescriptorsKey, open in this process on
// the same files and each with FD_CLOEXEC set; CloseDescriptorArray closes them all.
TEST(PrivilegedToolRunner, TwoDescriptorsArriveUsable) {
  const std::string dir = testsupport::MakeTempDir("fds");
  testsupport::WriteFile(dir + "/first", "first file");
  testsupport::WriteFile(dir + "/second", "second file");
  const values::Value request{{"mode", "fds"}, {"paths", values::Array{dir + "/first", dir + "/second"}}};
  values::Value response;
  ASSERT_EQ(ExecuteRequestInTool({{kEcho}}, SomeAuthorization(), request, response), 0);
  const values::Value* fds = response.Find(util::kDescriptorsKey);
  ASSERT_NE(fds, nullptr);
  ASSERT_EQ(fds->Count(), 2u);
  const char* expected[] = {"first file", "second file"};
  for (std::size_t i = 0; i < 2; ++i) {
    const int fd = static_cast<int>((*fds)[i].Int64Or(-1));
    ASSERT_GE(fd, 0);
    char buf[32] = {};
    // pread at offset 0 reads without moving the file position and checks that the whole content
    // arrived.
    EXPECT_EQ(::pread(fd, buf, sizeof buf - 1, 0), static_cast<ssize_t>(std::strlen(expected[i])));
    EXPECT_STREQ(buf, expected[i]);
    EXPECT_EQ(::fcntl(fd, F_GETFD) & FD_CLOEXEC, FD_CLOEXEC);
  }
  util::CloseDescriptorArray(*fds);
  for (std::size_t i = 0; i < 2; ++i) {
    errno = 0;
    // fcntl on a closed descriptor returns -1.
    EXPECT_EQ(::fcntl(static_cast<int>((*fds)[i].Int64Or(-1)), F_GETFD), -1);
  }
}

// throughRunner marks the first program of the command as the privilege runner, whose own exit
// statuses are then read differently.
struct RunnerCase {
  const char* name;
  std::string runnerBody;
  bool throughRunner;
  values::Value request;
  runtime::Status expected;
};

// Through a runner, 126 means the prompt was dismissed (kToolCancelledErr) and 127 means not
// authorized (kToolDeniedErr). The same 126 from a program not marked as a runner is
// kToolOtherErr, and a runner that execs the tool passes the tool's own statuses through.
TEST(PrivilegedToolRunner, ThePrivilegeRunnersOwnStatusesAreMapped) {
  const values::Value echo{{"mode", "echo"}};
  const RunnerCase cases[] = {
      {"runner passes the tool through", "exec \"$@\"\n", true, echo, 0},
      {"prompt dismissed", "exit 126\n", true, echo, util::kToolCancelledErr},
      {"not authorized", "exit 127\n", true, echo, util::kToolDeniedErr},
      {"126 of a program that is no runner", "exit 126\n", false, echo, util::kToolOtherErr},
      {"the tool's own cancel through the runner", "exec \"$@\"\n", true,
       values::Value{{"mode", "exit"}, {"status", 3}}, util::kToolCancelledErr},
  };
  for (const RunnerCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The runner script receives the tool as its arguments, and exec "$@" replaces the script with
    // the tool.
    const std::string runner = Script("fake-pkexec", c.runnerBody);
    values::Value response;
    EXPECT_EQ(
        ExecuteRequestInTool({{runner, kEcho}, c.throughRunner}, SomeAuthorization(), c.request, response),
        c.expected);
    EXPECT_EQ(response.IsDictionary(), c.expected == 0);
    EXPECT_TRUE(NoChildLeft());
  }
}

TEST(PrivilegedToolRunner, NothingRunsForARequestTheToolCouldNotRead) {
  const std::string dir = testsupport::MakeTempDir("notrun");
  const std::string ran = dir + "/ran";
  // The tool only creates ran when it starts, so ran being absent shows that the request was
  // refused before any process started.
  const std::string tool = Script("tool", "touch '" + ran + "'\n");
  struct Case {
    const char* name;
    values::Value request;
    runtime::Status expected;
  };
  const Case cases[] = {
      {"not a dictionary", values::Value(values::Array{values::Value(1)}), runtime::kParamErr},
      {"a null", values::Value(), runtime::kParamErr},
      {"over 1 MiB", values::Value{{"big", std::string(1048576, 'x')}}, files::memFullErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    values::Value response;
    EXPECT_EQ(ExecuteRequestInTool({{tool}}, SomeAuthorization(), c.request, response), c.expected);
    EXPECT_NE(::access(ran.c_str(), F_OK), 0);
  }
}

// A missing path and a file without execute permission both fail to start, giving kToolOtherErr
// with no child left; an empty command is refused as kParamErr.
TEST(PrivilegedToolRunner, AToolThatCannotStartGivesTheGeneralError) {
  const std::string dir = testsupport::MakeTempDir("missing");
  testsupport::WriteFile(dir + "/not-executable", "#!/bin/sh\nexit 0\n");
  for (const std::string& path : {dir + "/no such tool", dir + "/not-executable"}) {
    SCOPED_TRACE(path);
    values::Value response;
    EXPECT_EQ(ExecuteRequestInTool({{path}}, SomeAuthorization(), values::Value{{"mode", "echo"}}, response),
              util::kToolOtherErr);
    EXPECT_TRUE(NoChildLeft());
  }
  values::Value response;
  EXPECT_EQ(ExecuteRequestInTool({}, SomeAuthorization(), values::Value{{"mode", "echo"}}, response),
            runtime::kParamErr);
}

// Bytes as a pipe delivers them, for the readers.
int PipeWith(const std::string& bytes) {
  // Writes all the bytes into a pipe and closes the write end, so the reader reaches end of file
  // right after them; returns -1 if the pipe cannot be made or the write is short.
  int p[2];
  if (::pipe(p) != 0) return -1;
  if (::write(p[1], bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return -1;
  ::close(p[1]);
  return p[0];
}

// Prefixes text with its length as four bytes in this machine's byte order, the framing the reader
// expects.
std::string Framed(const std::string& text) {
  const auto n = static_cast<std::uint32_t>(text.size());
  return std::string(reinterpret_cast<const char*>(&n), 4) + text;
}

// Only the four length bytes, for cases where the body is missing or short.
std::string LengthOnly(std::uint32_t n) {
  return std::string(reinterpret_cast<const char*>(&n), 4);
}

const char kDictXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist "
    "version=\"1.0\">\n<dict>\n\t<key>remove</key>\n\t<true/>\n"
    "</dict>\n</plist>\n";

// A frame is accepted only with a length from 1 to 1 MiB and a body that is an XML property list
// with a dictionary at the top. The length is checked before the body is read, so 0xFFFFFFFF fails
// as memFullErr, not as a short read, while a stream ending inside the length or the body gives
// EPIPE. On any failure dict is no longer a dictionary.
TEST(PrivilegedToolRunner, TheDictionaryReaderRefusesWhatTheWireFormatForbids) {
  struct Case {
    const char* name;
    std::string bytes;
    runtime::Status expected;
  };
  const Case cases[] = {
      {"a dictionary", Framed(kDictXml), 0},
      {"length 0", LengthOnly(0), runtime::kParamErr},
      {"length over 1 MiB", LengthOnly(1048577) + "x", files::memFullErr},
      {"largest length, short body", LengthOnly(0xFFFFFFFFu), files::memFullErr},
      {"body cut short", Framed(kDictXml).substr(0, 20), EPIPE},
      {"length cut short", std::string("\x05\x00", 2), EPIPE},
      {"nothing", "", EPIPE},
      {"not a property list", Framed("hello"), runtime::kParamErr},
      {"an array", Framed("<plist version=\"1.0\"><array/></plist>"), runtime::kParamErr},
      {"binary property list", Framed(std::string("bplist00\x08\x08\x00\x00\x00\x00\x00\x00\x01\x01", 18)),
       runtime::kParamErr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int fd = PipeWith(c.bytes);
    ASSERT_GE(fd, 0);
    values::Value dict{{"old", true}};
    EXPECT_EQ(util::ReadDictionaryFromDescriptor(fd, dict), c.expected);
    EXPECT_EQ(dict.IsDictionary(), c.expected == 0);
    ::close(fd);
  }
}

// ReceiveDescriptor accepts one byte 'D' carrying exactly one descriptor through SCM_RIGHTS;
// another byte, no descriptor or two descriptors give EINVAL, and end of stream gives EPIPE. It
// sets received to -1 on failure, which the -7 start value makes visible.
TEST(PrivilegedToolRunner, ADescriptorMessageMustBeOneByteDWithOneDescriptor) {
  struct Case {
    const char* name;
    char byte;
    int descriptors;  // sent with the byte
    bool close;       // then end the stream instead
    int expected;
  };
  const Case cases[] = {
      {"one byte D with one descriptor", 'D', 1, false, 0},
      {"another byte", 'X', 1, false, EINVAL},
      {"no descriptor", 'D', 0, false, EINVAL},
      {"two descriptors", 'D', 2, false, EINVAL},
      {"end of stream", 'D', 0, true, EPIPE},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    if (c.close) {
      ::close(pair[1]);
    } else {
      char byte = c.byte;
      iovec iov{&byte, 1};
      // The control buffer is aligned for cmsghdr and sized for two descriptors, the most any case
      // sends; msg_controllen then covers only the count in use.
      alignas(cmsghdr) char control[CMSG_SPACE(2 * sizeof(int))] = {};
      msghdr msg{};
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      int fds[2] = {::open("/dev/null", O_RDONLY), ::open("/dev/null", O_RDONLY)};
      if (c.descriptors > 0) {
        msg.msg_control = control;
        msg.msg_controllen = CMSG_SPACE(c.descriptors * sizeof(int));
        cmsghdr* h = CMSG_FIRSTHDR(&msg);
        h->cmsg_level = SOL_SOCKET;
        h->cmsg_type = SCM_RIGHTS;
        h->cmsg_len = CMSG_LEN(c.descriptors * sizeof(int));
        std::memcpy(CMSG_DATA(h), fds, c.descriptors * sizeof(int));
      }
      // Once sent, the local descriptors can be closed because the message carries its own
      // references, and closing pair[1] lets the reader see end of stream after the byte.
      ASSERT_EQ(::sendmsg(pair[1], &msg, 0), 1);
      ::close(fds[0]);
      ::close(fds[1]);
      ::close(pair[1]);
    }
    int received = -7;
    EXPECT_EQ(util::ReceiveDescriptor(pair[0], received), c.expected);
    if (c.expected == 0) {
      EXPECT_GE(received, 0);
      ::close(received);
    } else {
      EXPECT_EQ(received, -1);
    }
    ::close(pair[0]);
  }
}

// With the peer closed, writing 1 MiB must return EPIPE and leave the process running rather than
// ending it with SIGPIPE.
TEST(PrivilegedToolRunner, WritingToAToolThatWentAwayGivesEpipeNotASignal) {
  int pair[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
  ::close(pair[1]);
  const std::string bytes(1 << 20, 'x');
  EXPECT_EQ(util::WriteAll(pair[0], bytes.data(), bytes.size()), EPIPE);
  ::close(pair[0]);
}

}  // namespace
