#include "app/shell/startup/startup.h"

#include <unistd.h>

#include <chrono>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

#include "app/browser/favourites/favourites.h"
#include "app/browser/remote_browser.h"
#include "app/browser/services/ftp_upload_hooks.h"
#include "app/engine/limits/bandwidth_limiter.h"
#include "app/engine/limits/limit_settings.h"
#include "app/engine/log/transfer_log.h"
#include "app/engine/network/accepted_certificates.h"
#include "app/engine/services/transfer_log_records.h"
#include "app/engine/services/trust_panel.h"
#include "app/engine/task/download_task.h"
#include "app/prefs/window/preferences_window.h"
#include "app/queue/adding/orphan_packages.h"
#include "app/queue/commands/queue_commands.h"
#include "app/queue/events/completion.h"
#include "app/queue/events/download_events.h"
#include "app/queue/events/post_download_actions.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/history/history.h"
#include "app/queue/operations/queue_order.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/operations/scheduled_items.h"
#include "app/queue/record/queue_hooks.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/schedule/queue_schedule.h"
#include "app/queue/services/confirmation_service.h"
#include "app/queue/services/download_event_views.h"
#include "app/queue/smartfolders/element_metadata.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/queue/storage/queue_file.h"
#include "app/queue/undo/truvane_undo.h"
#include "app/sharing/fileserver/file_transfer_server.h"
#include "app/sharing/install/sharing_services.h"
#include "app/sharing/trust/host_policy_manager.h"
#include "app/shell/commands/dock_menu.h"
#include "app/shell/commands/main_menu_bar.h"
#include "app/shell/running/plugin_setup_sheets.h"
#include "app/shell/running/shell_timers.h"
#include "app/shell/running/user_messages.h"
#include "app/shell/scripting/application_event_handler.h"
#include "app/shell/scripting/application_services.h"
#include "app/shell/scripting/scripting_suite.h"
#include "app/shell/startup/credentials_startup.h"
#include "app/shell/startup/queue_startup.h"
#include "app/shell/startup/services_report.h"
#include "app/shell/startup/settings_hooks.h"
#include "app/shell/startup/sharing_startup.h"
#include "app/shell/startup/shutdown.h"
#include "app/shell/startup/termination_signals.h"
#include "app/shell/startup/upload_startup.h"
#include "app/shell/startup/window_startup.h"
#include "app/ui/connect_dialog/ftp_bookmark_import.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/main_window.h"
#include "app/ui/mini_window/mini_window.h"
#include "app/ui/rate_history/bandwidth_window.h"
#include "app/ui/services/row_command_windows.h"
#include "app/ui/small_windows/certificate_trust_panel.h"
#include "app/ui/small_windows/confirmation_alerts.h"
#include "app/ui/small_windows/download_questions.h"
#include "app/ui/tray/dock_tile.h"
#include "app/ui/views/resource_images.h"
#include "app/ui/views/toolbox_ui_services.h"
#include "app/upload/interface/upload_interface.h"
#include "app/upload/queue/uploads_file.h"
#include "app/util/credentials/file_host_password.h"
#include "app/util/credentials/keychain_worker.h"
#include "app/util/helpers/task_helpers.h"
#include "app/util/settings/keys/default_settings.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/plugin_file_types.h"
#include "app/util/text/english_texts.h"
#include "platform/appleevents/event_client.h"
#include "platform/appleevents/event_server.h"
#include "platform/appleevents/initial_event.h"
#include "platform/desktop/notifier.h"
#include "platform/desktop/unattended_questions.h"
#include "platform/desktop/workspace.h"
#include "platform/files/io/durable_replace.h"
#include "platform/files/refs/standard_folders.h"
#include "platform/net/proxy/proxy_settings.h"
#include "platform/net/reachability/interface_reachability.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/runtime/loop/main_thread.h"
#include "platform/runtime/tasks/message_queue.h"
#include "platform/toolbox/app/app_icon.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/app/presenter.h"
#include "platform/toolbox/menus/tray_icon.h"
#include "platform/toolbox/theme/font.h"
#include "platform/toolbox/windows/release_all_windows.h"
#include "platform/values/text/localize.h"

