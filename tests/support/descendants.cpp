#include "tests/support/descendants.h"

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace testsupport {

namespace {

// The parent and name of a process from /proc/PID/stat ("pid (name) state ppid ..."); the
// name may hold spaces and parentheses, so it runs to the last ')'.
bool ReadStat(const std::filesystem::path& dir, pid_t& parent, std::string& name) {
  std::ifstream in(dir / "stat");
  std::string line;
  if (!std::getline(in, line)) return false;
  const std::size_t open = line.find('('), close = line.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open) return false;
  name = line.substr(open + 1, close - open - 1);
  std::istringstream rest(line.substr(close + 1));
  std::string state;
  long ppid = 0;
  if (!(rest >> state >> ppid)) return false;
  parent = static_cast<pid_t>(ppid);
  return true;
}

}  // namespace

std::vector<Descendant> Children() {
  std::vector<Descendant> children;
  const pid_t self = ::getpid();
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string base = entry.path().filename().string();
    if (base.empty() || base.find_first_not_of("0123456789") != std::string::npos) continue;
    pid_t parent = 0;
    std::string name;
    if (ReadStat(entry.path(), parent, name) && parent == self)
      children.push_back({static_cast<pid_t>(std::stol(base)), name});
  }
  return children;
}

std::vector<Descendant> EndDescendants() {
  std::vector<Descendant> ended;
  // A killed parent hands its own children on a moment later: looked for again a while.
  for (int round = 0; round < 100; ++round) {
    const std::vector<Descendant> children = Children();
    if (children.empty()) {
      if (round > 0 && ::waitpid(-1, nullptr, WNOHANG) <= 0) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      continue;
    }
    for (const Descendant& child : children) {
      ::kill(child.pid, SIGKILL);
      ::waitpid(child.pid, nullptr, 0);
      ended.push_back(child);
    }
  }
  return ended;
}

}  // namespace testsupport
