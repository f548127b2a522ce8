// The all-users install end to end without root: the real install tool, run through a
// stand-in for pkexec, installs the build's own companion bundles into the system's
// folders laid out under a temporary root (the tool's test layout, which it refuses when
// pkexec started it). The administrator's prompt itself cannot run here.

#include "app/util/install/install_tool_run.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "app/util/install/plugin_setup.h"
#include "app/util/settings/keys/setting_keys.h"
#include "platform/prefs/preference_store.h"
#include "tests/app/util/fake_companion_install.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace util;

// TRUVANE_INSTALL_TOOL is the built tool's path from the build. Its folder serves as supportFiles,
// so the bundles beside the tool are the ones installed.
const std::string kTool = TRUVANE_INSTALL_TOOL;
const std::string kSupport = fs::path(kTool).parent_path().string();

// Counts newline characters. A file not yet written counts as 0, so Runs() is 0 before the pkexec
// script first runs.
int LinesIn(const std::string& path) {
  if (!fs::exists(path)) return 0;
  const std::string text = testsupport::ReadFile(path);
  return static_cast<int>(std::count(text.begin(), text.end(), '\n'));
}

// Writes the text, makes it executable at 0755, and gives back the path so it can be assigned in
// one expression.
std::string Executable(const std::string& path, const std::string& text) {
  testsupport::WriteFile(path, text);
  ::chmod(path.c_str(), 0755);
  return path;
}

// The build's program copies and tool, the user's folders and the system's folders
// under a temporary root, "systemplug" on, and a pkexec stand-in that records each run.
class AllUsersInstall : public ::testing::Test {
 protected:
  // Authorization, the unavailable message and the setup setting outlive a single test, so each is
  // cleared before the fixture builds its folders.
  void SetUp() override {
    ReleaseInstallAuthorization();
    TakeInstallUnavailableMessage();
    RemoveSetting(kSetupTypeKey);
    dir_ = testsupport::MakeTempDir("allusers");
    root_ = dir_ + "/root";
    runs_ = dir_ + "/runs";
    layout_.supportFiles = kSupport;
    layout_.user = companiontest::FakeInstall::Domain(dir_ + "/user");
    // The local domain's folders are moved under root_, so the system-wide install writes only
    // inside the temporary folder.
    layout_.local = DomainUnder(LocalDomainFolders(), root_);
    layout_.systemWide = true;
    layout_.privileged.actionFile =
        Executable(dir_ + "/com.orbenix.truvane.install.policy", "<policyconfig/>");
    // Owned by the current user, the tool passes the owner check without root.
    layout_.privileged.toolOwner = ::getuid();
    // The tool gets --test-root and root_ as arguments, so its writes land under the temporary
    // root.
    layout_.privileged.toolArguments = {"--test-root", root_};
    // The default script runs its arguments as given, as if the administrator had agreed.
    UseRunner("exec \"$@\"\n");
  }
  void TearDown() override {
    ReleaseInstallAuthorization();
    RemoveSetting(kSetupTypeKey);
  }
  // The script appends one "run" line before its body, so Runs() counts every start, even those
  // whose body then exits with an error.
  void UseRunner(const std::string& body) {
    layout_.privileged.runner =
        Executable(dir_ + "/pkexec", "#!/bin/sh\necho run >> '" + runs_ + "'\n" + body);
  }
  std::string LocalBrowserBundle() const {
    return layout_.local.internetPlugIns + "/" + kBrowserPluginBundleName;
  }
  std::string LocalMenuBundle() const {
    return layout_.local.contextualMenuItems + "/" + kInstalledContextualMenuName;
  }
  std::string Manifest(const std::string& folder) const { return folder + "/" + kNativeHostName + ".json"; }
  int Runs() const { return LinesIn(runs_); }

  std::string dir_, root_, runs_;
  InstallLayout layout_;
};

