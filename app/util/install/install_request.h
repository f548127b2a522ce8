#pragma once
// The requests the program hands the install tool, and the tool's checks on them.
//
// Four forms, one key each:
//   1 {"pluginPath": <the program's browser plug-in bundle>}   install it for all users
//   3 {"remove": true}                                         remove what the tool installed
//   4 {"cmmPath": <the program's file-manager menu bundle>}    install it for all users
//   5 {"osaxPath": <the program's loader>}                     (no loader ships on this system)
//
// The tool runs as root on behalf of whoever could start it, so a request names nothing
// the tool would not pick itself: a path must be exactly the program's own copy beside the
// tool, reached without links, and every folder and file from the tool's folder down must
// belong to the tool's own owner and be writable by no one else. Anything else is refused
// before a file is touched.

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>

#include "app/util/install/plugin_installation.h"
#include "app/util/install/privileged_tool_runner.h"
#include "platform/values/value.h"

namespace util {

inline constexpr int kInstallBrowserPluginOperation = 1;
inline constexpr int kRemoveInstalledOperation = 3;
inline constexpr int kInstallContextualMenuOperation = 4;
inline constexpr int kInstallLoaderOperation = 5;

inline constexpr char kPluginPathKey[] = "pluginPath";
inline constexpr char kRemoveKey[] = "remove";
inline constexpr char kMenuPathKey[] = "cmmPath";
inline constexpr char kLoaderPathKey[] = "osaxPath";
inline constexpr char kLoaderName[] = "TruvaneLoader.osax";
inline constexpr char kInstallToolName[] = "install_tool";
// The longest path a request may carry.
inline constexpr std::size_t kMaxRequestPathBytes = 1024;

// The program's side: the request of `operation`, or null when the operation is none of
// the four or the program's item for it is missing (nothing is then run).
values::Value InstallRequestFor(const InstallLayout& layout, int operation);

// What the tool needs to know of one path, as lstat tells it (links are not followed).
struct PathFacts {
  enum class Kind { kMissing, kFile, kFolder, kLink, kOther };
  Kind kind = Kind::kMissing;
  uid_t owner = 0;
  mode_t mode = 0;  // permission bits
};
using PathFactsLookup = std::function<PathFacts(const std::string& path)>;
PathFacts LookUpPathFacts(const std::string& path);

struct InstallToolPolicy {
  std::string supportFiles;  // the tool's own folder, where the program's copies lie
  uid_t owner = 0;           // the tool's own owner: root for an installed program
};

struct ValidatedRequest {
  int operation = 0;
  std::string source;   // the program's item, for the install operations
  std::string refusal;  // why the request was refused; empty when it was accepted
  bool Accepted() const { return refusal.empty(); }
};

// The checks above, on facts from `facts` alone (no file is read here).
ValidatedRequest ValidateInstallRequest(const values::Value& request, const InstallToolPolicy& policy,
                                        const PathFactsLookup& facts);

// Everything inside `folder` (not following links) passes the same ownership checks and
// holds no link and nothing but files and folders. Empty when it does, else what failed.
std::string CheckSourceTree(const std::string& folder, const InstallToolPolicy& policy);

// The tool's input: the authorization, the request, then end of input. Bounded as the
// wire format says; bytes after the request make it malformed (paramErr).
struct ToolInput {
  Authorization authorization{};
  values::Value request;
};
runtime::Status ReadToolInput(int fd, ToolInput& input);

}  // namespace util
