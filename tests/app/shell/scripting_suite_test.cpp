#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/browser/services/favourite_connections_service.h"
#include "app/queue/events/completion.h"
#include "app/queue/operations/folder_operations.h"
#include "app/queue/operations/queue_queries.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/operations/scheduled_items.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/queue/storage/queue_file.h"
#include "app/shell/scripting/saving_handler_table.h"
#include "app/shell/scripting/scripting_suite.h"
#include "app/shell/scripting/scripting_suite_internal.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/appleevents/coercion.h"
#include "platform/appleevents/handler_table.h"
#include "platform/values/dates/clock.h"
#include "tests/app/queue/download_test_support.h"
#include "tests/fakes/fake_scripting_services.h"

namespace shell {
namespace {

using appleevents::AppleEvent;
using appleevents::Descriptor;
using values::FourCC;
namespace ae = appleevents;

constexpr values::FourCharCode kSuite = FourCC("TrES");

values::FourCharCode Code(const char* s) {
  const auto* b = reinterpret_cast<const unsigned char*>(s);
  return values::FourCCFromBytes(b[0], b[1], b[2], b[3]);
}

class ScriptingSuiteTest : public queue::testing_support::DownloadTest {
 public:
  void SetUp() override {
    DownloadTest::SetUp();
    InstallScriptingSuite(table);
    ResetScriptingSuiteState();
    auto p = std::make_unique<FakePeerHosts>();
    peers = p.get();
    sharing::PeerHostsServiceSlot::Set(std::move(p));
    auto u = std::make_unique<FakeUploadHandoff>();
    uploads = u.get();
    upload::UploadHandoffServiceSlot::Set(std::move(u));
    auto w = std::make_unique<FakeApplicationWindows>();
    windows = w.get();
    ui::ApplicationWindowsServiceSlot::Set(std::move(w));
    browser::FavouriteConnectionsServiceSlot::Set(nullptr);
    values::SetClock(clock);
    clock->Set(1000000.0);
    queue::gQueueRunning = false;
    queue::gQueueReady = true;
    queue::gQueueRestartAllowed = true;
    util::SetPreferenceValue("downloadMode", values::Value());
    dir = testsupport::MakeTempDir();
  }
  void TearDown() override {
    values::SetClock(nullptr);
    sharing::PeerHostsServiceSlot::Set(nullptr);
    upload::UploadHandoffServiceSlot::Set(nullptr);
    ui::ApplicationWindowsServiceSlot::Set(nullptr);
    browser::FavouriteConnectionsServiceSlot::Set(nullptr);
    queue::CompletionHooksSlot::Get() = queue::CompletionHooks{};
    DownloadTest::TearDown();
  }

  AppleEvent Send(values::FourCharCode cls, values::FourCharCode id,
                  std::vector<std::pair<const char*, Descriptor>> params = {}, ae::Status* status = nullptr) {
    AppleEvent event(cls, id);
    for (auto& [key, value] : params) event.PutParam(Code(key), std::move(value));
    AppleEvent reply = AppleEvent::MakeReply();
    const ae::Status s = table.Dispatch(event, reply);
    if (status != nullptr) *status = s;
    return reply;
  }
  AppleEvent Suite(const char* id, std::vector<std::pair<const char*, Descriptor>> params = {}) {
    return Send(kSuite, Code(id), std::move(params));
  }
  static Descriptor Result(const AppleEvent& reply) {
    const Descriptor* d = reply.Parameters().Find(ae::keys::kDirectObject);
    return d ? *d : Descriptor();
  }
  static Descriptor UrlList(std::vector<std::string> texts) {
    Descriptor list = Descriptor::List();
    for (auto& t : texts) list.Append(Descriptor::Text(t));
    return list;
  }
  queue::WrapperRef AddWithStatus(const std::string& url, queue::DownloadStatus status) {
    queue::WrapperRef w = queue::LookUpDownloadWrapper(Add(url));
    if (status != queue::kStatusQueued) {
      queue::RemoveFromQueueOrder(w->uid());
      w->setStatus(status);
    }
    return w;
  }
  std::size_t QueueSize() {
    std::lock_guard lock(queue::gQueueItemsLock);
    return queue::gQueueItems.size();
  }

