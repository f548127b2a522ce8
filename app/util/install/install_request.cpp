/*
 * Builds and checks the requests the install tool takes, which it then copies as root.
 * InstallRequestFor forms a one-key dictionary for an operation. ValidateInstallRequest accepts a
 * request only when it names one operation whose path is exactly the support folder plus the
 * expected item name, and when both pass the ownership checks. CheckSourceTree repeats the
 * ownership check over every entry below a folder. ReadToolInput reads the authorization bytes,
 * then the request, and requires the stream to end there.
 */
#include "app/util/install/install_request.h"

#include <errno.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <system_error>

namespace util {

namespace fs = std::filesystem;

namespace {

bool IsDirectory(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// An absolute path spelled one way only: no empty, "." or ".." component, no trailing
// slash, no NUL, not too long.
std::string LexicalRefusal(const std::string& path) {
  // Length is checked first, so an empty path never reaches path[0] below.
  if (path.empty() || path.size() > kMaxRequestPathBytes) return "the path is empty or too long";
  if (path.find('\0') != std::string::npos) return "the path holds a NUL";
  if (path[0] != '/') return "the path is not absolute";
  std::size_t start = 1;
  while (true) {
    // "/a//b" yields an empty part, and "/a/" an empty last part after its final slash. Both are
    // refused as not plain.
    const std::size_t slash = path.find('/', start);
    const std::string part =
        path.substr(start, slash == std::string::npos ? std::string::npos : slash - start);
    if (part.empty() || part == "." || part == "..") return "the path is not in its plain form";
    if (slash == std::string::npos) break;
    start = slash + 1;
  }
  return {};
}

std::string OwnershipRefusal(const std::string& path, const PathFacts& f, const InstallToolPolicy& policy,
                             bool wantFolder) {
  using Kind = PathFacts::Kind;
  // With LookUpPathFacts the facts come from lstat, so a link shows as kLink rather than as its
  // target.
  switch (f.kind) {
    case Kind::kMissing:
      return path + " does not exist";
    case Kind::kLink:
      return path + " is a link";
    case Kind::kOther:
      return path + " is neither a file nor a folder";
    // A file passes only when wantFolder is false, as for the entries CheckSourceTree walks.
    case Kind::kFile:
      if (wantFolder) return path + " is not a folder";
      break;
    case Kind::kFolder:
      break;
  }
  if (f.owner != policy.owner) return path + " belongs to someone else";
  // Someone else who could write here could change what root is about to copy.
  if ((f.mode & (S_IWGRP | S_IWOTH)) != 0) return path + " may be written by others";
  return {};
}

}  // namespace

values::Value InstallRequestFor(const InstallLayout& layout, int operation) {
  const char* key = nullptr;
  const char* name = nullptr;
  switch (operation) {
    case kInstallBrowserPluginOperation:
      key = kPluginPathKey;
      name = kBrowserPluginBundleName;
      break;
    case kRemoveInstalledOperation:
      // Removal needs no path: the request is just the remove key set to true.
      return values::Value{{kRemoveKey, true}};
    case kInstallContextualMenuOperation:
      key = kMenuPathKey;
      name = kContextualMenuPluginName;
      break;
    case kInstallLoaderOperation:
      key = kLoaderPathKey;
      name = kLoaderName;
      break;
    default:
      return {};
  }
  const std::string item = CopyBundledHelperURL(layout, name);
  // No request is formed when the support folder is unknown or the bundled item is not a folder on
  // disk.
  if (layout.supportFiles.empty() || !IsDirectory(item)) return {};
  return values::Value{{key, item}};
}

PathFacts LookUpPathFacts(const std::string& path) {
  PathFacts f;
  struct stat st;
  if (::lstat(path.c_str(), &st) != 0) return f;
  f.owner = st.st_uid;
  // Keeps the permission, setuid, setgid and sticky bits and drops the file-type bits.
  f.mode = st.st_mode & 07777;
  if (S_ISLNK(st.st_mode))
    f.kind = PathFacts::Kind::kLink;
  else if (S_ISDIR(st.st_mode))
    f.kind = PathFacts::Kind::kFolder;
  else if (S_ISREG(st.st_mode))
    f.kind = PathFacts::Kind::kFile;
  else
    f.kind = PathFacts::Kind::kOther;
  return f;
}

ValidatedRequest ValidateInstallRequest(const values::Value& request, const InstallToolPolicy& policy,
                                        const PathFactsLookup& facts) {
  ValidatedRequest out;
  const values::Dictionary* dict = request.AsDictionary();
  if (dict == nullptr) {
    out.refusal = "the request is not a dictionary";
    return out;
  }
  // Exactly one key: an empty dictionary and one with extra keys are both refused.
  if (dict->size() != 1) {
    out.refusal = dict->empty() ? "the request names no operation" : "the request names more than one thing";
    return out;
  }
  const auto& [key, value] = *dict->begin();
  const char* name = nullptr;
  if (key == kRemoveKey) {
    const bool* yes = value.AsBool();
    // The value must be the boolean true; false or a non-boolean is refused.
    if (yes == nullptr || !*yes) {
      out.refusal = "\"remove\" is not true";
      return out;
    }
    out.operation = kRemoveInstalledOperation;
    return out;
  }
  if (key == kPluginPathKey) {
    out.operation = kInstallBrowserPluginOperation;
    name = kBrowserPluginBundleName;
  } else if (key == kMenuPathKey) {
    out.operation = kInstallContextualMenuOperation;
    name = kContextualMenuPluginName;
  } else if (key == kLoaderPathKey) {
    out.operation = kInstallLoaderOperation;
    name = kLoaderName;
  } else {
    out.operation = 0;
    out.refusal = "unknown operation";
    return out;
  }
  const std::string* path = value.AsString();
  if (path == nullptr) {
    out.refusal = key + " is not a path";
    return out;
  }
  if (std::string lexical = LexicalRefusal(*path); !lexical.empty()) {
    out.refusal = std::move(lexical);
    return out;
  }
  // The support folder must itself be plain, and the path must equal it plus "/" plus the expected
  // name, byte for byte. Another spelling of the same place therefore never matches.
  if (LexicalRefusal(policy.supportFiles).size() != 0 || *path != policy.supportFiles + "/" + name) {
    out.refusal = *path + " is not the program's own copy";
    return out;
  }
  // The tool's folder, then the item: neither may be a link or someone else's.
  for (const std::string& p : {policy.supportFiles, *path}) {
    if (std::string refusal = OwnershipRefusal(p, facts(p), policy, true); !refusal.empty()) {
      out.refusal = std::move(refusal);
      return out;
    }
  }
  out.source = *path;
  return out;
}

std::string CheckSourceTree(const std::string& folder, const InstallToolPolicy& policy) {
  if (std::string r = OwnershipRefusal(folder, LookUpPathFacts(folder), policy, true); !r.empty()) return r;
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::none, ec), end;
  // Entries are lstat'ed, and with no options a link to a folder is not descended. The first
  // unreadable entry stops the loop and is reported below.
  for (; !ec && it != end; it.increment(ec)) {
    const std::string p = it->path().string();
    if (std::string r = OwnershipRefusal(p, LookUpPathFacts(p), policy, false); !r.empty()) return r;
  }
  if (ec) return folder + " could not be read: " + ec.message();
  return {};
}

runtime::Status ReadToolInput(int fd, ToolInput& input) {
  input = ToolInput();
  // The fixed-size authorization is read first, then the dictionary, and a nonzero result of
  // either is returned.
  if (const int err = ReadAll(fd, input.authorization.data(), input.authorization.size())) return err;
  if (const runtime::Status err = ReadDictionaryFromDescriptor(fd, input.request)) return err;
  char extra;
  ssize_t n;
  // One more byte is read, retrying on EINTR. Only end of stream is accepted: trailing data clears
  // the request and gives kParamErr, and a read error gives errno.
  do {
    n = ::read(fd, &extra, 1);
  } while (n < 0 && errno == EINTR);
  if (n != 0) {
    input.request = values::Value();
    return n < 0 ? errno : runtime::kParamErr;
  }
  return 0;
}

}  // namespace util
