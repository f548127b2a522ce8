// The uploads' rows in My Uploads follow the uploads' notices row by row, as downloads'
// rows do: a worker's report of one upload draws that row again and no other, a new
// upload adds its row, a removed one takes it away.
#include "app/ui/main_list/row_notices.h"

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>

#include "app/ui/main_list/list_filling.h"
#include "app/ui/main_list/main_list.h"
#include "app/upload/events/upload_event_codes.h"
#include "app/upload/events/upload_event_handler.h"
#include "app/upload/interface/upload_interface.h"
#include "app/upload/queue/upload_queue.h"
#include "app/upload/services/upload_list_notices.h"
#include "app/upload/upload_hooks.h"
#include "tests/app/ui/main_window_fixture.h"
#include "tests/support/temp_home.h"

namespace ui {
namespace {

class UploadRowNoticesTest : public MainWindowFixture {
 protected:
  void SetUp() override {
    MainWindowFixture::SetUp();
    upload::ClearUploadTables();
    upload::UploadHooksSlot::Reset();
    upload::UploadRowsServiceSlot::Set(upload::MakeUploadRowsService());
    upload::UploadListNoticesSlot::Set(MakeUploadListListener());
    folder_ = testsupport::MakeTempDir("upload-rows");
  }
  void TearDown() override {
    if (MainList* list = GetMainList()) list->list().SetCellPaintObserver(nullptr);
    upload::UploadListNoticesSlot::Set(nullptr);
    upload::ClearUploadTables();
    upload::UploadHooksSlot::Reset();
    MainWindowFixture::TearDown();
  }
  upload::UploadItemRef Upload(const std::string& name) {
    testsupport::WriteFile(folder_ + "/" + name, "bytes");
    auto item = upload::UploadItemEnqueueRapidShareFile(folder_ + "/" + name);
    EXPECT_TRUE(item);
    return item;
  }
  static toolbox::ListItemID RowOf(const upload::UploadItemRef& item) {
    return queue::MakeListItem(std::static_pointer_cast<upload::UploadRow>(item)).id();
  }
  std::string folder_;
};

TEST_F(UploadRowNoticesTest, AReportOfOneUploadRedrawsItsRowAlone) {
  const auto a = Upload("a.bin");
  const auto b = Upload("b.bin");
  DisplayViews({queue::kMyUploadsViewID});
  Pump();
  MainList& list = *GetMainList();
  ASSERT_TRUE(list.list().HasItem(RowOf(a)) && list.list().HasItem(RowOf(b)));
  list.RefreshChangedRows();
  Pump();

  std::set<toolbox::ListItemID> asked;
  list.list().SetCellPaintObserver(
      [&](toolbox::ListItemID id, toolbox::ListPropertyID) { asked.insert(id); });
  runtime::Event progress(upload::kUploadEventClass, upload::kUploadEventProgress);
  progress.SetString(runtime::kParamDirectObject, b->uidString());
  progress.SetInt64(upload::upload_params::kBytes, 3);
  progress.SetFloat(upload::upload_params::kSpeed, 1.5f);
  for (int i = 0; i < 5; ++i) upload::HandleUploadEvent(progress);
  EXPECT_EQ(list.PendingChangedRows(), 1u) << "five reports of one upload: one row to draw";
  list.RefreshChangedRows();
  Pump();
  EXPECT_EQ(asked.count(RowOf(a)), 0u) << "the other upload's row was drawn again";
  EXPECT_TRUE(list.list().HasItem(RowOf(a)) && list.list().HasItem(RowOf(b)));

  // A new upload adds its row, a removed one takes its row away; the others stay.
  const auto c = Upload("c.bin");
  EXPECT_TRUE(list.list().HasItem(RowOf(c)));
  upload::RemoveFromQueue(a, false);
  EXPECT_FALSE(list.list().HasItem(RowOf(a)));
  EXPECT_TRUE(list.list().HasItem(RowOf(b)) && list.list().HasItem(RowOf(c)));
}

}  // namespace
}  // namespace ui