  ae::HandlerTable table;
  std::shared_ptr<values::ManualClock> clock = std::make_shared<values::ManualClock>();
  FakePeerHosts* peers = nullptr;
  FakeUploadHandoff* uploads = nullptr;
  FakeApplicationWindows* windows = nullptr;
  std::string dir;
};

TEST_F(ScriptingSuiteTest, InstallsEveryHandlerOfTheSuite) {
  const std::vector<std::pair<const char*, const char*>> events = {
      {"aevt", "quit"}, {"aevt", "rapp"}, {"aevt", "odoc"}, {"GURL", "GURL"}, {"WWW!", "OURL"},
      {"TrES", "AUrl"}, {"TrES", "STRa"}, {"TrES", "GSta"}, {"TrES", "SPor"}, {"TrES", "JSta"},
      {"TrES", "Canc"}, {"TrES", "GSiz"}, {"TrES", "StoQ"}, {"TrES", "StaQ"}, {"TrES", "GQSt"},
      {"TrES", "QCnt"}, {"TrES", "GAct"}, {"TrES", "GDUl"}, {"TrES", "GetQ"}, {"TrES", "StQd"},
      {"TrES", "AEq "}, {"TrES", "Info"}, {"TrES", "AEh "}, {"TrES", "LQue"}, {"TrES", "AClr"},
      {"TrES", "ARem"}, {"TrES", "LHos"}, {"TrES", "CHos"}, {"TrES", "CFav"}, {"TrES", "DFav"},
      {"TrES", "AdFv"}, {"TrES", "ReFv"}, {"TrES", "LiFv"}, {"TrES", "LCRL"}, {"TrES", "LRQ "},
      {"TrES", "LRFC"}, {"TrES", "LRem"}, {"TrES", "LFoc"}, {"TrES", "DDL "}, {"TrES", "LFol"},
      {"TrES", "RrfH"}, {"TrES", "BWSt"}, {"TrES", "TLog"},
  };
  for (const auto& [cls, id] : events) EXPECT_TRUE(table.Has(Code(cls), Code(id))) << cls << "/" << id;
}

// The answer stays what scripts read; the reply's error says that the name named nothing
// (-1728), or that no name was given (-50), and why.
TEST_F(ScriptingSuiteTest, UnknownNamesAnswerWithTheirReplyValues) {
  struct Case {
    const char* id;
    std::vector<std::pair<const char*, Descriptor>> params;
    Descriptor expected;
    ae::Status error;
  };
  const Descriptor unknown = Descriptor::UInt32(424242);
  const Descriptor wrongType = Descriptor::Text("not a number");
  std::vector<Case> cases;
  for (const Descriptor& uid : {unknown, wrongType}) {
    const ae::Status error = uid == unknown ? -1728 : ae::kParamErr;
    cases.push_back({"JSta", {{"----", uid}}, Descriptor::SInt64(0), error});
    cases.push_back({"GSiz", {{"----", uid}}, Descriptor::SInt64(-4), error});
    cases.push_back({"StQd", {{"----", uid}}, Descriptor::SInt32(0), error});
    cases.push_back({"Canc", {{"----", uid}}, Descriptor::SInt32(-4), error});
    cases.push_back({"Info", {{"----", uid}}, Descriptor::Text("Invalid UID"), error});
    cases.push_back({"GDUl", {{"----", uid}}, Descriptor(), error});
    cases.push_back({"TLog", {{"----", uid}}, Descriptor(), error});
    cases.push_back({"ARem", {{"----", uid}}, Descriptor::SInt32(-2), error});
    cases.push_back({"DFav", {{"----", uid}}, Descriptor::SInt32(-1), error});
    cases.push_back({"AdFv", {{"----", uid}}, Descriptor::SInt32(-1), error});
    cases.push_back({"RrfH", {{"----", uid}}, Descriptor::SInt32(-1), error});
    cases.push_back({"LRQ ", {{"----", uid}}, Descriptor::Text("No host found for the UID supplied"), error});
    cases.push_back(
        {"LRem", {{"----", uid}}, Descriptor::Text("No host found for the hostID supplied"), error});
    cases.push_back({"LRFC",
                     {{"----", uid}, {"Host", uid}},
                     Descriptor::Text("No host found for the UID supplied"),
                     error});
    cases.push_back({"LFoc", {{"----", uid}}, Descriptor::Text(""), error});
    cases.push_back({"LCRL", {{"----", uid}, {"Host", uid}}, Descriptor::Text("0"), error});
    cases.push_back({"DDL ", {{"----", uid}, {"UID ", uid}}, Descriptor::UInt32(0), error});
  }
  cases.push_back({"CFav", {{"----", Descriptor::Text("nobody")}}, Descriptor::SInt32(-1), -1728});
  cases.push_back({"CFav", {}, Descriptor::SInt32(-1), ae::kParamErr});
  cases.push_back({"ReFv", {{"----", Descriptor::Text("nobody")}}, Descriptor::SInt32(-1), -1728});
  cases.push_back({"ReFv", {}, Descriptor::SInt32(-2), ae::kParamErr});
  cases.push_back({"CHos", {}, Descriptor::SInt32(-1), ae::kParamErr});
  cases.push_back(
      {"CHos", {{"----", Descriptor::Text(std::string(301, 'h'))}}, Descriptor::SInt32(-1), ae::kParamErr});
  // Answers about nothing yet, which are no failures.
  cases.push_back({"BWSt", {}, Descriptor::Text("No monitoring data available\n"), 0});
  cases.push_back({"LHos", {}, Descriptor::Text(""), 0});
  cases.push_back({"LiFv", {}, Descriptor::Text(""), 0});

  AddWithStatus("http://a.example/keep", queue::kStatusQueued);
  for (auto& c : cases) {
    AppleEvent reply = Suite(c.id, c.params);
    EXPECT_EQ(Result(reply), c.expected) << c.id << " " << ae::DescribeDescriptor(Result(reply));
    EXPECT_EQ(reply.ErrorNumber(), c.error) << c.id << " " << reply.ErrorString();
    EXPECT_EQ(reply.ErrorString().empty(), c.error == 0) << c.id << " " << reply.ErrorString();
  }
  EXPECT_EQ(QueueSize(), 1u);
  EXPECT_TRUE(peers->connects.empty()) << "an address over 300 bytes starts nothing";
  EXPECT_QUEUE_CONSISTENT();
}

TEST_F(ScriptingSuiteTest, BadEventsGetAnErrorReplyAndLeaveTheQueueAlone) {
  AddWithStatus("http://a.example/keep", queue::kStatusQueued);
  ae::Status status = 0;
  AppleEvent reply =
      Send(FourCC("XyZw"), FourCC("AUrl"), {{"----", UrlList({"http://b.example/x"})}}, &status);
  EXPECT_EQ(status, ae::kEventNotHandled);
  EXPECT_EQ(reply.ErrorNumber(), ae::kEventNotHandled);
  reply = Send(kSuite, FourCC("Nope"), {}, &status);
  EXPECT_EQ(reply.ErrorNumber(), ae::kEventNotHandled);

  // Direct parameters of the wrong kind add nothing; one read as text that holds no URL
  // says so in the reply's error.
  struct BadCase {
    Descriptor direct;
    ae::Status error;
    const char* reason;
  };
  for (const BadCase& c :
       {BadCase{Descriptor::UInt32(7), ae::kParamErr, "The url entered is invalid."},
        BadCase{Descriptor::List({Descriptor::UInt32(7)}), ae::kParamErr, "The url entered is invalid."},
        BadCase{Descriptor::Record(), ae::kParamErr,
                "No URL was given: the event holds no list of texts."}}) {
    reply = Suite("AUrl", {{"----", c.direct}});
    EXPECT_EQ(reply.ErrorNumber(), c.error) << ae::DescribeDescriptor(c.direct);
    EXPECT_EQ(reply.ErrorString(), c.reason);
    EXPECT_EQ(Result(reply), Descriptor::List()) << ae::DescribeDescriptor(Result(reply));
  }
  reply = Send(FourCC("GURL"), FourCC("GURL"), {{"----", Descriptor::Text("no url here")}}, &status);
  EXPECT_EQ(status, ae::kParamErr);
  EXPECT_EQ(reply.ErrorNumber(), ae::kParamErr);
  EXPECT_EQ(QueueSize(), 1u);
  EXPECT_QUEUE_CONSISTENT();
}

// Events that find nothing to act on, or cannot do what they are asked, say so in the
// reply's error: its number and a text that names the thing and why.
TEST_F(ScriptingSuiteTest, EventsThatActOnNothingSayWhy) {
  queue::WrapperRef queued = AddWithStatus("http://a.example/queued", queue::kStatusQueued);
  queue::WrapperRef held = AddWithStatus("http://a.example/held", queue::kStatusOnHold);
  queue::WrapperRef running = AddWithStatus("http://a.example/running", queue::kStatusDownloading);
  std::filesystem::create_directories(dir + "/empty");
  testsupport::WriteFile(dir + "/other.txt", "nothing to open");
  testsupport::WriteFile(dir + "/up.bin", "1");
  sharing::PeerHost host;
  host.hostID = 5;
  host.address = "10.0.0.5";
  host.port = 2550;
  peers->hosts = {host};
  auto uidOf = [](const queue::WrapperRef& w) { return Descriptor::UInt32(w->uid()); };
  auto files = [](std::vector<std::string> paths) {
    Descriptor list = Descriptor::List();
    for (const std::string& p : paths) list.Append(Descriptor::FileRef(p));
    return list;
  };
  struct Case {
    const char* cls;
    const char* id;
    std::vector<std::pair<const char*, Descriptor>> params;
    ae::Status error;
    std::string reason;  // a part of the error's text
  };
  const std::string nowhere = dir + "/no-such-file.bin";
  peers->refusedAddresses = {{"127.0.0.1:1", "Nothing answers at 127.0.0.1:1."},
                             {"nowhere.example:2550", "There is no such host: \"nowhere.example\"."}};
  const std::int32_t portsBefore = util::CurrentSettings()->defaultPorts;
  const std::vector<Case> cases = {
      {"TrES", "STRa", {{"----", files({nowhere})}}, -43, "no-such-file.bin could not be sent"},
      {"TrES", "STRa", {}, ae::kParamErr, "No file to send was given."},
      {"TrES",
       "STRa",
       {{"----", files({dir + "/empty"})}},
       -10000,
       "The folder empty holds no file to send."},
      {"TrES", "AEh ", {{"----", Descriptor::UInt32(424242)}}, -1728, "No download has the UID 424242."},
      {"TrES", "AEh ", {{"----", uidOf(running)}}, -10000, "(running) is running"},
      {"TrES", "AEh ", {{"----", uidOf(held)}}, 0, ""},  // already as asked
      {"TrES", "AEq ", {{"----", Descriptor::UInt32(424242)}}, -1728, "No download has the UID 424242."},
      {"TrES", "AEq ", {{"----", uidOf(running)}}, -10000, "is running"},
      {"TrES", "AEq ", {{"----", uidOf(queued)}}, 0, ""},
      {"TrES", "SPor", {}, ae::kParamErr, "No number of connections per download was given."},
      {"TrES", "Canc", {{"----", uidOf(queued)}}, -10000, "is not running"},
      {"TrES", "StQd", {{"----", uidOf(running)}}, -10000, "is already running"},
      {"TrES", "ARem", {{"----", uidOf(running)}}, -10000, "could not be removed"},
      {"TrES",
       "LRFC",
       {{"----", Descriptor::UInt32(1)}, {"Host", Descriptor::UInt32(5)}},
       -1728,
       "No folder found for the UID supplied"},
      {"TrES",
       "LCRL",
       {{"----", Descriptor::UInt32(99)}, {"Host", Descriptor::UInt32(5)}},
       -1728,
       "shares no item with the UID 99"},
      {"TrES", "DDL ", {{"----", Descriptor::UInt32(5)}}, ae::kParamErr, "No shared item was named"},
      {"TrES", "LFoc", {{"----", Descriptor::UInt32(0x100042)}}, -1728, "No folder has the UID 1048642."},
      {"TrES", "AUrl", {{"----", UrlList({"no url here"})}}, ae::kParamErr, "The url entered is invalid."},
      {"TrES", "AUrl", {{"----", Descriptor::List()}}, ae::kParamErr, "the list of URLs is empty"},
      {"GURL", "GURL", {}, ae::kParamErr, "No URL was given"},
      {"WWW!", "OURL", {}, ae::kParamErr, "No URL was given"},
      {"TrES",
       "CHos",
       {{"----", Descriptor::Text("127.0.0.1:1")}},
       -10000,
       "Nothing answers at 127.0.0.1:1."},
      {"TrES", "CHos", {{"----", Descriptor::Text("nowhere.example:2550")}}, -10000, "There is no such host"},
      {"TrES", "CHos", {{"----", Descriptor::Text("127.0.0.1:2550\nx")}}, ae::kParamErr, "a line break"},
      {"TrES",
       "CHos",
       {{"----", Descriptor::Text("127.0.0.1:99999999999999999999")}},
       ae::kParamErr,
       "no number from 1 to 65535"},
      {"TrES", "SPor", {{"----", Descriptor::SInt16(0)}}, ae::kParamErr, "at least one connection"},
      {"TrES", "SPor", {{"----", Descriptor::SInt16(-3)}}, ae::kParamErr, "at least one connection"},
      {"aevt", "odoc", {{"----", files({nowhere})}}, -43, "There is no such file."},
      {"aevt", "odoc", {{"----", files({dir + "/other.txt"})}}, ae::kParamErr, "not files of this kind"},
      {"aevt", "odoc", {}, ae::kParamErr, "No file to open was given."},
  };
  for (const Case& c : cases) {
    AppleEvent reply = Send(Code(c.cls), Code(c.id), c.params);
    EXPECT_EQ(reply.ErrorNumber(), c.error) << c.id << ": " << reply.ErrorString();
    EXPECT_NE(reply.ErrorString().find(c.reason), std::string::npos) << c.id << ": " << reply.ErrorString();
  }
  EXPECT_EQ(held->status(), queue::kStatusOnHold);
  EXPECT_EQ(running->status(), queue::kStatusDownloading) << "a running download is neither held nor queued";
  EXPECT_TRUE(peers->connects.empty()) << "no connection is started where none can be made";
  EXPECT_EQ(util::CurrentSettings()->defaultPorts, portsBefore) << "a refused count is not kept";
  EXPECT_TRUE(uploads->enqueued.empty());

  // Files the uploads refuse, and a clearing that running downloads keep from happening.
  uploads->refuse = true;
  AppleEvent reply = Suite("STRa", {{"----", files({dir + "/up.bin"})}});
  EXPECT_EQ(reply.ErrorNumber(), -10000);
  EXPECT_EQ(reply.ErrorString(), "up.bin could not be queued for upload.");
  queue::gActiveDownloads.push_back(running->uid());
  reply = Suite("AClr");
  queue::gActiveDownloads.clear();
  EXPECT_EQ(Result(reply), Descriptor::SInt32(-1));
  EXPECT_EQ(reply.ErrorNumber(), -10000);
  EXPECT_EQ(reply.ErrorString(), "You must cancel active downloads before clearing the queue.");
  EXPECT_EQ(QueueSize(), 3u);
  EXPECT_QUEUE_CONSISTENT();
}

TEST_F(ScriptingSuiteTest, QueueQueriesAnswerForKnownDownloads) {
  queue::WrapperRef q = AddWithStatus("http://a.example/q", queue::kStatusQueued);
  queue::WrapperRef h = AddWithStatus("http://a.example/h", queue::kStatusOnHold);
  h->setFileSize(5000);
  h->element().hostID = 9;
  values::Array two = h->URLData();
  two.push_back(values::Value(values::Dictionary{{"url", "http://b.example/h"}}));
  h->setURLData(two);

  EXPECT_EQ(Result(Suite("JSta", {{"----", Descriptor::UInt32(h->uid())}})), Descriptor::SInt64(32));
  EXPECT_EQ(Result(Suite("JSta", {{"----", Descriptor::Text(std::to_string(h->uid()))}})),
            Descriptor::SInt64(32))
      << "a UID sent as decimal text is taken as one";
  EXPECT_EQ(Result(Suite("GSiz", {{"----", Descriptor::UInt32(h->uid())}})), Descriptor::SInt64(5000));
  EXPECT_EQ(Result(Suite("GDUl", {{"----", Descriptor::UInt32(h->uid())}})),
            Descriptor::Text("http://a.example/h\rhttp://b.example/h"));
  EXPECT_EQ(Result(Suite("QCnt")), Descriptor::SInt16(1));
  EXPECT_EQ(Result(Suite("GQSt")), Descriptor::Boolean(false));
  EXPECT_EQ(Result(Suite("GSta")), Descriptor::SInt16(0));

  const Descriptor all = Result(Suite("GetQ"));
  ASSERT_EQ(all.Count(), 2u);
  const std::string lines = *[&] {
    std::string s;
    ae::GetText(Result(Suite("LQue")), s);
    return std::make_unique<std::string>(s);
  }();
  EXPECT_NE(lines.find("Host: 9\t" + std::to_string(h->uid()) + "\thttp://a.example/h\rhttp://b.example/h\n"),
            std::string::npos)
      << lines;
  EXPECT_NE(lines.find("Host: 0\t" + std::to_string(q->uid()) + "\thttp://a.example/q\n"), std::string::npos);

  Suite("SPor", {{"----", Descriptor::SInt16(7)}});
  EXPECT_EQ(util::CurrentSettings()->defaultPorts, 7);
  Suite("SPor", {{"----", Descriptor::SInt16(3)}});
}

TEST_F(ScriptingSuiteTest, StatusLinesByStatus) {
  struct Case {
    queue::DownloadStatus status;
    std::int64_t size;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {queue::kStatusStarting, 100, "Starting..."},
      {queue::kStatusDownloading, 100, "Downloading, 40 bytes of 100 transferred"},
      {queue::kStatusDownloading, 0, "Downloading, 40 bytes transferred"},
      {queue::kStatusDownloading, -1, "Downloading, 40 bytes transferred"},
      {queue::kStatusOnHold, 100, "held, 40 bytes of 100 transferred"},
      {queue::kStatusStopped, 100, "Cancelled, 40 bytes of 100 transferred"},
      {queue::kStatusFailed, 100, "Failed, 40 bytes of 100 transferred"},
      {queue::kStatusScheduled, 100, "scheduled, 40 bytes of 100 transferred"},
      {queue::kStatusCompleted, 100, "Finished, 100 bytes in 12 seconds"},
      // No size known (a server that names none): what came, never "of 0".
      {queue::kStatusOnHold, 0, "held, 40 bytes transferred"},
      {queue::kStatusStopped, 0, "Cancelled, 40 bytes transferred"},
      {queue::kStatusFailed, -1, "Failed, 40 bytes transferred"},
      {queue::kStatusScheduled, 0, "scheduled, 40 bytes transferred"},
      {queue::kStatusCompleted, 0, "Finished, 40 bytes in 12 seconds"},
  };
  for (const Case& c : cases) {
    queue::WrapperRef w = AddWithStatus("http://a.example/" + c.expected.substr(0, 4), c.status);
    w->setFileSize(c.size);
    w->element().progress = 40;
    w->element().duration = 12.9;
    EXPECT_EQ(Result(Suite("Info", {{"----", Descriptor::UInt32(w->uid())}})), Descriptor::Text(c.expected));
  }
  // Every byte arrived but they are not the file the checksum names: never "Finished".
  queue::WrapperRef unverified = AddWithStatus("http://a.example/unverified", queue::kStatusCompleted);
  unverified->setFileSize(100);
  unverified->element().duration = 12.9;
  unverified->element().verificationFailed = true;
  unverified->element().failureReason = "expected MD5 00ff, computed 1234";
  EXPECT_EQ(
      Result(Suite("Info", {{"----", Descriptor::UInt32(unverified->uid())}})),
      Descriptor::Text("Verification failed, 100 bytes in 12 seconds: expected MD5 00ff, computed 1234"));
  queue::WrapperRef queued = AddWithStatus("http://a.example/queued", queue::kStatusQueued);
  queued->setFileSize(100);
  queued->element().progress = 40;
  EXPECT_EQ(Result(Suite("Info", {{"----", Descriptor::UInt32(queued->uid())}})),
            Descriptor::Text("queued(1), 40 bytes of 100 transferred"));
}

TEST_F(ScriptingSuiteTest, StartCancelRequeueHoldAndRemove) {
  queue::WrapperRef first = AddWithStatus("http://a.example/1", queue::kStatusQueued);
  queue::WrapperRef stopped = AddWithStatus("http://a.example/2", queue::kStatusStopped);
  auto uidOf = [](const queue::WrapperRef& w) { return Descriptor::UInt32(w->uid()); };

  EXPECT_EQ(Result(Suite("StQd", {{"----", uidOf(stopped)}})), Descriptor::SInt32(0));
  EXPECT_EQ(stopped->status(), queue::kStatusStarting);
  EXPECT_EQ(Result(Suite("StQd", {{"----", uidOf(stopped)}})), Descriptor::SInt32(-4)) << "already running";
  EXPECT_EQ(Result(Suite("GAct")), Descriptor::List({uidOf(stopped)}));
  auto stop = stopped->element().stopSource;
  ASSERT_TRUE(stop);
  EXPECT_EQ(Result(Suite("Canc", {{"----", uidOf(stopped)}})), Descriptor::SInt32(0));
  EXPECT_TRUE(stop->IsSignalled());
  EXPECT_EQ(Result(Suite("Canc", {{"----", uidOf(first)}})), Descriptor::SInt32(-4)) << "not running";

  Suite("AEh ", {{"----", uidOf(first)}});
  EXPECT_EQ(first->status(), queue::kStatusOnHold);
  EXPECT_QUEUE_CONSISTENT();
  Suite("AEq ", {{"----", uidOf(first)}});
  EXPECT_EQ(first->status(), queue::kStatusQueued);
  EXPECT_EQ(first->element().queuePosition, 1);
  EXPECT_QUEUE_CONSISTENT();
  Suite("AEq ", {{"----", uidOf(first)}});  // already queued: nothing
  EXPECT_EQ(queue::gQueueOrder.size(), 1u);

  EXPECT_EQ(Result(Suite("ARem", {{"----", uidOf(stopped)}})), Descriptor::SInt32(-1))
      << "a running download stays";
  EXPECT_EQ(Result(Suite("ARem", {{"----", uidOf(first)}})), Descriptor::SInt32(0));
  EXPECT_FALSE(queue::LookUpDownloadWrapper(first->uid()));
  EXPECT_QUEUE_CONSISTENT();

  Suite("StaQ");
  EXPECT_TRUE(queue::gQueueRunning);
  EXPECT_EQ(Result(Suite("GQSt")), Descriptor::Boolean(true));
  Suite("StoQ");
  EXPECT_FALSE(queue::gQueueRunning);
}

TEST_F(ScriptingSuiteTest, AddURLRepliesWithTheNewUIDsAndStoresCookiesAndFormData) {
  Descriptor cookies = UrlList({"a=1; b=2"});
  AppleEvent reply =
      Suite("AUrl", {{"----", UrlList({"http://a.example/one.zip", "not a url", "http://a.example/two.zip"})},
                     {"Refe", Descriptor::Text("http://page.example/index html")},
                     {"Co_k", cookies},
                     {"Data", Descriptor::FromData(FourCC("TEXT"), "x=1&y=2")}});
  const Descriptor uids = Result(reply);
  ASSERT_EQ(uids.Count(), 2u) << ae::DescribeDescriptor(uids);
  std::uint32_t first = 0;
  ASSERT_EQ(ae::GetUInt32(uids.Items()[0], first), ae::kNoErr);
  EXPECT_EQ(uids.Items()[0].type(), ae::types::kText);
  queue::WrapperRef w = queue::LookUpDownloadWrapper(first);
  ASSERT_TRUE(w);
  const values::Value& entry = w->URLData()[0];
  EXPECT_EQ(entry.Find("referer")->StringOr(""), "http://page.example/index%20html");
  ASSERT_TRUE(entry.Find("cookie"));
  EXPECT_EQ(entry.Find("cookie")->Find("b")->StringOr(""), "2");
  ASSERT_TRUE(entry.Find("formdata"));
  EXPECT_TRUE(w->element().batchID.has_value());
  // Only item 1 had a cookie entry.
  std::uint32_t second = 0;
  ae::GetUInt32(uids.Items()[1], second);
  EXPECT_FALSE(queue::LookUpDownloadWrapper(second)->URLData()[0].Find("cookie"));
  EXPECT_EQ(queue::LookUpDownloadWrapper(second)->element().batchID, w->element().batchID);
}

// The browser plug-in sends its URL and referer as C strings, terminating zero included.
TEST_F(ScriptingSuiteTest, AddURLTextsEndAtTheBrowserPluginsZeroByte) {
  const std::string zero(1, '\0');
  const Descriptor uids =
      Result(Suite("AUrl", {{"----", UrlList({"http://a.example/dir/z.zip" + zero})},
                            {"Refe", Descriptor::Text("http://a.example/dir/index.html" + zero)}}));
  ASSERT_EQ(uids.Count(), 1u) << ae::DescribeDescriptor(uids);
  std::uint32_t uid = 0;
  ASSERT_EQ(ae::GetUInt32(uids.Items()[0], uid), ae::kNoErr);
  const values::Value& entry = queue::LookUpDownloadWrapper(uid)->URLData()[0];
  EXPECT_EQ(entry.Find("url")->StringOr(""), "http://a.example/dir/z.zip");
  EXPECT_EQ(entry.Find("referer")->StringOr(""), "http://a.example/dir/index.html");
}

// A referer handed over is kept only as a web page, trimmed and without its account: what
// escaping makes relative is dropped, never kept or sent with the account in it.
TEST_F(ScriptingSuiteTest, AddURLKeepsARefererOnlyAsAWebPageWithoutItsAccount) {
  const std::pair<std::string, std::string> shapes[] = {
      {"  http://bob:pw@page.example/p", "http://page.example/p"},
      {"http%3A//bob:pw@page.example/p", "(none)"},
      {"ht tp://bob:pw@page.example/p", "(none)"},
      {"ht\ntp://bob:pw@page.example/p", "(none)"},
      {"http://bob:pw@page.example/p\r\n", "http://page.example/p"},
      {"http://bob:pw@page.example/p#frag", "http://page.example/p"},
      {"http://page.example/a b#part two", "http://page.example/a%20b"},
      {"http://page.example/p?q=1#a#b", "http://page.example/p?q=1"},
  };
  int n = 0;
  for (const auto& [referer, kept] : shapes) {
    const std::string url = "http://a.example/" + std::to_string(++n);
    Descriptor uids = Result(Suite("AUrl", {{"----", UrlList({url})}, {"Refe", Descriptor::Text(referer)}}));
    ASSERT_EQ(uids.Count(), 1u) << referer;
    std::string text;
    ASSERT_EQ(ae::GetText(uids.Items()[0], text), ae::kNoErr);
    queue::WrapperRef w = queue::LookUpDownloadWrapper(static_cast<queue::DownloadUID>(std::stoul(text)));
    ASSERT_TRUE(w) << referer;
    const values::Value* r = w->URLData()[0].Find("referer");
    EXPECT_EQ(r ? r->StringOr("") : "(none)", kept) << referer;
  }
}

TEST_F(ScriptingSuiteTest, RepeatedHandOffsAreDropped) {
  auto handOff = [&](std::vector<std::string> items, const char* referer = "http://page.example/") {
    std::vector<std::pair<const char*, Descriptor>> params{{"----", UrlList(std::move(items))}};
    if (referer) params.push_back({"Refe", Descriptor::Text(referer)});
    return Result(Suite("AUrl", params)).Count();
  };
  EXPECT_EQ(handOff({"http://a.example/f.zip"}), 1u);
  clock->Set(clock->Now() + 150);
  EXPECT_EQ(handOff({"http://a.example/f.zip"}), 0u) << "same URL and referer within 200 s";
  EXPECT_EQ(QueueSize(), 1u);

  // Lists of several URLs compare entry by entry, in order.
  EXPECT_EQ(handOff({"http://a.example/x.zip\rhttp://a.example/y.zip"}), 1u);
  EXPECT_EQ(handOff({"http://a.example/x.zip\rhttp://a.example/y.zip"}), 0u);
  EXPECT_EQ(handOff({"http://a.example/y.zip\rhttp://a.example/x.zip"}), 1u);
  EXPECT_EQ(handOff({"http://a.example/n.zip"}, nullptr), 1u);
  EXPECT_EQ(handOff({"http://a.example/n.zip"}, nullptr), 1u) << "entries without a referer never repeat";

  // Another hand-off came between: the queue decides, by start dates within 30 s.
  EXPECT_EQ(handOff({"http://a.example/g.zip"}), 1u);
  EXPECT_EQ(handOff({"http://a.example/other.zip"}), 1u);
  clock->Set(clock->Now() + 20);
  EXPECT_EQ(handOff({"http://a.example/g.zip"}), 0u);
  EXPECT_EQ(handOff({"http://a.example/h.zip"}), 1u);
  clock->Set(clock->Now() + 29);
  EXPECT_EQ(handOff({"http://a.example/g.zip"}), 0u) << "29 s after its start date moved to now";
  EXPECT_EQ(handOff({"http://a.example/h.zip"}), 0u) << "the last hand-off, 29 s ago";
  clock->Set(clock->Now() + 31);
  EXPECT_EQ(handOff({"http://a.example/other.zip"}), 1u) << "80 s after its start";
  EXPECT_EQ(handOff({"http://a.example/g.zip"}), 1u) << "31 s after its start date moved";
  clock->Set(clock->Now() + 200);
  EXPECT_EQ(handOff({"http://a.example/g.zip"}), 1u) << "the last hand-off is forgotten after 200 s";
}

TEST_F(ScriptingSuiteTest, SeparateItemAppendsToAnExistingDownloadOrFallsBackToNewOnes) {
  queue::WrapperRef target = AddWithStatus("http://a.example/t.iso", queue::kStatusQueued);
  Descriptor reply = Result(Suite("AUrl", {{"----", UrlList({"http://mirror.example/t.iso"})},
                                           {"Sepa", Descriptor::Boolean(true)},
                                           {"Quid", Descriptor::UInt32(target->uid())}}));
  EXPECT_EQ(reply, Descriptor::List({Descriptor::UInt32(target->uid())}));
  EXPECT_EQ(target->URLData().size(), 2u);

  reply = Result(Suite("AUrl", {{"----", UrlList({"http://mirror2.example/t.iso"})},
                                {"Sepa", Descriptor::Boolean(true)},
                                {"Quid", Descriptor::UInt32(999)}}));
  ASSERT_EQ(reply.Count(), 1u);
  EXPECT_EQ(reply.Items()[0].type(), ae::types::kText);
  EXPECT_EQ(QueueSize(), 2u);
}

TEST_F(ScriptingSuiteTest, StartRule) {
  struct Case {
    const char* name;
    std::optional<bool> stqu;
    bool autoStart;
    bool restartAllowed;
    bool expectRunning;
  };
  const std::vector<Case> cases = {
      {"Stqu true", true, false, false, true},
      {"Stqu false never starts", false, true, true, false},
      {"auto start", std::nullopt, true, true, true},
      {"stopped from the window stays stopped", std::nullopt, true, false, false},
      {"auto start off", std::nullopt, false, true, false},
  };
  int n = 0;
  for (const Case& c : cases) {
    queue::gQueueRunning = false;
    queue::gQueueRestartAllowed = c.restartAllowed;
    util::ChangeSettings([&](util::Settings& s) { s.autoStartQueue = c.autoStart; });
    std::vector<std::pair<const char*, Descriptor>> params{
        {"----", UrlList({"http://a.example/s" + std::to_string(n++)})}};
    if (c.stqu) params.push_back({"Stqu", Descriptor::Boolean(*c.stqu)});
    Suite("AUrl", params);
    EXPECT_EQ(queue::gQueueRunning, c.expectRunning) << c.name;
  }
  util::ChangeSettings([](util::Settings& s) { s.autoStartQueue = true; });
}

TEST_F(ScriptingSuiteTest, AskWhereToSaveOncePerEvent) {
  util::SetPreferenceValue("downloadMode", values::Value(2));
  windows->saveAnswers = {ui::SaveDialogAnswer{ui::SaveDialogAnswer::Kind::kChosen, dir, "chosen.zip"}};
  Descriptor uids =
      Result(Suite("AUrl", {{"----", UrlList({"http://a.example/a.zip", "http://a.example/b.zip"})}}));
  ASSERT_EQ(uids.Count(), 2u);
  EXPECT_EQ(windows->saveDialogs, std::vector<std::string>{"a.zip"});
  std::uint32_t a = 0, b = 0;
  ae::GetUInt32(uids.Items()[0], a);
  ae::GetUInt32(uids.Items()[1], b);
  EXPECT_EQ(queue::LookUpDownloadWrapper(a)->filename(), "chosen.zip");
  EXPECT_TRUE(queue::LookUpDownloadWrapper(a)->element().flags & 1);
  EXPECT_EQ(queue::LookUpDownloadWrapper(b)->filename(), "b.zip");
  EXPECT_FALSE(queue::LookUpDownloadWrapper(b)->element().flags & 1);
  EXPECT_TRUE(queue::LookUpDownloadWrapper(b)->element().destination);

  // A cancelled dialog skips the item; the next item asks again.
  windows->saveDialogs.clear();
  uids = Result(Suite("AUrl", {{"----", UrlList({"http://a.example/c.zip", "http://a.example/d.zip"})}}));
  EXPECT_EQ(uids.Count(), 0u);
  EXPECT_EQ(windows->saveDialogs.size(), 2u);

  // A destination folder given with the event asks nothing.
  uids = Result(
      Suite("AUrl", {{"----", UrlList({"http://a.example/e.zip"})}, {"Loca", Descriptor::FileRef(dir)}}));
  EXPECT_EQ(uids.Count(), 1u);
  EXPECT_EQ(windows->saveDialogs.size(), 2u);

  // No window can run the dialog: the item is added for the default download folder
  // rather than dropped.
  windows->saveDialogs.clear();
  windows->saveAnswers = {ui::SaveDialogAnswer{}};
  uids = Result(Suite("AUrl", {{"----", UrlList({"http://a.example/f.zip"})}}));
  ASSERT_EQ(uids.Count(), 1u);
  EXPECT_EQ(windows->saveDialogs, std::vector<std::string>{"f.zip"});
  std::uint32_t f = 0;
  ae::GetUInt32(uids.Items()[0], f);
  ASSERT_TRUE(queue::LookUpDownloadWrapper(f));
  EXPECT_EQ(queue::LookUpDownloadWrapper(f)->filename(), "f.zip");
  EXPECT_FALSE(queue::LookUpDownloadWrapper(f)->element().destination);
}

TEST_F(ScriptingSuiteTest, TheVendorRefererEndingInIndexHtmlIsDropped) {
  SetDroppedRefererHost("dl.vendor.example");
  auto refererOf = [&](const std::string& url, const char* referer) -> std::string {
    Descriptor uids = Result(Suite("AUrl", {{"----", UrlList({url})}, {"Refe", Descriptor::Text(referer)}}));
    std::uint32_t uid = 0;
    ae::GetUInt32(uids.Items().at(0), uid);
    const values::Value* r = queue::LookUpDownloadWrapper(uid)->URLData()[0].Find("referer");
    return r ? r->StringOr("") : "(none)";
  };
  EXPECT_EQ(refererOf("http://a.example/1", "http://dl.vendor.example/x/index.html"), "(none)");
  EXPECT_EQ(refererOf("http://a.example/2", "http://dl.vendor.example/x/page.html"),
            "http://dl.vendor.example/x/page.html");
  EXPECT_EQ(refererOf("http://a.example/3", "http://other.example/index.html"),
            "http://other.example/index.html");
  SetDroppedRefererHost("download.apple.com");
}

TEST_F(ScriptingSuiteTest, OptionKeyDivertsToTheAddURLWindowWhenThereIsATarget) {
  windows->optionKey = true;
  Descriptor uids = Result(Suite("AUrl", {{"----", UrlList({"http://a.example/1"})}}));
  EXPECT_EQ(uids.Count(), 1u) << "no item could take further sources";
  EXPECT_TRUE(windows->addURLWindows.empty());
  uids = Result(Suite("AUrl", {{"----", UrlList({"http://a.example/2"})}}));
  EXPECT_EQ(uids.Count(), 0u);
  EXPECT_EQ(windows->addURLWindows.size(), 1u);
  Send(FourCC("GURL"), FourCC("GURL"), {{"----", Descriptor::Text("http://a.example/3")}});
  EXPECT_EQ(windows->addURLWindows.size(), 2u);
  EXPECT_EQ(QueueSize(), 1u);
  windows->optionKey = false;
  Send(FourCC("WWW!"), FourCC("OURL"), {{"----", Descriptor::Text("http://a.example/4")}});
  EXPECT_EQ(QueueSize(), 2u);
}

// A requeued download is queued as the queue's own Queue command queues it: a Completed one
// forgets its last run, a Scheduled one leaves the scheduled list.
TEST_F(ScriptingSuiteTest, RequeueQueuesAsTheQueueCommandDoes) {
  queue::WrapperRef done = AddWithStatus("http://a.example/done", queue::kStatusCompleted);
  done->element().progress = 500;
  done->element().duration = 7;
  queue::WrapperRef scheduled = AddWithStatus("http://a.example/later", queue::kStatusOnHold);
  queue::ScheduleDownload(scheduled, 2000000.0);
  ASSERT_EQ(scheduled->status(), queue::kStatusScheduled);

  Suite("AEq ", {{"----", Descriptor::UInt32(done->uid())}});
  Suite("AEq ", {{"----", Descriptor::UInt32(scheduled->uid())}});

  EXPECT_EQ(done->status(), queue::kStatusQueued);
  EXPECT_EQ(done->element().progress, 0) << "a finished download is fetched afresh";
  EXPECT_EQ(done->element().duration, 0);
  EXPECT_EQ(scheduled->status(), queue::kStatusQueued);
  EXPECT_EQ(std::count(queue::gScheduledItems.begin(), queue::gScheduledItems.end(), scheduled), 0)
      << "the scheduler must not start it again";
  EXPECT_EQ(queue::gQueueOrder, (std::vector<queue::DownloadUID>{done->uid(), scheduled->uid()}));
  EXPECT_QUEUE_CONSISTENT();
}

TEST_F(ScriptingSuiteTest, OpenDocumentsByExtensionIgnoringCase) {
  testsupport::WriteFile(dir + "/list.GRX", "url: http://a.example/from-list.bin\n");
  testsupport::WriteFile(dir + "/m.MetaLink",
                         "<metalink><files><file name=\"from-metalink.bin\"><resources>"
                         "<url type=\"http\">http://a.example/from-metalink.bin</url></resources></file>"
                         "</files></metalink>");
  testsupport::WriteFile(dir + "/other.txt", "url: http://a.example/ignored\n");
  Send(ae::kCoreEventClass, FourCC("odoc"),
       {{"----",
         Descriptor::List({Descriptor::FileRef(dir + "/list.GRX"), Descriptor::FileRef(dir + "/m.MetaLink"),
                           Descriptor::FileRef(dir + "/other.txt"), Descriptor::Text("/no/such/file")})}});
  std::vector<std::string> urls;
  {
    std::lock_guard lock(queue::gQueueItemsLock);
    for (const auto& [uid, w] : queue::gQueueItems) urls.push_back(queue::CopyElementURLList(w->element()));
  }
  std::sort(urls.begin(), urls.end());
  EXPECT_EQ(urls, (std::vector<std::string>{"http://a.example/from-list.bin",
                                            "http://a.example/from-metalink.bin"}))
      << "the URL list and the metalink file are read; the text file is not";
}

TEST_F(ScriptingSuiteTest, SendFilesQueuesVisibleFilesAndWalksFolders) {
  std::filesystem::create_directories(dir + "/tree/sub");
  testsupport::WriteFile(dir + "/single.bin", "1");
  testsupport::WriteFile(dir + "/tree/a.txt", "a");
  testsupport::WriteFile(dir + "/tree/.hidden", "h");
  testsupport::WriteFile(dir + "/tree/sub/b.txt", "b");
  std::filesystem::create_directory_symlink(dir + "/tree", dir + "/tree/sub/loop");
  Suite("STRa", {{"----", Descriptor::List({Descriptor::FileRef(dir + "/single.bin"),
                                            Descriptor::FileRef(dir + "/tree")})}});
  std::sort(uploads->enqueued.begin(), uploads->enqueued.end());
  EXPECT_EQ(uploads->enqueued,
            (std::vector<std::string>{dir + "/single.bin", dir + "/tree/a.txt", dir + "/tree/sub/b.txt"}));
}

// Where the queue is kept, stood in for by folders with something in them: neither the
// journal nor the whole file can be written while it lives, as on a full disk.
class UnwritableQueue {
 public:
  UnwritableQueue() {
    queue::FinishQueueFileSaves();
    for (const std::string& path : Paths()) {
      std::filesystem::remove_all(path);
      std::filesystem::create_directories(path + "/in the way");
    }
  }
  ~UnwritableQueue() {
    for (const std::string& path : Paths()) std::filesystem::remove_all(path);
  }
  UnwritableQueue(const UnwritableQueue&) = delete;
  UnwritableQueue& operator=(const UnwritableQueue&) = delete;