TEST_F(AllUsersInstall, TheBrowserPlugInGoesIntoTheSystemsFoldersWithItsManifests) {
  // Nothing is installed yet, so the plug-in starts out outdated; one run of the tool brings it up
  // to date.
  ASSERT_TRUE(IsInstalledBrowserPluginOutdated(layout_));
  EXPECT_EQ(InstallBrowserPluginSystemWide(layout_), 0);
  EXPECT_EQ(Runs(), 1);
  EXPECT_FALSE(IsInstalledBrowserPluginOutdated(layout_));
  const std::string host = LocalBrowserBundle() + "/Contents/Linux/" + kBrowserHostName;
  EXPECT_EQ(::access(host.c_str(), X_OK), 0);
  EXPECT_TRUE(fs::exists(LocalBrowserBundle() + "/Contents/Resources/" + kBrowserPluginResourceName));
  EXPECT_TRUE(fs::is_directory(layout_.local.browserExtension));
  // Where Debian's Chromium launcher loads it for everyone, under a name without blanks.
  EXPECT_EQ(root_ + "/usr/share/chromium/extensions/truvane", layout_.local.chromiumLoadedExtension);
  EXPECT_TRUE(fs::exists(layout_.local.chromiumLoadedExtension + "/manifest.json"));
  EXPECT_EQ(root_ + "/etc/chromium/native-messaging-hosts", layout_.local.chromiumManifestFolders[0]);
  for (const std::string& folder : layout_.local.chromiumManifestFolders) {
    SCOPED_TRACE(folder);
    ASSERT_TRUE(fs::exists(Manifest(folder)));
    // Each Chromium manifest must name the host inside the system-wide bundle as its path.
    EXPECT_NE(testsupport::ReadFile(Manifest(folder)).find("\"path\": \"" + host + "\""), std::string::npos);
  }
  EXPECT_TRUE(fs::exists(Manifest(layout_.local.firefoxManifestFolder)));
  EXPECT_FALSE(fs::exists(layout_.user.internetPlugIns)) << "nothing for the user alone";
  EXPECT_TRUE(HasInstallAuthorization()) << "kept for the next operation of the run";
}

TEST_F(AllUsersInstall, AcceptingTheSetupInstallsBothForAllUsersAndDecliningRemovesThem) {
  AcceptPluginSetup(layout_);
  EXPECT_FALSE(HasInstallAuthorization()) << "released when the answer was carried out";
  EXPECT_EQ(Runs(), 2) << "the browser plug-in and the menu; no loader ships";
  EXPECT_FALSE(IsInstalledBrowserPluginOutdated(layout_));
  EXPECT_FALSE(IsInstalledContextualMenuOutdated(layout_));
  EXPECT_TRUE(fs::exists(LocalMenuBundle() + "/Contents/Info.plist"));
  const std::string service = layout_.local.dolphinServiceMenus + "/" + kDolphinServiceMenuName;
  ASSERT_TRUE(fs::exists(service));
  // The service menu entry must point at the menu bundle in the local domain.
  EXPECT_NE(testsupport::ReadFile(service).find(LocalMenuBundle()), std::string::npos);
  EXPECT_EQ(TakeInstallUnavailableMessage(), "");

  DeclinePluginSetup(layout_);
  // Declining removes both items through one more run of the tool.
  EXPECT_EQ(Runs(), 3);
  EXPECT_FALSE(HasInstalledFiles(layout_.local));
  EXPECT_FALSE(fs::exists(LocalBrowserBundle()));
  EXPECT_FALSE(fs::exists(layout_.local.chromiumLoadedExtension));
  EXPECT_FALSE(fs::exists(Manifest(layout_.local.firefoxManifestFolder)));
  EXPECT_TRUE(fs::is_directory(layout_.local.internetPlugIns)) << "only the tool's own items go";
  EXPECT_FALSE(HasInstallAuthorization());
}

// With nothing installed there is nothing to remove, so no run is made, yet the declined answer is
// still stored.
TEST_F(AllUsersInstall, DecliningWithNothingInstalledAsksNoOne) {
  DeclinePluginSetup(layout_);
  EXPECT_EQ(Runs(), 0);
  EXPECT_EQ(ReadStoredSetting(kSetupTypeKey), kSetupDeclined);
}

