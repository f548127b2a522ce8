#pragma once
// Two copies of the real program side by side on loopback, each with its own home and
// runtime folder: the copy and the sender that reaches it, the sharing ports, the sharing
// users, a finished download kept in a user folder "Shared" for the other copy to see, and
// that download fetched by the other copy through its window.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/util/settings/sharing/sharing_password_scramble.h"
#include "platform/values/plist/plist.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"

namespace programtest {

inline constexpr std::int64_t kSharedFolder = 0x100000;

// Two consecutive free ports of 127.0.0.1 (the share port and the file server's above it),
// from `low` up; 0 when none was found.
inline int FreePortPair(int low = 20000) {
  return testservers::ReserveLoopbackPorts(2, low, low + 12000);
}

// Whether something accepts connections on 127.0.0.1:`port`.
inline bool Listening(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool accepted = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(fd);
  return accepted;
}

inline values::Value Int(std::int64_t n) {
  return values::Value(values::Number::Int64(n));
}

// One copy: its own home and runtime folder, and the sender that reaches it.
class Copy {
 public:
  explicit Copy(const std::string& name) : home_(testsupport::MakeTempDir(name)) {
    for (const char* sub : {"/.config", "/.local/share", "/.local/state", "/.cache", "/run"})
      std::filesystem::create_directories(home_ + sub);
    std::filesystem::permissions(home_ + "/run", std::filesystem::perms::owner_all);
  }
  std::vector<std::pair<std::string, std::string>> Env() const {
    return {{"HOME", home_},
            {"XDG_CONFIG_HOME", home_ + "/.config"},
            {"XDG_DATA_HOME", home_ + "/.local/share"},
            {"XDG_STATE_HOME", home_ + "/.local/state"},
            {"XDG_CACHE_HOME", home_ + "/.cache"},
            {"XDG_RUNTIME_DIR", home_ + "/run"}};
  }
  void Start(std::vector<std::pair<std::string, std::string>> extra = {}) {
    auto env = Env();
    env.insert(env.end(), extra.begin(), extra.end());
    program_ = std::make_unique<Program>(env);
  }
  // The sender in this copy's environment (the program's own helper would reach the test's
  // home); what it printed.
  std::string Send(const std::vector<std::string>& words) const {
    std::string command = "timeout 20 env";
    auto quote = [](const std::string& w) {
      std::string q = "'";
      for (char c : w) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
      return q + "'";
    };
    for (const auto& [k, v] : Env()) command += " " + quote(k + "=" + v);
    command += " " + quote(programtest::TruvaneSendPath());
    for (const auto& w : words) command += " " + quote(w);
    command += " 2>/dev/null";
    std::string out;
    FILE* pipe = ::popen(command.c_str(), "r");
    if (!pipe) return out;
    char buf[512];
    std::size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, pipe)) > 0) out.append(buf, n);
    ::pclose(pipe);
    return out;
  }
  bool WaitUntilAnswering() const {
    return WaitUntil(std::chrono::seconds(30), [&] {
      return !Send({"--timeout", "2", "TrES", "GQSt"}).empty();
    });
  }
  // Polls a question until its answer holds `text`; the last answer.
  std::string WaitFor(const std::vector<std::string>& words, const std::string& text,
                      std::chrono::seconds limit = std::chrono::seconds(30)) const {
    std::string out;
    WaitUntil(limit, [&] { return (out = Send(words)).find(text) != std::string::npos; });
    return out;
  }
  // Quits through the quit event sent to this copy; true when the copy ended cleanly. An
  // unanswered quit is sent again while the copy runs, as a loaded machine may be slow to
  // take it.
  bool Quit() {
    if (!program_) return false;
    int status = 0;
    bool ended = false;
    for (const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
         !ended && std::chrono::steady_clock::now() < deadline;) {
      Send({"--timeout", "10", "aevt", "quit"});
      ended = program_->WaitForExit(std::chrono::seconds(10), status);
    }
    program_.reset();
    return ended && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  std::string StandardError() const { return program_ ? ReadIfExists(program_->StandardErrorFile()) : ""; }
  std::string LogText() const { return ReadIfExists(home_ + "/.local/state/Truvane/Truvane Log.txt"); }
  std::string QueueFile() const { return home_ + "/.local/share/Truvane/Truvane Queue.plist"; }
  std::string PrefsFile() const { return home_ + "/.config/Truvane/com.orbenix.Truvane.plist"; }
  std::string Downloads() const { return home_ + "/Downloads"; }
  void MergePreferences(const values::Dictionary& extra) const {
    values::Dictionary prefs;
    if (auto read = values::ReadPropertyListFile(PrefsFile()); read.ok() && read->AsDictionary())
      prefs = *read->AsDictionary();
    for (const auto& [k, v] : extra) prefs[k] = v;
    auto bytes = values::WritePropertyList(values::Value(prefs), values::PlistFormat::kXml);
    ASSERT_TRUE(bytes.ok());
    testsupport::WriteFile(PrefsFile(), std::string(bytes->begin(), bytes->end()));
  }

 private:
  std::string home_;
  std::unique_ptr<Program> program_;
};

