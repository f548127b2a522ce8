#include "app/queue/record/download_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/queue/record/queue_tables.h"
#include "tests/app/queue/queue_test_support.h"
#include "tests/fakes/global_log_capture.h"
#include "tests/platform/files/small_tmpfs.h"
#include "tests/support/temp_home.h"

namespace queue {
namespace {

using testing_support::QueueTest;

// The package's information file is replaced whole: when the disk fills halfway through,
// the old file stays as it was, nothing is left beside it, and the log says why.
TEST_F(QueueTest, PartialPropertiesThatDoNotFitKeepTheOldFileAndAreLogged) {
  testsupport::SmallTmpfs tmpfs("64k");
  TRUVANE_REQUIRE_TMPFS(tmpfs);
  GlobalLogCapture log;
  const std::string package = tmpfs.path() + "/f.bin.partial";
  testsupport::WriteFile(package + "/f.bin", "partial data");
  // The old file takes 48 KiB of 64: the new one, bigger than the room left, cannot fit.
  const std::string old(48 * 1024, 'o');
  testsupport::WriteFile(package + "/" + kPartialPropertiesFileName, old);

  auto e = std::make_unique<DownloadQueueElement>();
  e->uid = 78;
  e->filename = "f.bin";
  e->status = kStatusStopped;
  for (int i = 0; i < 200; ++i) {
    e->urlData.push_back(values::Value(values::Dictionary{
        {"url", "http://mirror-" + std::to_string(i) + ".example/" + std::string(100, 'p') + "/f.bin"}}));
  }
  e->fileAlias = MakeAliasBytes(files::FileRef(package + "/f.bin"));
  ASSERT_TRUE(e->fileAlias);
  WrapperRef w = DownloadQueueWrapper::Create(std::move(e));
  QueueItemsSet(78, w);

  EXPECT_FALSE(WritePartialProperties(w->element()).ok());
  EXPECT_EQ(testsupport::ReadFile(package + "/" + kPartialPropertiesFileName), old);
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(package))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"f.bin", kPartialPropertiesFileName}));
  EXPECT_TRUE(log.Logged("The download's information could not be saved (" + package + "/" +
                         kPartialPropertiesFileName + ": could not write the new file: "));
}

}  // namespace
}  // namespace queue
