/*
 * Installs the program's browser hand-off and file-manager menu helpers, removes them and reports
 * what each browser still needs, either for one user under the XDG data and config folders or for
 * all users under fixed system folders. CurrentInstallLayout gathers the program's support folder,
 * both sets of folders and the stored all-users choice, and every other function reads that
 * layout. Each bundle is copied into a hidden staging folder beside its target, flushed, and then
 * swapped into place, so a failed copy leaves the old one standing. Manifests, extension entries,
 * service menus and scripts are written whole through WriteFileAtomically. Every failure goes to
 * stderr and the program's log.
 */
#include "app/util/install/plugin_installation.h"

#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <map>
#include <optional>
#include <system_error>
#include <vector>

#include "app/util/files/file_bridges.h"
#include "app/util/helpers/task_helpers.h"
#include "app/util/install/install_tool_run.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/plugin_file_types.h"
#include "platform/files/attributes/resource_file.h"
#include "platform/files/io/durable_replace.h"
#include "platform/files/io/file_handle.h"
#include "platform/files/io/rename.h"
#include "platform/values/plist/plist.h"
#include "platform/values/text/decimal_digits.h"

namespace util {

namespace fs = std::filesystem;

namespace {

// The extension's id follows from the public key in its manifest.
constexpr char kChromiumOrigin[] = "chrome-extension://bgnmdgbcadknefdempadlnkhmbmfdfin/";
constexpr char kFirefoxExtensionID[] = "browser-handoff@truvane.orbenix.com";
constexpr std::int16_t kTypesListID = 128;
constexpr std::int16_t kDescriptionsListID = 127;

// The variable is used only when it holds an absolute path; otherwise the result is built from
// home. For example, with XDG_DATA_HOME unset and HOME=/home/a, the result is
// "/home/a/.local/share".
std::string EnvFolder(const char* name, const std::string& home, const char* fallback) {
  const char* v = std::getenv(name);
  // The base-directory rule: a relative value is ignored.
  if (v && v[0] == '/') return v;
  return home + "/" + fallback;
}

std::string Home() {
  const char* h = std::getenv("HOME");
  // With HOME unset this is empty, so the per-user folders start at the root, for example
  // "/.config".
  return h ? h : "";
}

bool Exists(const std::string& path) {
  std::error_code ec;
  // symlink_status does not follow links, so a link counts as present even when what it names is
  // gone. A path that cannot be examined gives an unknown status and counts as absent.
  return fs::exists(fs::symlink_status(path, ec));
}

std::string JsonEscape(const std::string& s) {
  std::string out;
  for (unsigned char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        if (c < 0x20) {
          char buf[8];
          std::snprintf(buf, sizeof buf, "\\u%04x", c);
          out += buf;
        } else {
          out += static_cast<char>(c);
        }
    }
  }
  return out;
}

// Desktop-entry Exec quoting: inside double quotes, \ " ` $ take a backslash, and the
// entry's own string escaping doubles that backslash.
std::string DesktopExecQuoted(const std::string& path) {
  std::string out = "\"";
  for (char c : path) {
    // Two backslashes go into the file, which the entry's string escaping reads as one. So /x/a$b
    // is written as "/x/a\\$b".
    if (c == '\\' || c == '"' || c == '`' || c == '$') out += "\\\\";
    out += c;
  }
  return out + "\"";
}

// Single-quotes the text for sh. Each ' inside becomes '\'': close the quote, add an escaped
// quote, reopen. For example, it's becomes 'it'\''s'.
std::string ShellQuoted(const std::string& s) {
  std::string out = "'";
  for (char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return out + "'";
}

// Every failure is told where the person who asked can see it: the program's log when the
// program runs, the terminal of a command-line install (and the install tool's caller).
void ReportInstallFailure(const std::string& what) {
  // The stderr line is written whatever posting to the log returns.
  std::fprintf(stderr, "truvane: %s\n", what.c_str());
  (void)PostLogMessageEvent("The plug-ins could not be installed: " + what);
}

// A fresh, empty folder beside `target` to build the new copy in.
std::optional<std::string> MakeStagingFolder(const std::string& target) {
  // The staging folder sits in the target's own parent, so the later exchange or rename happens
  // within one folder. Its leading dot hides it from listings. For example, the target
  // /a/b/X.plugin gives /a/b/.X.plugin.new-XXXXXX, and mkdtemp fills in the Xs.
  const fs::path t(target);
  std::error_code ec;
  // An error here is not reported on its own: if the parent is still missing, mkdtemp fails and
  // that failure is the one reported.
  fs::create_directories(t.parent_path(), ec);
  std::string templ = (t.parent_path() / ("." + t.filename().string() + ".new-XXXXXX")).string();
  if (!::mkdtemp(templ.data())) {
    ReportInstallFailure(t.parent_path().string() +
                         ": could not make a folder for the new copy: " + std::strerror(errno));
    return std::nullopt;
  }
  ::chmod(templ.c_str(), 0755);
  return templ;
}

// The copied file on the disk before the copy replaces the old one: a rename is flushed
// long before the data of the files it moves, and a power cut would leave empty files.
files::Status SyncFile(const fs::path& path) {
  auto handle = files::FileHandle::Open(files::FileRef(path.string()), files::kOpenRead);
  if (!handle.ok()) return handle.status();
  return handle->Sync();
}

// Copies the tree, following no link: a link in the program's copy is not one of its files.
// Every file and folder of the copy is flushed. "" when it worked, else what failed.
std::string CopyTree(const fs::path& from, const fs::path& to) {
  std::error_code ec;
  // The top folder is listed first so that it is flushed too. Each folder created below it is
  // added as the walk meets it.
  std::vector<fs::path> folders{to};
  for (fs::recursive_directory_iterator it(from, fs::directory_options::none, ec), end; !ec && it != end;
       it.increment(ec)) {
    const fs::path rel = fs::relative(it->path(), from, ec);
    if (ec) break;
    // symlink_status reports a link as a link. A link, or anything that is neither a folder nor a
    // regular file, matches neither branch and is left out of the copy without a message.
    const fs::file_status st = it->symlink_status(ec);
    if (ec) break;
    if (fs::is_directory(st)) {
      fs::create_directories(to / rel, ec);
      folders.push_back(to / rel);
    } else if (fs::is_regular_file(st)) {
      // Overwriting covers a target that is already present in the staging folder.
      fs::copy_file(it->path(), to / rel, fs::copy_options::overwrite_existing, ec);
      if (!ec) {
        if (files::Status s = SyncFile(to / rel); !s.ok()) return (to / rel).string() + ": " + s.Describe();
      }
    }
    // ec carries a failure of either create_directories or copy_file. The walk stops at the first
    // one.
    if (ec) return it->path().string() + ": could not copy it: " + ec.message();
  }
  // Reaching this line with ec set means the iteration itself failed, for example because `from`
  // is missing or a subfolder cannot be opened.
  if (ec) return from.string() + ": could not read it: " + ec.message();
  // Folders are flushed after all the files in them, so that their entries reach the disk as well.
  for (const fs::path& folder : folders) {
    if (files::Status s = files::SyncFolder(files::FileRef(folder.string())); !s.ok())
      return folder.string() + ": " + s.Describe();
  }
  return {};
}

// Puts the staged folder where `target` is: exchanged with an existing one (in one step
// where the file system can), the old copy then deleted. "" when it worked, else what failed;
// on a failure the old copy stays and the staged one is deleted.
std::string ReplaceWithStaged(const std::string& staged, const std::string& target) {
  const files::FileRef from(staged), to(target);
  // When the target exists, the two trees swap names. When it does not, the staged folder is
  // renamed onto the free name without replacing anything that appears there meanwhile.
  files::Status s = Exists(target) ? files::Exchange(from, to) : files::RenameNoReplace(from, to);
  std::error_code ec;
  if (!s.ok()) {
    // The failed swap leaves the target untouched, so only the staging folder needs removing.
    fs::remove_all(staged, ec);
    return target + ": could not put the new copy in place: " + s.Describe();
  }
  // After an exchange the staged name holds the old copy.
  fs::remove_all(staged, ec);
  // Flushing the parent makes the swap itself durable. The new copy is already in place even when
  // this flush fails and an error is returned.
  if (files::Status synced = files::SyncFolder(to.Parent()); !synced.ok())
    return to.Parent().Path() + ": " + synced.Describe();
  return {};
}

// Copies `from` into a staging folder, writes each `keep` entry (a path relative to the bundle,
// with its contents) over the copied file, then swaps the result into `target`. The result is true
// only when the copy, every kept file and the swap all worked. On any failure before the swap, the
// staging folder is deleted and the installed copy stays as it was.
bool InstallTreeCopy(const std::string& from, const std::string& target,
                     const std::vector<std::pair<std::string, std::string>>& keep = {}) {
  const auto staged = MakeStagingFolder(target);
  if (!staged) return false;
  std::string failure = CopyTree(from, *staged);
  if (!failure.empty()) ReportInstallFailure(failure);
  bool ok = failure.empty();
  // Each file's writer tells its own failure.
  for (const auto& [rel, contents] : keep) ok = ok && WriteFileAtomically(*staged + "/" + rel, contents);
  if (!ok) {
    std::error_code ec;
    fs::remove_all(*staged, ec);
    return false;
  }
  failure = ReplaceWithStaged(*staged, target);
  if (!failure.empty()) ReportInstallFailure(failure);
  return failure.empty();
}

// The whole file, or nothing when it cannot be read (told as a failure).
std::optional<std::string> ReadWholeFile(const std::string& path) {
  // Empty file: an empty string, not nothing. fread returning 0 ends the loop; ferror then tells a
  // read error apart from the end of the file.
  std::string out;
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) {
    ReportInstallFailure(path + ": could not read it: " + std::strerror(errno));
    return std::nullopt;
  }
  char buf[8192];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.append(buf, n);
  const bool failed = std::ferror(f) != 0;
  std::fclose(f);
  if (failed) {
    ReportInstallFailure(path + ": could not read it");
    return std::nullopt;
  }
  return out;
}

bool IsOlder(const std::string& installed, const std::string& programsCopy) {
  // Both arguments are bundle paths. A missing bundle or an unreadable Info.plist counts as
  // version 0. So a missing installed copy (0) is older than a program copy at 1.2.0 (1002000),
  // while two unreadable versions are not older.
  return VersionStringToNumber(installed) < VersionStringToNumber(programsCopy);
}

std::string RemoveWhiteSpace(const std::string& s) {
  // Removes every blank, including inner ones: " text/ plain" becomes "text/plain".
  std::string out;
  for (char c : s)
    if (!std::isspace(static_cast<unsigned char>(c))) out += c;
  return out;
}

// Our entries among Chromium's external extensions: those naming a packed copy inside a
// bundle of ours. Another program's entries stay.
std::vector<std::string> ExternalExtensionEntries(const std::string& folder) {
  // Only regular .json files are read, and only their first 8192 bytes. A file counts as ours when
  // that text holds the bundle name, a slash and the packed file name. A file that cannot be
  // opened is skipped, and a missing folder gives an empty list.
  std::vector<std::string> ours;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    if (it->path().extension() != ".json" || !it->is_regular_file(ec)) continue;
    FILE* f = std::fopen(it->path().c_str(), "rb");
    if (!f) continue;
    // An entry is a line or two; more is not one of ours.
    char buf[8192];
    const std::size_t n = std::fread(buf, 1, sizeof buf, f);
    std::fclose(f);
    const std::string text(buf, n);
    if (text.find(std::string(kBrowserPluginBundleName) + "/" + kBundledCrx) != std::string::npos)
      ours.push_back(it->path().string());
  }
  return ours;
}