// Whether a file named `name` somewhere under `folder` holds `body`.
inline bool FileHolds(const std::string& folder, const std::string& name, const std::string& body) {
  std::error_code ec;
  for (auto it = std::filesystem::recursive_directory_iterator(folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->path().filename() == name && testsupport::ReadFile(it->path()) == body) return true;
  return false;
}

// On the copy's display: Direct Transfer, the last item of the contextual menu of the peer's
// item at (x, y), queues the item from the peer's file server (`filePort`); started, the
// queue fetches it into the copy's downloads, where it must hold `body`.
inline ::testing::AssertionResult FetchByDirectTransfer(const Copy& copy, const std::string& display, int x,
                                                        int y, int filePort, const std::string& body,
                                                        const std::string& shot) {
  if (!ActOnDisplay(display, {"rclick:" + std::to_string(x) + "," + std::to_string(y)}))
    return ::testing::AssertionFailure() << "the display could not be reached";
  KeepScreen(display, shot + "_menu");
  if (!ActOnDisplay(display, {"key:Up", "key:Return"}))
    return ::testing::AssertionFailure() << "the display could not be reached";
  const std::string queued = copy.WaitFor({"--timeout", "5", "TrES", "LQue"}, "?dig");
  if (queued.find(":" + std::to_string(filePort) + "/") == std::string::npos)
    return ::testing::AssertionFailure() << "the peer's item was not queued: " << queued;
  copy.Send({"--timeout", "10", "TrES", "StaQ"});
  if (!WaitUntil(std::chrono::seconds(60), [&] { return FileHolds(copy.Downloads(), "shared.bin", body); }))
    return ::testing::AssertionFailure() << "not fetched: " << copy.Send({"--timeout", "5", "TrES", "LQue"});
  KeepScreen(display, shot + "_fetched");
  return ::testing::AssertionSuccess();
}

// A sharing user of the preferences' "Users": the folders it sees and may download from.
inline values::Value SharingUser(const std::string& name, const std::string& password,
                                 std::vector<std::int64_t> view, std::vector<std::int64_t> download,
                                 bool canUpload = false) {
  values::Array access, dlAccess;
  for (auto uid : view) access.push_back(Int(uid));
  for (auto uid : download) dlAccess.push_back(Int(uid));
  return values::Value(values::Dictionary{{"auth", values::Data{util::EncodeSharingPassword(password, name)}},
                                          {"access", values::Value(access)},
                                          {"dlAccess", values::Value(dlAccess)},
                                          {"quota", Int(-1)},
                                          {"canUpload", values::Value(canUpload)}});
}

// Puts the download into a user folder "Shared" of the saved queue.
inline void FileIntoSharedFolder(const std::string& queueFile, std::int64_t uid) {
  auto queue = values::ReadPropertyListFile(queueFile);
  ASSERT_TRUE(queue.ok());
  values::Dictionary root = *queue->AsDictionary();
  values::Array folders = *root["Folders"].AsArray();
  folders.push_back(values::Value(values::Dictionary{{"UID", Int(kSharedFolder)},
                                                     {"Name", values::Value(std::string("Shared"))},
                                                     {"Flags", Int(1)},
                                                     {"items", values::Value(values::Array{Int(uid)})}}));
  root["Folders"] = values::Value(folders);
  auto bytes = values::WritePropertyList(values::Value(root), values::PlistFormat::kXml);
  ASSERT_TRUE(bytes.ok());
  testsupport::WriteFile(queueFile, std::string(bytes->begin(), bytes->end()));
}

// The copy downloads `body` from the loopback server and keeps the finished download in the
// user folder "Shared" of its saved queue (its uid into `uid` when given); the copy is
// stopped afterwards.
inline void DownloadIntoSharedFolder(Copy& a, testservers::NginxServer& nginx, const std::string& body,
                                     std::string* uid = nullptr) {
  testsupport::WriteFile(nginx.WwwDir() + "/shared.bin", body);
  const std::string url = "http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/shared.bin";
  a.Start();
  ASSERT_TRUE(a.WaitUntilAnswering());
  const std::string added =
      LastLine(a.Send({"--timeout", "10", "TrES", "AUrl", "----:TEXT=" + url, "Stqu:bool=true"}));
  ASSERT_FALSE(added.empty());
  if (uid) *uid = added;
  a.Send({"--timeout", "10", "TrES", "StaQ"});
  a.WaitFor({"--timeout", "5", "TrES", "JSta", "----:magn=" + added}, "256");
  ASSERT_TRUE(a.Quit());
  bool found = false;
  for (const auto& e : std::filesystem::recursive_directory_iterator(a.Downloads())) {
    if (e.path().filename() == "shared.bin") found = testsupport::ReadFile(e.path()) == body;
  }
  EXPECT_TRUE(found);
  FileIntoSharedFolder(a.QueueFile(), std::stoll(added));
}

}  // namespace programtest
