#pragma once
// Adding and starting tests run against a recording queue listener and a fake engine, with the
// built-in folders in place and the message window recorded.

#include <memory>
#include <string>
#include <vector>

#include "app/engine/services/download_engine_services.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/adding/start_download.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "tests/app/queue/queue_test_support.h"
#include "tests/fakes/fake_download_engine.h"
#include "tests/fakes/fake_queue_listener.h"

namespace queue::testing_support {

class DownloadTest : public QueueTest {
 public:
  void SetUp() override {
    QueueTest::SetUp();
    auto listener = std::make_unique<FakeQueueListener>();
    notices = listener.get();
    QueueChangeNoticesSlot::Set(std::move(listener));
    auto engineFake = std::make_unique<FakeDownloadEngine>();
    engine = engineFake.get();
    engine::DownloadEngineServicesSlot::Set(std::move(engineFake));
    engine::GetHostCounts().Clear();
    gActiveDownloads.clear();
    AddMissingBuiltInFolders();
    QueueHooksSlot::Get().showMessage = [this](const std::string& text) { messages.push_back(text); };
  }
  void TearDown() override {
    ClearQueueTables();
    ClearFolderTable();
    QueueChangeNoticesSlot::Set(nullptr);
    engine::DownloadEngineServicesSlot::Set(nullptr);
    engine::GetHostCounts().Clear();
    gActiveDownloads.clear();
    QueueTest::TearDown();
  }

  static values::Value Entry(const std::string& url) {
    return values::Value(values::Dictionary{{"url", url}});
  }

  static AddDownloadRequest Request(std::vector<std::string> urls) {
    AddDownloadRequest r;
    for (auto& u : urls) r.urlEntries.push_back(Entry(u));
    return r;
  }

  static DownloadUID Add(const std::string& url) { return AddDownload(Request({url})); }

  FakeQueueListener* notices = nullptr;
  FakeDownloadEngine* engine = nullptr;
  std::vector<std::string> messages;
};

}  // namespace queue::testing_support