namespace shell {

bool gLaunching = false;
queue::ViewID gCurrentViewID = queue::kMyDownloadsViewID;

namespace {

constexpr rlim_t kOpenFilesWanted = 1200;
constexpr rlim_t kProcessesWanted = 300;
// How long a second copy waits for the running one to answer the event it hands over.
constexpr std::chrono::seconds kForwardTimeout{60};

// The transfers the quit has just stopped (a reception cut short) posted their last log
// lines to the main queue, which no loop takes from any more: they are written now. Other
// events stay queued as they were.
void WriteQueuedLogLines() {
  std::vector<runtime::EventRef> others;
  runtime::EventRef event;
  while (runtime::ReceiveNextEvent(runtime::Nanoseconds(0), event) == runtime::kNoErr) {
    if (util::LogMessageOfEvent(*event)) {
      runtime::DispatchEvent(*event, true);
    } else {
      others.push_back(std::move(event));
    }
  }
  for (auto& e : others) runtime::EventQueue::Main()->Post(std::move(e));
}

void LogToGlobalLog(const char* key) {
  engine::LogMessageToGlobalLog(false, "%@", {values::Localized(key)});
}

std::string ProgramPath() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
}

// "last location": where the program was last started from, for the plug-ins that start
// it. Synchronised only when it moved, so an unchanged launch writes nothing.
void StoreLastLocation() {
  const std::string path = ProgramPath();
  if (path.empty()) return;
  const auto old = util::ReadStoredSetting(util::kLastLocationKey);
  util::WriteSetting(util::kLastLocationKey, path);
  if (!old || *old != path) util::SynchronizeSettings();
}

// A first-launch step: runs once per user, the flag set before the step runs so that a
// step that fails is not retried at every launch. A step whose owner is not part of this
// program does not run, so its flag stays clear: the first launch that has the step runs it.
void RunOnce(util::SettingKey<bool> flag, const std::function<void()>& step) {
  if (!step || util::ReadSetting(flag)) return;
  util::WriteSetting(flag, true);
  step();
}

}  // namespace

struct ShellSession {
  std::shared_ptr<appleevents::HandlerTable> handlers = std::make_shared<appleevents::HandlerTable>();
  std::unique_ptr<appleevents::EventServer> eventServer;
  std::unique_ptr<engine::BandwidthLimiter> downloadLimiter;
  std::unique_ptr<engine::BandwidthLimiter> uploadLimiter;
  runtime::QueueId rateSamples = 0;
  std::uint64_t proxyListener = 0;
  std::shared_ptr<ReachabilityWatch> networkWatch;
  std::shared_ptr<runtime::Timer> reconnectTimer;
  std::shared_ptr<runtime::Timer> askImportTimer;
  std::shared_ptr<runtime::Timer> interfaceCheck;
  std::shared_ptr<runtime::Observer> passObserver;
  std::shared_ptr<runtime::Observer> undoObserver;
  runtime::HandlerRef downloadEvents;
  runtime::HandlerRef applicationEvents;
  runtime::HandlerRef uploadEvents;
  ShellTimers timers;
  bool started = false;
};

rlim_t RaiseSoftLimit(int resource, rlim_t wanted) {
  rlimit limit{};
  if (::getrlimit(resource, &limit) != 0) return 0;
  if (limit.rlim_cur == RLIM_INFINITY || limit.rlim_cur >= wanted) return limit.rlim_cur;
  const rlim_t target = limit.rlim_max == RLIM_INFINITY ? wanted : std::min(wanted, limit.rlim_max);
  if (target <= limit.rlim_cur) return limit.rlim_cur;
  rlimit raised{target, limit.rlim_max};
  if (::setrlimit(resource, &raised) != 0) return limit.rlim_cur;
  return target;
}

void RaiseProcessLimits() {
  RaiseSoftLimit(RLIMIT_NOFILE, kOpenFilesWanted);
  RaiseSoftLimit(RLIMIT_NPROC, kProcessesWanted);
}

queue::ViewID ChooseCurrentView(std::optional<std::int64_t> lastFolder) {
  if (!lastFolder || *lastFolder <= 0 || *lastFolder > UINT32_MAX) return queue::kMyDownloadsViewID;
  const auto view = static_cast<queue::ViewID>(*lastFolder);
  return queue::LookUpFolder(view) ? view : queue::kMyDownloadsViewID;
}

