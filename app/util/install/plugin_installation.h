#pragma once
// The companion plug-ins: where the program keeps its own copies, where they are installed,
// which version each copy is, and the installing and removing itself.
//
// The program carries its copies in its support-files folder (`<prefix>/lib/truvane`, or
// `lib/truvane` of a build, beside `bin/truvane`): the browser plug-in bundle, with the
// browser extension and its native-messaging host inside, and the file-manager menu
// bundle. Each bundle has a `Contents/Info.plist` whose "CFBundleVersion" gives its
// version number.
//
// Two domains: the user's own (everything under the XDG folders of the user, copied
// directly) and the local one, for all users (system folders, written only by the
// privileged install helper). Per domain a browser plug-in install is the bundle in
// "Internet Plug-Ins", the unpacked extension beside it, and the native-messaging host
// manifests of Chromium, Chrome and Firefox naming the host inside the installed bundle; a
// file-manager menu install is the bundle in "Contextual Menu Items", a Dolphin service
// menu and (for the user) a Nautilus script, both running the host inside the bundle.
//
// The other platform's loader scripting addition and input manager have no counterpart
// here: nothing installs or checks them.
//
// Every file is written whole under a temporary name and renamed into place, and a bundle
// is built beside the old one, flushed to the disk and exchanged with it, so a reader never
// meets half a copy and a failed install leaves the old one whole. Each failure is told
// with the file and what the system said: on standard error and as a line of the
// program's log (a log-message event, util/helpers/task_helpers.h).
// Main thread, or a command-line run of the program.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/values/value.h"