void RemoveExternalExtensionEntries(const std::string& folder) {
  std::error_code ec;
  // Each removal failure is ignored, as is a missing folder.
  for (const std::string& entry : ExternalExtensionEntries(folder)) fs::remove(entry, ec);
}

}  // namespace

// The per-user layout leaves chromiumLoadedExtension empty, so per-user Chromium gets the
// extension through the External Extensions entry instead. The Firefox folder sits directly under
// HOME, not under the config folder.
DomainFolders UserDomainFolders() {
  const std::string home = Home();
  const std::string data = EnvFolder("XDG_DATA_HOME", home, ".local/share");
  const std::string config = EnvFolder("XDG_CONFIG_HOME", home, ".config");
  DomainFolders d;
  d.internetPlugIns = data + "/Truvane/Internet Plug-Ins";
  d.contextualMenuItems = data + "/Truvane/Contextual Menu Items";
  d.browserExtension = data + "/Truvane/Browser Extension";
  // Both Chromium and Google Chrome look only in their own config folder, so the host's manifest
  // is written to both.
  d.chromiumManifestFolders = {config + "/chromium/NativeMessagingHosts",
                               config + "/google-chrome/NativeMessagingHosts"};
  d.chromiumExternalExtensions = config + "/chromium/External Extensions";
  d.firefoxManifestFolder = home + "/.mozilla/native-messaging-hosts";
  d.dolphinServiceMenus = data + "/kio/servicemenus";
  d.nautilusScripts = data + "/nautilus/scripts";
  return d;
}

