// The cost of an accepted download in a large queue: each add is kept on the disk before
// its answer (SaveQueueChangesNow, as a hand-off does), and this prints the time per add
// (median, 95th percentile, worst) and the bytes written per add, for the journal the
// program keeps, and beside it for the whole queue file written for each add (what every
// add cost before the journal; a smaller number of adds by default, since each one takes
// as long as a save of the whole queue). Bytes are what the process handed to write(2)
// (/proc/self/io), so they count everything the add wrote. The queue file is written in a
// private temporary home, never the user's.
//
//   queue_add_bench [queued] [adds] [whole-file adds]     (10000 1000 100)

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/queue/adding/add_download.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/operations/folder_operations.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/queue/storage/queue_file.h"
#include "app/queue/undo/truvane_undo.h"
#include "bench/bench_queue.h"
#include "bench/bytes_written.h"
#include "bench/private_home.h"

namespace {

using Clock = std::chrono::steady_clock;

double Millis(Clock::duration d) {
  return std::chrono::duration<double, std::milli>(d).count();
}

using bench::BytesWritten;

// A queue as a user's grows: mostly finished downloads, a third still queued, a tenth of
// them in a folder of the user's; written and read back as a start finds it.
bool StartWithQueue(int count) {
  bench::FillQueue(count);
  if (!queue::SaveQueueFile().ok() || !queue::LoadQueueFile().ok()) return false;
  queue::PrepareQueueFileSaves();
  return true;
}

struct Figures {
  std::vector<double> millis;
  std::uint64_t bytes = 0;
};

// `adds` downloads accepted one by one, each kept by `keep` before the next.
template <class Keep>
Figures AddEach(int adds, const Keep& keep) {
  Figures f;
  const std::uint64_t before = BytesWritten();
  for (int i = 0; i < adds; ++i) {
    queue::AddDownloadRequest request;
    request.urlEntries = {values::Value(
        values::Dictionary{{"url", "https://www.example.net/handed/over/link-" + std::to_string(i) + ".zip"},
                           {"referer", "https://www.example.net/handed/over/"}})};
    request.updateList = false;
    const auto t0 = Clock::now();
    if (queue::AddDownload(request) == 0) std::exit(3);
    keep();
    f.millis.push_back(Millis(Clock::now() - t0));
  }
  f.bytes = BytesWritten() - before;
  std::sort(f.millis.begin(), f.millis.end());
  return f;
}

void Print(const char* name, const Figures& f) {
  const std::size_t n = f.millis.size();
  if (n == 0) return;
  std::printf(
      "%-11s %5zu adds: per add median %.2f ms, p95 %.2f ms, max %.2f ms; written %.3f MB in all, %.1f kB "
      "per add\n",
      name, n, f.millis[n / 2], f.millis[std::min(n - 1, n * 95 / 100)], f.millis.back(), f.bytes / 1e6,
      static_cast<double>(f.bytes) / 1e3 / static_cast<double>(n));
}

}  // namespace

int main(int argc, char** argv) {
  const int queued = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int adds = argc > 2 ? std::atoi(argv[2]) : 1000;
  const int wholeAdds = argc > 3 ? std::atoi(argv[3]) : 100;
  const bench::PrivateHome home;

  if (!StartWithQueue(queued)) return 2;
  const std::string file = queue::QueueFileRef()->Path();
  std::printf("queue of %d downloads, file %.1f MB\n", queued,
              static_cast<double>(std::filesystem::file_size(file)) / 1e6);
  const Figures journal = AddEach(adds, [] { queue::SaveQueueChangesNow(); });
  Print("journal", journal);

  // The same start again, each add then written into the whole file, as before.
  if (!StartWithQueue(queued)) return 2;
  const Figures whole = AddEach(wholeAdds, [] {
    queue::SaveQueueFileSoon();
    queue::FinishQueueFileSaves();
  });
  Print("whole file", whole);
  return 0;
}