namespace util {

inline constexpr char kBrowserPluginBundleName[] = "Truvane Browser Plugin.plugin";
// The single file an older release left beside the bundle.
inline constexpr char kOldBrowserPluginFileName[] = "Truvane Browser Plugin";
// The program's copy of the file-manager menu, and the name it is installed under (the one
// the plug-in's own help page tells the user to remove).
inline constexpr char kContextualMenuPluginName[] = "Truvane Contextual Menu.plugin";
inline constexpr char kInstalledContextualMenuName[] = "Truvane CMM.plugin";
inline constexpr char kBrowserPluginResourceName[] = "Truvane Browser Plugin.rsrc";
inline constexpr char kBrowserPluginLibraryName[] = "libtruvane_browser_plugin.so";
inline constexpr char kBrowserHostName[] = "truvane-browser-host";
inline constexpr char kFinderMenuLibraryName[] = "libtruvane_finder_menu.so";
inline constexpr char kFinderHostName[] = "truvane-finder-host";
inline constexpr char kNativeHostName[] = "com.orbenix.truvane.browser_host";
inline constexpr char kDolphinServiceMenuName[] = "truvane-upload.desktop";
// The script's name is its menu entry's; the older name is removed wherever it is found,
// so that a file manager never shows both.
inline constexpr char kNautilusScriptName[] = "Upload to File Host with Truvane";
inline constexpr char kFormerNautilusScriptName[] = "Upload to RapidShare with Truvane";
// Inside the browser plug-in bundle: the extension the browsers load, and the same packed
// (for Chromium a signed CRX, for Firefox an XPI) with a file naming the packed copy's
// Chromium ID and version on two lines.
inline constexpr char kBundledExtensionFolder[] = "Contents/Resources/Browser Extension";
inline constexpr char kBundledCrx[] = "Contents/Resources/Browser Extension.crx";
inline constexpr char kBundledXpi[] = "Contents/Resources/Browser Extension.xpi";
inline constexpr char kBundledPackedID[] = "Contents/Resources/Browser Extension.id";

// The folders of one domain. An empty entry: the domain has no such place.
struct DomainFolders {
  std::string internetPlugIns;
  std::string contextualMenuItems;
  // Where the unpacked extension is put for the browsers to load.
  std::string browserExtension;
  std::vector<std::string> chromiumManifestFolders;  // Chromium's, then Chrome's
  // Chromium installs (and keeps current) the packed extension named by an entry
  // "<id>.json" in this folder of its profile, at its next start, without asking.
  std::string chromiumExternalExtensions;
  // Debian's Chromium launcher loads every unpacked extension in this folder for everyone.
  std::string chromiumLoadedExtension;
  std::string firefoxManifestFolder;
  std::string dolphinServiceMenus;
  std::string nautilusScripts;
};

// How the all-users install reaches the install tool: the privilege runner (pkexec; empty
// when it is not installed), the polkit action file it needs, the tool (empty: the one in
// the support-files folder) and who must own it.
struct PrivilegedInstall {
  std::string runner;
  std::string actionFile;
  std::string tool;
  unsigned toolOwner = 0;
  // Tests only: the tool's test layout (the tool refuses it when run through pkexec).
  std::vector<std::string> toolArguments;
};

struct InstallLayout {
  std::string supportFiles;  // the program's own copies
  DomainFolders user;
  DomainFolders local;
  bool systemWide = false;  // "systemplug": the browser plug-in and the menu go to the local domain
  PrivilegedInstall privileged;
};

// The folders of this user (from HOME and the XDG variables) and of this system.
DomainFolders UserDomainFolders();
DomainFolders LocalDomainFolders();
// The support-files folder of the running program: `../lib/truvane` from its own folder.
std::string ProgramSupportFilesFolder();
// pkexec where the system keeps it, and the program's polkit action file.
PrivilegedInstall CurrentPrivilegedInstall();
// All of the above, with the "systemplug" setting.
InstallLayout CurrentInstallLayout();

// "a.b.c" -> a * 1000000 + b * 1000 + c (missing parts 0, parts past the third ignored,
// each part its leading decimal digits, at most 999); 0 for an empty text.
std::uint32_t VersionNumberFromString(const std::string& version);
// The number of the bundle's "CFBundleVersion"; 0 when the bundle, its information file or
// the entry is missing.
std::uint32_t VersionStringToNumber(const std::string& bundlePath);

std::string CopyBundledHelperURL(const InstallLayout& layout, const std::string& name);
std::string CopyBundledBrowserPluginURL(const InstallLayout& layout);

// Whether the installed copy is older than the program's (a missing one counts 0).
bool IsInstalledBrowserPluginOutdated(const InstallLayout& layout);
bool IsInstalledContextualMenuOutdated(const InstallLayout& layout);

// What start-up offers, by "setup type" (1 accepted, 2 declined, anything else never
// answered) and, only when it was accepted, whether an installed piece is outdated.
enum class PluginSetupOffer { kNothing, kSetupSheet, kUpdateSheet };
struct CompanionState {
  bool browserPluginOutdated = false;
  bool contextualMenuOutdated = false;
};
PluginSetupOffer DecidePluginSetupOffer(std::optional<std::int64_t> setupType, const CompanionState& state);
inline constexpr std::int64_t kSetupAccepted = 1;
inline constexpr std::int64_t kSetupDeclined = 2;

// One file type the browser plug-in is told about.
struct BrowserPluginType {
  std::string mimeType;
  std::string extensions;
  std::string description;
};

// The browser plug-in from the program's copy into the user domain: bundle, extension and
// manifests (also into each extra Chromium profile folder's "NativeMessagingHosts"). The
// type resource is kept when `keepTypes` and one exists. False when the program's copy
// is missing or a write failed (what was installed before stays whole).
struct BrowserInstallOptions {
  std::vector<std::string> extraChromiumProfiles;
  bool keepTypes = false;
};
bool InstallBrowserPluginForUser(const InstallLayout& layout, const BrowserInstallOptions& options = {});
// The same into the folders of `domain` (the install tool's all-users install), writing
// `types` (nullptr: the user's "pluginTypes", else the defaults).
bool InstallBrowserPluginInto(const InstallLayout& layout, const DomainFolders& domain,
                              const BrowserInstallOptions& options,
                              const std::vector<BrowserPluginType>* types);
// The file-manager menu into the user domain (or over the local copy's place when one
// lies in the local folder and that place can be written).
bool InstallContextualMenuForUser(const InstallLayout& layout);
// The menu bundle into `folder`, its service menu and script into those of `domain`.
bool InstallContextualMenuInto(const InstallLayout& layout, const std::string& folder,
                               const DomainFolders& domain);

// The file types for the browsers, from a "pluginTypes" list (dictionaries {"enabled",
// "extension", "mimetypes", "description"}): per MIME type (white space removed, longer
// than 2 characters) of the enabled rows, its extensions joined by "," and a description.
std::vector<BrowserPluginType> BrowserPluginTypesFromMappings(const values::Array& pluginTypes);
// Writes them into the resource file of the installed bundle at `bundlePath`.
bool WriteBrowserPluginTypesFile(const std::string& bundlePath, const std::vector<BrowserPluginType>& types);
// Installs the program's browser plug-in when the installed one is missing or outdated
// and writes the user's "pluginTypes" (else the defaults) into it. In the local domain the
// install goes through the privileged helper and only the types are written here.
bool WriteBrowserPluginTypes(const InstallLayout& layout);

// Deletes (else trashes) the browser plug-in bundle and the older single file in the
// user's Internet Plug-Ins folder, then in the local one; the user's extension folder and
// manifests go with the user's bundle.
void RemoveBrowserPluginFiles(const InstallLayout& layout);
// Likewise the user's file-manager menu: bundle, service menu and script.
void RemoveContextualMenuFiles(const InstallLayout& layout);

// Everything an install into `domain` puts there (bundles, extension, manifests, service
// menu, script), and nothing else; whether any of it is there.
bool RemoveInstalledFiles(const DomainFolders& domain);
bool HasInstalledFiles(const DomainFolders& domain);
// Every folder of `domain` below `root` (the install tool's test layout); `root` empty:
// `domain` itself.
DomainFolders DomainUnder(const DomainFolders& domain, const std::string& root);

// The JSON manifest of the native-messaging host at `hostPath`, for Chromium (allowed
// origins: the unpacked extension's, and `packedChromiumID`'s when given) or Firefox
// (allowed extensions).
std::string NativeHostManifest(const std::string& hostPath, bool firefox,
                               const std::string& packedChromiumID = {});

// The packed extension of a browser plug-in bundle: its Chromium ID and version; none when
// the bundle has no packed copy or its ID file is not as the build writes it.
struct PackedExtension {
  std::string chromiumID;
  std::string version;
};
std::optional<PackedExtension> ReadPackedExtension(const std::string& bundlePath);

// The browsers of this system, and what a person must still do in each for the hand-off
// after the plug-ins were installed into `layout` (nothing for a browser that loads the
// extension by itself at its next start).
struct BrowserHandOff {
  std::string browser;  // as a person knows it: "Chromium", "Firefox"
  bool automatic = false;
  std::string steps;      // what to do, or what happens by itself
  std::string copyLabel;  // a button copying `copyText` ("" when there is nothing to copy)
  std::string copyText;
};
// Browsers are found on the PATH by their programs' names.
std::vector<BrowserHandOff> BrowserHandOffs(const InstallLayout& layout);

// Writes `contents` to `path` under a temporary name in the same folder, then renames it;
// the folder is made when missing.
bool WriteFileAtomically(const std::string& path, const std::string& contents, unsigned mode = 0644);

}  // namespace util
