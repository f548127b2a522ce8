// What each change costs the disk in a large queue: the bytes written per download added,
// started, told its version, and completed, with the queue running, and per upload
// accepted, in a queue of 10,000 queued downloads beside a full history (1,000 finished
// ones) and one of 10,000 waiting uploads. Every change is on the disk before the next (an add and an
// accepted upload as a hand-off keeps them, a start, a version learned and a completion as the program keeps
// them), so each should cost about its own record, not the whole file.
//
// The downloads go through the program's own code: the add, the scheduler's tick, and
// the download-event handler fed the events a task posts; only the task is played (the
// engine is a recording one whose data file is written before the bytes are counted).
// Bytes are what the process handed to write(2) (/proc/self/io), so they count every
// file the change wrote; the saves a change leaves to a worker are waited for and
// counted too. A figure is the median over the rounds, with the smallest and largest.
// Everything is written in a private temporary home, never the user's.
//
//   change_bytes_bench [queued] [rounds] [uploads] [history]     (10000 20 10000 1000)

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "app/engine/services/download_engine_services.h"
#include "app/engine/services/download_event_keys.h"
#include "app/queue/adding/add_download.h"
#include "app/queue/events/download_events.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/operations/queue_switch.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/storage/queue_file.h"
#include "app/shell/running/shell_timers.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/queue/uploads_file.h"
#include "app/util/settings/store/settings_store.h"
#include "bench/bench_queue.h"
#include "bench/bytes_written.h"
#include "bench/private_home.h"
#include "platform/values/dates/clock.h"
#include "tests/fakes/fake_download_engine.h"

