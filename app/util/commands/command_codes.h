#pragma once
// The codes of the commands a person reaches through the menus, the toolbar, the tray, the
// contextual menus and keys, one name each. Menus, tables and handlers all use these names,
// so a code cannot drift between the item that sends it and the line that carries it out.
// The platform's own commands (OK, Cancel, Close, Quit and the editing ones) keep the
// toolbox's names.
//
// A code is the value the command has always had: scripts, saved toolbar layouts and the
// tests name commands by these four bytes, so a code never changes. Three codes end with a
// Mac Roman byte and are built from bytes.

#include "platform/values/fourcc.h"

namespace util {

// The application and its windows.
inline constexpr values::FourCharCode kCmdAbout = values::FourCC("Abou");
inline constexpr values::FourCharCode kCmdPreferences = values::FourCC("pref");
// The preferences at their Interface pane.
inline constexpr values::FourCharCode kCmdInterfacePreferences = values::FourCC("GtIf");
// The preferences at their Filters pane.
inline constexpr values::FourCharCode kCmdFilterPreferences = values::FourCC("S!Fi");
inline constexpr values::FourCharCode kCmdCheckForUpdates = values::FourCC("ChkV");
inline constexpr values::FourCharCode kCmdUndo = values::FourCC("undo");
inline constexpr values::FourCharCode kCmdRedo = values::FourCC("redo");
inline constexpr values::FourCharCode kCmdOpenHomePage = values::FourCC("GoHo");
inline constexpr values::FourCharCode kCmdOpenForum = values::FourCC("GoFo");
inline constexpr values::FourCharCode kCmdOpenScriptsFolder = values::FourCC("OScF");
inline constexpr values::FourCharCode kCmdToggleSimpleMode = values::FourCC("TadM");
inline constexpr values::FourCharCode kCmdToggleMainWindow = values::FourCC("NQWi");
inline constexpr values::FourCharCode kCmdToggleMiniWindow = values::FourCC("ShFl");
inline constexpr values::FourCharCode kCmdMinimizeWindow = values::FourCC("mini");
inline constexpr values::FourCharCode kCmdZoomWindow = values::FourCC("zoom");
inline constexpr values::FourCharCode kCmdCycleWindows = values::FourCC("rotw");
inline constexpr values::FourCharCode kCmdBringAllToFront = values::FourCC("bfrt");
inline constexpr values::FourCharCode kCmdShowLog = values::FourCC("View");
inline constexpr values::FourCharCode kCmdRevealLogFile = values::FourCC("RFLo");
inline constexpr values::FourCharCode kCmdShowServerActivity = values::FourCC("VSAc");
inline constexpr values::FourCharCode kCmdShowInspector = values::FourCC("Insp");
inline constexpr values::FourCharCode kCmdShowBandwidth = values::FourCC("Band");
// The transfer log of the selected downloads, or of the selected uploads in My Uploads.
inline constexpr values::FourCharCode kCmdShowTransferDetails = values::FourCC("Vdet");

// Adding and sending.
// A new download, or a file to send in My Uploads.
inline constexpr values::FourCharCode kCmdNew = values::FourCC("New ");
// A new item of the kind the shown view holds.
inline constexpr values::FourCharCode kCmdNewForView = values::FourCC("New+");
inline constexpr values::FourCharCode kCmdAddFilesFromPage = values::FourCC("AurS");
inline constexpr values::FourCharCode kCmdSendFile = values::FourCC("SnFi");
inline constexpr values::FourCharCode kCmdUploadToFileHost = values::FourCC("URse");
inline constexpr values::FourCharCode kCmdImportFTPBookmarks = values::FourCC("ImpF");
inline constexpr values::FourCharCode kCmdOnlineDiskSignUp = values::FourCC("tDma");
inline constexpr values::FourCharCode kCmdSchedule = values::FourCC("Sche");

// The queue and the selected items.
inline constexpr values::FourCharCode kCmdStartQueue = values::FourCC("Star");
inline constexpr values::FourCharCode kCmdStopQueue = values::FourCC("Stop");
inline constexpr values::FourCharCode kCmdStartUploadQueue = values::FourCC("StaU");
inline constexpr values::FourCharCode kCmdStopUploadQueue = values::FourCC("StoU");
inline constexpr values::FourCharCode kCmdStartSelected = values::FourCC("StaD");
inline constexpr values::FourCharCode kCmdStopSelected = values::FourCC("StoD");
inline constexpr values::FourCharCode kCmdHoldSelected = values::FourCC("HolD");
inline constexpr values::FourCharCode kCmdQueueSelected = values::FourCC("QDow");
inline constexpr values::FourCharCode kCmdEdit = values::FourCC("Edit");
inline constexpr values::FourCharCode kCmdDuplicate = values::FourCC("Dupl");
inline constexpr values::FourCharCode kCmdRemove = values::FourCC("Remo");
// The toolbar's Remove, carried out as the menu's.
inline constexpr values::FourCharCode kCmdToolbarRemove = values::FourCC("TRem");
inline constexpr values::FourCharCode kCmdRemoveListRows = values::FourCC("Remf");
inline constexpr values::FourCharCode kCmdMoveShownFilesToTrash = values::FourCC("MvTT");
inline constexpr values::FourCharCode kCmdMoveUp = values::FourCC("DSUp");
inline constexpr values::FourCharCode kCmdMoveDown = values::FourCC("DSDo");
inline constexpr values::FourCharCode kCmdMoveUpFive = values::FourCC("DSU5");
inline constexpr values::FourCharCode kCmdMoveDownFive = values::FourCC("DSD5");
inline constexpr values::FourCharCode kCmdMoveToTop = values::FourCC("MvIT");
inline constexpr values::FourCharCode kCmdCopyAddresses = values::FourCC("CuRl");
inline constexpr values::FourCharCode kCmdCopyKillAddresses = values::FourCC("KCUl");
inline constexpr values::FourCharCode kCmdClearList = values::FourCC("ClrQ");
// The source list's "Remove All..." of the view shown: the list cleared as Clear List does.
inline constexpr values::FourCharCode kCmdRemoveAllShown = values::FourCC("ClrC");
inline constexpr values::FourCharCode kCmdCleanUpQueue = values::FourCC("ClrO");
inline constexpr values::FourCharCode kCmdClearFinished = values::FourCC("ClIn");
inline constexpr values::FourCharCode kCmdClearStopped = values::FourCC("ClC*");
inline constexpr values::FourCharCode kCmdReveal = values::FourCC("RFin");
inline constexpr values::FourCharCode kCmdOpenWith = values::FourCC("Owif");
inline constexpr values::FourCharCode kCmdDirectTransfer = values::FourCC("DirT");
// A row's send button.
inline constexpr values::FourCharCode kCmdSendFiles = values::FourCC("SeSf");
// "Send To" chosen without one of its destinations.
inline constexpr values::FourCharCode kCmdSendTo = values::FourCC("CtFi");

// Bandwidth limits.
inline constexpr values::FourCharCode kCmdDownloadLimitOn = values::FourCC("BWOn");
inline constexpr values::FourCharCode kCmdDownloadLimitOff = values::FourCC("BWOf");
inline constexpr values::FourCharCode kCmdUploadLimitOn = values::FourCC("UBWO");
inline constexpr values::FourCharCode kCmdUploadLimitOff = values::FourCC("UBWf");
// The first of the download limit presets, one code each from here.
inline constexpr values::FourCharCode kCmdDownloadLimitPresets = values::FourCC("ZZZ0");
// The first of the upload limit presets, one code each from here.
inline constexpr values::FourCharCode kCmdUploadLimitPresets = values::FourCC("GZZ0");
// The mini window's limit buttons.
inline constexpr values::FourCharCode kCmdMiniWindowSlowest = values::FourCC("MinB");
inline constexpr values::FourCharCode kCmdMiniWindowFastest = values::FourCC("MaxB");

// The tray menu.
inline constexpr values::FourCharCode kCmdTrayShowsSpeeds = values::FourCC("DM$p");
inline constexpr values::FourCharCode kCmdTrayShowsItems = values::FourCC("DM#I");
inline constexpr values::FourCharCode kCmdToggleTrayGraph = values::FourCC("DMB@");

// The main window: panes, views and sections.
inline constexpr values::FourCharCode kCmdToggleLeftPane = values::FourCC("TQlp");
inline constexpr values::FourCharCode kCmdToggleFilterBar = values::FourCC("TgSb");
inline constexpr values::FourCharCode kCmdToggleToolbar = values::FourCC("MtbS");
inline constexpr values::FourCharCode kCmdToggleQueue = values::FourCC("QTog");
inline constexpr values::FourCharCode kCmdToggleUploadQueue = values::FourCC("UQTg");
inline constexpr values::FourCharCode kCmdToggleHiddenFiles = values::FourCC("TSin");
inline constexpr values::FourCharCode kCmdViewAsList = values::FourCC("ViAl");
inline constexpr values::FourCharCode kCmdViewInSplitPane = values::FourCC("VSpl");
inline constexpr values::FourCharCode kCmdSelectNone = values::FourCC("Snon");
inline constexpr values::FourCharCode kCmdFilterScopeAll = values::FourCC("SbSA");
inline constexpr values::FourCharCode kCmdFilterScopeInProgress = values::FourCC("SbSI");
inline constexpr values::FourCharCode kCmdFilterScopeQueued = values::FourCC("SbSQ");
inline constexpr values::FourCharCode kCmdFilterScopePaused = values::FourCC("SbSP");
inline constexpr values::FourCharCode kCmdFilterScopeCompleted = values::FourCC("SbSC");
inline constexpr values::FourCharCode kCmdFilterScopeIncomplete = values::FourCC("Sb!C");
inline constexpr values::FourCharCode kCmdClearAllFilters = values::FourCC("ClAf");
inline constexpr values::FourCharCode kCmdClearHistory = values::FourCC("C!Hi");
inline constexpr values::FourCharCode kCmdHideRemote = values::FourCC("HiRe");
inline constexpr values::FourCharCode kCmdHideMyUploads = values::FourCC("HiUp");
inline constexpr values::FourCharCode kCmdHideReceivedFiles = values::FourCC("HiRf");
inline constexpr values::FourCharCode kCmdHideMyServers = values::FourCC("HiSe");
inline constexpr values::FourCharCode kCmdHideMyFilters = values::FourCC("HiFi");
inline constexpr values::FourCharCode kCmdHideHistory = values::FourCC("HiHI");
inline constexpr values::FourCharCode kCmdHideBonjourPeers = values::FourCC("HiRE");
inline constexpr values::FourCharCode kCmdHideFileSharing = values::FourCC("HiFS");

// Folders.
inline constexpr values::FourCharCode kCmdNewFolder = values::FourCC("QWNF");
inline constexpr values::FourCharCode kCmdNewSmartFolder = values::FourCC("NeSF");
inline constexpr values::FourCharCode kCmdEditSmartFolder = values::FourCC("eSFe");
inline constexpr values::FourCharCode kCmdRenameFolder = values::FourCC("RenF");
inline constexpr values::FourCharCode kCmdRemoveFolder = values::FourCC("RmFl");
inline constexpr values::FourCharCode kCmdRemoveAllFromFolder = values::FourCC("ClrE");
inline constexpr values::FourCharCode kCmdShareFolder = values::FourCC("Shar");
inline constexpr values::FourCharCode kCmdUnshareFolder = values::FourCC("Unsh");
inline constexpr values::FourCharCode kCmdSharingSettings = values::FourCC("ShrS");
inline constexpr values::FourCharCode kCmdOpenDownloadFolder = values::FourCC("ODFo");
inline constexpr values::FourCharCode kCmdOpenReceivedFolder = values::FourCC("OUFo");

// Servers, favourites and peers.
inline constexpr values::FourCharCode kCmdConnectToServer = values::FourCC("Conn");
inline constexpr values::FourCharCode kCmdConnectToPeer = values::FourCC("ConS");
inline constexpr values::FourCharCode kCmdConnectFTP = values::FourCC("ConF");
inline constexpr values::FourCharCode kCmdConnectFTPS = values::FourCC("Conf");
inline constexpr values::FourCharCode kCmdConnectIDisk = values::FourCC("Coni");
inline constexpr values::FourCharCode kCmdConnectPublicIDisk = values::FourCC("ConI");
inline constexpr values::FourCharCode kCmdConnectWebDAV = values::FourCC("Conw");
inline constexpr values::FourCharCode kCmdConnectSecureWebDAV = values::FourCC("ConW");
inline constexpr values::FourCharCode kCmdConnectToHost = values::FourCC("CoH%");
inline constexpr values::FourCharCode kCmdConnectFavourite = values::FourCC("CFa!");
inline constexpr values::FourCharCode kCmdDisconnectFavourite = values::FourCC("DFa!");
inline constexpr values::FourCharCode kCmdEditFavourite = values::FourCC("EFa!");
inline constexpr values::FourCharCode kCmdRenameFavourite = values::FourCC("F!Re");
// A server's listing read again, or a folder's files checked again.
inline constexpr values::FourCharCode kCmdRefresh = values::FourCC("RFFl");
inline constexpr values::FourCharCode kCmdDisconnect = values::FourCC("DcFl");
// A folder on a server, or the Finder folder of a smart folder.
inline constexpr values::FourCharCode kCmdCreateFolder = values::FourCC("CrSF");
inline constexpr values::FourCharCode kCmdRenameRemoteItem = values::FourCC("SrvR");
inline constexpr values::FourCharCode kCmdShowInfo = values::FourCC("FSin");
inline constexpr values::FourCharCode kCmdShowSessionLog = values::FourCC("SL*g");
inline constexpr values::FourCharCode kCmdReloadAddressedPeers = values::FourCC("R!Re");
inline constexpr values::FourCharCode kCmdReloadBonjourPeers = values::FourCC("R!Rn");
inline constexpr values::FourCharCode kCmdCloseAddressedPeers = values::FourCC("D!Re");
inline constexpr values::FourCharCode kCmdCloseBonjourPeers = values::FourCC("D!Rn");
// 'AMyƒ', 'SSbø' and 'SSRø'.
inline constexpr values::FourCharCode kCmdAddToMyServers = values::FourCCFromBytes('A', 'M', 'y', 0xC4);
inline constexpr values::FourCharCode kCmdAddSensitiveServers = values::FourCCFromBytes('S', 'S', 'b', 0xBF);
inline constexpr values::FourCharCode kCmdRemoveSensitiveServers =
    values::FourCCFromBytes('S', 'S', 'R', 0xBF);

}  // namespace util
