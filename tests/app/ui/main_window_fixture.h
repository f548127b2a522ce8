/*
 * Builds the main window the way start-up does, over a queue and folder table cleared in SetUp,
 * with the texts, built-in folders, window services and main list set up first. TearDown takes
 * these down roughly in reverse, disposing the window before the list and services are removed.
 * Create shows My Downloads and pumps events, so the list has its rows before a test reads them.
 * Add puts a download into the queue tables and My Downloads. ShownNames and Select read and set
 * the list through its rows.
 */
#pragma once
// A main window made as start-up makes it (services, list, window) over an empty queue, with
// downloads added to My Downloads, for the tests of the window's toolbar and commands.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "app/queue/adding/start_download.h"
#include "app/queue/folders/displayed_views.h"
#include "app/queue/folders/folder_table.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/smartfolders/smart_folder.h"
#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/main_list.h"
#include "app/ui/main_window/main_window.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/values/dates/clock.h"
#include "tests/support/window_seams.h"

namespace ui {

// A code from a run-time string of four characters.
inline values::FourCharCode Code(const std::string& s) {
  // Each character is cast to unsigned char, so a byte above 127 keeps its value instead of
  // becoming negative.
  return values::FourCCFromBytes(static_cast<unsigned char>(s[0]), static_cast<unsigned char>(s[1]),
                                 static_cast<unsigned char>(s[2]), static_cast<unsigned char>(s[3]));
}

class MainWindowFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    util::RegisterEnglishTexts();
    queue::ClearQueueTables();
    queue::ClearFolderTable();
    // The built-in folders are put back after the table is cleared, so My Downloads exists for Add
    // and Create.
    queue::AddMissingBuiltInFolders();
    testsupport::InstallWindowServices();
    testsupport::InstallMainList();
  }
  void TearDown() override {
    DisposeMainWindow();
    ui::ClearDisplayedViews();
    testsupport::RemoveMainList();
    testsupport::RemoveWindowServices();
    // The active downloads are emptied so that a badge count set by one test does not carry into
    // the next.
    queue::gActiveDownloads.clear();
    queue::ClearFolderTable();
    queue::ClearQueueTables();
  }
  void Create(MainWindowStartState state = {}) {
    CreateMainWindow(state);
    ASSERT_NE(GetMainWindow(), nullptr);
    ui::DisplayViews({queue::kMyDownloadsViewID});
    Pump();
  }
  static void Pump() { toolbox::Application::Shared().ProcessPendingEvents(); }
  queue::WrapperRef Add(const std::string& name, queue::DownloadStatus status, std::int64_t size = 1000) {
    auto w = queue::DownloadQueueWrapper::Create();
    auto& e = w->element();
    e.filename = name;
    e.status = status;
    e.fileSize = size;
    // The counter is shared by every test in the run and only rises: the first Add gives 7001 and
    // the next 7002, so uids never repeat.
    static std::uint32_t uid = 7000;
    e.uid = ++uid;
    e.urlData =
        values::Array{values::Value(values::Dictionary{{"url", std::string("http://example.org/") + name}})};
    queue::QueueItemsSet(e.uid, w);
    queue::AddElementToListableFolder(queue::kMyDownloadsViewID, w);
    return w;
  }
  // The names of the downloads the list shows, sorted.
  std::set<std::string> ShownNames() {
    std::set<std::string> names;
    // Only download rows are counted, and the set keeps one entry when two downloads share a
    // filename.
    for (const auto& row : GetMainList()->Rows(nullptr))
      if (row.kind() == queue::RowKind::kDownload)
        names.insert(row.as<queue::DownloadQueueWrapper>().element().filename);
    return names;
  }
  void Select(const std::vector<queue::WrapperRef>& downloads) {
    std::vector<queue::MainListItem> rows;
    for (const auto& d : downloads) rows.push_back(queue::MakeListItem(d));
    GetMainList()->SelectRows(rows);
  }
  // Kept under TRUVANE_SCREENSHOT_DIR when set.
  static void Keep(const toolbox::Image& image, const std::string& name) {
    ASSERT_FALSE(image.IsNull()) << name;
    // When the variable is unset, nothing is written, but the assert above still checks that the
    // grab is not null.
    if (const char* dir = std::getenv("TRUVANE_SCREENSHOT_DIR")) {
      std::filesystem::create_directories(dir);
      EXPECT_TRUE(image.SavePng(std::string(dir) + "/" + name + ".png"));
    }
  }
};

}  // namespace ui
