// What the install tool accepts from whoever starts it: only the program's own copies,
// reached plainly, owned by the tool's owner and writable by no one else.

#include "app/util/install/install_request.h"

#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_home.h"

namespace {

using util::PathFacts;
using Kind = PathFacts::Kind;

// kSupport is the folder the validator is given as the program's own. kBrowser and kMenu are sound
// there by default, while kLoader exists only in rows that add it.
const std::string kSupport = "/opt/truvane/lib/truvane";
const std::string kBrowser = kSupport + "/Truvane Browser Plugin.plugin";
const std::string kMenu = kSupport + "/Truvane Contextual Menu.plugin";
const std::string kLoader = kSupport + "/TruvaneLoader.osax";
// The owner every folder and item must have; rows that spoil ownership use 1000 instead.
constexpr uid_t kOwner = 0;

// The file system as the table's row sees it: every item sound unless the row changes it.
struct FakeFiles {
  // Every item starts sound: a folder owned by kOwner with mode 0755, so only the owner may write
  // it.
  std::map<std::string, PathFacts> facts{
      {kSupport, {Kind::kFolder, kOwner, 0755}},
      {kBrowser, {Kind::kFolder, kOwner, 0755}},
      {kMenu, {Kind::kFolder, kOwner, 0755}},
  };
  // Passed to ValidateInstallRequest as its view of the disk. A path with no entry gets a default
  // PathFacts, the same facts the "the item is missing" row sets on purpose.
  PathFacts operator()(const std::string& path) const {
    auto it = facts.find(path);
    return it == facts.end() ? PathFacts{} : it->second;
  }
};

struct Case {
  const char* name;
  values::Value request;
  // The rows use 1 for pluginPath, 4 for cmmPath, 3 for remove and 5 for osaxPath.
  int operation;  // 0: refused
  // Written over the default facts before validation, so each row spoils just the paths it names.
  std::map<std::string, PathFacts> changes = {};
};

TEST(InstallRequestValidation, OnlyTheProgramsOwnCopiesArePassed) {
  // Sits in the right folder, so it fails for its length alone.
  const std::string longPath = kSupport + "/" + std::string(1100, 'a');
  const Case cases[] = {
      {"browser plug-in", {{"pluginPath", kBrowser}}, 1},
      {"file-manager menu", {{"cmmPath", kMenu}}, 4},
      {"remove", {{"remove", true}}, 3},
      {"loader that is there", {{"osaxPath", kLoader}}, 5, {{kLoader, {Kind::kFolder, kOwner, 0755}}}},
      {"loader that is not there", {{"osaxPath", kLoader}}, 0},
      {"remove false", {{"remove", false}}, 0},
      {"remove as text", {{"remove", "yes"}}, 0},
      {"remove as 1", {{"remove", 1}}, 0},
      {"unknown operation", {{"evalPath", kBrowser}}, 0},
      {"two operations", {{"pluginPath", kBrowser}, {"remove", true}}, 0},
      {"an operation and more", {{"pluginPath", kBrowser}, {"owner", 0}}, 0},
      {"no operation", values::Value(values::Dictionary{}), 0},
      {"not a dictionary", values::Value(values::Array{values::Value(kBrowser)}), 0},
      {"path not text", {{"pluginPath", 7}}, 0},
      {"path outside the list", {{"pluginPath", "/etc/shadow"}}, 0},
      {"menu under the plug-in's key", {{"pluginPath", kMenu}}, 0},
      {"plug-in under the menu's key", {{"cmmPath", kBrowser}}, 0},
      {"another copy of the name", {{"pluginPath", "/tmp/Truvane Browser Plugin.plugin"}}, 0},
      {"climbs out with ..", {{"pluginPath", kSupport + "/../../../tmp/Truvane Browser Plugin.plugin"}}, 0},
      {"climbs out and back", {{"pluginPath", kSupport + "/../truvane/Truvane Browser Plugin.plugin"}}, 0},
      {"with .", {{"pluginPath", kSupport + "/./Truvane Browser Plugin.plugin"}}, 0},
      {"doubled slash", {{"pluginPath", "/opt/truvane/lib//truvane/Truvane Browser Plugin.plugin"}}, 0},
      {"trailing slash", {{"pluginPath", kBrowser + "/"}}, 0},
      {"relative", {{"pluginPath", "lib/truvane/Truvane Browser Plugin.plugin"}}, 0},
      {"empty", {{"pluginPath", ""}}, 0},
      {"with a NUL", {{"pluginPath", kBrowser + std::string("\0x", 2)}}, 0},
      {"too long", {{"pluginPath", longPath}}, 0},
      {"the item is a link", {{"pluginPath", kBrowser}}, 0, {{kBrowser, {Kind::kLink, kOwner, 0777}}}},
      {"the tool's folder is a link", {{"cmmPath", kMenu}}, 0, {{kSupport, {Kind::kLink, kOwner, 0777}}}},
      {"the item is someone else's",
       {{"pluginPath", kBrowser}},
       0,
       {{kBrowser, {Kind::kFolder, 1000, 0755}}}},
      {"the folder is someone else's", {{"cmmPath", kMenu}}, 0, {{kSupport, {Kind::kFolder, 1000, 0755}}}},
      {"the item is group-writable",
       {{"pluginPath", kBrowser}},
       0,
       {{kBrowser, {Kind::kFolder, kOwner, 0775}}}},
      {"the folder is world-writable", {{"cmmPath", kMenu}}, 0, {{kSupport, {Kind::kFolder, kOwner, 01777}}}},
      {"the item is a file", {{"pluginPath", kBrowser}}, 0, {{kBrowser, {Kind::kFile, kOwner, 0644}}}},
      {"the item is a device", {{"pluginPath", kBrowser}}, 0, {{kBrowser, {Kind::kOther, kOwner, 0644}}}},
      {"the item is missing", {{"pluginPath", kBrowser}}, 0, {{kBrowser, {}}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh FakeFiles for each row keeps one row's changes out of the next.
    FakeFiles files;
    for (const auto& [path, f] : c.changes) files.facts[path] = f;
    const util::ValidatedRequest v = util::ValidateInstallRequest(c.request, {kSupport, kOwner}, files);
    EXPECT_EQ(v.Accepted(), c.operation != 0) << v.refusal;
    if (c.operation != 0) {
      EXPECT_EQ(v.operation, c.operation);
    }
    // Remove carries no path, so only the other accepted operations are checked for passing on the
    // path from the request's single entry as the source.
    if (v.Accepted() && c.operation != 3) {
      EXPECT_EQ(v.source, c.request.AsDictionary()->begin()->second.StringOr(""));
    }
  }
}

// Builds a small real bundle, sets its folders to 0755 and its files to 0644, spoils one thing,
// and expects CheckSourceTree to give an empty refusal only for the untouched tree.
TEST(InstallRequestValidation, ATreeIsRefusedForAnyLinkOrLooseEntryInside) {
  struct TreeCase {
    const char* name;
    void (*spoil)(const std::string& bundle);
    bool accepted;
  };
  const TreeCase cases[] = {
      {"plain files and folders", [](const std::string&) {}, true},
      {"a link inside",
       [](const std::string& b) {
         ASSERT_EQ(::symlink("/etc/shadow", (b + "/Contents/Linux/host").c_str()), 0);
       },
       false},
      {"a world-writable file",
       [](const std::string& b) { ::chmod((b + "/Contents/Info.plist").c_str(), 0666); }, false},
      {"a group-writable folder", [](const std::string& b) { ::chmod((b + "/Contents").c_str(), 0775); },
       false},
      {"a fifo inside", [](const std::string& b) { ASSERT_EQ(::mkfifo((b + "/pipe").c_str(), 0644), 0); },
       false},
  };
  for (const TreeCase& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string bundle = testsupport::MakeTempDir("tree") + "/B.plugin";
    testsupport::WriteFile(bundle + "/Contents/Info.plist", "<plist/>");
    testsupport::WriteFile(bundle + "/Contents/Linux/tool", "x");
    // Setting the modes outright keeps the base tree sound whatever the umask left; the empty
    // suffix is the bundle folder itself.
    for (const char* p : {"", "/Contents", "/Contents/Linux"}) ::chmod((bundle + p).c_str(), 0755);
    for (const char* p : {"/Contents/Info.plist", "/Contents/Linux/tool"})
      ::chmod((bundle + p).c_str(), 0644);
    c.spoil(bundle);
    // The current user is the expected owner, so the files just written pass the ownership check.
    const std::string refusal = util::CheckSourceTree(bundle, {"", ::getuid()});
    EXPECT_EQ(refusal.empty(), c.accepted) << refusal;
  }
}

TEST(InstallRequestValidation, ATreeWithAnotherOwnersFileIsRefused) {
  if (::getuid() != 0) GTEST_SKIP() << "giving a file away needs root";
  const std::string bundle = testsupport::MakeTempDir("owner") + "/B.plugin";
  testsupport::WriteFile(bundle + "/Contents/Info.plist", "<plist/>");
  ::chmod(bundle.c_str(), 0755);
  ::chmod((bundle + "/Contents").c_str(), 0755);
  ::chmod((bundle + "/Contents/Info.plist").c_str(), 0644);
  // Checked once before the chown, so the later refusal comes from the 4242 owner alone.
  EXPECT_EQ(util::CheckSourceTree(bundle, {"", 0}), "");
  ASSERT_EQ(::chown((bundle + "/Contents/Info.plist").c_str(), 4242, 4242), 0);
  EXPECT_NE(util::CheckSourceTree(bundle, {"", 0}), "");
}

// Prefixes the text with its length as four bytes in the machine's own byte order, copied straight
// from the 32-bit count.
std::string Framed(const std::string& text) {
  const auto n = static_cast<std::uint32_t>(text.size());
  return std::string(reinterpret_cast<const char*>(&n), 4) + text;
}

// ReadToolInput is fed each byte string through a pipe: 32 bytes of authorization, one framed
// request, then the end of input. Input that ends early gives EPIPE, and anything after the one
// request gives kParamErr.
TEST(InstallRequestValidation, TheToolsInputIsTheAuthorizationOneRequestAndTheEnd) {
  const std::string xml =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n\t<key>remove</key>\n"
      "\t<true/>\n</dict>\n</plist>\n";
  const std::string auth(32, 'A');
  struct InputCase {
    const char* name;
    std::string bytes;
    runtime::Status expected;
  };
  const InputCase cases[] = {
      {"whole", auth + Framed(xml), 0},
      {"short authorization", auth.substr(0, 31), EPIPE},
      {"no request", auth, EPIPE},
      {"bytes after the request", auth + Framed(xml) + "x", runtime::kParamErr},
      {"a second request", auth + Framed(xml) + Framed(xml), runtime::kParamErr},
  };
  for (const InputCase& c : cases) {
    SCOPED_TRACE(c.name);
    int p[2];
    ASSERT_EQ(::pipe(p), 0);
    // The whole input is written and the write end closed before reading, so the reader sees end
    // of file right after the last byte.
    ASSERT_EQ(::write(p[1], c.bytes.data(), c.bytes.size()), static_cast<ssize_t>(c.bytes.size()));
    ::close(p[1]);
    util::ToolInput input;
    EXPECT_EQ(util::ReadToolInput(p[0], input), c.expected);
    // The request is filled in only when the whole input was read.
    EXPECT_EQ(input.request.IsDictionary(), c.expected == 0);
    if (c.expected == 0) {
      // Index 31 is the last of the 32 authorization bytes.
      EXPECT_EQ(input.authorization[31], 'A');
    }
    ::close(p[0]);
  }
}

}  // namespace
