/*
 * Maps each single-value setting to its stored key name, a typed pointer to its member of
 * Settings, and flag bits, then gathers every mapping in kPlainSettingsKeys. ReadSettings walks
 * that array. Rows without kUserDefaultsKey are read from the domain through std::visit on the
 * member pointer and converted by the member's type, with the member's default as fallback. The
 * kUserDefaultsKey rows are then set from the user-defaults view. Named PlainSetting entries keep
 * their member type so that the ChangeSetting template can check a value against it, while the
 * array holds only the type-erased SettingsKey.
 */
#pragma once
// The settings that are one plain value under one key: what each is called in the domain,
// where it lives in `Settings`, and how the store reads and saves it. Their
// defaults are the member initialisers of `Settings`.
//
// The settings in memory are the one owner of these values: a window changes one through
// its entry here (`ChangeSetting`), and the store writes it with its next save, in the
// stored form the store gives that member's type. The entries a window names have names of
// their own below; the table lists them with the rest.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"

namespace util {

// The flags are separate bits, combined with | and tested with &. A row with neither bit is still
// read from the domain at load.
enum SettingsKeyFlags : unsigned {
  kSavedKey = 1u,  // written by SavePreferences
  // Read through the user-defaults view (registered default included) rather than from
  // the stored domain; a Boolean.
  kUserDefaultsKey = 4u,
};

using SettingsField = std::variant<bool Settings::*, std::int16_t Settings::*, std::uint16_t Settings::*,
                                   std::int32_t Settings::*, std::int64_t Settings::*, float Settings::*,
                                   std::string Settings::*, SettingsColor Settings::*>;

// One row of the table; the member's type survives only as the variant alternative that holds the
// pointer.
struct SettingsKey {
  std::string_view key;
  // ReadPlainKeys visits this variant, so the pointer's type alone picks the conversion that
  // ReadInto applies to the stored value.
  SettingsField field;
  unsigned flags;
};

// An entry of the table with its member's type, for the code that changes it.
template <typename T>
struct PlainSetting {
  std::string_view key;
  T Settings::*member;
  unsigned flags;
  // Implicit, so named entries can stand in kPlainSettingsKeys and be passed wherever a
  // SettingsKey is wanted. The member pointer selects the variant alternative of the same type, so
  // a T outside the eight listed types fails to compile.
  constexpr operator SettingsKey() const {
    return {key, member, flags};
  }  // NOLINT(google-explicit-constructor)
};

// Queue and downloads.
inline constexpr PlainSetting<std::int16_t> kQueueLengthSetting{"Queue Length", &Settings::queueLength,
                                                                kSavedKey};
// A stored real is cut toward zero before the width check, so 8.9 reads as 8. Text or a Boolean
// goes through IntegerFromValue.
inline constexpr PlainSetting<std::int32_t> kDefaultPortsSetting{"Default Ports", &Settings::defaultPorts,
                                                                 kSavedKey};
// Booleans load through BoolFromValue; a stored value it cannot convert leaves the member's
// default, not false.
inline constexpr PlainSetting<bool> kAutoStartQueueSetting{"autoStartQueue", &Settings::autoStartQueue,
                                                           kSavedKey};
inline constexpr PlainSetting<bool> kStartOnLaunchSetting{"Start On Launch", &Settings::startOnLaunch,
                                                          kSavedKey};
inline constexpr PlainSetting<bool> kStartIfConnectedSetting{"Start if Connected",
                                                             &Settings::startIfConnected, kSavedKey};
inline constexpr PlainSetting<bool> kDownloadsStopWithQueueSetting{
    "Downloads stop with queue", &Settings::downloadsStopWithQueue, kSavedKey};
inline constexpr PlainSetting<bool> kSwitchMainSetting{"switchMain", &Settings::switchMain, kSavedKey};
inline constexpr PlainSetting<bool> kBringToFrontSetting{"Bring to front", &Settings::bringToFront,
                                                         kSavedKey};
inline constexpr PlainSetting<bool> kPostProcessSetting{"Post Process", &Settings::postProcess, kSavedKey};
// A string member takes only a stored string; a number under this key leaves the default.
inline constexpr PlainSetting<std::string> kPostProcessTypesSetting{"postprocesstypes",
                                                                    &Settings::postProcessTypes, kSavedKey};
inline constexpr PlainSetting<bool> kLimitSimultaneousDownloadsSetting{
    "limit sim dls", &Settings::limitSimultaneousDownloads, 0};
// DeriveSettings raises any value below 1 to 1 at the end of every load, so a stored 0 or -3 loads
// as 1.
inline constexpr PlainSetting<std::int32_t> kMaxDomainDownloadsSetting{
    "maxDomainDownloads", &Settings::maxDomainDownloads, kSavedKey};
// DeriveSettings rebuilds userAgent from this type through UserAgentForType. Types 1 to 6 pick a
// fixed string, and any other value, 0 included, picks the default agent.
inline constexpr PlainSetting<std::int32_t> kUserAgentTypeSetting{kUserAgentTypeKey.name,
                                                                  &Settings::userAgentType, 0};
inline constexpr PlainSetting<std::string> kAnonFTPPasswordSetting{kAnonymousFTPPasswordKey.name,
                                                                   &Settings::anonFTPPassword, kSavedKey};
// Interface and windows.
inline constexpr PlainSetting<std::int32_t> kFontSizeSetting{kFontSizeKey.name, &Settings::fontSize, 0};
inline constexpr PlainSetting<bool> kHideOnStartupSetting{"hide on startup", &Settings::hideOnStartup,
                                                          kSavedKey};
inline constexpr PlainSetting<bool> kSplitPanesSetting{kSplitPanesKey.name, &Settings::splitPanes, 0};
// Read through DoubleFromValue and narrowed to float; a NaN or an unconvertible value keeps the
// default.
inline constexpr PlainSetting<float> kFloaterAlphaSetting{kFloaterAlphaKey.name, &Settings::floaterAlpha, 0};
// A color loads only when DictionaryToColor accepts the stored value; otherwise the whole default
// color stays.
inline constexpr PlainSetting<SettingsColor> kMiniBackSetting{kMiniBackColourKey.name, &Settings::miniBack,
                                                              0};
inline constexpr PlainSetting<bool> kUseErrorLogSetting{"Use Error Log", &Settings::useErrorLog, kSavedKey};
inline constexpr PlainSetting<bool> kFloatAboveAllSetting{"float above all", &Settings::floatAboveAll,
                                                          kSavedKey};
inline constexpr PlainSetting<bool> kUseHelpTagsSetting{"Use help tags", &Settings::useHelpTags, kSavedKey};
// Dock.
inline constexpr PlainSetting<bool> kDisplayJobsInDockSetting{"displayjobsindock",
                                                              &Settings::displayJobsInDock, kSavedKey};
inline constexpr PlainSetting<bool> kDisplayReceivedFilesInDockSetting{
    "displayreceivedfilesindock", &Settings::displayReceivedFilesInDock, kSavedKey};
inline constexpr PlainSetting<bool> kDisplayUploadCountInDockSetting{
    "displayuploadcountindock", &Settings::displayUploadCountInDock, kSavedKey};
inline constexpr PlainSetting<SettingsColor> kDockForeSetting{"dockForRGBA", &Settings::dockFore, kSavedKey};
inline constexpr PlainSetting<SettingsColor> kDockBackSetting{"dockBackRGBA", &Settings::dockBack, kSavedKey};
// Sharing.
inline constexpr PlainSetting<std::uint16_t> kSharePortSetting{"Share port", &Settings::sharePort, kSavedKey};
inline constexpr PlainSetting<bool> kShareFoldersSetting{"Share Folders", &Settings::shareFolders, kSavedKey};
// DeriveSettings sets shareFiles to whether this is above 0, so a stored 0 turns file sharing off
// at load.
inline constexpr PlainSetting<std::int32_t> kMaxDownloadsSetting{"Max downloads", &Settings::maxDownloads,
                                                                 kSavedKey};
// Likewise, allowUploads follows whether this is above 0.
inline constexpr PlainSetting<std::int32_t> kMaxUploadsSetting{"Max uploads", &Settings::maxUploads,
                                                               kSavedKey};
inline constexpr PlainSetting<bool> kRequireSecureTransferSetting{"requireSecureTransfer",
                                                                  &Settings::requireSecureTransfer, 0};
inline constexpr PlainSetting<std::string> kLastUploadFolderPathSetting{kLastUploadFolderPathKey.name,
                                                                        &Settings::lastUploadFolderPath, 0};
// Other.
inline constexpr PlainSetting<bool> kReconnectAtStartSetting{"reconnectAtStart", &Settings::reconnectAtStart,
                                                             kSavedKey};
// kUserDefaultsKey without kSavedKey: ReadSettings never looks for it in the domain. It sets the
// value from prefBool, registered default included, only when a prefBool is given; otherwise the
// value from previous stays.
inline constexpr PlainSetting<bool> kConfirmRemovalsSetting{"confirm removals", &Settings::confirmRemovals,
                                                            kUserDefaultsKey};
// Must stay a bool member, as every kUserDefaultsKey row must, because ReadSettings fetches it
// with std::get<bool Settings::*>, which throws std::bad_variant_access for any other type.
// DeriveSettings picks fileManagerSignature from this value.
inline constexpr PlainSetting<bool> kEnablePFSupportSetting{"Enable PF support", &Settings::enablePFSupport,
                                                            kUserDefaultsKey};
inline constexpr PlainSetting<bool> kHideHiddenFilesSetting{kHideHiddenFilesKey.name,
                                                            &Settings::hideHiddenFiles, kUserDefaultsKey};
inline constexpr PlainSetting<std::string> kQueueSoundSetting{kQueueSoundKey.name, &Settings::queueSound, 0};
inline constexpr PlainSetting<std::string> kDownloadSoundSetting{kDownloadSoundKey.name,
                                                                 &Settings::downloadSound, 0};
inline constexpr PlainSetting<bool> kPluginBackSetting{"plugin back", &Settings::pluginBack, kSavedKey};

// ReadPlainKeys and the user-defaults pass of ReadSettings walk only this array, so a setting
// defined above but not listed here is never loaded. Rows written inline have no named
// PlainSetting, so they reach only the SettingsKey overload of ChangeSetting.
inline constexpr SettingsKey kPlainSettingsKeys[] = {
    // Queue and downloads.
    kQueueLengthSetting,
    kDefaultPortsSetting,
    kAutoStartQueueSetting,
    kStartOnLaunchSetting,
    kStartIfConnectedSetting,
    kDownloadsStopWithQueueSetting,
    kSwitchMainSetting,
    kBringToFrontSetting,
    kPostProcessSetting,
    kPostProcessTypesSetting,
    kLimitSimultaneousDownloadsSetting,
    kMaxDomainDownloadsSetting,
    kUserAgentTypeSetting,
    kAnonFTPPasswordSetting,
    {"discon when done", &Settings::disconnectWhenDone, kSavedKey},
    {"sleep when done", &Settings::sleepWhenDone, kSavedKey},
    {"logout when done", &Settings::logoutWhenDone, kSavedKey},
    {"quit when done", &Settings::quitWhenDone, kSavedKey},
    {"shutdown when done", &Settings::shutdownWhenDone, kSavedKey},
    // Interface and windows.
    kFontSizeSetting,
    {kShowToolbarKey.name, &Settings::showToolbar, 0},
    kHideOnStartupSetting,
    kSplitPanesSetting,
    kUseHelpTagsSetting,
    {kSplitterXposKey.name, &Settings::splitterXpos, 0},
    kFloaterAlphaSetting,
    kFloatAboveAllSetting,
    {kShowServersKey.name, &Settings::showServers, kSavedKey},
    {kShowFiltersKey.name, &Settings::showFilters, kSavedKey},
    {kShowHistoryKey.name, &Settings::showHistory, kSavedKey},
    {kShowRemoteKey.name, &Settings::showRemote, kSavedKey},
    {kShowRendezvousKey.name, &Settings::showRendezvous, kSavedKey},
    {kShowUploadsKey.name, &Settings::showUploads, kSavedKey},
    {kShowFileSharingKey.name, &Settings::showFileSharing, kSavedKey},
    {kShowReceivedFilesKey.name, &Settings::showReceivedFiles, kSavedKey},
    kUseErrorLogSetting,
    kMiniBackSetting,
    // Dock.
    {kDisplayGraphInDockKey.name, &Settings::displayGraphInDock, kSavedKey},
    kDisplayJobsInDockSetting,
    kDisplayReceivedFilesInDockSetting,
    kDisplayUploadCountInDockSetting,
    kDockForeSetting,
    kDockBackSetting,
    // Sharing.
    kSharePortSetting,
    kShareFoldersSetting,
    kMaxDownloadsSetting,
    kMaxUploadsSetting,
    kRequireSecureTransferSetting,
    kLastUploadFolderPathSetting,
    // Other.
    kReconnectAtStartSetting,
    kConfirmRemovalsSetting,
    kEnablePFSupportSetting,
    kHideHiddenFilesSetting,
    {kFilesTransferredKey.name, &Settings::filesTransferred, 0},
    {kBytesTransferredKey.name, &Settings::bytesTransferred, 0},
    kQueueSoundSetting,
    kDownloadSoundSetting,
    // Carried.
    {"UsePassiveFTP", &Settings::usePassiveFTP, kSavedKey},
    {"Remove Completed", &Settings::removeCompleted, kSavedKey},
    {"Updates Autocheck", &Settings::updatesAutocheck, kSavedKey},
    {"Use password data", &Settings::usePasswordData, kSavedKey},
    {"Save password data", &Settings::savePasswordData, kSavedKey},
    {"install plugin", &Settings::installPlugin, kSavedKey},
    kPluginBackSetting,
    {"tcpWindowSize", &Settings::tcpWindowSize, kSavedKey},
    {"LastEditedUser", &Settings::lastEditedUser, kSavedKey},
};

// Main thread: changes one setting of the table in memory, with what follows from it (the
// User-Agent of its type, sharing on or off with its counts...), and publishes the
// result; the next SavePreferences stores its key, whether or not the store saves that key
// otherwise.
void ChangeSetting(const SettingsKey& setting, const std::function<void(Settings&)>& change);
// std::type_identity_t stops the value from deducing T. ChangeSetting(kQueueLengthSetting, 5)
// therefore takes T as std::int16_t from the entry alone and converts the int 5; deducing from
// both arguments would give int16_t and int and fail.
template <typename T>
void ChangeSetting(const PlainSetting<T>& setting, std::type_identity_t<T> value) {
  // The lambda refers to this call's setting and value, so the SettingsKey overload must run it
  // before returning and not keep it. The value is moved into the member.
  ChangeSetting(SettingsKey(setting), [&](Settings& s) { s.*setting.member = std::move(value); });
}

}  // namespace util
