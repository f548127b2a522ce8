/*
 * Tests folder creation, the two Trash routes, the Linux workspace's launching, copying and
 * recycling, folder-tree sizes and numbered unique moves, mostly on real temporary folders. The
 * Trash tests use a fake workspace for their scope, which records each recycle request and answers
 * with its succeed flag. The LinuxWorkspace test gives the real class a launcher that only records
 * each argument vector.
 */
#include "app/util/files/file_bridges.h"
#include "app/util/files/folder_tree_size.h"
#include "app/util/files/unique_move.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "tests/fakes/fake_workspace.h"
#include "tests/support/temp_home.h"

namespace {

// stat follows symbolic links, so a link to a folder counts as a folder here.
bool IsFolder(const std::string& path) {
  struct stat st;
  return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
// lstat does not follow links, so a link whose target is gone still counts as existing.
bool Exists(const std::string& path) {
  struct stat st;
  return lstat(path.c_str(), &st) == 0;
}

TEST(CreateDirectoryAtPath, MakesEveryMissingLevelButNeverReplacesAFile) {
  const std::string dir = testsupport::MakeTempDir("mkdir");
  EXPECT_TRUE(util::CreateDirectoryAtPath(dir + "/a/b/c"));
  EXPECT_TRUE(IsFolder(dir + "/a/b/c"));
  EXPECT_TRUE(util::CreateDirectoryAtPath(dir + "/a/b"));  // already there
  testsupport::WriteFile(dir + "/file", "x");
  EXPECT_FALSE(util::CreateDirectoryAtPath(dir + "/file"));
  EXPECT_FALSE(util::CreateDirectoryAtPath(dir + "/file/sub"));
  EXPECT_EQ(testsupport::ReadFile(dir + "/file"), "x");
  EXPECT_TRUE(util::CreateDirectoryForURL(*values::FileUrlFromPath(dir + "/u v/w", true)));
  EXPECT_TRUE(IsFolder(dir + "/u v/w"));
  // Only a file URL names a place on disk, so an http URL gives false.
  EXPECT_FALSE(util::CreateDirectoryForURL(*values::Url::Create("http://h/x/")));
}

TEST(MoveItemsToTrash, OneOperationForTheFirstFolderOneForEachStranger) {
  fakes::ScopedFakeWorkspace workspace;
  // An empty list asks for no recycle at all.
  util::MoveItemsToTrash({});
  EXPECT_TRUE(workspace->recycles.empty());
  util::MoveItemsToTrash({"/d/a", "/e/x", "/d/b", "/f/y", "/d/c"});
  using R = fakes::FakeWorkspace::Recycle;
  // The first item's folder, /d, gathers every item from it and is sent last. Items from any other
  // folder each get their own request, in the order they were met.
  EXPECT_EQ(workspace->recycles, (std::vector<R>{R{"/e", {"x"}}, R{"/f", {"y"}}, R{"/d", {"a", "b", "c"}}}));
}

TEST(DeleteItemOrMoveToTrash, DeletesAndTrashesOnlyWhenThatFails) {
  fakes::ScopedFakeWorkspace workspace;
  const std::string dir = testsupport::MakeTempDir("delete");
  testsupport::WriteFile(dir + "/tree/sub/f", "x");
  EXPECT_TRUE(util::DeleteItemOrMoveToTrash(dir + "/tree"));
  EXPECT_FALSE(Exists(dir + "/tree"));
  // A delete that works never reaches the Trash.
  EXPECT_TRUE(workspace->recycles.empty());
  // Nothing there to delete: the Trash is tried, and its answer is the result.
  workspace->succeed = false;
  EXPECT_FALSE(util::DeleteItemOrMoveToTrash(dir + "/missing"));
  ASSERT_EQ(workspace->recycles.size(), 1u);
  EXPECT_EQ(workspace->recycles[0].names, std::vector<std::string>{"missing"});
}

// Folders (a revealed item's among them) go to the file manager, never to xdg-open: the
// file manager's own test covers them.
TEST(LinuxWorkspace, OpensThroughXdgOpenAndCopiesAndTrashesForReal) {
  std::vector<std::vector<std::string>> runs;
  // The launcher records each argv and reports success, so no program really runs.
  desktop::LinuxWorkspace workspace([&](const std::vector<std::string>& argv) {
    runs.push_back(argv);
    return true;
  });
  EXPECT_TRUE(workspace.OpenURL("https://example.org/a b"));
  EXPECT_TRUE(workspace.ComposeMail("mailto:a@b.example?subject=Hi&Body=x%20y"));
  // Only two runs are recorded, so the text starting with "-" was refused before any launch.
  EXPECT_FALSE(workspace.ComposeMail("--help"));  // never handed to xdg-email as an option
  EXPECT_EQ(runs, (std::vector<std::vector<std::string>>{
                      {"xdg-open", "https://example.org/a b"},
                      {"xdg-email", "mailto:a@b.example?subject=Hi&Body=x%20y"}}));

  const std::string dir = testsupport::MakeTempDir("workspace");
  testsupport::WriteFile(dir + "/src/plugin/inner", "1");
  util::CreateDirectoryAtPath(dir + "/dest");
  EXPECT_TRUE(workspace.CopyItem(dir + "/src/plugin", dir + "/dest"));
  EXPECT_EQ(testsupport::ReadFile(dir + "/dest/plugin/inner"), "1");
  // Copying onto a name already taken fails rather than merging or overwriting.
  EXPECT_FALSE(workspace.CopyItem(dir + "/src/plugin", dir + "/dest"));  // the name is taken

  testsupport::WriteFile(dir + "/src/a.txt", "a");
  // RecycleItems really removes the named items from disk.
  EXPECT_TRUE(workspace.RecycleItems(dir + "/src", {"a.txt", "plugin"}));
  EXPECT_FALSE(Exists(dir + "/src/a.txt"));
  EXPECT_FALSE(workspace.RecycleItems(dir + "/src", {"gone"}));
}

TEST(GetFolderTreeSize, SumsFilesAtEveryLevel) {
  const std::string dir = testsupport::MakeTempDir("size");
  // bytes starts at a nonzero value so the test can see the empty folder set it to 0.
  std::uint64_t bytes = 99;
  util::CreateDirectoryAtPath(dir + "/empty");
  EXPECT_EQ(util::GetFolderTreeSize(files::FileRef(dir + "/empty"), &bytes), files::noErr);
  EXPECT_EQ(bytes, 0u);
  testsupport::WriteFile(dir + "/t/a", "12345");
  testsupport::WriteFile(dir + "/t/s/b", "123");
  testsupport::WriteFile(dir + "/t/s/u/c", "1");
  EXPECT_EQ(util::GetFolderTreeSize(files::FileRef(dir + "/t"), &bytes), files::noErr);
  // 5 + 3 + 1 bytes, taken from three levels of the tree.
  EXPECT_EQ(bytes, 9u);
  bytes = 7;
  EXPECT_EQ(util::GetFolderTreeSize(files::FileRef(dir + "/none"), &bytes), files::fnfErr);
  // On failure the output keeps the value it had before.
  EXPECT_EQ(bytes, 7u);
}

TEST(MoveAndRenameUnique, NumbersBeforeTheExtension) {
  const std::pair<std::pair<const char*, unsigned>, const char*> names[] = {
      {{"report.pdf", 2}, "report.2.pdf"}, {{"README", 1}, "README.1"}, {{".profile", 1}, ".profile.1"},
      {{"a.tar.gz", 3}, "a.tar.3.gz"},     {{"name.", 1}, "name..1"},   {{"v1.0 final", 1}, "v1.0 final.1"},
  };
  // The number goes before the last dot. A name with no dot, a name whose only dot leads, a
  // trailing dot, or a tail such as "0 final" gets ".N" appended instead.
  for (const auto& [in, out] : names) EXPECT_EQ(util::NumberedName(in.first, in.second), out) << in.first;

  const std::string dir = testsupport::MakeTempDir("unique");
  testsupport::WriteFile(dir + "/dest/report.pdf", "old");
  testsupport::WriteFile(dir + "/dest/report.1.pdf", "older");
  testsupport::WriteFile(dir + "/src/download", "new");
  files::FileRef moved;
  // report.pdf and report.1.pdf are both taken, so the first free number, 2, is used.
  EXPECT_EQ(util::MoveAndRenameUnique(files::FileRef(dir + "/src/download"), files::FileRef(dir + "/dest"),
                                      "report.pdf", &moved),
            files::noErr);
  EXPECT_EQ(moved.Path(), dir + "/dest/report.2.pdf");
  EXPECT_EQ(testsupport::ReadFile(dir + "/dest/report.2.pdf"), "new");
  EXPECT_EQ(testsupport::ReadFile(dir + "/dest/report.pdf"), "old");  // nothing overwritten

  // Another failure: the item keeps its place and takes the requested name there.
  testsupport::WriteFile(dir + "/src/other", "x");
  // fnfErr comes from the missing destination folder.
  EXPECT_EQ(util::MoveAndRenameUnique(files::FileRef(dir + "/src/other"),
                                      files::FileRef(dir + "/no-such-folder"), "wanted.txt", &moved),
            files::fnfErr);
  EXPECT_EQ(testsupport::ReadFile(dir + "/src/wanted.txt"), "x");
}

}  // namespace
