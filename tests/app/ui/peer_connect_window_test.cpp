// The connect window and the progress sheet of a connection to another copy, worked
// offscreen: the controls they hold, the progress texts that follow the client's steps, a
// refused login that shows the login again on the same connection, and the last results
// (an alert for a refused unsecured connection, nothing for a silent one).
#include "app/ui/sharing_windows/peer_connect_window.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <memory>

#include "app/browser/favourites/favourites.h"
#include "app/browser/hosts/host_list.h"
#include "app/sharing/client/peer_host_record.h"
#include "app/sharing/client/sharing_client.h"
#include "app/sharing/discovery/bonjour_discovery.h"
#include "app/sharing/install/sharing_services.h"
#include "app/ui/services/ui_handles.h"
#include "platform/runtime/events/event_queue.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/theme/font.h"
#include "platform/zeroconf/zeroconf.h"
#include "tests/fakes/fake_remote_list_notices.h"
#include "tests/fakes/fake_ui_services.h"
#include "tests/support/temp_home.h"

namespace ui {
namespace {

using toolbox::kApplicationSignature;

runtime::EventRef ClientEvent(std::uint64_t id, std::int64_t par1, std::int64_t par2, std::int64_t par3) {
  runtime::EventRef e = runtime::Event::Create(sharing::kSharingClientEventClass, 3);
  e->SetInt64(sharing::kSharingClientRequestParam, static_cast<std::int64_t>(id));
  e->SetInt64(values::FourCC("Par1"), par1);
  e->SetInt64(values::FourCC("Par2"), par2);
  e->SetInt64(values::FourCC("Par3"), par3);
  return e;
}

// The login window that retries connection `id`, or null.
toolbox::Window* RetryWindow(std::uint64_t id) {
  for (const auto& w : toolbox::Window::AllWindows()) {
    if (w->IsReleased()) continue;
    const values::Value* v = w->Property(kApplicationSignature, kConnectRetryProperty);
    if (v && v->AsNumber() && static_cast<std::uint64_t>(v->AsNumber()->AsInt64()) == id) return w.get();
  }
  return nullptr;
}

// What the browser reports of the sharing service `name` on one interface.
zeroconf::BrowseEvent Sighting(const std::string& name, bool appeared) {
  zeroconf::BrowseEvent e;
  e.appeared = appeared;
  e.name = name;
  e.type = sharing::kSharingServiceType;
  e.domain = "local.";
  e.interfaceIndex = 1;
  return e;
}

// A logged-in peer in the peer-host table.
std::uint32_t AddConnectedPeer(const std::optional<std::string>& bonjourKey,
                               const std::optional<std::string>& favourite) {
  auto record = std::make_shared<sharing::PeerHostRecord>();
  std::lock_guard lock(sharing::PeerTableRegion());
  record->hostID = sharing::NextPeerHostID();
  record->host = "127.0.0.1";
  record->port = 2550;
  record->bonjourKey = bonjourKey;
  record->favouriteName = favourite;
  sharing::PeerHostTable()[record->hostID] = record;
  return record->hostID;
}

// The 'S_Cl' event the browser posted for a sighting, handled as the main loop would.
void HandleDiscoveryEvent(std::uint32_t kind) {
  runtime::EventQueue::Main()->Flush();
  HandleSharingClientEvent(*runtime::Event::Create(sharing::kSharingClientEventClass, kind));
}

void Keep(const toolbox::Window& window, const char* name) {
  if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR"))
    window.GrabToPng(std::string(keep) + "/" + name + ".png");
}

class PeerConnectWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fake_ = std::make_unique<fakes::ScopedFakeUi>();
    ui_ = &**fake_;
    // Sessions close through the peer table the program installs at start-up.
    peers_ = sharing::PeerHostsServiceSlot::Set(sharing::MakePeerHostsService());
  }
  // The connections the tests start run on their own threads: stopped and waited for here,
  // else one still posting its events while the program ends frees memory twice.
  void TearDown() override {
    sharing::CancelSharingClients();
    sharing::PeerHostsServiceSlot::Set(std::move(peers_));
    fake_.reset();
  }
  fakes::FakeUiServices* ui_ = nullptr;
  std::unique_ptr<fakes::ScopedFakeUi> fake_;
  std::unique_ptr<sharing::PeerHostsService> peers_;
};

