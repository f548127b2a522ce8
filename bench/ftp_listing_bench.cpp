// A remote folder of many files: its LIST text parsed as it arrives in 24 KiB pieces, and
// parsed and filled into the FTP browser's tree and the real main list (records made by the
// queue, rows added under the folder); each in milliseconds.
//
//   ftp_listing_bench [entries]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "app/browser/ftp/ftp_listing_reader.h"
#include "app/browser/ftp/ftp_node.h"
#include "app/queue/adding/remote_files.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_list/row_notices.h"
#include "bench/private_home.h"
#include "platform/toolbox/app/application.h"

namespace {

using Clock = std::chrono::steady_clock;

// Milliseconds since start, on the steady clock so that a change of the wall clock cannot skew a
// figure.
double Ms(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// 24 KiB, cut at fixed offsets, so a piece can end in the middle of a line and the next piece
// finishes it.
constexpr std::size_t kPiece = 24576;

// Every twentieth line (0, 20, 40…) is a folder, the others files sized 1000 + 37·i; for i = 1 the
// line is "-rw-r--r-- 1 owner group 1037 Mar 14 2023 file1.dat" and for i = 0 it names folder0,
// each ending in CRLF.
std::string Listing(int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    text += i % 20 == 0 ? "drwxr-xr-x 2 owner group 4096 Mar 14 2023 folder" : "-rw-r--r-- 1 owner group ";
    if (i % 20 != 0) text += std::to_string(1000 + i * 37) + " Mar 14 2023 file";
    text += std::to_string(i) + (i % 20 == 0 ? "" : ".dat") + "\r\n";
  }
  return text;
}

}  // namespace

int main(int argc, char** argv) {
  const bench::PrivateHome home;
  // Set before the application object is made, so the bench runs with no display.
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  toolbox::Application::Shared();
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const std::string text = Listing(count);

  auto start = Clock::now();
  std::size_t entries = 0;
  browser::FTPListingReader reader;
  // The parse-only pass: each resource the reader hands back just bumps the count.
  for (std::size_t at = 0; at < text.size(); at += kPiece)
    reader.Feed(std::string_view(text).substr(at, kPiece), [&](engine::FTPResource&&) { ++entries; });
  // Finish is called after the last piece, and its resources are counted too, so the count covers
  // the whole text.
  reader.Finish([&](engine::FTPResource&&) { ++entries; });
  const double parse = Ms(start);

  // The services, the list and its root row are set up before the clock starts, so the second
  // figure holds only the listing's parse and fill.
  queue::RemoteFilesServiceSlot::Set(std::make_unique<queue::QueueRemoteFiles>());
  ui::SetProgramMainList(std::make_unique<ui::MainList>());
  browser::RemoteListNoticesSlot::Set(ui::MakeRemoteListListener());
  ui::MainList& list = *ui::GetMainList();
  list.list().SetSize(1000, 700);
  auto root = browser::FTPNodeCreateRoot("bench.invalid/pub", "u", "p", std::nullopt, false);
  const queue::MainListItem rootItem = root->Item();
  list.AddRows({rootItem}, nullptr);
  list.SetTarget(&rootItem);

  start = Clock::now();
  auto lister = std::make_shared<browser::FTPLister>(root, root->path());
  // The same pieces as the parse pass, so the two figures differ only by the filling.
  for (std::size_t at = 0; at < text.size(); at += kPiece)
    lister->Take(std::string_view(text).substr(at, kPiece));
  lister->finish();
  const double fill = Ms(start);

  std::printf("entries %zu (%d lines, %zu bytes)\n", entries, count, text.size());
  std::printf("parse %.1f ms\n", parse);
  // Items come from the root node's tree (zero when it has none), rows from the main list under
  // the root's row.
  std::printf("parse and fill %.1f ms (%zu items, %zu rows)\n", fill,
              root->items() ? root->items()->size() : 0, list.Rows(&rootItem).size());
  return 0;
}