Shell::Shell() : session_(std::make_unique<ShellSession>()) {}
Shell::~Shell() = default;

namespace {

// Another copy owns the event socket: it gets the event this one was started with (its
// answer goes back to whoever started this one), or, without one, is asked to come forward.
void ForwardToRunningCopy() {
  appleevents::SendOptions options;
  options.timeout = kForwardTimeout;
  appleevents::AppleEvent reply = appleevents::AppleEvent::MakeReply();
  if (auto initial = appleevents::TakeInitialEvent()) {
    options.wants_reply = initial->wants_reply;
    if (appleevents::SendEvent(initial->event, reply, options) != appleevents::kNoErr) {
      reply.SetError(appleevents::kProcNotFound);
    }
    if (initial->wants_reply) appleevents::AnswerInitialEvent(*initial, reply);
    return;
  }
  options.wants_reply = false;
  appleevents::SendEvent(
      appleevents::AppleEvent(appleevents::kCoreEventClass, appleevents::kReopenApplicationEventID), reply,
      options);
}

}  // namespace

namespace {

// Start-up, step by step. Each step is named for the observer (see startup.h) and runs in
// the order of kStartupSteps; the first, claiming the event socket, may end start-up.

void RegisterEnglishTexts(ShellSession&) {
  util::RegisterEnglishTexts();
}

void SeedRandom(ShellSession&) {
  std::srand(static_cast<unsigned>(std::time(nullptr)));
}

void CreateSharedTables(ShellSession&) {
  queue::CreateScheduledItemList();
}

void RaiseLimits(ShellSession&) {
  RaiseProcessLimits();
}

void WatchProxySettings(ShellSession& s) {
  s.proxyListener = net::ProxySettingsSource::Shared().AddListener(
      [](const net::ProxySettings&) { runtime::PerformOnMainThread(ProxySettingsChanged); });
}

void WatchNetworkInterfaces(ShellSession& s) {
  const auto main = runtime::RunLoop::Main();
  // Reachability follows the network interfaces; nothing announces their changes, so the
  // watchers are asked again every few seconds (a cheap read of the interface list).
  net::SetReachabilityProbe(std::make_shared<net::InterfaceReachabilityProbe>());
  s.interfaceCheck =
      runtime::Timer::Create(std::chrono::seconds(5), std::chrono::seconds(5),
                             [](runtime::Timer&) { net::ReachabilityTarget::AnnounceChange(); });
  main->AddTimer(s.interfaceCheck);
}

void StartBandwidthLimiters(ShellSession& s) {
  if (runtime::CreateQueue(s.rateSamples) != runtime::kNoErr) s.rateSamples = 0;
  s.downloadLimiter = engine::BandwidthLimiter::Start("download limiter");
  s.uploadLimiter = engine::BandwidthLimiter::Start("upload limiter");
  if (s.downloadLimiter)
    engine::SetLimiterQueue(engine::TransferDirection::kDownload, s.downloadLimiter->queue());
  if (s.uploadLimiter) engine::SetLimiterQueue(engine::TransferDirection::kUpload, s.uploadLimiter->queue());
  if (s.rateSamples != 0) ui::InitSpeedHistory(s.rateSamples, ui::DrawTrayRateGraph);
  // Downloads can run from here on: the limiter they ask for bytes exists, and the launch
  // events and the queue's start below may start them.
  engine::DownloadEngineServicesSlot::Set(engine::MakeDownloadEngine());
}

void SetUpApplication(ShellSession&) {
  toolbox::Application::Shared();
  // Without a display every alert, sheet and dialog is answered at once; what it asked and
  // what was answered is found in the log.
  desktop::UnattendedHooksSlot::Get().log = [](const std::string& line) {
    engine::LogMessageToGlobalLog(false, "%@", {line});
  };
  desktop::UnattendedHooksSlot::Get().reason = toolbox::UnattendedReason;
  ui::InstallToolboxUiServices();
  queue::QueueHooksSlot::Get().showMessage = ShowUserMessage;
  queue::QueueHooksSlot::Get().saveFailed = ShowWherePersonSees;
  // Clicks on the desktop's notices reveal their files; notices that cannot be shown are
  // said once in the log.
  auto& notices = desktop::NoticeHooksSlot::Get();
  notices.clicked = [](const std::string& context) { RevealFileFromGrowlClick(values::Value(context)); };
  notices.unavailable = [](const std::string& reason) {
    engine::LogMessageToGlobalLog(true, "%@", {"Desktop notices cannot be shown: " + reason + "."});
  };
  desktop::WorkspaceHooksSlot::Get().notShownInFileManager = TellNotShownInFileManager;
  // Without a display the headless views answer certificate questions "don't trust".
  if (!toolbox::Application::Shared().IsOffscreen()) {
    engine::TrustPanelSlot::Set(std::make_unique<ui::CertificateTrustPanel>());
    queue::DownloadEventViewsSlot::Set(std::make_unique<ui::WindowedDownloadEventViews>());
  }
  queue::ConfirmationServiceSlot::Set(ui::MakeAlertConfirmations());
  // The source list's sharing rows open the preferences on the pane they name.
  ui::RowCommandWindowHooksSlot::Get().showPreferencesWindow = [](int pane) {
    prefs_window::ShowPreferencesWindow(pane);
  };
}

// With a display the main list shows the displayed views' rows; headless runs keep the
// list that shows nothing.
void InstallWindows(ShellSession&) {
  if (!toolbox::Application::Shared().IsOffscreen()) InstallWindowPieces();
}

// Before the settings and the queue file are read: the queue's hooks are in place before
// it holds a download.
void InstallQueuePiecesStep(ShellSession&) {
  InstallQueuePieces();
}

// Before the queue and the uploads file are loaded: the uploads answer the queue's seams.
void InstallUploadsStep(ShellSession& s) {
  s.uploadEvents = InstallUploads();
}

void RegisterDefaults(ShellSession&) {
  util::RegisterDefaultSettings();
  util::registerDefaultPluginTypes();
}

// Loading the data is no user action: nothing of it is undone. On again in LaterSteps.
void HoldUndoWhileLoading(ShellSession&) {
  queue::TruvaneUndoDisableRegistration();
}

void StoreLastLocationStep(ShellSession&) {
  StoreLastLocation();
}

void InstallCredentialServicesStep(ShellSession&) {
  InstallCredentialServices();
}

// After the credentials: the sharing servers ask the host-key questions they install.
// Without a display nobody is there to look at a key: the questions answer Cancel.
void InstallSharingStep(ShellSession&) {
  InstallSharing(!toolbox::Application::Shared().IsOffscreen());
}

// Before the settings are read: they hand the stored favourites to the remote browser.
void InstallRemoteBrowserStep(ShellSession&) {
  browser::RemoteRowsServiceSlot::Set(std::make_unique<browser::BrowserRemoteRows>());
  browser::FavouritesServiceSlot::Set(std::make_unique<browser::BrowserFavourites>());
  browser::FavouriteConnectionsServiceSlot::Set(std::make_unique<browser::BrowserFavouriteConnections>());
  browser::FavouriteUndoServiceSlot::Set(std::make_unique<browser::BrowserFavouriteUndo>());
  InstallFTPBrowserUploads();
}

void LoadPreferences(ShellSession&) {
  InstallSettingsHooks();
  FollowSettingsChanges();
  util::LoadPreferences();
  // A password an older version stored in clear text leaves the preferences file now.
  util::MoveClearFileHostPassword();
  util::SavePreferences();
  // Certificates the user accepted before: trusted for their hosts from the first download.
  engine::LoadAcceptedCertificates(util::CurrentSettings()->savedCerts,
                                   util::CurrentSettings()->savedCertTypes);
  toolbox::SetFontSizePreference(util::CurrentSettings()->fontSize);
}

void LoadQueueFile(ShellSession&) {
  std::vector<queue::DownloadUID> wereRunning;
  queue::LoadQueueFile(&wereRunning);
  // Before anything can start them: a download whose completion the program's end cut
  // short is finished, and its file never written again.
  queue::RecoverInterruptedCompletions(wereRunning);
  queue::TakeBackOrphanPackages();
  upload::LoadUploadQueue();
  queue::ComputeNextScheduleTimes();
  LoadCredentials();
  queue::LoadHistory();
  queue::RefreshSharedFolderFlags();
  queue::PrepareQueueFileSaves();
}

void ChooseCurrentViewStep(ShellSession&) {
  gCurrentViewID = ChooseCurrentView(util::ReadStoredSetting(util::kLastFolderKey));
}

void SendLimiterRates(ShellSession& s) {
  const auto settings = util::CurrentSettings();
  if (s.downloadLimiter) s.downloadLimiter->SetRate(settings->downloadBandwidth.limit);
  if (s.uploadLimiter) s.uploadLimiter->SetRate(settings->uploadBandwidth.limit);
}

void InstallAppleEventHandlers(ShellSession& s) {
  InstallScriptingSuite(*s.handlers);
  InstallServiceEventHandler(*s.handlers);
}

void CreateWindows(ShellSession& s) {
  // Every window's icon, and the name by which the desktop finds truvane.desktop.
  if (auto icon = ui::GetIcon(ui::kAppCreator, ui::kAppCreator))
    toolbox::SetApplicationIcon(*icon, "truvane");
  toolbox::SetApplicationName("Truvane");
  engine::CreateGlobalLogWindow();
  // Download tasks report to the application target; the queue's handler applies them.
  engine::SetDownloadEventTarget(runtime::EventTarget::Application());
  engine::TransferLogRecordsSlot::Set(std::make_unique<queue::QueueTransferLogRecords>());
  s.downloadEvents = queue::InstallDownloadEventHandler(*runtime::EventTarget::Application());
  s.applicationEvents = InstallApplicationEventHandler(*runtime::EventTarget::Application());
  // Headless runs have no window: the scripting suite and the sender drive them.
  if (!toolbox::Application::Shared().IsOffscreen()) {
    ui::CreateMainWindow(ui::ReadMainWindowStartState(gCurrentViewID));
    ui::ObservePluginBrowserConfig();
  }
  if (ui::GetMainList() && queue::GetDisplayedViewSet().empty()) ui::DisplayViews({gCurrentViewID});
  if (!toolbox::Application::Shared().IsOffscreen()) {
    BuildMainMenuBar();
    InstallTrayMenu();
  }
}

// The launch events: those already waiting on the socket, then the one the program was
// started with. A quit among them ends the drain instead of the timer; it is asked again
// so that it ends the main loop at once.
void TakeLaunchEvents(ShellSession& s) {
  const auto main = runtime::RunLoop::Main();
  gLaunching = true;
  bool drainTimerFired = false;
  auto drain = runtime::Timer::Create(kLaunchEventDrain, runtime::Nanoseconds(0), [&](runtime::Timer&) {
    drainTimerFired = true;
    QuitAppEventLoopTimer();
  });
  main->AddTimer(drain);
  runtime::RunApplicationEventLoop();
  drain->Invalidate();
  const bool quitDuringDrain = !drainTimerFired;
  appleevents::HandleInitialEvent(*s.handlers);
  gLaunching = false;
  if (quitDuringDrain) runtime::QuitApplicationEventLoop();
}

void MarkQueuesReady(ShellSession&) {
  queue::gQueueReady = true;
  queue::gUploadQueueReady = true;
}

void PluginSetup(ShellSession&) {
  RunPluginSetup();
}

void StartSharingServers(ShellSession&) {
  if (util::CurrentSettings()->shareFolders) sharing::StartSharingServers();
}

void StartQueues(ShellSession& s) {
  const auto settings = util::CurrentSettings();
  const bool downloadsWaitForNetwork = settings->startOnLaunch && settings->startIfConnected;
  const bool uploadsOnLaunch = util::ReadSetting(util::kStartUploadsOnLaunchKey);
  const bool uploadsWaitForNetwork = uploadsOnLaunch && util::ReadSetting(util::kStartUploadsIfConnectedKey);
  if (downloadsWaitForNetwork || uploadsWaitForNetwork) s.networkWatch = ReachabilityWatch::Start();

  if (queue::gQueueStartPending) {
    queue::gQueueStartPending = false;
    queue::StartQueue();
  } else {
    queue::gQueueRunning = false;
    if (settings->startOnLaunch && !settings->startIfConnected) {
      queue::StartQueue();
    } else {
      // Scripts are answered while the program starts: a download one started in that
      // instant keeps running, as it would a moment later.
      queue::StopQueueOnly();
    }
  }
  if (uploadsOnLaunch && !uploadsWaitForNetwork) {
    queue::StartUploadQueue();
  } else {
    queue::StopUploadQueue(false);
  }
}

void ArmTimers(ShellSession& s) {
  s.timers.Arm(*runtime::RunLoop::Main());
}

void LogStartup(ShellSession&) {
  LogToGlobalLog("Application startup successful\r");
}

void LaterSteps(ShellSession& s) {
  if (util::CurrentSettings()->advancedMode && util::CurrentSettings()->reconnectAtStart) {
    s.reconnectTimer = runtime::Timer::Create(kReconnectFavouritesDelay, runtime::Nanoseconds(0),
                                              [](runtime::Timer&) { ReconnectFavouritesTimer(); });
    runtime::RunLoop::Main()->AddTimer(s.reconnectTimer);
  }
  // The tray icon is the tile; without a tray its picture is made all the same.
  ui::UpdateDockTile();
  sharing::StartBrowsingForPeers();
  RunOnce(util::kSmartFoldersAddedKey, queue::AddBuiltInTypeSmartFolders);
  RunOnce(util::kInitialImportKey, queue::WriteMetadataForAllElements);
  queue::TruvaneUndoEnableRegistration();
  // Asked once the loop runs: looking for something to import reads the keychain, which may
  // wait on the desktop's keyring, and start-up must not wait with it.
  s.askImportTimer =
      runtime::Timer::Create(runtime::Nanoseconds(0), runtime::Nanoseconds(0),
                             [](runtime::Timer&) { ui::AskImportFTPBookmarksAtFirstLaunch(); });
  runtime::RunLoop::Main()->AddTimer(s.askImportTimer);
}

void ObservePasses(ShellSession& s) {
  const auto main = runtime::RunLoop::Main();
  s.passObserver = main->AddObserver(runtime::kActivityBeforeSources,
                                     [](runtime::RunLoopActivity) { InvalidateDayBoundaries(); });
  // One user action or one Apple event is one undo step.
  s.undoObserver = queue::InstallUndoGroupingObserver(*main);
}

void ShowWindows(ShellSession&) {
  if (!toolbox::Application::Shared().IsOffscreen()) ui::ShowMiniWindowIfNeeded();
}

// A save killed before its rename leaves its new file beside the kept one for good (a
// queue's can weigh megabytes). Run once this copy owns the event socket, so that no other
// copy's save can be under way, and before anything of this run saves: only what is older
// than this step goes.
void RemoveUnfinishedSaves(ShellSession&) {
  const auto now = std::chrono::system_clock::now();
  for (const files::StandardFolder folder :
       {files::StandardFolder::kApplicationSupport, files::StandardFolder::kPreferences,
        files::StandardFolder::kLogs}) {
    const files::FileRef where = files::StandardFolderRef(folder);
    for (const std::string& name : files::RemoveUnfinishedReplacements(where, now)) {
      engine::LogMessageToGlobalLog(
          false, "%@", {"Removed \"" + where.Child(name).Path() + "\", left by a save that did not finish."});
    }
  }
}

// The order matters (startup.h): settings before the queue, handlers before any window,
// the launch events before anything starts, the queues ready only after them.
constexpr ShellStep kStartupSteps[] = {
    {"RegisterEnglishTexts", RegisterEnglishTexts},
    {"RemoveUnfinishedSaves", RemoveUnfinishedSaves},
    {"SeedRandom", SeedRandom},
    {"CreateSharedTables", CreateSharedTables},
    {"RaiseProcessLimits", RaiseLimits},
    {"WatchProxySettings", WatchProxySettings},
    {"WatchNetworkInterfaces", WatchNetworkInterfaces},
    {"StartBandwidthLimiters", StartBandwidthLimiters},
    {"SetUpApplication", SetUpApplication},
    {"InstallWindows", InstallWindows},
    {"InstallQueuePieces", InstallQueuePiecesStep},
    {"InstallUploads", InstallUploadsStep},
    {"RegisterDefaultSettings", RegisterDefaults},
    {"HoldUndoWhileLoading", HoldUndoWhileLoading},
    {"StoreLastLocation", StoreLastLocationStep},
    {"InstallCredentialServices", InstallCredentialServicesStep},
    {"InstallSharing", InstallSharingStep},
    {"InstallRemoteBrowser", InstallRemoteBrowserStep},
    {"LoadPreferences", LoadPreferences},
    {"LoadQueueFile", LoadQueueFile},
    {"ChooseCurrentView", ChooseCurrentViewStep},
    {"SendLimiterRates", SendLimiterRates},
    {"InstallAppleEventHandlers", InstallAppleEventHandlers},
    {"CreateWindows", CreateWindows},
    {"TakeLaunchEvents", TakeLaunchEvents},
    {"MarkQueuesReady", MarkQueuesReady},
    {"PluginSetup", PluginSetup},
    {"StartSharingServers", StartSharingServers},
    {"StartQueues", StartQueues},
    {"ArmTimers", ArmTimers},
    {"LogStartup", LogStartup},
    {"LaterSteps", LaterSteps},
    {"ObservePasses", ObservePasses},
    {"ShowWindows", ShowWindows},
};

}  // namespace