TEST_F(PeerConnectWindowTest, TheConnectWindowAsksForAddressUserAndPassword) {
  toolbox::Window* window = ShowConnectToHostWindow();
  ASSERT_TRUE(window);
  const struct {
    std::int32_t id;
    toolbox::ControlKind kind;
  } fields[] = {{kConnectFavouritesPopUpID, toolbox::ControlKind::kPopUpButton},
                {kConnectAddressID, toolbox::ControlKind::kEditText},
                {kConnectUserID, toolbox::ControlKind::kEditText},
                {kConnectPasswordID, toolbox::ControlKind::kPasswordText}};
  for (const auto& f : fields) {
    const toolbox::Control* c = window->FindControl(kApplicationSignature, f.id);
    ASSERT_TRUE(c) << f.id;
    EXPECT_EQ(c->kind(), f.kind) << f.id;
    EXPECT_TRUE(c->IsEnabled()) << f.id;
  }
  std::vector<std::string> buttons;
  for (const toolbox::Control* c : window->Controls())
    if (c->kind() == toolbox::ControlKind::kPushButton) buttons.push_back(c->Text());
  EXPECT_EQ(buttons, (std::vector<std::string>{"Save as Favourite...", "Cancel", "Connect"}));
  EXPECT_TRUE(window->FindControl(kApplicationSignature, kConnectAddressID)->HasFocus() ||
              !window->IsActive());
  Keep(*window, "peer_connect_window");
  window->ProcessCommand(toolbox::kCommandCancel);
  EXPECT_TRUE(window->IsReleased());
}

