// The add-URL window on the main road: Add makes a new download that the real engine
// (task, scheduler, HTTP transport, limiter) then fetches from nginx on loopback, byte for
// byte.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <thread>

#include "app/engine/limits/bandwidth_limiter.h"
#include "app/engine/limits/limit_settings.h"
#include "app/engine/network/accepted_certificates.h"
#include "app/engine/task/download_task.h"
#include "app/ui/small_windows/add_url_window.h"
#include "app/util/files/file_names.h"
#include "app/util/settings/store/settings_store.h"
#include "platform/prefs/preference_store.h"
#include "platform/toolbox/controls/control.h"
#include "platform/values/digest.h"
#include "tests/app/queue/download_test_support.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace queue {
namespace {

using namespace std::chrono_literals;
using values::FourCC;

std::string FileSha256(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return values::Sha256Hex(std::string{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()});
}

class AddURLWindowDownloadTest : public testing_support::DownloadTest {
 protected:
  // Order matters: the settings store is installed first, the download limit is switched off, and
  // a limiter is started and its queue handed to the engine. Accepted certificates are then loaded
  // from two empty values, and the engine is made with a post callback. The served file is written
  // last, so the URL has the exact bytes before any test runs.
  void SetUp() override {
    DownloadTest::SetUp();
    (void)util::GetFileNameCharacterSet();
    util::SetSettingsPreferences(&store);
    engine::SetBandwidthLimitOn(engine::TransferDirection::kDownload, false);
    limiter = engine::BandwidthLimiter::Start("download limiter");
    ASSERT_TRUE(limiter);
    engine::SetLimiterQueue(engine::TransferDirection::kDownload, limiter->queue());
    engine::LoadAcceptedCertificates(values::Value(), values::Value());
    engine::DownloadRunOptions o;
    // The engine may call this from its own threads, so each event is appended under the mutex and
    // cv is notified, letting WaitForFinish recheck its predicate.
    o.post = [this](runtime::EventRef e, runtime::EventPriority) {
      std::lock_guard lock(mutex);
      events.push_back(e);
      cv.notify_all();
    };
    engine::DownloadEngineServicesSlot::Set(engine::MakeDownloadEngine(std::move(o)));
    ASSERT_TRUE(nginx.ok());
    // The file's bytes are exactly content, so the hash check at the end compares what was served
    // with what the download wrote.
    std::ofstream(nginx.WwwDir() + "/file.bin", std::ios::binary) << content;
  }
  // Stop is signalled on every queue item that has a stop source. Then the loop polls up to 10000
  // times at 1ms, about ten seconds, for running tasks to reach zero. Only then are the limiter
  // queue detached and the limiter destroyed, so a task still finishing does not use a destroyed
  // limiter.
  void TearDown() override {
    for (const auto& [uid, w] : gQueueItems)
      if (w->element().stopSource) w->element().stopSource->Signal();
    for (int i = 0; i < 10000 && engine::RunningDownloadTaskCount() != 0; ++i)
      std::this_thread::sleep_for(1ms);
    engine::SetLimiterQueue(engine::TransferDirection::kDownload, 0);
    limiter.reset();
    util::SetSettingsPreferences(nullptr);
    DownloadTest::TearDown();
  }
  std::string Url() const { return "http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/file.bin"; }

  // The finished event of the download, waited for within a bound.
  runtime::EventRef WaitForFinish(std::chrono::seconds bound = 30s) {
    // Each wake rescans every collected event and keeps the last finished one. If the bound passes
    // first, finished stays null and the caller's ASSERT reports the timeout.
    std::unique_lock lock(mutex);
    runtime::EventRef finished;
    cv.wait_for(lock, bound, [&] {
      for (const auto& e : events)
        if (e->kind() == engine::kDownloadEventFinished) finished = e;
      return finished != nullptr;
    });
    return finished;
  }

  prefs::PreferenceStore store{testsupport::MakeTempDir("prefs")};
  std::unique_ptr<engine::BandwidthLimiter> limiter;
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<runtime::EventRef> events;
  // 3 * 1024 * 1024 + 77 is 3,145,805 bytes. This is large enough to go through the transfer path
  // for a while, and the extra 77 gives an uneven end.
  const std::string content = testsupport::RandomBytes(3 * 1024 * 1024 + 77, 5);
  testservers::NginxServer nginx;
};

TEST_F(AddURLWindowDownloadTest, AddMakesADownloadThatTheEngineCompletesByteExact) {
  // The window is opened with a dictionary holding the URL, as if the URL had been handed to it
  // from outside.
  toolbox::Window* window = ui::ShowAddURLWindow({values::Value(values::Dictionary{{"url", Url()}})});
  ASSERT_EQ(window->FindControl(toolbox::kApplicationSignature, ui::kAddURLPopUpID)->Value(), 1);
  window->FindControl(toolbox::kApplicationSignature, 4)->Click();  // Add
  // Clicking Add both releases the window and puts exactly one item in gQueueItems; the next
  // checks rely on that single entry.
  EXPECT_TRUE(window->IsReleased());
  ASSERT_EQ(gQueueItems.size(), 1u);
  WrapperRef w = gQueueItems.begin()->second;
  EXPECT_EQ(w->url(), Url());
  EXPECT_TRUE(gQueueChanged);

  // The test requires StartDownload to return 0 before it waits for the engine's events.
  ASSERT_EQ(StartDownload(w), 0);
  runtime::EventRef finished = WaitForFinish();
  ASSERT_TRUE(finished) << "the download did not end in time";
  // A missing Reas parameter yields -1, so an absent reason fails the comparison rather than
  // passing by default.
  EXPECT_EQ(finished->Get<std::int32_t>(FourCC("Reas")).value_or(-1), engine::kFinishComplete);
  auto file = finished->Get<runtime::FileRef>(FourCC("File"));
  ASSERT_TRUE(file);
  // The saved file is hashed from disk and compared with the hash of the served content, so any
  // dropped, extra or reordered byte fails.
  EXPECT_EQ(FileSha256(file->path), values::Sha256Hex(content));
}

}  // namespace
}  // namespace queue