StartupOutcome Shell::ClaimEventSocket() {
  ShellSession& s = *session_;
  const appleevents::Status claimed =
      appleevents::EventServer::Start(runtime::RunLoop::Main(), s.handlers, s.eventServer);
  if (claimed == appleevents::kAlreadyRunning) {
    ForwardToRunningCopy();
    return StartupOutcome::kForwarded;
  }
  if (claimed != appleevents::kNoErr) {
    std::fprintf(stderr, "truvane: cannot open the event socket (error %d)\n", static_cast<int>(claimed));
    return StartupOutcome::kFailed;
  }
  return StartupOutcome::kStarted;
}

StartupOutcome Shell::StartUp() {
  // One copy per user, decided before anything is read or written.
  const StartupOutcome claimed = ClaimEventSocket();
  if (claimed != StartupOutcome::kStarted) return claimed;
  for (const ShellStep& step : kStartupSteps) RunStep(step);
  MarkStarted();
  return StartupOutcome::kStarted;
}

void Shell::RunMainLoop() {
  runtime::RunApplicationEventLoop();
}

namespace {

void SaveWindowState(ShellSession& s) {
  const auto main = runtime::RunLoop::Main();
  ui::SaveMainWindowState();
  if (ui::GetMainWindow()) gCurrentViewID = ui::GetMainWindowCurrentView();
  // The shown view's columns and sort go into its layout folder before the queue is saved.
  if (ui::GetMainList()) ui::ClearDisplayedViews();
  if (s.passObserver) main->RemoveObserver(s.passObserver);
  s.passObserver.reset();
  if (s.undoObserver) main->RemoveObserver(s.undoObserver);
  s.undoObserver.reset();
}

void ShutdownTransfers(ShellSession&) {
  sharing::RefuseFileTransferConnections();
  queue::CancelWhenDoneCheck();
  Shutdown();
}

void StopWatchers(ShellSession& s) {
  net::ProxySettingsSource::Shared().RemoveListener(s.proxyListener);
  if (s.networkWatch) s.networkWatch->Stop();
  s.networkWatch.reset();
  if (s.reconnectTimer) s.reconnectTimer->Invalidate();
  if (s.interfaceCheck) runtime::RunLoop::Main()->RemoveTimer(s.interfaceCheck);
  s.interfaceCheck.reset();
  s.timers.Disarm();
}

void SaveSettings(ShellSession&) {
  {
    const auto settings = util::CurrentSettings();
    util::WriteSetting(util::kFilesTransferredKey, settings->filesTransferred);
    util::WriteSetting(util::kBytesTransferredKey, settings->bytesTransferred);
    util::WriteSetting(util::kLastFolderKey, gCurrentViewID);
  }
  // "remove when" 3: the finished downloads leave the list at quit, without asking; the
  // queue file written below no longer lists them.
  if (util::ReadSetting(util::kRemoveWhenKey) == util::RemoveFinished::kAtQuit)
    queue::ClearFinishedDownloads(false);
  util::SaveBandwidthSettings();
  // The History days left expanded open so again at the next start.
  util::WriteSetting(util::kHistoryOpenKey, queue::CopyOpenHistoryDays());
}

void SaveQueueFile(ShellSession&) {
  // A save still running on the worker ends first; one that failed leaves the queue changed.
  queue::FinishQueueFileSaves();
  if (queue::gQueueChanged || queue::gFolderSettingsChanged) queue::SaveQueueFile();
  sharing::HostPolicySaveHosts();
}

void LogQuitting(ShellSession&) {
  LogToGlobalLog("Application Quitting\r");
  sharing::StopSharingServices();
  WriteQueuedLogLines();
}

void CloseWindows(ShellSession&) {
  // The windows go while the toolkit runs (their frames are saved as they close): one
  // left to the process's exit would be destroyed after the toolkit it needs.
  if (ui::GetMainWindow()) ui::DisposeMainWindow();
  if (toolbox::Application::Exists()) toolbox::ReleaseAllWindows();
}

// A password changed just before the quit may still be on its way to the keyring (closing
// a window can hand over its last edit): its job is done before the process ends, however
// it ends, the early end of a quit whose transfer would not stop included.
void AwaitKeychainJobs(ShellSession&) {
  if (!util::AwaitKeychainJobs(kKeychainJobsWaitLimit))
    engine::LogMessageToGlobalLog(true, "%@", {"Quitting while the keyring had not answered yet"});
}

void Synchronize(ShellSession& s) {
  util::SynchronizeSettings();
  ui::RestoreDockTile();
  toolbox::HideTrayIcon();
  engine::CloseGlobalLog();

  // Nothing asks the limiters for bytes once the transfers have stopped.
  engine::SetLimiterQueue(engine::TransferDirection::kDownload, 0);
  engine::SetLimiterQueue(engine::TransferDirection::kUpload, 0);
  s.downloadLimiter.reset();
  s.uploadLimiter.reset();
  ui::StopSpeedHistory();
  if (s.rateSamples != 0) runtime::DeleteQueue(s.rateSamples);
  s.rateSamples = 0;
  s.eventServer.reset();
}

// The window state is saved before the transfers stop, the settings before the queue file
// (a quit that removes the finished downloads changes it), the log's last line before the
// windows go, and the keychain jobs are awaited once no window can ask another.
constexpr ShellStep kQuitSteps[] = {
    {"SaveWindowState", SaveWindowState}, {"Shutdown", ShutdownTransfers},
    {"StopWatchers", StopWatchers},       {"SaveSettings", SaveSettings},
    {"SaveQueueFile", SaveQueueFile},     {"LogQuitting", LogQuitting},
    {"CloseWindows", CloseWindows},       {"AwaitKeychainJobs", AwaitKeychainJobs},
    {"Synchronize", Synchronize},
};

}  // namespace