TEST_F(PeerConnectWindowTest, ProgressFollowsTheStepsAndARefusedLoginAsksAgainOnTheSameConnection) {
  // Nobody listens on port 1: the real task fails, but its events stay in the main queue,
  // which this test does not run; the events below stand for them.
  const std::uint64_t id = ConnectToSharingPeer("127.0.0.1:1", "anna", "wrong", std::nullopt, std::nullopt);
  ASSERT_NE(id, 0u);
  toolbox::Window* progress = ConnectionProgressWindow(id);
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->Title(), "Connecting to: 127.0.0.1:1");
  const struct {
    std::int64_t step;
    const char* text;
  } steps[] = {{1, "Connecting..."},
               {2, "Authenticating..."},
               {3, "Receiving Folder list..."},
               {4, "Receiving Item list..."},
               {9, "Receiving Item list..."}};
  for (const auto& s : steps) {
    HandleSharingClientEvent(*ClientEvent(id, 0, s.step, 1));
    EXPECT_EQ(progress->FindControl(kApplicationSignature, kProgressStatusTextID)->Text(), s.text) << s.step;
  }
  Keep(*progress, "peer_connect_progress");

  // Watched without keeping it: a window released and let go of may be gone.
  const auto gone = [](const std::weak_ptr<toolbox::Window>& w) {
    return w.expired() || w.lock()->IsReleased();
  };
  const std::weak_ptr<toolbox::Window> first = progress->shared_from_this();
  HandleSharingClientEvent(*ClientEvent(id, 0, 0, -3));
  EXPECT_TRUE(IsConnectionRunning(id)) << "a refused login keeps the connection";
  // The attempt is over: its "Connecting to" window goes; the login says why it is back
  // and keeps the user name.
  EXPECT_TRUE(gone(first)) << "the finished attempt's progress window stays behind";
  EXPECT_EQ(ConnectionProgressWindow(id), nullptr);
  toolbox::Window* login = RetryWindow(id);
  ASSERT_TRUE(login);
  EXPECT_EQ(login->SheetParent(), nullptr);
  const toolbox::Control* why = login->FindControl(kApplicationSignature, kConnectRefusalTextID);
  ASSERT_TRUE(why) << "the login comes back without a reason";
  EXPECT_EQ(why->Text(), "127.0.0.1:1 refused the user name or password. Check them and try again.");
  EXPECT_TRUE(why->IsVisible());
  EXPECT_LE(toolbox::MeasureWrappedText(why->Text(), toolbox::GetThemeFont(toolbox::ThemeFont::kSystem),
                                        why->Bounds().width)
                .height,
            why->Bounds().height)
      << "the reason is cut off";
  EXPECT_EQ(login->FindControl(kApplicationSignature, kConnectAddressID)->Text(), "127.0.0.1:1");
  EXPECT_FALSE(login->FindControl(kApplicationSignature, kConnectAddressID)->IsEnabled());
  EXPECT_EQ(login->FindControl(kApplicationSignature, kConnectUserID)->Text(), "anna");
  // The reason's line sits between the heading and the fields, every control inside the window.
  const toolbox::Rect inside = login->ContentBounds();
  for (const toolbox::Control* c : login->Controls()) {
    EXPECT_LE(c->Bounds().Bottom(), inside.height) << c->Text();
    if (c != why && c->Bounds().Top() > 20) {
      EXPECT_GE(c->Bounds().Top(), why->Bounds().Bottom()) << c->Text();
    }
  }
  Keep(*login, "peer_login_refused");
  login->FindControl(kApplicationSignature, kConnectPasswordID)->SetText("right");
  login->ProcessCommand(toolbox::kCommandOK);
  EXPECT_TRUE(login->IsReleased());
  toolbox::Window* again = ConnectionProgressWindow(id);
  ASSERT_TRUE(again) << "the next attempt shows its progress";
  EXPECT_EQ(again->Title(), "Connecting to: 127.0.0.1:1");
  EXPECT_TRUE(ui_->alerts.empty());
  const std::weak_ptr<toolbox::Window> second = again->shared_from_this();

  HandleSharingClientEvent(*ClientEvent(id, 0, 0, -6));
  EXPECT_FALSE(IsConnectionRunning(id));
  EXPECT_TRUE(gone(second));
  ASSERT_EQ(ui_->alerts.size(), 1u);
  EXPECT_EQ(ui_->alerts[0].message,
            "Truvane is unable to establish a secure connection to 127.0.0.1:1. Check that it is running "
            "Truvane 4 or higher");
}

TEST_F(PeerConnectWindowTest, LastResultsOfVisibleAndSilentConnections) {
  const struct {
    bool silent;
    std::int64_t result;
    bool alerted;
  } cases[] = {
      {false, -1, true}, {true, -1, false}, {false, -2, false}, {false, -4, false}, {false, -5, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.result << (c.silent ? " silent" : ""));
    ui_->alerts.clear();
    const std::uint64_t id =
        ConnectToSharingPeer("127.0.0.1:1", "", "", std::nullopt, std::nullopt, c.silent);
    ASSERT_NE(id, 0u);
    EXPECT_EQ(ConnectionProgressWindow(id) != nullptr, !c.silent);
    HandleSharingClientEvent(*ClientEvent(id, 0, 0, c.result));
    EXPECT_FALSE(IsConnectionRunning(id));
    EXPECT_EQ(ConnectionProgressWindow(id), nullptr);
    EXPECT_EQ(!ui_->alerts.empty(), c.alerted);
  }
}

