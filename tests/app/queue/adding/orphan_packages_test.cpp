// Packages a record never heard of, left by a program ended between making a download's
// package and saving the record that names it.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "app/queue/adding/orphan_packages.h"
#include "app/queue/operations/remove_downloads.h"
#include "app/queue/record/download_files.h"
#include "tests/app/queue/download_test_support.h"

namespace queue {
namespace {

using testing_support::DownloadTest;

class OrphanPackagesTest : public DownloadTest {
 public:
  void SetUp() override {
    DownloadTest::SetUp();
    dir = testsupport::MakeTempDir();
  }

  WrapperRef AddTo(const std::string& url) {
    AddDownloadRequest r = Request({url});
    r.destination = MakeAliasBytes(files::FileRef(dir));
    return LookUpDownloadWrapper(AddDownload(r));
  }

  // A package for `w` as its start makes it, then forgotten by the record.
  std::string MakePackageOf(const WrapperRef& w, const std::string& name) {
    const std::string package = dir + "/" + name;
    testsupport::WriteFile(package + "/f.bin", "abc");
    testsupport::WriteFile(package + "/downloadInfo", "0,3\n");
    w->element().fileAlias = MakeAliasBytes(files::FileRef(package + "/f.bin"));
    EXPECT_TRUE(WritePartialProperties(w->element()).ok());
    w->element().fileAlias.reset();
    return package;
  }

  static std::optional<std::string> Named(const WrapperRef& w) {
    const auto path = AliasRecordedPath(std::as_const(*w).element().fileAlias);
    return path ? std::optional<std::string>(path->Path()) : std::nullopt;
  }

  std::string dir;
};

TEST_F(OrphanPackagesTest, APackageNamingADownloadOfTheQueueIsThatDownloads) {
  enum class Expect { kTakenBack, kDeleted, kLeft };
  struct Case {
    const char* name;
    std::function<void(const WrapperRef& w)> after;  // what became of the record
    Expect expect;
  };
  const Case cases[] = {
      {"unfinished, naming no package", [](const WrapperRef&) {}, Expect::kTakenBack},
      {"filed since",
       [](const WrapperRef& w) {
         RemoveFromQueueOrder(w->uid());
         w->element().finished = true;
         w->setStatus(kStatusCompleted);
       },
       Expect::kDeleted},
      {"resumed into a package of its own",
       [this](const WrapperRef& w) {
         testsupport::WriteFile(dir + "/f.bin.1.partial/f.bin", "a");
         w->element().fileAlias = MakeAliasBytes(files::FileRef(dir + "/f.bin.1.partial/f.bin"));
       },
       Expect::kLeft},
      {"its UID now another download's",
       [](const WrapperRef& w) {
         w->setURLData(values::Array{Entry("http://b.example/other.bin")});
         w->element().finished = true;
         w->setStatus(kStatusCompleted);
       },
       Expect::kLeft},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    SetUp();
    WrapperRef w = AddTo("http://a.example/f.bin");
    ASSERT_TRUE(w);
    const std::string package = MakePackageOf(w, "f.bin.partial");
    c.after(w);
    const std::optional<std::string> before = Named(w);
    TakeBackOrphanPackages();
    switch (c.expect) {
      case Expect::kTakenBack:
        EXPECT_EQ(Named(w), package + "/f.bin");
        EXPECT_TRUE(std::filesystem::exists(package + "/f.bin"));
        break;
      case Expect::kDeleted:
        EXPECT_FALSE(std::filesystem::exists(package));
        EXPECT_EQ(Named(w), before);
        break;
      case Expect::kLeft:
        EXPECT_TRUE(std::filesystem::exists(package + "/f.bin"));
        EXPECT_EQ(Named(w), before);
        break;
    }
  }
}

// A package of no download of the queue is the user's, to reopen.
TEST_F(OrphanPackagesTest, APackageOfNoDownloadOfTheQueueStays) {
  WrapperRef w = AddTo("http://a.example/f.bin");
  const std::string package = MakePackageOf(w, "f.bin.partial");
  RemoveDownloads({w->uid()}, {}, true, false);
  ASSERT_FALSE(LookUpDownloadWrapper(w->uid()));
  TakeBackOrphanPackages();
  EXPECT_TRUE(std::filesystem::exists(package + "/f.bin"));
  EXPECT_TRUE(std::filesystem::exists(package + "/properties.plist"));
}

}  // namespace
}  // namespace queue

namespace queue {
namespace {

// A package half made by a process that is gone (killed before it renamed the package
// into place) is removed; one a running process is making, and anything else hidden, stay.
TEST_F(OrphanPackagesTest, APackageLeftHalfMadeByAProcessThatIsGoneIsRemoved) {
  AddTo("http://a.example/f.bin");
  // A process id no process has: above the largest the system hands out.
  const std::string gone = dir + "/.truvane-new-package-2147483646-7";
  const std::string running = dir + "/.truvane-new-package-1-8";  // init never ends
  const std::string mine = dir + "/" + PackageBeingMadeName(9);
  const std::string other = dir + "/.truvane-new-package-notes";
  for (const std::string& folder : {gone, running, mine, other})
    testsupport::WriteFile(folder + "/f.bin", "");
  TakeBackOrphanPackages();
  EXPECT_FALSE(std::filesystem::exists(gone));
  for (const std::string& folder : {running, mine, other})
    EXPECT_TRUE(std::filesystem::exists(folder)) << folder;
}

}  // namespace
}  // namespace queue
