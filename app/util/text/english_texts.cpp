#include "app/util/text/english_texts.h"

#include <array>

#include "platform/values/text/localize.h"

namespace util {
namespace {

constexpr std::pair<std::string_view, std::string_view> kTexts[] = {
    // Sections of the source list.
    {"kLibraryFolderLabel", "LIBRARY"},
    {"kSearchForFolderLabel", "SEARCH FOR"},
    {"kRemoteServersFolderLabel", "REMOTE SERVERS"},
    {"kMyFoldersFolderLabel", "MY FOLDERS"},
    // The toolbar, the status line and the bandwidth menu.
    {"kToolbarUploadRapidShare", "Upload to File Host"},
    {"kToolbarUploadRapidShareHelp", "Upload the selected file to a file-hosting service."},
    {"kItemCountSummary", "%@ in %d items"},
    // Counted texts for a count of one (values::LocalizedCount takes them).
    {"kItemCountSummary#one", "%@ in %d item"},
    {"%d bookmarks were imported.#one", "%d bookmark was imported."},
    {"URL: %@ %ld links found\n#one", "URL: %@ %ld link found\n"},
    {"Add %d Downloads from URL#one", "Add %d Download from URL"},
    {"Add %d Downloads from FTP server#one", "Add %d Download from FTP server"},
    {"Add %d Downloads from iDisk#one", "Add %d Download from the Online Disk"},
    {"%ld hours#one", "%ld hour"},
    {"%ld minutes#one", "%ld minute"},
    {"%ld seconds#one", "%ld second"},
    {"The scan of %@ ended: the server took the connection but gave no answer in %ld attempts, each given "
     "up after %@ of silence.#one",
     "The scan of %@ ended: the server took the connection but gave no answer in %ld attempt, given up "
     "after %@ of silence."},
    {"The scan of %@ ended: the server refused the connection in %ld attempts; nothing listens at that "
     "address.#one",
     "The scan of %@ ended: the server refused the connection in %ld attempt; nothing listens at that "
     "address."},
    {"The scan of %@ ended: the server could not be reached in %ld attempts.#one",
     "The scan of %@ ended: the server could not be reached in %ld attempt."},
    {"kLimitFormat", "Limit to %.1f KB/s"},
    // The status log of the add-files-from-URL window.
    {"kScanForURLsComplete", "Scan complete.\n"},
    // The add and edit download windows.
    {"kScheduledTimeInPast", "The scheduled time must be at least 15 seconds in the future."},
    // The filter bar.
    {"kSearchBarAllLabel", "All"},
    {"kSearchBarInProgressLabel", "In Progress"},
    {"kSearchBarQueuedLabel", "Queued"},
    {"kSearchBarPausedLabel", "Paused"},
    {"kSearchBarCompletedLabel", "Completed"},
    {"kSearchBarIncompleteLabel", "Incomplete"},
    // The main list's cells and contextual menu.
    {"kStatusCompleted", "Completed"},
    {"kPausedStatus", "Stopped"},
    {"kDateTomorrow", "Tomorrow"},
    {"kNewFolder", "New Folder"},
    // The local-files pane beside a server's list.
    {"kUntitledFolder", "untitled folder"},
    {"kFileBrowserMoveToTrash", "Move to Trash"},
    {"kRenameBadName", "The name \"%@\" cannot be used."},
    {"kRenameBadNameExplanation", "Try a name without \"/\" that is not \".\" or \"..\"."},
    {"kRenameDuplicate", "The name \"%@\" is already taken. Please choose a different name."},
    {"kRenamePermissionsDenied", "You do not have permission to rename \"%@\"."},
    {"kRenameBadMisc", "The item could not be renamed (error %d)."},
    {"kNewFolderPermissions", "You do not have permission to make a folder in \"%@\"."},
    {"kNewFolderMisc", "The new folder could not be made (error %d)."},
    {"kCopyKillURL", "Copy Kill URL To Clipboard"},
    {"kCopyKillURLs", "Copy Kill URLs To Clipboard"},
    // The uploads' file choosers.
    {"kRapidShareChooseFilesTitle", "Choose Files to Upload to the File Host"},
    // Window layout and row menus.
    {"kHideLeftPane", "Hide Sources"},
    {"kShowLeftPane", "Show Sources"},
    {"kHideFilterBar", "Hide Filter Bar"},
    {"kShowFilterBar", "Show Filter Bar"},
    {"kRemoveOrphaned", "Remove Orphaned Downloads..."},
    {"kContextualRemoveInactiveUploads", "Remove Finished Uploads..."},
    {"kContextualRemoveCancelledUploads", "Remove Cancelled Uploads..."},
    {"kViewAsList", "View as List"},
    {"kViewInSplitPane", "View in Split Pane"},
    {"kShowInvisibles", "Show Invisible Files"},
    {"kHideInvisibles", "Hide Invisible Files"},
    // The tray icon's menu.
    {"kDockMenuDockMenu", "Tray Icon"},
    {"kDockMenuShowSpeeds", "Show Speeds"},
    {"kDockMenuShowItems", "Show Item Counts"},
    {"kDockMenuShowBandwidthUsage", "Show Bandwidth Graph"},
    // Column titles of the main list.
    {"kSpeedLabel", "Speed"},
    {"kEstimatedTimeLabel", "Time Left"},
    {"kNumberOfConnectionsLabel", "Connections"},
    {"kPercentageLabel", "Percentage"},
    // Items of the column chooser.
    {"kSelectAll", "Show All"},
    {"kSelectNone", "Hide All"},
    {"kConnectToServer", "Connect to Server"},
    // Names of the built-in smart folders.
    {"kTodayFolderLabel", "Today"},
    {"kYesterdayFolderLabel", "Yesterday"},
    {"kPastWeekFolderLabel", "Past Week"},
    {"kPastMonthFolderLabel", "Past Month"},
    {"kAllApplications", "Applications"},
    {"kAllDocuments", "Documents"},
    {"kAllMusic", "Music"},
    {"kAllPDF", "PDF Files"},
    {"kAllPictures", "Pictures"},
    {"kAllPresentations", "Presentations"},
    {"kDownloadStartPerms",
     "Truvane cannot write to the download folder. Check the folder's permissions, or choose another "
     "download folder in the preferences."},
    // One floating-point argument: the size in gigabytes.
    {"kGigabyteFormat", "%.2f GB"},
    // One argument: the host name.
    {"kCertificateChanged",
     "The certificate for %@ is not the one you accepted before. Do you still want to connect?"},
    {"kConfirmClearupQueueString", "Do you want to clean up the queue?"},
    {"kConfirmClearupQueueInfoString",
     "Completed and cancelled downloads whose files can no longer be found will be removed from the list."},
    {"kActionNameClearCancelledString", "Clear Cancelled Downloads"},
    // A download that failed on every address: its addresses, and the last reason in words
    // (what the log says), not that "no urls were valid".
    {"The download of \r%@\r failed because no urls were valid. Last error:%@.",
     "The download of \r%@\rfailed: %@."},
    {"The download of \r%@\rfailed because no urls were valid. Last error:%@\nThe last message from the "
     "server was: %@.",
     "The download of \r%@\rfailed: %@\nThe last message from the server was: %@."},
    // The informative text of the confirmations that delete for good: a sentence.
    {"This cannot be undone", "This cannot be undone."},
    // The log windows' button hands the log to the mail program, addressed to support.
    {"Copy to email", "Email Log to Support"},
    // Places of the other desktop named as this one's (listed in the README).
    {"Reveal in Finder", "Show in Folder"},
    {"Create Finder Smart Folder...", "Save as Search File..."},
    {"Reveals this item in the Finder", "Shows this item in its folder"},
    {"Reveal the selected file(s) in the Finder.", "Show the selected file(s) in their folder."},
    {"Open the upload folder in the Finder.", "Open the upload folder in the file manager."},
    {"Open the download folder in the finder.", "Open the download folder in the file manager."},
    {"Reveal", "Show in Folder"},
    {"Reveal Log File", "Show Log File in Folder"},
    {"Dock", "Tray Icon"},
    {"Safari Integration", "Browser"},
    {"iTunes Integration", "Music Library"},
    {"Add downloaded songs to the iTunes library", "Add downloaded songs to the music library"},
    {"Bonjour", "Local Network"},
    // The other desktop's key named as this one's (listed in the README).
    {"Click to connect to this computer. Option click to force guest authentication",
     "Click to connect to this computer. Alt click to force guest authentication"},
    // The window menu's commands keep their codes: the front window is maximized (or
    // restored), and every window is shown.
    {"Zoom", "Maximize"},
    {"Bring All to Front", "Show All Windows"},
    // The online disk: its menus and fields, its row, and what is said about it.
    {"iDisk", "Online Disk"},
    {"Public iDisk", "Public Online Disk"},
    {"iDisk Name:", "Online Disk Name:"},
    {"%@'s iDisk", "%@'s Online Disk"},
    {"Add %d Downloads from iDisk", "Add %d Downloads from the Online Disk"},
    {"Do you really want to remove the selected item(s) from the iDisk?",
     "Do you really want to remove the selected item(s) from the online disk?"},
    {"The folder %@ does not exist on the iDisk.", "The folder %@ does not exist on the online disk."},
    {"The connection to the %@'s iDisk has failed.", "The connection to %@'s online disk has failed."},
    {"The folder %@ could not be created on the %@'s iDisk.",
     "The folder %@ could not be created on %@'s online disk."},
    {"The item %@ could not be deleted from the %@'s iDisk.",
     "The item %@ could not be deleted from %@'s online disk."},
    {"The item %@ could not be renamed to %@ on %@'s iDisk.",
     "The item %@ could not be renamed to %@ on %@'s online disk."},
    {"The item %@ could not be moved to the folder %@ on %@'s iDisk.",
     "The item %@ could not be moved to the folder %@ on %@'s online disk."},
    {"The item %@ could not be copied to the folder %@ on %@'s iDisk.",
     "The item %@ could not be copied to the folder %@ on %@'s online disk."},
    {"The file \"%@\" could not be uploaded to %@'s iDisk.",
     "The file \"%@\" could not be uploaded to %@'s online disk."},
    // The window that gathers failures: one argument, how many older ones it no longer shows.
    {"kOneEarlierMessageInLog", "One earlier message is not shown here: Window > View Log lists it."},
    {"kEarlierMessagesInLog", "%lld earlier messages are not shown here: Window > View Log lists them."},
    // The file manager's upload command (the menu plug-in carries the same texts).
    {"kUploadNamedToRapidShare", "Upload \xE2\x80\x9C%@\xE2\x80\x9D to the File Host"},
    {"kUploadMultipleToRapidShare", "Upload %d Items to the File Host"},
    // The mini window's compact labels (counts, then the rate text such as "1.5 M"), its
    // display's rate (KB/s) and the speed slider's tag without a limit.
    {"kMiniWindowActiveLabel", "Active: %lld"},
    {"kMiniWindowQueuedLabel", "Queued: %lld"},
    {"kMiniWindowSpeedLabel", "Speed: %@/s"},
    {"kMiniWindowSpeed", "%.1f KB/s"},
    {"kUnlimitedBandwidth", "Unlimited"},
    // The preferences window's pane of the file-hosting service.
    {"kRapidSharePane", "File Host"},
};

}  // namespace

std::span<const std::pair<std::string_view, std::string_view>> EnglishTextsOfSymbolicKeys() {
  return kTexts;
}

void RegisterEnglishTexts() {
  for (const auto& [key, text] : kTexts) values::RegisterLocalizedString(std::string(key), std::string(text));
}

}  // namespace util
