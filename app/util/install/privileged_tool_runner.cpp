#include "app/util/install/privileged_tool_runner.h"

#include <errno.h>
#include <spawn.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>

#include "platform/values/plist/plist_xml.h"

extern char** environ;

namespace util {

namespace {

constexpr char kDescriptorByte = 'D';

struct Descriptor {
  int fd = -1;
  explicit Descriptor(int f) : fd(f) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() { Close(); }
  void Close() {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
};

// The length-and-XML form of a dictionary, checked as the reader will check it.
runtime::Status EncodeDictionary(const values::Value& dictionary, std::string& out) {
  if (!dictionary.IsDictionary()) return runtime::kParamErr;
  auto xml = values::WriteXmlPropertyList(dictionary);
  if (!xml.ok()) return kToolCoreFoundationErr;
  const std::string& text = *xml;
  if (text.empty()) return runtime::kParamErr;
  if (text.size() > kMaxToolPlistBytes) return files::memFullErr;
  const auto length = static_cast<std::uint32_t>(text.size());
  out.assign(reinterpret_cast<const char*>(&length), sizeof length);
  out += text;
  return 0;
}

}  // namespace

int ReadAll(int fd, void* buffer, std::size_t count, std::size_t* done) {
  auto* p = static_cast<char*>(buffer);
  std::size_t got = 0;
  int err = 0;
  while (got < count) {
    const ssize_t n = ::read(fd, p + got, count - got);
    if (n > 0) {
      got += static_cast<std::size_t>(n);
    } else if (n == 0) {
      err = EPIPE;
      break;
    } else if (errno != EINTR) {
      err = errno;
      break;
    }
  }
  if (done) *done = got;
  return err;
}

int WriteAll(int fd, const void* buffer, std::size_t count, std::size_t* done) {
  const auto* p = static_cast<const char*>(buffer);
  std::size_t put = 0;
  int err = 0;
  bool socket = true;
  while (put < count) {
    // A peer that went away must give EPIPE here, not end the program with SIGPIPE.
    ssize_t n = socket ? ::send(fd, p + put, count - put, MSG_NOSIGNAL) : ::write(fd, p + put, count - put);
    if (n < 0 && errno == ENOTSOCK && socket) {
      socket = false;
      continue;
    }
    if (n >= 0) {
      put += static_cast<std::size_t>(n);
    } else if (errno != EINTR) {
      err = errno;
      break;
    }
  }
  if (done) *done = put;
  return err;
}

runtime::Status WriteDictionaryToDescriptor(const values::Value& dictionary, int fd) {
  std::string bytes;
  if (const runtime::Status err = EncodeDictionary(dictionary, bytes)) return err;
  return WriteAll(fd, bytes.data(), bytes.size());
}

runtime::Status ReadDictionaryFromDescriptor(int fd, values::Value& dictionary) {
  dictionary = values::Value();
  std::uint32_t length = 0;
  if (const int err = ReadAll(fd, &length, sizeof length)) return err;
  if (length == 0) return runtime::kParamErr;
  if (length > kMaxToolPlistBytes) return files::memFullErr;
  std::string text(length, '\0');
  if (const int err = ReadAll(fd, text.data(), text.size())) return err;
  auto parsed = values::ReadXmlPropertyList(text);
  if (!parsed.ok() || !parsed->IsDictionary()) return runtime::kParamErr;
  dictionary = std::move(parsed).value();
  return 0;
}

int SendDescriptor(int socket, int descriptor) {
  char byte = kDescriptorByte;
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  cmsghdr* c = CMSG_FIRSTHDR(&msg);
  c->cmsg_level = SOL_SOCKET;
  c->cmsg_type = SCM_RIGHTS;
  c->cmsg_len = CMSG_LEN(sizeof(int));
  std::memcpy(CMSG_DATA(c), &descriptor, sizeof(int));
  while (true) {
    const ssize_t n = ::sendmsg(socket, &msg, MSG_NOSIGNAL);
    if (n == 1) return 0;
    if (n < 0 && errno == EINTR) continue;
    return n < 0 ? errno : EIO;
  }
}

int ReceiveDescriptor(int socket, int& descriptor) {
  descriptor = -1;
  char byte = 0;
  iovec iov{&byte, 1};
  alignas(cmsghdr) char control[CMSG_SPACE(sizeof(int))] = {};
  msghdr msg{};
  msg.msg_iov = &iov;
  msg.msg_iovlen = 1;
  msg.msg_control = control;
  msg.msg_controllen = sizeof control;
  ssize_t n;
  do {
    n = ::recvmsg(socket, &msg, MSG_CMSG_CLOEXEC);
  } while (n < 0 && errno == EINTR);
  if (n < 0) return errno;
  if (n == 0) return EPIPE;
  int received = -1;
  int count = 0;
  for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c != nullptr; c = CMSG_NXTHDR(&msg, c)) {
    if (c->cmsg_level != SOL_SOCKET || c->cmsg_type != SCM_RIGHTS) {
      ++count;  // anything else makes the message wrong
      continue;
    }
    const std::size_t fds = (c->cmsg_len - CMSG_LEN(0)) / sizeof(int);
    for (std::size_t i = 0; i < fds; ++i) {
      int fd;
      std::memcpy(&fd, CMSG_DATA(c) + i * sizeof(int), sizeof fd);
      // Every descriptor that arrived is this process's to close, wanted or not.
      if (received < 0)
        received = fd;
      else
        ::close(fd);
      ++count;
    }
  }
  // The kernel hands back the close-on-exec request among the flags; any other flag means
  // something was cut off.
  if (n != 1 || byte != kDescriptorByte || (msg.msg_flags & ~MSG_CMSG_CLOEXEC) != 0 || count != 1 ||
      received < 0) {
    if (received >= 0) ::close(received);
    return EINVAL;
  }
  descriptor = received;
  return 0;
}

runtime::Status ReceiveResponseWithDescriptors(int fd, values::Value& response) {
  response = values::Value();
  values::Value dictionary;
  if (const runtime::Status err = ReadDictionaryFromDescriptor(fd, dictionary)) return err;
  const values::Value* listed = dictionary.Find(kDescriptorsKey);
  if (listed == nullptr) {
    response = std::move(dictionary);
    return 0;
  }
  if (!listed->IsArray()) return kDescriptorsNotArrayErr;
  values::Array received;
  runtime::Status err = 0;
  for (std::size_t i = 0; i < listed->Count(); ++i) {
    int descriptor = -1;
    err = ReceiveDescriptor(fd, descriptor);
    if (err != 0) break;
    received.emplace_back(descriptor);
  }
  if (err != 0) {
    CloseDescriptorArray(values::Value(std::move(received)));
    return err;
  }
  dictionary.Put(kDescriptorsKey, std::move(received));
  response = std::move(dictionary);
  return 0;
}

runtime::Status SendResponseWithDescriptors(int fd, values::Value response,
                                            const std::vector<int>& descriptors) {
  if (!descriptors.empty()) {
    values::Array numbers;
    for (int d : descriptors) numbers.emplace_back(d);
    response.Put(kDescriptorsKey, std::move(numbers));
  }
  if (const runtime::Status err = WriteDictionaryToDescriptor(response, fd)) return err;
  for (int d : descriptors) {
    if (const int err = SendDescriptor(fd, d)) return err;
  }
  return 0;
}

void CloseDescriptorArray(const values::Value& descriptors) {
  const values::Array* list = descriptors.AsArray();
  if (list == nullptr) return;
  for (const values::Value& v : *list) {
    if (!v.IsNumber()) continue;
    const std::int64_t fd = v.Int64Or(-1);
    if (fd >= 0 && fd <= INT32_MAX) ::close(static_cast<int>(fd));
  }
}

runtime::Status ErrorForToolExit(int waitStatus, bool throughPrivilegeRunner) {
  if (!WIFEXITED(waitStatus)) return kToolOtherErr;
  switch (WEXITSTATUS(waitStatus)) {
    case 0:
      return 0;
    case 1:
      return kToolFailedErr;
    case 2:
      return kToolDeniedErr;
    case 3:
      return kToolCancelledErr;
    case kRunnerDismissedExit:
      return throughPrivilegeRunner ? kToolCancelledErr : kToolOtherErr;
    case kRunnerNotAuthorizedExit:
      return throughPrivilegeRunner ? kToolDeniedErr : kToolOtherErr;
    default:
      return kToolOtherErr;
  }
}

void WaitForChild(int& error, pid_t pid, int& status) {
  status = 0;
  for (int attempt = 0; attempt < 2; ++attempt) {
    pid_t r;
    do {
      r = ::waitpid(pid, &status, 0);
    } while (r < 0 && errno == EINTR);
    if (r == pid) return;
    const int err = errno;
    // Someone else reaped it, or it is not ours: say so after one more try.
    if (err != ECHILD || attempt == 1) {
      error = err;
      return;
    }
  }
}

namespace {

// What the child wrote to its standard error, from the start of the file that took it; at
// most a screenful, which is all a message needs.
std::string ReadErrorOutput(int fd) {
  std::string out;
  if (fd < 0 || ::lseek(fd, 0, SEEK_SET) != 0) return out;
  char buf[4096];
  std::size_t got = 0;
  ReadAll(fd, buf, sizeof buf, &got);
  out.assign(buf, got);
  return out;
}

}  // namespace

runtime::Status ExecuteRequestInTool(const ToolCommand& command, const Authorization& authorization,
                                     const values::Value& request, values::Value& response,
                                     std::string* errorOutput) {
  response = values::Value();
  if (errorOutput) errorOutput->clear();
  if (command.argv.empty() || command.argv[0].empty()) return runtime::kParamErr;
  // A request the tool could not read is refused before anyone is asked for a password.
  std::string requestBytes;
  if (const runtime::Status err = EncodeDictionary(request, requestBytes)) return err;

  int pair[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return errno;
  Descriptor ours(pair[0]);
  Descriptor theirs(pair[1]);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // Both close-on-exec ends vanish at exec; the copies on 0 and 1 stay.
  posix_spawn_file_actions_adddup2(&actions, theirs.fd, STDIN_FILENO);
  posix_spawn_file_actions_adddup2(&actions, theirs.fd, STDOUT_FILENO);
  // The runner's own complaints (no authentication agent, not authorised) say more than its
  // exit status: they go to a file, never a pipe, so a talkative child cannot block on it.
  Descriptor errors(errorOutput ? ::memfd_create("install-tool-errors", MFD_CLOEXEC) : -1);
  if (errors.fd >= 0) posix_spawn_file_actions_adddup2(&actions, errors.fd, STDERR_FILENO);
  std::vector<char*> argv;
  for (const std::string& a : command.argv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = -1;
  const int spawnErr = ::posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  theirs.Close();
  // The child could not start the tool: the status it would have exited with says 4.
  if (spawnErr != 0) return kToolOtherErr;

  runtime::Status err = WriteAll(ours.fd, authorization.data(), authorization.size());
  if (err == 0) err = WriteAll(ours.fd, requestBytes.data(), requestBytes.size());
  if (err == 0 && ::shutdown(ours.fd, SHUT_WR) != 0) err = errno;
  values::Value answer;
  if (err == 0) err = ReceiveResponseWithDescriptors(ours.fd, answer);
  ours.Close();

  int status = 0;
  int waitErr = 0;
  WaitForChild(waitErr, pid, status);
  // The tool went away early: EPIPE, or ECONNRESET when it left our bytes unread.
  const bool wentAway = err == EPIPE || err == ECONNRESET;
  if (waitErr != 0 && (err == 0 || wentAway)) err = waitErr;
  if (err == 0 || wentAway) err = ErrorForToolExit(status, command.throughPrivilegeRunner);
  if (errorOutput && errors.fd >= 0) {
    *errorOutput = ReadErrorOutput(errors.fd);
    // Still where a terminal user looks for it.
    if (!errorOutput->empty()) (void)WriteAll(STDERR_FILENO, errorOutput->data(), errorOutput->size());
  }
  if (err != 0) {
    if (const values::Value* fds = answer.Find(kDescriptorsKey)) CloseDescriptorArray(*fds);
    return err;
  }
  response = std::move(answer);
  return 0;
}

}  // namespace util
