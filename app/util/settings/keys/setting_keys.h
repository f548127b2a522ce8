#pragma once
// The settings read one at a time, each a typed key of the application's domain.
//
// The settings store (settings_store.h) loads the saved settings into `Settings` at once;
// the keys here are the others: those the preferences window edits and the core reads live,
// window state, first-launch flags. A key names its stored form and the type every reader
// takes it as, so no caller spells a key or converts a value itself, and the preferences
// window binds its controls to the same keys.
//
// Two views of the domain:
//  - `ReadSetting`: the user-defaults view (any thread): the stored value, else the
//    registered default (default_settings.h), else false, 0 or empty. A key that holds a
//    choice reads as its enumeration; a stored number outside the choices passes through,
//    and each reader gives it the meaning it keeps for a value it does not know.
//  - `ReadStoredSetting`: the stored value only, nothing when absent or not convertible, for
//    the keys whose absence means something of its own.
// Writes go to the domain in memory; `SynchronizeSettings` writes the domain to disk.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "app/util/settings/values/bandwidth_settings.h"
#include "platform/values/value.h"

namespace util {

template <typename T>
struct SettingKey {
  std::string_view name;
};

// "remove when": what becomes of a finished download.
enum class RemoveFinished : std::int32_t { kManually = 1, kWhenFinished = 2, kAtQuit = 3 };
// "historylifetime": how long history entries live; any other value keeps them all.
enum class HistoryLifetime : std::int32_t { kUnlimited = 1, kWeek = 2, kTwoWeeks = 3, kMonth = 4, kYear = 5 };
// "post download action" (run only with "take action when done"); 0, negative values and
// values above 5 do nothing.
enum class PostDownloadAction : std::int32_t {
  kNothing = 0,
  kDisconnect = 1,
  kQuit = 2,
  kShutDown = 3,
  kSleep = 4,
  kLogOut = 5
};
// "downloadMode": where a new download goes when no folder is named.
enum class DownloadMode : std::int32_t { kDirect = 1, kAskWhere = 2 };
// "downloadDoubleClickAction": a double-click on downloads edits them or opens their files.
enum class DownloadDoubleClick : std::int32_t { kOpenFiles = 0, kEdit = 1 };
// "updateTag": how often the updater looks for a new version.
enum class UpdateTag : std::int32_t { kDaily = 1, kWeekly = 2, kNever = 3 };
// "user agent type": the browser the downloads say they come from (UserAgentForType).
enum class UserAgentPreset : std::int32_t {
  kTruvane = 1,
  kICab = 2,
  kInternetExplorer = 3,
  kFirefox = 4,
  kOmniWeb = 5,
  kOpera = 6,
  kSafari = 7,
};

// Queue, completion and history.
inline constexpr SettingKey<bool> kEncryptQueueKey{"encrypt queue"};
inline constexpr SettingKey<RemoveFinished> kRemoveWhenKey{"remove when"};
inline constexpr SettingKey<std::int32_t> kInactivityTimerDurationKey{"inactivity timer duration"};
inline constexpr SettingKey<bool> kTakeActionWhenDoneKey{"take action when done"};
inline constexpr SettingKey<PostDownloadAction> kPostDownloadActionKey{"post download action"};
inline constexpr SettingKey<HistoryLifetime> kHistoryLifetimeKey{"historylifetime"};
inline constexpr SettingKey<values::Array> kHistoryOpenKey{"historyOpen"};
inline constexpr SettingKey<bool> kUseFiltersKey{"use filters"};
inline constexpr SettingKey<bool> kKeepFiltersOrganisedKey{"keep_filters_organised"};
inline constexpr SettingKey<DownloadMode> kDownloadModeKey{"downloadMode"};
inline constexpr SettingKey<DownloadDoubleClick> kDownloadDoubleClickActionKey{"downloadDoubleClickAction"};
// The folders last chosen in the preferences window, made again there when their aliases
// are lost.
inline constexpr SettingKey<std::string> kLastDefaultPathKey{"last default path"};
inline constexpr SettingKey<std::string> kLastUploadFolderPathKey{"last upload folder path"};
// The received-files folder's alias, made when the folder is first needed.
inline constexpr SettingKey<values::Bytes> kIncomingFolderAliasKey{"Default incoming folder alias"};
// The queue's schedule, as the schedule's own dictionary.
inline constexpr SettingKey<values::Value> kScheduleKey{"newSchedulesX"};
// The transfer statistics, written as they grow so that a crash loses little of them. The
// spelling is the one older versions stored.
inline constexpr SettingKey<std::int64_t> kFilesTransferredKey{"Files transfered"};
inline constexpr SettingKey<std::int64_t> kBytesTransferredKey{"Bytes transfered"};

// Uploads and sharing.
inline constexpr SettingKey<std::int32_t> kMaxSimultaneousUploadsKey{"max sim uploads"};
inline constexpr SettingKey<bool> kStartUploadsOnLaunchKey{"start ul on launch"};
inline constexpr SettingKey<bool> kStartUploadsIfConnectedKey{"start ul if connected"};
inline constexpr SettingKey<bool> kUploadsStopWithQueueKey{"Uploads stop with queue"};
inline constexpr SettingKey<bool> kAdvertiseRendezvousKey{"advertise rendezvous"};
inline constexpr SettingKey<std::int64_t> kUnknownHostPolicyKey{"unknownHostPolicy"};
inline constexpr SettingKey<bool> kInsecureHostPolicyKey{"insecureHostPolicy"};
inline constexpr SettingKey<values::Bytes> kServerKeyKey{"server pub key"};
inline constexpr SettingKey<values::Dictionary> kSharingUsersKey{"Users"};
// The send-files window: the servers and user names last connected to (newest first), and
// whether its manual-entry area was shown (a number, 0 for hidden).
inline constexpr SettingKey<values::Array> kRecentSendHostsKey{"lastConnectHosts"};
inline constexpr SettingKey<values::Array> kRecentSendUsersKey{"lastConnectUsers"};
inline constexpr SettingKey<values::Value> kSendFilesDisclosureKey{"ul disclosure"};

// Application and Dock.
inline constexpr SettingKey<bool> kShowActivityOnStartKey{"show activity on start"};
inline constexpr SettingKey<bool> kWarnOnQuitKey{"warnonquit"};
inline constexpr SettingKey<bool> kWarnOnlyIfDownloadingKey{"warnonlyifdl"};
inline constexpr SettingKey<bool> kShowSpeedsKey{"show speeds"};
inline constexpr SettingKey<bool> kNoDockBouncesKey{"NoDockBounces"};
inline constexpr SettingKey<std::int32_t> kBounceCountKey{"BounceCount"};
inline constexpr SettingKey<bool> kPlayDownloadSoundKey{"playsound1"};
inline constexpr SettingKey<bool> kPlayQueueSoundKey{"playsoundall"};
inline constexpr SettingKey<std::string> kDownloadSoundKey{"download sound"};
inline constexpr SettingKey<std::string> kQueueSoundKey{"queue sound"};
inline constexpr SettingKey<bool> kAdvancedModeKey{"advanced_mode"};
inline constexpr SettingKey<std::int64_t> kSetupTypeKey{"setup type"};
inline constexpr SettingKey<std::string> kLastLocationKey{"last location"};
// The browser plug-in's file types (plugin_file_types.h has the rows' form).
inline constexpr SettingKey<values::Value> kPluginTypesKey{"pluginTypes"};
inline constexpr SettingKey<std::int64_t> kLastFolderKey{"lastfolder"};
// First-launch steps, each set before its step runs.
inline constexpr SettingKey<bool> kSmartFoldersAddedKey{"DemoSmartFoldersAddedv5"};
inline constexpr SettingKey<bool> kInitialImportKey{"InitialImport"};
inline constexpr SettingKey<bool> kAskedFTPImportKey{"AskedFTPImport"};
// The updater: how often it looks (the preferences window's choice) and the interval in
// seconds it reads itself (a 32-bit real).
inline constexpr SettingKey<UpdateTag> kUpdateTagKey{"updateTag"};
inline constexpr SettingKey<values::Value> kUpdateCheckIntervalKey{"SUScheduledCheckInterval"};
// What the downloads say they come from.
inline constexpr SettingKey<UserAgentPreset> kUserAgentTypeKey{"user agent type"};
// Dock and tray: whether the icon draws the speed graph.
inline constexpr SettingKey<bool> kDisplayGraphInDockKey{"displaygraphindock"};

// Main window state.
inline constexpr SettingKey<bool> kWasOpenLibraryKey{"was_open_library"};
inline constexpr SettingKey<bool> kWasOpenSearchForKey{"was_open_search_for"};
inline constexpr SettingKey<bool> kWasOpenRemoteKey{"was_open_remote"};
inline constexpr SettingKey<bool> kWasOpenMyFoldersKey{"was_open_my_folders"};
inline constexpr SettingKey<bool> kHideLeftPaneKey{"hideLeftPane"};
inline constexpr SettingKey<bool> kHideSearchBarKey{"hideSearchBar"};
inline constexpr SettingKey<std::int64_t> kPreviousQueueStateKey{"previous_queue_state"};
inline constexpr SettingKey<bool> kDefaultToMiniKey{"defaultToMini"};
inline constexpr SettingKey<values::Value> kSplitterRatioKey{"splitter_ratio"};
inline constexpr SettingKey<values::Value> kBrowserStateKey{"browser_db_settings"};
inline constexpr SettingKey<values::Value> kFileBrowserColumnsKey{"FB columns"};
// The window's frame ({"xpos", "ypos", "xsize", "ysize"} as 16-bit numbers, "windowAlpha")
// and the source list's width (a 16-bit number), both read again at the next start.
inline constexpr SettingKey<values::Dictionary> kMainWindowFrameKey{"main window settings"};
inline constexpr SettingKey<values::Value> kSplitterXposKey{"Splitter xpos"};
inline constexpr SettingKey<bool> kShowToolbarKey{"Show toolbar"};
// The source list's sections the user hid.
inline constexpr SettingKey<bool> kShowServersKey{"show servers"};
inline constexpr SettingKey<bool> kShowFiltersKey{"show filters"};
inline constexpr SettingKey<bool> kShowHistoryKey{"show history"};
inline constexpr SettingKey<bool> kShowRemoteKey{"show remote"};
inline constexpr SettingKey<bool> kShowRendezvousKey{"show rendezvous"};
inline constexpr SettingKey<bool> kShowUploadsKey{"show uploads"};
inline constexpr SettingKey<bool> kShowFileSharingKey{"show file sharing"};
inline constexpr SettingKey<bool> kShowReceivedFilesKey{"show received files"};

// Add files window.
inline constexpr SettingKey<values::Array> kLastURLsKey{"lastURLs"};
inline constexpr SettingKey<values::Array> kLastExtensionsKey{"lastExtensions"};
inline constexpr SettingKey<values::Array> kLastRegexesKey{"lastRegexes"};
inline constexpr SettingKey<bool> kAddFilesUseExtensionsKey{"addFilesUseExtensions"};
inline constexpr SettingKey<bool> kFollowLinksKey{"followLinks"};
inline constexpr SettingKey<bool> kUseScanLevelsKey{"useScanLevels"};
inline constexpr SettingKey<bool> kAddFilesDisclosureKey{"addfiles from url disclosure"};

// Remote servers and passwords.
inline constexpr SettingKey<bool> kHideHiddenFilesKey{"hideHiddenFiles"};
// Servers whose downloads are sensitive: host rules, as text.
inline constexpr SettingKey<values::Array> kBlackListKey{"blackList"};
// The certificates the user accepted for good, and their kinds (the engine's tables).
inline constexpr SettingKey<values::Value> kSavedCertsKey{"saved certs"};
inline constexpr SettingKey<values::Value> kSavedCertTypesKey{"saved cert types"};
inline constexpr SettingKey<bool> kSplitPanesKey{"splitpanes"};
inline constexpr SettingKey<std::string> kAnonymousFTPPasswordKey{"anon ftp password"};
inline constexpr SettingKey<values::Value> kFavouritesKey{"Favouritesv2"};
// Where older versions kept the favourites; read once and converted to kFavouritesKey.
inline constexpr SettingKey<values::Value> kOlderFavouritesKey{"Favourites"};
// The filter table, as the filters' own array (the store saves it; settings_store.h).
inline constexpr SettingKey<values::Value> kFiltersKey{"Filters"};
inline constexpr SettingKey<values::Dictionary> kLegacyAuthenticationDataKey{"Authentication Data"};
inline constexpr SettingKey<std::string> kOnlineDiskServiceKey{"iDisk service"};
inline constexpr SettingKey<std::string> kOnlineDiskSignUpKey{"iDisk sign-up page"};
// The file-hosting service: where it is (either may carry ":port"; the pattern's "%d"
// becomes an upload server's number) and the account uploads go to.
inline constexpr SettingKey<std::string> kFileHostAPIHostKey{"file host API host"};
inline constexpr SettingKey<std::string> kFileHostUploadServerPatternKey{"file host upload server pattern"};
inline constexpr SettingKey<std::string> kFileHostLoginKey{"rapidshareLogin"};
inline constexpr SettingKey<std::string> kFileHostPasswordKey{"rapidsharePassword"};
inline constexpr SettingKey<std::int64_t> kFileHostAccountTypeKey{"rapidshareAccountType"};
// The account's password, enciphered (file_host_password.h).
inline constexpr SettingKey<values::Bytes> kFileHostPasswordDataKey{"ErapidsharePassword"};

// Interface: the lists' text (1 the system font, 2 the smaller one), the mini window's
// opacity (a number from 0 to 1) and its background colour ({"red", "green", "blue" from 0
// to 65535, "alpha"}). The preferences window writes them; the settings store reads them.
inline constexpr SettingKey<std::int64_t> kFontSizeKey{"fontSize"};
inline constexpr SettingKey<values::Value> kFloaterAlphaKey{"floaterAlpha"};
inline constexpr SettingKey<values::Value> kMiniBackColourKey{"miniBackRGBA"};
// The download limit's whole dictionary, with the entries beside the limit that only the
// preferences window owns ("total", "connection type"); bandwidth_settings.h has its form.
inline constexpr SettingKey<values::Value> kDownloadBandwidthDictionaryKey{kDownloadBandwidthKeys.store.key};

// What the plug-ins read (they run in other processes and read the stored file): whether
// the browser enhancer leaves downloads to the browser, the sites whose downloads it
// always leaves there (a leading "." covers subdomains), and whether the file manager
// offers the upload to the file-hosting service.
inline constexpr SettingKey<bool> kPluginDeactivatedKey{"plugin deactivated"};
inline constexpr SettingKey<values::Array> kSpecialCasedDomainsKey{"special cased domains"};
inline constexpr SettingKey<bool> kShowUploadMenuKey{"contextshowuploadmenu"};
// Whether finished songs are added to a playlist of the music folder, and its name.
inline constexpr SettingKey<bool> kAddSongsToMusicLibraryKey{"addSongsToiTunes"};
inline constexpr SettingKey<std::string> kMusicPlaylistNameKey{"playlist name"};

// The user-defaults view.
bool ReadSetting(SettingKey<bool> key);
std::int32_t ReadSetting(SettingKey<std::int32_t> key);
std::string ReadSetting(SettingKey<std::string> key);
std::optional<values::Value> ReadSetting(SettingKey<values::Value> key);
template <typename Choice>
requires std::is_enum_v<Choice> Choice ReadSetting(SettingKey<Choice> key) {
  return static_cast<Choice>(ReadSetting(SettingKey<std::int32_t>{key.name}));
}

// The stored value only.
std::optional<bool> ReadStoredSetting(SettingKey<bool> key);
std::optional<std::int64_t> ReadStoredSetting(SettingKey<std::int64_t> key);
std::optional<std::string> ReadStoredSetting(SettingKey<std::string> key);
std::optional<values::Bytes> ReadStoredSetting(SettingKey<values::Bytes> key);
std::optional<values::Array> ReadStoredSetting(SettingKey<values::Array> key);
std::optional<values::Dictionary> ReadStoredSetting(SettingKey<values::Dictionary> key);

// Writes in memory (Booleans as Booleans, integers as 64-bit numbers as a read gives them
// back, choices as integers).
void WriteSetting(SettingKey<bool> key, bool value);
// A Boolean some keys keep as the number 0 or 1, the form older versions wrote there.
void WriteSettingAsNumber(SettingKey<bool> key, bool value);
void WriteSetting(SettingKey<std::int32_t> key, std::int32_t value);
void WriteSetting(SettingKey<std::int64_t> key, std::int64_t value);
void WriteSetting(SettingKey<std::string> key, const std::string& value);
void WriteSetting(SettingKey<values::Bytes> key, const values::Bytes& value);
void WriteSetting(SettingKey<values::Array> key, values::Array value);
void WriteSetting(SettingKey<values::Dictionary> key, values::Dictionary value);
void WriteSetting(SettingKey<values::Value> key, values::Value value);
template <typename Choice>
requires std::is_enum_v<Choice>
void WriteSetting(SettingKey<Choice> key, Choice value) {
  WriteSetting(SettingKey<std::int64_t>{key.name}, static_cast<std::int64_t>(value));
}
void RemoveSettingNamed(std::string_view name);
template <typename T>
void RemoveSetting(SettingKey<T> key) {
  RemoveSettingNamed(key.name);
}

// Writes the application's domain to disk.
void SynchronizeSettings();

// Writes `limit` into the live key of `pair`, keeping the other entries stored there.
void WriteLiveBandwidthLimit(const BandwidthKeyPair& pair, const BandwidthLimit& limit);

}  // namespace util