TEST_F(PeerConnectWindowTest, TheAddFavouriteSheetRefusesAnEmptyName) {
  toolbox::Window* window = ShowConnectToHostWindow();
  ASSERT_TRUE(window);
  toolbox::Window* sheet = ShowAddFavouriteSheet(*window);
  ASSERT_TRUE(sheet);
  Keep(*sheet, "peer_add_favourite_sheet");
  sheet->ProcessCommand(toolbox::kCommandOK);
  EXPECT_FALSE(sheet->IsReleased()) << "the sheet stays";
  ASSERT_EQ(ui_->alerts.size(), 1u);
  EXPECT_EQ(ui_->alerts[0].message, "You cannot save a favourite with an empty name.");
  sheet->ProcessCommand(toolbox::kCommandCancel);
  EXPECT_TRUE(sheet->IsReleased());
  window->ProcessCommand(toolbox::kCommandCancel);
}

// Every way of closing the session with a found copy leaves the same: its row stays,
// without a session, its favourite no longer connected, and a list showing it is told.
TEST_F(PeerConnectWindowTest, EveryWayOfClosingAFoundCopysSessionShowsItClosed) {
  auto notices = std::make_unique<fakes::FakeRemoteListNotices>();
  fakes::FakeRemoteListNotices& told = *notices;
  auto previous = browser::RemoteListNoticesSlot::Set(std::move(notices));
  const std::string name = "Cleo's Copy";
  const std::string key = sharing::CopyServiceKey(name, sharing::kSharingServiceType, "local.");
  sharing::HandleSharingBrowseEvent(Sighting(name, true));
  HandleDiscoveryEvent(sharing::kBonjourPeerAppeared);
  browser::AddFavourite(name, key, "Guest", "", browser::kHostBonjourPeer, "");
  const struct {
    const char* way;
    std::function<void(std::uint32_t hostID)> close;
  } cases[] = {
      {"its row's eject button or menu",
       [&](std::uint32_t) {
         browser::HostDisconnect(
             browser::GetHostAtIndex(static_cast<std::size_t>(browser::FindBonjourHostIndex(name))));
       }},
      {"the window's commands or the scripting suite",
       [](std::uint32_t hostID) { EXPECT_TRUE(browser::ClosePeerSession(hostID)); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.way);
    const std::uint32_t hostID = AddConnectedPeer(key, name);
    browser::FavouriteMarkConnected(name, hostID);
    sharing::LinkBonjourPeerConnection(key, hostID);
    const int index = browser::FindBonjourHostIndex(name);
    ASSERT_GE(index, 0);
    const browser::HostRef host = browser::GetHostAtIndex(static_cast<std::size_t>(index));
    ASSERT_TRUE(browser::HostPeerSession(host));
    told.closedSessions.clear();

    c.close(hostID);
    EXPECT_FALSE(sharing::FindPeerHost(hostID));
    EXPECT_EQ(browser::FindBonjourHostIndex(name), index) << "the found copy stays listed";
    EXPECT_FALSE(browser::HostPeerSession(host));
    EXPECT_EQ(sharing::FindBonjourPeer(key)->peerHostID, 0u);
    EXPECT_FALSE(browser::FavouriteFindByName(name)->connected());
    EXPECT_EQ(told.closedSessions,
              std::vector<std::uint32_t>{browser::kFirstHostViewID + static_cast<std::uint32_t>(index)});
    EXPECT_FALSE(browser::ClosePeerSession(hostID)) << "closed once";
  }
  browser::ClearFavourites();
  sharing::HandleSharingBrowseEvent(Sighting(name, false));
  HandleDiscoveryEvent(sharing::kBonjourPeerGone);
  browser::RemoteListNoticesSlot::Set(std::move(previous));
}

TEST_F(PeerConnectWindowTest, APeerThatLeavesTheNetworkTakesItsRowAndItsConnection) {
  const struct {
    const char* name;
    bool connected;
  } cases[] = {{"Anna's Copy", false}, {"Ben's Copy", true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string key = sharing::CopyServiceKey(c.name, sharing::kSharingServiceType, "local.");
    sharing::HandleSharingBrowseEvent(Sighting(c.name, true));
    HandleDiscoveryEvent(sharing::kBonjourPeerAppeared);
    ASSERT_GE(browser::FindBonjourHostIndex(c.name), 0);

    // A peer reached by address meanwhile: the browser's news is none of its business.
    const std::uint32_t byAddress = AddConnectedPeer(std::nullopt, std::nullopt);
    std::uint32_t hostID = 0;
    if (c.connected) {
      browser::AddFavourite(c.name, key, "Guest", "", browser::kHostBonjourPeer, "");
      hostID = AddConnectedPeer(key, std::string(c.name));
      browser::FavouriteMarkConnected(c.name, hostID);
      sharing::LinkBonjourPeerConnection(key, hostID);
    }

    sharing::HandleSharingBrowseEvent(Sighting(c.name, false));
    HandleDiscoveryEvent(sharing::kBonjourPeerGone);
    EXPECT_FALSE(sharing::FindBonjourPeer(key));
    EXPECT_LT(browser::FindBonjourHostIndex(c.name), 0);
    if (c.connected) {
      EXPECT_FALSE(sharing::FindPeerHost(hostID)) << "the connection went with the row";
      const browser::FavouriteRef favourite = browser::FavouriteFindByName(c.name);
      ASSERT_TRUE(favourite);
      EXPECT_FALSE(favourite->connected());
      EXPECT_FALSE(favourite->connectionID());
    }
    EXPECT_TRUE(sharing::FindPeerHost(byAddress));
    EXPECT_TRUE(sharing::TakeLostBonjourConnections().empty()) << "each lost connection handed over once";
    sharing::RemovePeerHost(byAddress);
  }
  browser::ClearFavourites();
  sharing::StopBrowsingSharingServices();
}

TEST_F(PeerConnectWindowTest, ACopyThatLeftTheNetworkWhileListedKeepsNoConnection) {
  const std::string key = sharing::CopyServiceKey("Gone Copy", sharing::kSharingServiceType, "local.");
  ASSERT_FALSE(sharing::FindBonjourPeer(key));
  // Nobody listens on port 1; the events below stand for the session's.
  const std::uint64_t id = ConnectToSharingPeer("127.0.0.1:1", "", "", std::nullopt, key, true);
  ASSERT_NE(id, 0u);
  const std::uint32_t hostID = AddConnectedPeer(key, std::nullopt);
  HandleSharingClientEvent(*ClientEvent(id, hostID, 0, 0));
  EXPECT_FALSE(sharing::FindPeerHost(hostID));
  EXPECT_LT(browser::FindBonjourHostIndex("Gone Copy"), 0);
  HandleSharingClientEvent(*ClientEvent(id, hostID, 0, -5));
  EXPECT_FALSE(IsConnectionRunning(id));
  EXPECT_TRUE(ui_->alerts.empty());
}

// A copy reached by address shows, beside its list, the local folder the connect dialog
// named; none, or a path that is not a folder, leaves the pane its own.
TEST_F(PeerConnectWindowTest, ACopyReachedByAddressKeepsTheLocalFolderItWasOpenedWith) {
  const std::string folder = testsupport::MakeTempDir("beside");
  struct Case {
    std::optional<std::string> given;
    std::optional<std::string> kept;
  } cases[] = {{folder, folder}, {std::nullopt, std::nullopt}, {folder + "/missing", std::nullopt}};
  for (const Case& c : cases) {
    // Nobody listens on port 1; the event below stands for the session's.
    const std::uint64_t id =
        ConnectToSharingPeer("127.0.0.1:1", "", "", std::nullopt, std::nullopt, true, c.given);
    ASSERT_NE(id, 0u);
    const std::uint32_t hostID = AddConnectedPeer(std::nullopt, std::nullopt);
    HandleSharingClientEvent(*ClientEvent(id, hostID, 0, 0));
    const int index = browser::FindPeerHostIndex(hostID);
    ASSERT_GE(index, 0) << c.given.value_or("none");
    EXPECT_EQ(browser::GetHostAtIndex(static_cast<std::size_t>(index))->localFolder, c.kept)
        << c.given.value_or("none");
  }
}

}  // namespace
}  // namespace ui