// The all-users layout uses fixed system paths and leaves chromiumExternalExtensions and
// nautilusScripts empty. The install, removal and HasInstalledFiles code skips every empty field,
// so no extension entry or script is written, removed or looked for here.
DomainFolders LocalDomainFolders() {
  DomainFolders d;
  d.internetPlugIns = "/usr/local/lib/truvane/Internet Plug-Ins";
  d.contextualMenuItems = "/usr/local/lib/truvane/Contextual Menu Items";
  d.browserExtension = "/usr/local/lib/truvane/Browser Extension";
  d.chromiumManifestFolders = {"/etc/chromium/native-messaging-hosts",
                               "/etc/opt/chrome/native-messaging-hosts"};
  // Read by Debian's launcher (/etc/chromium.d/extensions), which passes each folder here
  // to Chromium as an unpacked extension: the name must hold no blank.
  d.chromiumLoadedExtension = "/usr/share/chromium/extensions/truvane";
  d.firefoxManifestFolder = "/usr/lib/mozilla/native-messaging-hosts";
  d.dolphinServiceMenus = "/usr/local/share/kio/servicemenus";
  // Nautilus reads scripts only from each user's own folder.
  return d;
}

// Finds the support folder from the running executable's real path. For example, /opt/p/bin/prog
// gives /opt/p/lib/truvane. readlink does not add a terminating zero, so its returned length gives
// the string size. The result is empty when the link cannot be read.
std::string ProgramSupportFilesFolder() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return {};
  const fs::path self(std::string(buf, static_cast<std::size_t>(n)));
  return (self.parent_path().parent_path() / "lib" / "truvane").string();
}

PrivilegedInstall CurrentPrivilegedInstall() {
  PrivilegedInstall p;
  // Fixed places, not the search path: the password prompt must come from the system's
  // own pkexec.
  for (const char* runner : {"/usr/bin/pkexec", "/bin/pkexec"}) {
    if (::access(runner, X_OK) == 0) {
      // runner stays empty when neither copy is executable. AllUsersInstallAvailability then
      // reports kNoRunner.
      p.runner = runner;
      break;
    }
  }
  // The action file's path is a macro from the build.
  p.actionFile = TRUVANE_POLKIT_ACTION_FILE;
  // 0 is root's uid. CopyBundledToolURL accepts the tool only when its owner matches this.
  p.toolOwner = 0;
  return p;
}

InstallLayout CurrentInstallLayout() {
  InstallLayout layout;
  // privileged.tool is left empty, so ToolPath falls back to the support folder joined with the
  // tool's name.
  layout.privileged = CurrentPrivilegedInstall();
  layout.supportFiles = ProgramSupportFilesFolder();
  layout.user = UserDomainFolders();
  layout.local = LocalDomainFolders();
  // The stored all-users choice decides which set of folders the outdated checks, the type writing
  // and the hand-off steps look at.
  layout.systemWide = CurrentSettings()->systemPlug;
  return layout;
}

std::uint32_t VersionNumberFromString(const std::string& version) {
  std::uint32_t parts[3] = {0, 0, 0};
  std::size_t pos = 0;
  // A version string with fewer than three parts leaves the rest at 0; text after a third dot is
  // ignored.
  for (int i = 0; i < 3 && pos <= version.size(); ++i) {
    const std::size_t dot = version.find('.', pos);
    const std::string part = version.substr(pos, dot == std::string::npos ? std::string::npos : dot - pos);
    // A part holds three digits' worth: a longer one is the largest it can say, never a
    // number wrapped into a smaller version.
    std::string_view digits = part;
    // A part that yields no number counts as 0. For example, "2.x" gives parts 2 and 0.
    parts[i] = std::min<std::uint32_t>(values::TakeDecimalSaturating<std::uint32_t>(digits).value_or(0), 999);
    if (dot == std::string::npos) break;
    pos = dot + 1;
  }
  // For example, "2.10.3" gives 2*1000000 + 10*1000 + 3 = 2010003, and "1.2" gives 1002000. The
  // largest value, 999999999, fits in 32 bits.
  return parts[0] * 1000000u + parts[1] * 1000u + parts[2];
}

