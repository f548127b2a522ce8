#pragma once
// The settings that are one plain value under one key: what each is called in the domain,
// where it lives in `Settings`, and whether the store saves it and reloads it. Their
// defaults are the member initialisers of `Settings`.

#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

#include "app/util/settings/setting_keys.h"
#include "app/util/settings/settings_store.h"

namespace util {

enum SettingsKeyFlags : unsigned {
  kSavedKey = 1u,        // written by SavePreferences
  kStartUpOnlyKey = 2u,  // not read again by a reload
};

using SettingsField = std::variant<bool Settings::*, std::int16_t Settings::*, std::uint16_t Settings::*,
                                   std::int32_t Settings::*, std::int64_t Settings::*, float Settings::*,
                                   std::string Settings::*>;

struct SettingsKey {
  std::string_view key;
  SettingsField field;
  unsigned flags;
};

inline constexpr SettingsKey kPlainSettingsKeys[] = {
    // Queue and downloads.
    {"Queue Length", &Settings::queueLength, kSavedKey},
    {"Default Ports", &Settings::defaultPorts, kSavedKey},
    {"autoStartQueue", &Settings::autoStartQueue, kSavedKey},
    {"Start On Launch", &Settings::startOnLaunch, kSavedKey},
    {"Start if Connected", &Settings::startIfConnected, kSavedKey},
    {"Downloads stop with queue", &Settings::downloadsStopWithQueue, kSavedKey},
    {"switchMain", &Settings::switchMain, kSavedKey},
    {"Bring to front", &Settings::bringToFront, kSavedKey},
    {"Post Process", &Settings::postProcess, kSavedKey},
    {"postprocesstypes", &Settings::postProcessTypes, kSavedKey},
    {"limit sim dls", &Settings::limitSimultaneousDownloads, 0},
    {"maxDomainDownloads", &Settings::maxDomainDownloads, kSavedKey},
    {kUserAgentTypeKey.name, &Settings::userAgentType, 0},
    {kAnonymousFTPPasswordKey.name, &Settings::anonFTPPassword, kSavedKey},
    {"discon when done", &Settings::disconnectWhenDone, kSavedKey},
    {"sleep when done", &Settings::sleepWhenDone, kSavedKey},
    {"logout when done", &Settings::logoutWhenDone, kSavedKey},
    {"quit when done", &Settings::quitWhenDone, kSavedKey},
    {"shutdown when done", &Settings::shutdownWhenDone, kSavedKey},
    // Interface and windows.
    {kFontSizeKey.name, &Settings::fontSize, 0},
    {kShowToolbarKey.name, &Settings::showToolbar, 0},
    {"hide on startup", &Settings::hideOnStartup, kSavedKey},
    {kSplitPanesKey.name, &Settings::splitPanes, 0},
    {"Use help tags", &Settings::useHelpTags, kSavedKey},
    {kSplitterXposKey.name, &Settings::splitterXpos, kStartUpOnlyKey},
    {kFloaterAlphaKey.name, &Settings::floaterAlpha, kStartUpOnlyKey},
    {"float above all", &Settings::floatAboveAll, kSavedKey | kStartUpOnlyKey},
    {kShowServersKey.name, &Settings::showServers, kSavedKey},
    {kShowFiltersKey.name, &Settings::showFilters, kSavedKey},
    {kShowHistoryKey.name, &Settings::showHistory, kSavedKey},
    {kShowRemoteKey.name, &Settings::showRemote, kSavedKey},
    {kShowRendezvousKey.name, &Settings::showRendezvous, kSavedKey},
    {kShowUploadsKey.name, &Settings::showUploads, kSavedKey},
    {kShowFileSharingKey.name, &Settings::showFileSharing, kSavedKey},
    {kShowReceivedFilesKey.name, &Settings::showReceivedFiles, kSavedKey},
    {"Use Error Log", &Settings::useErrorLog, kSavedKey},
    // Dock.
    {kDisplayGraphInDockKey.name, &Settings::displayGraphInDock, kSavedKey},
    {"displayjobsindock", &Settings::displayJobsInDock, kSavedKey},
    {"displayreceivedfilesindock", &Settings::displayReceivedFilesInDock, kSavedKey},
    {"displayuploadcountindock", &Settings::displayUploadCountInDock, kSavedKey},
    // Sharing.
    {"Share port", &Settings::sharePort, kSavedKey},
    {"Share Folders", &Settings::shareFolders, kSavedKey},
    {"Max downloads", &Settings::maxDownloads, kSavedKey},
    {"Max uploads", &Settings::maxUploads, kSavedKey},
    {"requireSecureTransfer", &Settings::requireSecureTransfer, 0},
    {kLastUploadFolderPathKey.name, &Settings::lastUploadFolderPath, 0},
    // Other.
    {"reconnectAtStart", &Settings::reconnectAtStart, kSavedKey},
    {kFilesTransferredKey.name, &Settings::filesTransferred, kStartUpOnlyKey},
    {kBytesTransferredKey.name, &Settings::bytesTransferred, kStartUpOnlyKey},
    {kQueueSoundKey.name, &Settings::queueSound, 0},
    {kDownloadSoundKey.name, &Settings::downloadSound, 0},
    // Carried.
    {"UsePassiveFTP", &Settings::usePassiveFTP, kSavedKey},
    {"Remove Completed", &Settings::removeCompleted, kSavedKey},
    {"Updates Autocheck", &Settings::updatesAutocheck, kSavedKey},
    {"Use password data", &Settings::usePasswordData, kSavedKey},
    {"Save password data", &Settings::savePasswordData, kSavedKey},
    {"install plugin", &Settings::installPlugin, kSavedKey},
    {"plugin back", &Settings::pluginBack, kSavedKey},
    {"tcpWindowSize", &Settings::tcpWindowSize, kSavedKey},
    {"LastEditedUser", &Settings::lastEditedUser, kSavedKey},
};

}  // namespace util