std::span<const ShellStep> StartupSteps() {
  return kStartupSteps;
}

std::span<const ShellStep> QuitSteps() {
  return kQuitSteps;
}

void Shell::RunStep(const ShellStep& step) {
  step.run(*session_);
}

void Shell::MarkStarted() {
  session_->started = true;
  WriteServicesReportIfAsked();
}

void Shell::Quit() {
  if (!session_->started) return;
  session_->started = false;
  for (const ShellStep& step : kQuitSteps) RunStep(step);
}

int AppMain(int argc, char** argv) {
  // Watched from the start: a signal during start-up (the launch drain runs the loop) is
  // kept for the main loop, which then ends at once.
  const auto signals = TerminationSignals::Watch(runtime::RunLoop::Main());
  // The quit event and a completion action's quit end the program as a signal does, an
  // alert standing or not.
  queue::SetQuitRequest(QuitEndingModalRuns);
  // The desktop's keyring may hold a call for as long as its prompt stands: the windows
  // never wait on it.
  util::KeepKeychainOffMainThread(true);
  Shell shell;
  switch (shell.StartUp()) {
    case StartupOutcome::kForwarded:
      return 0;
    case StartupOutcome::kFailed:
      return 1;
    case StartupOutcome::kStarted:
      break;
  }
  shell.RunMainLoop();
  shell.Quit();
  if (TransfersRunning()) {
    // A transfer stuck in a system call outlived the quit's bounded wait. Everything is
    // saved; the process ends without destroying the tables that transfer still reads, which
    // would crash it on its way out.
    std::fflush(nullptr);
    std::_Exit(0);
  }
  return 0;
}

}  // namespace shell