std::uint32_t VersionStringToNumber(const std::string& bundlePath) {
  // Each failure below, whether an empty path, an unreadable Info.plist or a missing
  // CFBundleVersion, gives 0.
  if (bundlePath.empty()) return 0;
  const auto info = values::ReadPropertyListFile(bundlePath + "/Contents/Info.plist");
  if (!info.ok()) return 0;
  std::string version;
  if (info->GetString("CFBundleVersion", version) != values::Lookup::kOk) return 0;
  return VersionNumberFromString(version);
}

std::string CopyBundledHelperURL(const InstallLayout& layout, const std::string& name) {
  // Only joins the two parts: nothing checks that the item exists.
  return layout.supportFiles + "/" + name;
}

std::string CopyBundledBrowserPluginURL(const InstallLayout& layout) {
  return CopyBundledHelperURL(layout, kBrowserPluginBundleName);
}

bool IsInstalledBrowserPluginOutdated(const InstallLayout& layout) {
  // Outdated means the installed bundle's version number is below the program copy's; a missing
  // bundle counts as outdated.
  const std::string& folder = layout.systemWide ? layout.local.internetPlugIns : layout.user.internetPlugIns;
  if (folder.empty()) return true;
  // Only the per-user folder is created here. The all-users one is not, since this user may not
  // write there. A per-user folder that cannot be made counts as outdated, so an install is tried.
  if (!layout.systemWide && !CreateDirectoryAtPath(folder)) return true;
  return IsOlder(folder + "/" + kBrowserPluginBundleName, CopyBundledBrowserPluginURL(layout));
}

bool IsInstalledContextualMenuOutdated(const InstallLayout& layout) {
  const std::string programsCopy = CopyBundledHelperURL(layout, kContextualMenuPluginName);
  const std::string local = layout.local.contextualMenuItems + "/" + kInstalledContextualMenuName;
  // A copy in the local folder takes precedence, matching InstallContextualMenuForUser, which
  // replaces such a copy where it lies.
  if (!layout.local.contextualMenuItems.empty() && Exists(local)) return IsOlder(local, programsCopy);
  const std::string& userFolder = layout.user.contextualMenuItems;
  const std::string user = userFolder + "/" + kInstalledContextualMenuName;
  if (!userFolder.empty() && CreateDirectoryAtPath(userFolder) && Exists(user))
    return IsOlder(user, programsCopy);
  // Neither copy was found, or the user folder could not be made: counted as outdated.
  return true;
}

PluginSetupOffer DecidePluginSetupOffer(std::optional<std::int64_t> setupType, const CompanionState& state) {
  // An absent or unknown stored choice shows the first set-up sheet.
  if (!setupType || (*setupType != kSetupAccepted && *setupType != kSetupDeclined))
    return PluginSetupOffer::kSetupSheet;
  if (*setupType == kSetupDeclined) return PluginSetupOffer::kNothing;
  // For example, with the set-up accepted, the plug-in current and the menu outdated, the result
  // is kUpdateSheet.
  return state.browserPluginOutdated || state.contextualMenuOutdated ? PluginSetupOffer::kUpdateSheet
                                                                     : PluginSetupOffer::kNothing;
}

// Firefox admits callers by the fixed add-on ID, Chromium by origin. A second Chromium origin is
// added for the packed copy's ID when one is given. Only the host path is escaped;
// ReadPackedExtension admits only IDs of 32 letters a to p.
std::string NativeHostManifest(const std::string& hostPath, bool firefox,
                               const std::string& packedChromiumID) {
  std::string out = "{\n";
  out += "  \"name\": \"" + std::string(kNativeHostName) + "\",\n";
  out += "  \"description\": \"Truvane browser hand-off\",\n";
  out += "  \"path\": \"" + JsonEscape(hostPath) + "\",\n";
  out += "  \"type\": \"stdio\",\n";
  if (firefox)
    out += "  \"allowed_extensions\": [\"" + std::string(kFirefoxExtensionID) + "\"]\n";
  else
    out += "  \"allowed_origins\": [\"" + std::string(kChromiumOrigin) + "\"" +
           (packedChromiumID.empty() ? std::string() : ", \"chrome-extension://" + packedChromiumID + "/\"") +
           "]\n";
  return out + "}\n";
}

bool WriteFileAtomically(const std::string& path, const std::string& contents, unsigned mode) {
  const fs::path p(path);
  std::error_code ec;
  // create_directories reports no error when the folders already exist.
  fs::create_directories(p.parent_path(), ec);
  if (ec) {
    ReportInstallFailure(p.parent_path().string() + ": could not make the folder: " + ec.message());
    return false;
  }
  const files::FileRef target(path);
  // The file is replaced whole with `contents` and given `mode`. The failure's own description,
  // not a generic message, is what gets reported.
  const files::ReplaceOutcome outcome = files::ReplaceFile(
      target, std::string_view(contents), files::ReplaceOptions{.mode = static_cast<mode_t>(mode)});
  if (!outcome.ok()) ReportInstallFailure(outcome.Describe(target));
  return outcome.ok();
}