 private:
  static std::vector<std::string> Paths() {
    const std::string folder = queue::testing_support::QueueTest::AppSupportPath();
    return {folder + "/Truvane Queue.plist", folder + "/Truvane Queue.journal"};
  }
};

// An answer carries the outcome of keeping its own change, whichever keeping took it: the
// end of a pass of a loop the handler ran (an alert's) may have tried first and failed. A
// change that is not kept is answered with an error, leaves nothing of itself in the queue
// and starts or raises nothing.
TEST_F(ScriptingSuiteTest, AnAnswerSaysWhetherItsOwnChangeWasKept) {
  const struct {
    const char* name;
    bool writable;
    bool keptInAnInnerLoop;  // the pass's end in a loop the handler ran keeps it first
  } cases[] = {
      {"kept by the answer", true, false},
      {"kept at the end of an inner pass", true, true},
      {"not kept", false, false},
      {"the inner pass failed to keep it first", false, true},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string url = "http://a.example/kept" + std::to_string(++n) + ".zip";
    ae::HandlerTable own;
    scripting::SavingHandlerTable saving(own);
    int started = 0;
    saving.Install(kSuite, Code("Test"), [&](const AppleEvent&, AppleEvent& reply) {
      queue::AddDownloadRequest request;
      request.urlEntries = {Entry(url)};
      scripting::Refusals refusals;
      const queue::DownloadUID uid = scripting::AddDownloadOrRefusal(request, refusals);
      EXPECT_NE(uid, 0u) << refusals.Text();
      scripting::WhenKept([&] { ++started; });
      if (c.keptInAnInnerLoop) (void)queue::KeepQueueChanges();
      scripting::Reply(reply, Descriptor::Text(std::to_string(uid)));
      return ae::kNoErr;
    });
    const std::size_t before = QueueSize();
    std::optional<UnwritableQueue> full;
    if (!c.writable) full.emplace();
    AppleEvent reply = AppleEvent::MakeReply();
    const ae::Status status = own.Dispatch(AppleEvent(kSuite, Code("Test")), reply);
    full.reset();
    if (c.writable) {
      EXPECT_EQ(status, ae::kNoErr);
      EXPECT_EQ(reply.ErrorNumber(), ae::kNoErr);
      EXPECT_EQ(QueueSize(), before + 1);
      EXPECT_EQ(started, 1);
    } else {
      EXPECT_NE(status, ae::kNoErr);
      EXPECT_NE(reply.ErrorString().find("could not be saved"), std::string::npos) << reply.ErrorString();
      EXPECT_EQ(Result(reply).type(), ae::types::kNull) << "no UID says it was kept";
      EXPECT_EQ(QueueSize(), before);
      EXPECT_EQ(started, 0);
    }
  }
}

// The browser's hand-off on a disk that cannot keep it: refused, nothing of it left to
// run beside the browser's own copy, the queue not started, the window not raised; once
// the disk takes it again, the same hand-off is no repeat.
TEST_F(ScriptingSuiteTest, AHandOffThatIsNotKeptLeavesNothingOfItself) {
  const auto handOff = [&] {
    return Suite("AUrl", {{"----", UrlList({"http://a.example/kept.zip"})},
                          {"Refe", Descriptor::Text("http://a.example/")}});
  };
  {
    UnwritableQueue full;
    const AppleEvent refused = handOff();
    EXPECT_NE(refused.ErrorNumber(), ae::kNoErr);
    EXPECT_NE(refused.ErrorString().find("Truvane did not keep it."), std::string::npos)
        << refused.ErrorString();
  }
  EXPECT_EQ(QueueSize(), 0u);
  EXPECT_FALSE(queue::gQueueRunning);
  EXPECT_EQ(windows->broughtToFront, 0);

  const AppleEvent taken = handOff();
  EXPECT_EQ(taken.ErrorNumber(), ae::kNoErr) << taken.ErrorString();
  EXPECT_EQ(Result(taken).Count(), 1u);
  EXPECT_EQ(QueueSize(), 1u);
  EXPECT_TRUE(queue::gQueueRunning);
  EXPECT_EQ(windows->broughtToFront, 1);
  // Taken again a moment later: nothing new, and nothing raised for it.
  const AppleEvent repeat = handOff();
  EXPECT_EQ(Result(repeat).Count(), 0u);
  EXPECT_EQ(windows->broughtToFront, 1);
}

TEST_F(ScriptingSuiteTest, PeersAndFavourites) {
  sharing::PeerHost bonjour;
  bonjour.hostID = 5;
  bonjour.address = "10.0.0.5";
  bonjour.port = 2550;
  bonjour.user = "ann";
  bonjour.password = "p@ss:/x";
  bonjour.displayName = "Ann's Mac";
  bonjour.bonjourName = "Ann's Mac._trsharing";
  sharing::SharedFolder shared;
  shared.uid = 0x100001;
  shared.hostID = 5;
  shared.name = "Movies";
  shared.hasItems = true;
  shared.items.push_back(
      {77, 5, {values::Value(values::Dictionary{{"url", "http://10.0.0.5:2551/77?dig"}})}, 2, false, "", ""});
  bonjour.folders = {shared};
  sharing::PeerHost byAddress;
  byAddress.hostID = 6;
  byAddress.address = "peer.example";
  byAddress.port = 3000;
  byAddress.user = "bob";
  peers->hosts = {bonjour, byAddress};

  EXPECT_EQ(Result(Suite("LHos")),
            Descriptor::Text("hostID = 5, Ann's Mac @ 10.0.0.5:2550, logged in as: ann\rhostID = 6, "
                             "peer.example:3000, logged in as: bob\r"));
  EXPECT_EQ(Result(Suite("LRem", {{"----", Descriptor::UInt32(5)}})),
            Descriptor::Text("Shared folders on host:\nHost: 5\tid:1048577\tMovies\n"));
  EXPECT_EQ(Result(Suite("LRQ ", {{"----", Descriptor::UInt32(5)}})),
            Descriptor::Text("Host: 5\t77\thttp://10.0.0.5:2551/77?dig\n"));
  EXPECT_EQ(Result(Suite("LRFC", {{"----", Descriptor::UInt32(1)}, {"Host", Descriptor::UInt32(5)}})),
            Descriptor::Text("No folder found for the UID supplied"));
  EXPECT_EQ(Result(Suite("LRQ ", {{"----", Descriptor::UInt32(6)}})), Descriptor::Text(""));

  EXPECT_EQ(Result(Suite("AdFv", {{"----", Descriptor::UInt32(5)}})), Descriptor::SInt32(0));
  EXPECT_EQ(Result(Suite("AdFv", {{"----", Descriptor::UInt32(6)}})), Descriptor::SInt32(0));
  EXPECT_EQ(Result(Suite("AdFv", {{"----", Descriptor::UInt32(6)}})), Descriptor::SInt32(0))
      << "already has one";
  EXPECT_EQ(
      Result(Suite("LiFv")),
      Descriptor::Text("Name: Ann's Mac           \tHost:Ann's Mac._trsharing\tUser:ann                 "
                       "\tConnected:Yes\nName: peer.example:3000   \tHost:peer.example:3000   "
                       "\tUser:bob                 \tConnected:Yes\n"));
  EXPECT_EQ(Result(Suite("CFav", {{"----", Descriptor::Text("Ann's Mac")}})), Descriptor::SInt32(0));
  EXPECT_EQ(Result(Suite("ReFv", {{"----", Descriptor::Text("Ann's Mac")}})), Descriptor::SInt32(0));
  EXPECT_EQ(Result(Suite("CFav", {{"----", Descriptor::Text("Ann's Mac")}})), Descriptor::SInt32(-1));

  EXPECT_EQ(Result(Suite("CHos",
                         {{"----", Descriptor::Text("peer.example:2550")}, {"User", Descriptor::Text("u")}})),
            Descriptor::SInt32(0));
  EXPECT_EQ(peers->connects, std::vector<std::string>{"peer.example:2550 u "});
  EXPECT_EQ(Result(Suite("RrfH", {{"----", Descriptor::UInt32(6)}})), Descriptor::SInt32(0));
  EXPECT_EQ(Result(Suite("DFav", {{"----", Descriptor::UInt32(6)}})), Descriptor::SInt32(0));

  // A shared item copied into the queue, and a peer download with escaped credentials.
  Descriptor added =
      Result(Suite("LCRL", {{"----", Descriptor::UInt32(77)}, {"Host", Descriptor::UInt32(5)}}));
  std::uint32_t copied = 0;
  ASSERT_EQ(ae::GetUInt32(added, copied), ae::kNoErr);
  ASSERT_TRUE(queue::LookUpDownloadWrapper(copied));
  EXPECT_EQ(queue::LookUpDownloadWrapper(copied)->element().connections, 2);

  Descriptor peerDownload =
      Result(Suite("DDL ", {{"----", Descriptor::UInt32(5)}, {"UID ", Descriptor::UInt32(77)}}));
  ASSERT_EQ(peerDownload.type(), ae::types::kUInt32);
  queue::WrapperRef w =
      queue::LookUpDownloadWrapper(static_cast<std::uint32_t>(*peerDownload.IntegerValue()));
  ASSERT_TRUE(w);
  EXPECT_EQ(w->url().value_or(""), "http://ann:p%40ss%3A%2Fx@10.0.0.5:2551/77?dig");
  EXPECT_TRUE(w->element().flags & 2);
  EXPECT_EQ(w->element().connections, 1);
}

TEST_F(ScriptingSuiteTest, RateAveragesInKilobytes) {
  windows->rates = ui::RateHistoryFigures{2048.0f, 1024.0, 512.0};
  EXPECT_EQ(Result(Suite("BWSt")),
            Descriptor::Text("1 second average: 2.0, 5 minute average: 1.0, 15 minute average: 0.5"));
}

TEST_F(ScriptingSuiteTest, LocalFolders) {
  queue::AddFolder(0x100010, "Work");
  queue::WrapperRef w = AddWithStatus("http://a.example/w", queue::kStatusQueued);
  queue::AddElementToFolder(w, 0x100010);
  EXPECT_EQ(Result(Suite("LFoc", {{"----", Descriptor::UInt32(0x100010)}})),
            Descriptor::Text(std::to_string(w->uid()) + "\thttp://a.example/w\n"));
  std::string folders;
  ae::GetText(Result(Suite("LFol")), folders);
  EXPECT_NE(folders.find("Host: 0\tid:1048592\tWork\n"), std::string::npos) << folders;
  EXPECT_EQ(folders.find("id:1\t"), std::string::npos) << "built-in folders are not listed";
}

// A smart folder lists the downloads its rule accepts although nothing showed it before.
TEST_F(ScriptingSuiteTest, LocalSmartFolderListsItsMembers) {
  queue::WrapperRef zip = AddWithStatus("http://a.example/tool.zip", queue::kStatusCompleted);
  AddWithStatus("http://a.example/notes.txt", queue::kStatusCompleted);
  queue::TRSmartFolder::addSmartFolderToListWithName(
      "Zips", 0x40000A, queue::TRSearchPredicate::WithStringOfTypes("zip", queue::kOpTypeIn));
  EXPECT_EQ(Result(Suite("LFoc", {{"----", Descriptor::UInt32(0x40000A)}})),
            Descriptor::Text(std::to_string(zip->uid()) + "\thttp://a.example/tool.zip\n"));
}

}  // namespace
}  // namespace shell