// Exit status 126 from the script is reported as kToolCancelledErr and 127 as kToolDeniedErr.
// Setting PKEXEC_UID before running the tool also ends in kToolDeniedErr.
TEST_F(AllUsersInstall, APromptDismissedOrRefusedSkipsTheOperationAndTheNextOneAsksAgain) {
  const struct {
    const char* name;
    const char* runner;
    runtime::Status expected;
  } cases[] = {
      {"dismissed", "exit 126\n", kToolCancelledErr},
      {"not authorized", "exit 127\n", kToolDeniedErr},
      {"test layout through pkexec", "PKEXEC_UID=1000 exec \"$@\"\n", kToolDeniedErr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    UseRunner(c.runner);
    const int before = Runs();
    EXPECT_EQ(InstallBrowserPluginSystemWide(layout_), c.expected);
    // A failed prompt keeps no authorization, which is why the menu operation below starts the
    // script again.
    EXPECT_FALSE(HasInstallAuthorization());
    EXPECT_FALSE(fs::exists(LocalBrowserBundle()));
    EXPECT_EQ(RunInstallTool(layout_, kInstallContextualMenuOperation), c.expected);
    EXPECT_EQ(Runs(), before + 2) << "asked again";
    EXPECT_FALSE(fs::exists(LocalMenuBundle()));
  }
  // Going back to the agreeing script shows that the failures left nothing blocking a later
  // install.
  UseRunner("exec \"$@\"\n");
  EXPECT_EQ(InstallBrowserPluginSystemWide(layout_), 0);
}

TEST_F(AllUsersInstall, WithoutPkexecTheActionOrASafeToolNothingRunsAndTheUserIsTold) {
  // Written at 0755, then made group-writable, so the check on the tool refuses it.
  const std::string groupWritable = Executable(dir_ + "/loose/install_tool", "#!/bin/sh\nexit 0\n");
  ::chmod(groupWritable.c_str(), 0775);
  const struct {
    const char* name;
    void (*spoil)(PrivilegedInstall& p, const std::string& loose);
    const char* says;
  } cases[] = {
      {"no pkexec", [](PrivilegedInstall& p, const std::string&) { p.runner.clear(); }, "pkexec"},
      {"no polkit action", [](PrivilegedInstall& p, const std::string&) { p.actionFile += ".missing"; },
       "polkit action"},
      {"tool someone else's", [](PrivilegedInstall& p, const std::string&) { p.toolOwner += 1; },
       "install tool"},
      {"tool writable by others", [](PrivilegedInstall& p, const std::string& loose) { p.tool = loose; },
       "install tool"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstallLayout layout = layout_;
    c.spoil(layout.privileged, groupWritable);
    // Each spoiled piece makes the all-users install unavailable.
    EXPECT_NE(AllUsersInstallAvailability(layout), util::AllUsersInstall::kAvailable);
    // Accepting then starts no run and installs nothing, and leaves a message that names the piece
    // and offers the install for the user alone.
    AcceptPluginSetup(layout);
    EXPECT_EQ(Runs(), 0);
    EXPECT_FALSE(HasInstalledFiles(layout.local));
    const std::string message = TakeInstallUnavailableMessage();
    EXPECT_NE(message.find(c.says), std::string::npos) << message;
    EXPECT_NE(message.find("for you alone"), std::string::npos) << message;

    // The same system installs for the user alone, and says nothing.
    layout.systemWide = false;
    // Installed for the user, then removed, so the next case starts with no files.
    AcceptPluginSetup(layout);
    EXPECT_FALSE(IsInstalledBrowserPluginOutdated(layout));
    EXPECT_FALSE(IsInstalledContextualMenuOutdated(layout));
    EXPECT_EQ(TakeInstallUnavailableMessage(), "");
    RemoveBrowserPluginFiles(layout);
    RemoveContextualMenuFiles(layout);
  }
}

// The tool copied with a made-up program beside it, so that its items can be spoiled.
struct CopiedTool {
  std::string folder;
  std::string root;
  // Copies the fake install's support files and the built tool into dir/lib/truvane, then strips
  // group and other write from everything, since the tool refuses items others may write.
  explicit CopiedTool(const std::string& dir) {
    companiontest::FakeInstall fake;
    folder = dir + "/lib/truvane";
    root = dir + "/root";
    fs::create_directories(folder);
    fs::copy(fake.layout.supportFiles, folder,
             fs::copy_options::recursive | fs::copy_options::overwrite_existing);
    fs::copy_file(kTool, folder + "/install_tool", fs::copy_options::overwrite_existing);
    // No item beside the tool may be writable by others, whatever the umask made.
    for (auto& e : fs::recursive_directory_iterator(dir))
      fs::permissions(e.path(), fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
    fs::permissions(dir, fs::perms::group_write | fs::perms::others_write, fs::perm_options::remove);
  }
  // Runs the copy with --test-root pointing at root, any extra arguments after it, and an empty
  // authorization.
  runtime::Status Run(const values::Value& request, values::Value& response,
                      std::vector<std::string> extra = {}) const {
    ToolCommand command;
    command.argv = {folder + "/install_tool", "--test-root", root};
    for (auto& a : extra) command.argv.push_back(a);
    return ExecuteRequestInTool(command, Authorization{}, request, response);
  }
};

// Each case uses a fresh copy, expects kToolFailedErr, and checks that the root folder was never
// created.
TEST(InstallTool, RefusesEverythingButThePlainRequestForItsOwnCopies) {
  const std::string browser = std::string("/") + kBrowserPluginBundleName;
  const struct {
    const char* name;
    std::string key;
    std::string path;  // after the tool's folder; empty: "/etc"
    void (*spoil)(const std::string& bundle);
  } cases[] = {
      {"another folder", "pluginPath", "", nullptr},
      {"climbing out", "pluginPath", "/../truvane" + browser, nullptr},
      {"unknown operation", "shell", browser, nullptr},
      {"the menu under the plug-in's key", "pluginPath", std::string("/") + kContextualMenuPluginName,
       nullptr},
      {"a link inside the copy", "pluginPath", browser,
       [](const std::string& b) { fs::create_symlink("/etc/shadow", b + "/Contents/Linux/shadow"); }},
      {"a file others may write", "pluginPath", browser,
       [](const std::string& b) { ::chmod((b + "/Contents/Info.plist").c_str(), 0666); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    CopiedTool tool(testsupport::MakeTempDir("tool"));
    // The spoil works on the copied browser bundle, the one the otherwise valid request names.
    if (c.spoil) c.spoil(tool.folder + browser);
    values::Value response;
    const std::string path = c.path.empty() ? std::string("/etc") : tool.folder + c.path;
    EXPECT_EQ(tool.Run(values::Value{{c.key, path}}, response), kToolFailedErr);
    EXPECT_FALSE(fs::exists(tool.root)) << "nothing written";
  }
}

TEST(InstallTool, InstallsItsOwnCopyAndRemovesOnlyItsOwnItems) {
  const std::string dir = testsupport::MakeTempDir("tool");
  CopiedTool tool(dir);
  values::Value response;
  ASSERT_EQ(tool.Run({{"cmmPath", tool.folder + "/" + kContextualMenuPluginName}}, response), 0);
  EXPECT_EQ(response.Find("result")->Int64Or(-1), 0);
  const DomainFolders local = DomainUnder(LocalDomainFolders(), tool.root);
  EXPECT_TRUE(
      fs::exists(local.contextualMenuItems + "/" + kInstalledContextualMenuName + "/Contents/Info.plist"));
  // Items the tool did not install are placed beside its own, so the removal can be shown to spare
  // them.
  testsupport::WriteFile(local.contextualMenuItems + "/Someone Else's.plugin/x", "keep");
  testsupport::WriteFile(local.dolphinServiceMenus + "/other.desktop", "keep");
  ASSERT_EQ(tool.Run({{"remove", true}}, response), 0);
  EXPECT_FALSE(HasInstalledFiles(local));
  EXPECT_TRUE(fs::exists(local.contextualMenuItems + "/Someone Else's.plugin/x"));
  EXPECT_TRUE(fs::exists(local.dolphinServiceMenus + "/other.desktop"));
  // An argument after the test root is refused even for a request that just succeeded.
  EXPECT_EQ(tool.Run({{"remove", true}}, response, {"--more"}), kToolFailedErr);
}

// Reads the policy file shipped with the build and looks for three parts: the action id,
// auth_admin_keep for the active session, and the exec path annotation naming the install tool
// under the install prefix. With auth_admin_keep, polkit asks for an administrator and keeps the
// answer for a short while.
TEST(InstallTool, ThePolkitActionLetsPkexecRunTheInstalledToolWithOneAnswerPerRun) {
  const std::string policy = testsupport::ReadFile(TRUVANE_POLKIT_POLICY);
  for (const std::string& part : {std::string("<action id=\"com.orbenix.truvane.install\">"),
                                  std::string("<allow_active>auth_admin_keep</allow_active>"),
                                  std::string("<annotate key=\"org.freedesktop.policykit.exec.path\">") +
                                      TRUVANE_INSTALL_PREFIX + "/lib/truvane/install_tool</annotate>"}) {
    EXPECT_NE(policy.find(part), std::string::npos) << part;
  }
}

}  // namespace