std::vector<BrowserPluginType> BrowserPluginTypesFromMappings(const values::Array& pluginTypes) {
  // Keyed by MIME type, as the browsers look them up; a type named by several rows gathers
  // all their extensions and keeps the last row's description.
  std::map<std::string, BrowserPluginType> byMime;
  for (const values::Value& row : pluginTypes) {
    if (!row.IsDictionary()) continue;
    const values::Value* enabled = row.Find("enabled");
    // A row whose "enabled" is missing or not true adds nothing.
    if (!enabled || !enabled->BoolOr(false)) continue;
    std::string extension, mimetypes, description;
    row.GetString("extension", extension);
    row.GetString("mimetypes", mimetypes);
    row.GetString("description", description);
    std::size_t start = 0;
    // Using <= keeps an empty final piece after a trailing comma, so the loop still ends. The size
    // check below then drops that piece.
    while (start <= mimetypes.size()) {
      const std::size_t comma = mimetypes.find(',', start);
      const std::string mime = RemoveWhiteSpace(
          mimetypes.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
      // Empty and one- or two-character pieces are dropped; "a/b", three characters, is kept.
      if (mime.size() > 2) {
        BrowserPluginType& t = byMime[mime];
        t.mimeType = mime;
        // For example, rows (jpg, "image/jpeg") and (jpeg, "image/jpeg, image/pjpeg") give
        // image/jpeg with "jpg,jpeg" and image/pjpeg with "jpeg".
        if (!extension.empty()) t.extensions += (t.extensions.empty() ? "" : ",") + extension;
        t.description = description;
      }
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  std::vector<BrowserPluginType> out;
  // The map's order puts the result in MIME-type order.
  for (auto& [mime, t] : byMime) out.push_back(std::move(t));
  return out;
}

// The types list holds two strings per type, the MIME type and then its extensions. The
// descriptions list holds one string per type. Entry i of the descriptions belongs to pair i of
// the types list.
bool WriteBrowserPluginTypesFile(const std::string& bundlePath, const std::vector<BrowserPluginType>& types) {
  std::vector<std::string> strings, descriptions;
  for (const BrowserPluginType& t : types) {
    strings.push_back(t.mimeType);
    strings.push_back(t.extensions);
    descriptions.push_back(t.description);
  }
  const std::string bytes = files::BuildResourceFile(
      {{files::kStringListType, kTypesListID, files::BuildStringList(strings)},
       {files::kStringListType, kDescriptionsListID, files::BuildStringList(descriptions)}});
  return WriteFileAtomically(bundlePath + "/Contents/Resources/" + kBrowserPluginResourceName, bytes);
}

namespace {

std::vector<BrowserPluginType> CurrentBrowserPluginTypes() {
  const auto stored = ReadSetting(kPluginTypesKey);
  // A stored value that is not an array falls back to the defaults.
  if (stored && stored->IsArray()) return BrowserPluginTypesFromMappings(*stored->AsArray());
  return BrowserPluginTypesFromMappings(defaultPluginTypes());
}

}  // namespace

bool InstallBrowserPluginInto(const InstallLayout& layout, const DomainFolders& domain,
                              const BrowserInstallOptions& options,
                              const std::vector<BrowserPluginType>* types) {
  const std::string source = CopyBundledBrowserPluginURL(layout);
  const std::string sourceHost = source + "/Contents/Linux/" + kBrowserHostName;
  // The program copy must hold its host executable and the domain must name a plug-in folder;
  // otherwise nothing is touched.
  if (!fs::is_regular_file(sourceHost) || domain.internetPlugIns.empty()) return false;
  const std::string bundle = domain.internetPlugIns + "/" + kBrowserPluginBundleName;
  const std::string resourceRel = std::string("Contents/Resources/") + kBrowserPluginResourceName;
  std::vector<std::pair<std::string, std::string>> keep;
  // Types that cannot be read are not kept: the bundle gets the current ones instead of an
  // empty list.
  std::optional<std::string> keptTypes;
  // The installed resource file is read before the copy replaces the bundle. InstallTreeCopy
  // writes it into the new copy, so this person's type list survives an update.
  if (options.keepTypes && fs::is_regular_file(bundle + "/" + resourceRel))
    keptTypes = ReadWholeFile(bundle + "/" + resourceRel);
  if (keptTypes) keep.emplace_back(resourceRel, *keptTypes);
  if (!InstallTreeCopy(source, bundle, keep)) return false;
  // Types are written only when none were kept: the ones given, or else the current settings.
  bool ok = keptTypes.has_value() ||
            WriteBrowserPluginTypesFile(bundle, types ? *types : CurrentBrowserPluginTypes());

  const std::string extension = source + "/" + kBundledExtensionFolder;
  if (!domain.browserExtension.empty() && fs::is_directory(extension))
    ok = InstallTreeCopy(extension, domain.browserExtension) && ok;

  if (!domain.chromiumLoadedExtension.empty() && fs::is_directory(extension))
    ok = InstallTreeCopy(extension, domain.chromiumLoadedExtension) && ok;

  // The manifests name the host inside the installed bundle, not the program's copy.
  const std::string host = bundle + "/Contents/Linux/" + kBrowserHostName;
  const std::string manifest = std::string(kNativeHostName) + ".json";
  // Read from the installed bundle, after the copy, so the ID and version match the packed file it
  // now holds.
  const std::optional<PackedExtension> packed = ReadPackedExtension(bundle);
  const std::string packedID = packed ? packed->chromiumID : std::string();
  std::vector<std::string> chromium = domain.chromiumManifestFolders;
  for (const std::string& profile : options.extraChromiumProfiles)
    chromium.push_back(profile + "/NativeMessagingHosts");
  for (const std::string& folder : chromium)
    ok = WriteFileAtomically(folder + "/" + manifest, NativeHostManifest(host, false, packedID)) && ok;
  if (packed && !domain.chromiumExternalExtensions.empty()) {
    // The entry names the packed copy inside the installed bundle: a newer bundle brings a
    // newer version, which Chromium then installs over the old one.
    const std::string entry = "{\n  \"external_crx\": \"" + JsonEscape(bundle + "/" + kBundledCrx) +
                              "\",\n  \"external_version\": \"" + JsonEscape(packed->version) + "\"\n}\n";
    // Each entry file is named by its ID. Removing our entries first drops one left under an older
    // ID before the current one is written.
    RemoveExternalExtensionEntries(domain.chromiumExternalExtensions);
    ok = WriteFileAtomically(domain.chromiumExternalExtensions + "/" + packed->chromiumID + ".json", entry) &&
         ok;
  }
  if (!domain.firefoxManifestFolder.empty())
    ok = WriteFileAtomically(domain.firefoxManifestFolder + "/" + manifest, NativeHostManifest(host, true)) &&
         ok;
  return ok;
}

bool InstallBrowserPluginForUser(const InstallLayout& layout, const BrowserInstallOptions& options) {
  // A null `types` makes a fresh install take the type list from the current settings.
  return InstallBrowserPluginInto(layout, layout.user, options, nullptr);
}

// `folder` receives the menu bundle; `domain` gives the service-menu and script folders. Both
// entries run the host inside the installed bundle.
bool InstallContextualMenuInto(const InstallLayout& layout, const std::string& folder,
                               const DomainFolders& domain) {
  const std::string source = CopyBundledHelperURL(layout, kContextualMenuPluginName);
  if (!fs::is_regular_file(source + "/Contents/Linux/" + kFinderHostName)) return false;
  if (folder.empty()) return false;
  const std::string bundle = folder + "/" + kInstalledContextualMenuName;
  if (!InstallTreeCopy(source, bundle)) return false;
  const std::string host = bundle + "/Contents/Linux/" + kFinderHostName;
  bool ok = true;
  if (!domain.dolphinServiceMenus.empty()) {
    const std::string entry =
        "[Desktop Entry]\n"
        "Type=Service\n"
        "MimeType=all/all;\n"
        "Actions=truvaneUpload;\n"
        "X-KDE-Priority=TopLevel\n"
        "\n"
        "[Desktop Action truvaneUpload]\n"
        "Name=" +
        std::string(kNautilusScriptName) +
        "\n"
        "Icon=document-send\n"
        "Exec=" +
        DesktopExecQuoted(host) + " %F\n";
    // Dolphin runs only service menus that are executable.
    ok = WriteFileAtomically(domain.dolphinServiceMenus + "/" + kDolphinServiceMenuName, entry, 0755) && ok;
  }
  if (!domain.nautilusScripts.empty()) {
    const std::string script = "#!/bin/sh\n# Nautilus passes the selected local files as arguments.\nexec " +
                               ShellQuoted(host) + " \"$@\"\n";
    ok = WriteFileAtomically(domain.nautilusScripts + "/" + kNautilusScriptName, script, 0755) && ok;
    std::error_code ec;
    // The file under the former name is removed, so only one script shows. Errors are ignored.
    fs::remove(domain.nautilusScripts + "/" + kFormerNautilusScriptName, ec);
  }
  return ok;
}

bool InstallContextualMenuForUser(const InstallLayout& layout) {
  // A copy already in the local folder is replaced where it lies, when this user may.
  std::string folder = layout.user.contextualMenuItems;
  const std::string local = layout.local.contextualMenuItems;
  // Write permission on the local folder is needed to swap the bundle there.
  if (!local.empty() && Exists(local + "/" + kInstalledContextualMenuName) &&
      ::access(local.c_str(), W_OK) == 0)
    folder = local;
  return InstallContextualMenuInto(layout, folder, layout.user);
}

bool WriteBrowserPluginTypes(const InstallLayout& layout) {
  const std::string bundle =
      (layout.systemWide ? layout.local.internetPlugIns : layout.user.internetPlugIns) + "/" +
      kBrowserPluginBundleName;
  // An outdated or missing bundle is installed first. Per user, that install already writes the
  // types. For all users the tool installs it, and any non-zero status ends here.
  if (IsInstalledBrowserPluginOutdated(layout)) {
    if (!layout.systemWide) return InstallBrowserPluginForUser(layout);  // with the current types
    if (InstallBrowserPluginSystemWide(layout) != 0) return false;
  }
  // The bundle can still be missing, for example when the all-users install reported success while
  // its folder is absent.
  if (!fs::is_directory(bundle)) return false;
  // The all-users copy belongs to root: the tool wrote the default types into it, and
  // this user's own list goes in only where this user may write.
  if (layout.systemWide && ::access((bundle + "/Contents/Resources").c_str(), W_OK) != 0) return true;
  return WriteBrowserPluginTypesFile(bundle, CurrentBrowserPluginTypes());
}

void RemoveBrowserPluginFiles(const InstallLayout& layout) {
  std::error_code ec;
  const std::string manifest = std::string(kNativeHostName) + ".json";
  // The user side is cleaned only when the per-user plug-in folder exists or can be made.
  if (!layout.user.internetPlugIns.empty() && CreateDirectoryAtPath(layout.user.internetPlugIns)) {
    for (const char* name : {kBrowserPluginBundleName, kOldBrowserPluginFileName}) {
      const std::string item = layout.user.internetPlugIns + "/" + name;
      // DeleteItemOrMoveToTrash's result is not checked, here or below.
      if (Exists(item)) DeleteItemOrMoveToTrash(item);
    }
    if (!layout.user.browserExtension.empty() && Exists(layout.user.browserExtension))
      DeleteItemOrMoveToTrash(layout.user.browserExtension);
    // A manifest naming a removed host would only make the browser report an error.
    for (const std::string& folder : layout.user.chromiumManifestFolders)
      fs::remove(folder + "/" + manifest, ec);
    if (!layout.user.firefoxManifestFolder.empty())
      fs::remove(layout.user.firefoxManifestFolder + "/" + manifest, ec);
    // Chromium uninstalls the extension at its next start once the entry is gone.
    if (!layout.user.chromiumExternalExtensions.empty())
      RemoveExternalExtensionEntries(layout.user.chromiumExternalExtensions);
  }
  // The local folder is not created. Its items are deleted with this user's rights, and no result
  // is checked.
  if (!layout.local.internetPlugIns.empty() && fs::is_directory(layout.local.internetPlugIns)) {
    for (const char* name : {kBrowserPluginBundleName, kOldBrowserPluginFileName}) {
      const std::string item = layout.local.internetPlugIns + "/" + name;
      if (Exists(item)) DeleteItemOrMoveToTrash(item);
    }
  }
}

bool RemoveInstalledFiles(const DomainFolders& domain) {
  std::error_code ec;
  bool ok = true;
  // Each removal resets ec, and `ok` stays false after any one fails. A missing path is no
  // failure, so removing twice is harmless.
  auto removeTree = [&](const std::string& path) {
    if (path.empty()) return;
    fs::remove_all(path, ec);
    ok = !ec && ok;
  };
  const std::string manifest = std::string(kNativeHostName) + ".json";
  if (!domain.internetPlugIns.empty()) {
    removeTree(domain.internetPlugIns + "/" + kBrowserPluginBundleName);
    removeTree(domain.internetPlugIns + "/" + kOldBrowserPluginFileName);
  }
  removeTree(domain.browserExtension);
  removeTree(domain.chromiumLoadedExtension);
  if (!domain.chromiumExternalExtensions.empty())
    for (const std::string& entry : ExternalExtensionEntries(domain.chromiumExternalExtensions))
      removeTree(entry);
  for (const std::string& folder : domain.chromiumManifestFolders) removeTree(folder + "/" + manifest);
  if (!domain.firefoxManifestFolder.empty()) removeTree(domain.firefoxManifestFolder + "/" + manifest);
  if (!domain.contextualMenuItems.empty())
    removeTree(domain.contextualMenuItems + "/" + kInstalledContextualMenuName);
  if (!domain.dolphinServiceMenus.empty())
    removeTree(domain.dolphinServiceMenus + "/" + kDolphinServiceMenuName);
  if (!domain.nautilusScripts.empty()) {
    removeTree(domain.nautilusScripts + "/" + kNautilusScriptName);
    removeTree(domain.nautilusScripts + "/" + kFormerNautilusScriptName);
  }
  return ok;
}

// True when any one item is present. RemoveInstalledHelpers calls it on the local folders, so a
// password is asked for only when something is there to remove. Nautilus scripts are not among the
// items looked for.
bool HasInstalledFiles(const DomainFolders& domain) {
  const std::string manifest = std::string(kNativeHostName) + ".json";
  std::vector<std::string> items;
  if (!domain.internetPlugIns.empty()) {
    items.push_back(domain.internetPlugIns + "/" + kBrowserPluginBundleName);
    items.push_back(domain.internetPlugIns + "/" + kOldBrowserPluginFileName);
  }
  if (!domain.browserExtension.empty()) items.push_back(domain.browserExtension);
  if (!domain.chromiumLoadedExtension.empty()) items.push_back(domain.chromiumLoadedExtension);
  if (!domain.chromiumExternalExtensions.empty())
    for (const std::string& entry : ExternalExtensionEntries(domain.chromiumExternalExtensions))
      items.push_back(entry);
  for (const std::string& folder : domain.chromiumManifestFolders) items.push_back(folder + "/" + manifest);
  if (!domain.firefoxManifestFolder.empty()) items.push_back(domain.firefoxManifestFolder + "/" + manifest);
  if (!domain.contextualMenuItems.empty())
    items.push_back(domain.contextualMenuItems + "/" + kInstalledContextualMenuName);
  if (!domain.dolphinServiceMenus.empty())
    items.push_back(domain.dolphinServiceMenus + "/" + kDolphinServiceMenuName);
  for (const std::string& item : items)
    if (Exists(item)) return true;
  return false;
}

DomainFolders DomainUnder(const DomainFolders& domain, const std::string& root) {
  // Prefixes every non-empty path with `root`. For example, root /tmp/r turns
  // /etc/chromium/native-messaging-hosts into /tmp/r/etc/chromium/native-messaging-hosts. An empty
  // root returns the paths unchanged.
  auto under = [&](const std::string& path) { return path.empty() || root.empty() ? path : root + path; };
  DomainFolders d;
  d.internetPlugIns = under(domain.internetPlugIns);
  d.contextualMenuItems = under(domain.contextualMenuItems);
  d.browserExtension = under(domain.browserExtension);
  d.chromiumExternalExtensions = under(domain.chromiumExternalExtensions);
  d.chromiumLoadedExtension = under(domain.chromiumLoadedExtension);
  for (const std::string& f : domain.chromiumManifestFolders) d.chromiumManifestFolders.push_back(under(f));
  d.firefoxManifestFolder = under(domain.firefoxManifestFolder);
  d.dolphinServiceMenus = under(domain.dolphinServiceMenus);
  d.nautilusScripts = under(domain.nautilusScripts);
  return d;
}

// Only the per-user folders are touched. The bundle goes through DeleteItemOrMoveToTrash; the
// service menu and both script names are removed, with errors ignored.
void RemoveContextualMenuFiles(const InstallLayout& layout) {
  std::error_code ec;
  const std::string bundle = layout.user.contextualMenuItems + "/" + kInstalledContextualMenuName;
  if (!layout.user.contextualMenuItems.empty() && Exists(bundle)) DeleteItemOrMoveToTrash(bundle);
  if (!layout.user.dolphinServiceMenus.empty())
    fs::remove(layout.user.dolphinServiceMenus + "/" + kDolphinServiceMenuName, ec);
  if (!layout.user.nautilusScripts.empty()) {
    fs::remove(layout.user.nautilusScripts + "/" + kNautilusScriptName, ec);
    fs::remove(layout.user.nautilusScripts + "/" + kFormerNautilusScriptName, ec);
  }
}

std::optional<PackedExtension> ReadPackedExtension(const std::string& bundlePath) {
  FILE* f = std::fopen((bundlePath + "/" + kBundledPackedID).c_str(), "rb");
  if (!f) return std::nullopt;
  // The file holds the ID on its first line and the version on its second. Only the first 256
  // bytes are read.
  char buf[256];
  const std::size_t n = std::fread(buf, 1, sizeof buf, f);
  std::fclose(f);
  const std::string text(buf, n);
  const std::size_t line = text.find('\n');
  // Without a newline there is no complete first line, so nothing is returned.
  if (line == std::string::npos) return std::nullopt;
  PackedExtension packed;
  packed.chromiumID = text.substr(0, line);
  const std::size_t end = text.find('\n', line + 1);
  // The version runs to the second newline or, when there is none, to the end of what was read.
  packed.version = text.substr(line + 1, end == std::string::npos ? std::string::npos : end - line - 1);
  // An ID is 32 letters a to p; a version digits and dots. Both end up in JSON and paths.
  const bool idOK =
      packed.chromiumID.size() == 32 && std::all_of(packed.chromiumID.begin(), packed.chromiumID.end(),
                                                    [](char c) { return c >= 'a' && c <= 'p'; });
  const bool versionOK = !packed.version.empty() && packed.version.size() < 40 &&
                         std::all_of(packed.version.begin(), packed.version.end(),
                                     [](char c) { return (c >= '0' && c <= '9') || c == '.'; });
  // Either check failing rejects the file as a whole.
  if (!idOK || !versionOK) return std::nullopt;
  return packed;
}

namespace {

// PATH is split on colons. An empty entry is skipped rather than taken as the current folder, and
// an unset PATH finds nothing.
bool OnPath(const char* program) {
  const char* path = std::getenv("PATH");
  if (!path) return false;
  const std::string list = path;
  std::size_t start = 0;
  while (start <= list.size()) {
    std::size_t end = list.find(':', start);
    if (end == std::string::npos) end = list.size();
    const std::string folder = list.substr(start, end - start);
    // access with X_OK asks whether this user may run the file.
    if (!folder.empty() && ::access((folder + "/" + program).c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

bool AnyOnPath(std::initializer_list<const char*> programs) {
  return std::any_of(programs.begin(), programs.end(), OnPath);
}

}  // namespace

// One entry per browser found on PATH, always in the order Chromium, Google Chrome, Firefox. A
// browser that is not found gets no entry. The paths come from the bundle and extension folder of
// the chosen domain.
std::vector<BrowserHandOff> BrowserHandOffs(const InstallLayout& layout) {
  const DomainFolders& domain = layout.systemWide ? layout.local : layout.user;
  const std::string bundle = domain.internetPlugIns + "/" + kBrowserPluginBundleName;
  std::vector<BrowserHandOff> out;
  if (AnyOnPath({"chromium", "chromium-browser"})) {
    BrowserHandOff b;
    b.browser = "Chromium";
    // Debian's launcher loads the all-users copy; any Chromium installs the packed copy
    // named in the user's profile.
    const bool loads = layout.systemWide ? fs::exists("/etc/chromium.d/extensions")
                                         : !domain.chromiumExternalExtensions.empty();
    if (loads) {
      b.automatic = true;
      // Chromium's warning, said before the person meets it: an extension from outside its
      // store is one it cannot vouch for.
      b.steps =
          std::string(layout.systemWide
                          ? "Chromium loads the Truvane extension for every user at its next start (quit "
                            "Chromium first if it is running)."
                          : "Chromium installs the Truvane extension by itself at its next start (quit "
                            "Chromium first if it is running).") +
          " Chromium then lists it under \"Review 1 extension that may be unsafe\" and says it can't "
          "verify where this extension comes from: it does not come from the Chrome Web Store but from "
          "Truvane on this computer. Keep it, or downloads stay in Chromium.";
    } else {
      // Without automatic loading, the person loads the unpacked extension folder by hand. Copying
      // the folder's path helps with that.
      b.steps =
          "In Chromium open chrome://extensions, turn on \"Developer mode\", click \"Load unpacked\" and "
          "choose the folder " +
          domain.browserExtension + ".";
      b.copyLabel = "Copy Chromium Folder";
      b.copyText = domain.browserExtension;
    }
    out.push_back(std::move(b));
  }
  if (AnyOnPath({"google-chrome", "google-chrome-stable"})) {
    BrowserHandOff b;
    b.browser = "Google Chrome";
    // Google Chrome always gets the manual steps, since this layout writes no extension entry for
    // it.
    b.steps =
        "In Google Chrome open chrome://extensions, turn on \"Developer mode\", click \"Load unpacked\" "
        "and choose the folder " +
        domain.browserExtension + ".";
    b.copyLabel = "Copy Chrome Folder";
    b.copyText = domain.browserExtension;
    out.push_back(std::move(b));
  }
  if (AnyOnPath({"firefox-esr", "firefox"})) {
    BrowserHandOff b;
    b.browser = "Firefox";
    // The add-on file lies inside the installed bundle of the chosen domain.
    const std::string xpi = bundle + "/" + kBundledXpi;
    // Each warning Firefox shows on the way, said before it appears, and what the setting
    // gives up: it is one switch for every add-on.
    b.steps =
        "In Firefox open about:config; Firefox first warns \"Proceed with Caution\": accept the risk and "
        "continue. Set xpinstall.signatures.required to false: Firefox ESR installs an add-on that Mozilla "
        "did not sign only then, and the setting turns off the signature check for every add-on, not only "
        "Truvane's. Then open about:addons, choose \"Install Add-on From File...\" in the gear menu and "
        "pick the file " +
        xpi +
        ". Firefox warns \"This unverified extension might put your privacy at risk\", since Mozilla did "
        "not sign it: add it all the same.";
    b.copyLabel = "Copy Firefox Add-on Path";
    b.copyText = xpi;
    out.push_back(std::move(b));
  }
  return out;
}

}  // namespace util