namespace {

using bench::BytesWritten;

// The bytes one change wrote, the saves it left to the worker included.
template <class Change>
std::uint64_t BytesOf(const Change& change) {
  const std::uint64_t before = BytesWritten();
  change();
  queue::FinishQueueFileSaves();
  return BytesWritten() - before;
}

struct Figure {
  const char* what;
  std::vector<std::uint64_t> bytes;
};

void Print(const Figure& f) {
  std::vector<std::uint64_t> b = f.bytes;
  if (b.empty()) return;
  std::sort(b.begin(), b.end());
  std::printf("%-28s %8.1f kB  (%.1f-%.1f kB, %zu rounds)\n", f.what,
              static_cast<double>(b[b.size() / 2]) / 1e3, static_cast<double>(b.front()) / 1e3,
              static_cast<double>(b.back()) / 1e3, b.size());
}

runtime::EventRef DownloadEvent(std::uint32_t uid, std::uint32_t kind) {
  auto event = runtime::Event::Create(engine::kDownloadEventClass, kind);
  event->SetUInt32(engine::download_params::kUID, uid);
  return event;
}

// What a task learns of the file's version from the server's answer: its entry tag and
// date, kept with the download's sources.
runtime::EventRef VersionLearned(const queue::DownloadQueueElement& e) {
  values::Array urls = e.urlData;
  if (!urls.empty()) {
    urls.front().Put("ETag", values::Value("\"5f3a9c-1000-6e2b41d0\""));
    urls.front().Put("dateString", values::Value("Mon, 14 Dec 2026 09:12:44 GMT"));
  }
  auto event = DownloadEvent(e.uid, engine::kDownloadEventFileInfo);
  event->SetInt64(engine::download_params::kSize, 16 << 10);
  event->SetValue(engine::download_params::kURLData, values::Value(std::move(urls)));
  return event;
}

void Handle(const runtime::EventRef& event) {
  queue::HandleDownloadThreadEvent(*event);
}

// Finished downloads in the history, the latest first, as a user's fills up to its limit.
void AddHistory(int count) {
  const double day = values::Now();
  for (int i = 0; i < count; ++i) {
    auto w = queue::DownloadQueueWrapper::Create();
    queue::DownloadQueueElement& e = w->element();
    e.uid = static_cast<queue::DownloadUID>(5000000 + i);
    e.filename = "done-" + std::to_string(i) + ".iso";
    e.urlData = {values::Value(values::Dictionary{{"url", "https://mirror.example.org/done/" + e.filename}})};
    e.domains = {"mirror.example.org"};
    e.status = queue::kStatusCompleted;
    e.finished = true;
    e.fileSize = e.progress = 700000000 + i;
    e.startDate = day - 3600.0 * (i + 1);
    e.endDate = e.startDate + 600;
    e.historyPosition = i + 1;
    queue::QueueItemsSet(e.uid, w);
    queue::AddElementToListableFolder(queue::kMyDownloadsViewID, w);
  }
}

int Downloads(int count, int rounds, int history) {
  auto recording = std::make_unique<FakeDownloadEngine>();
  FakeDownloadEngine& engine = *recording;
  engine::DownloadEngineServicesSlot::Set(std::move(recording));
  // Every start is let through: the queue's limit would stop the starts after six.
  util::ChangeSettings([](util::Settings& s) {
    s.queueLength = 10000;
    s.limitSimultaneousDownloads = false;
  });

  bench::FillQueue(count, bench::QueueMix::kAllQueued);
  AddHistory(history);
  if (!queue::SaveQueueFile().ok() || !queue::LoadQueueFile().ok()) return 2;
  queue::PrepareQueueFileSaves();
  queue::gQueueReady = true;
  queue::StartQueue();

  Figure add{"add (answered hand-off)", {}};
  Figure start{"start (scheduler tick)", {}};
  Figure version{"version learned", {}};
  Figure completion{"completion", {}};
  const std::string content(16 << 10, 'x');
  for (int round = 0; round < rounds; ++round) {
    add.bytes.push_back(BytesOf([&] {
      queue::AddDownloadRequest request;
      request.urlEntries = {values::Value(values::Dictionary{
          {"url", "https://www.example.net/handed/over/link-" + std::to_string(round) + ".zip"},
          {"referer", "https://www.example.net/handed/over/"}})};
      request.updateList = false;
      if (queue::AddDownload(request) == 0) std::exit(3);
      queue::SaveQueueChangesNow();
    }));

    const std::size_t task = engine.tasks.size();
    start.bytes.push_back(BytesOf([] { shell::SchedulerTick(); }));
    if (engine.tasks.size() != task + 1) {
      std::fprintf(stderr, "round %d: the tick started no download\n", round);
      return 4;
    }
    // The task's own writing (the data and its ranges) is done before the counting.
    engine.events.clear();
    engine.Complete(task, content);
    const std::uint32_t uid = engine.tasks[task].state->uid;
    queue::WrapperRef wrapper = queue::LookUpDownloadWrapper(uid);
    if (!wrapper) return 5;

    Handle(engine.events.at(0));  // started
    version.bytes.push_back(BytesOf([&] { Handle(VersionLearned(wrapper->element())); }));
    completion.bytes.push_back(BytesOf([&] {
      for (std::size_t i = 1; i < engine.events.size(); ++i) Handle(engine.events[i]);
    }));
    if (wrapper->status() != queue::kStatusCompleted) {
      std::fprintf(stderr, "round %d: the download did not complete\n", round);
      return 6;
    }
  }
  const auto file = queue::QueueFileRef();
  std::printf(
      "%d downloads queued, the queue running, %d in the history; queue file %.1f MB\n", count, history,
      file.ok()
          ? static_cast<double>(std::ifstream(file->Path(), std::ios::ate | std::ios::binary).tellg()) / 1e6
          : 0.0);
  for (const Figure* f : {&add, &start, &version, &completion}) Print(*f);
  engine::DownloadEngineServicesSlot::Set(nullptr);
  return 0;
}

upload::UploadItemRef MakeUpload(int i, const std::string& home) {
  auto item = std::make_shared<upload::UploadItem>();
  item->uid = values::Uuid::Generate();
  item->name = "holiday-" + std::to_string(i) + ".jpg";
  item->path = home + "/Pictures/" + item->name;
  item->size = 2500000 + i;
  item->hostName = "ftp.example.org:21";
  item->userName = "photos";
  item->uploadPath = "/incoming/2026";
  item->type = upload::kHostTypeFTP;
  item->startDate = values::Date{values::Now()};
  item->batchID = "6F9619FF-8B86-D011-B42D-00C04FC964FF";
  return item;
}

int Uploads(int count, int rounds, const std::string& home) {
  upload::ClearUploadTables();
  for (int i = 0; i < count; ++i) {
    upload::UploadItemRef item = MakeUpload(i, home);
    upload::Uploads().uploadQueue.emplace(item->uidString(), item);
    upload::Uploads().queueOrder.push_back(item);
  }
  if (!upload::SaveUploadQueue().ok() || !upload::LoadUploadQueue().ok()) return 7;
  Figure accepted{"accepted upload", {}};
  for (int round = 0; round < rounds; ++round) {
    accepted.bytes.push_back(BytesOf([&] {
      if (!upload::AddToQueue(MakeUpload(count + round, home))) std::exit(8);
      // What a hand-off does before it answers.
      upload::SaveAddedUploads();
    }));
  }
  const auto file = upload::UploadsFileRef();
  std::printf(
      "%d uploads waiting; uploads file %.1f MB\n", count,
      file.ok()
          ? static_cast<double>(std::ifstream(file->Path(), std::ios::ate | std::ios::binary).tellg()) / 1e6
          : 0.0);
  Print(accepted);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int downloads = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = argc > 2 ? std::atoi(argv[2]) : 20;
  const int uploads = argc > 3 ? std::atoi(argv[3]) : 10000;
  const int history = argc > 4 ? std::atoi(argv[4]) : 1000;
  const bench::PrivateHome home;
  if (const int failed = Downloads(downloads, rounds, history)) return failed;
  return Uploads(uploads, rounds, home.path());
}
