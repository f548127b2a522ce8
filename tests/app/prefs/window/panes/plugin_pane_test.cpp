// The preferences window's Plugin pane off-screen, with the companion plug-ins of a
// temporary install: the rows' enabled flags follow the installed plug-in's type resource,
// OK stores "pluginTypes" and writes the resource only when the rows changed or the
// plug-in is outdated, a resource that cannot be written and an all-users install that
// cannot ask for a password are told, switching the plug-ins off and on again keeps the
// enabled types, and Reset Pane / "Use Defaults" give the default table.
#include "app/prefs/window/panes/plugin_pane.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "app/prefs/apply/plugin_types.h"
#include "app/prefs/window/preferences_window.h"
#include "app/util/install/install_tool_run.h"
#include "app/util/settings/keys/setting_keys.h"
#include "app/util/settings/live/preferences_window_settings.h"
#include "app/util/settings/store/settings_store.h"
#include "app/util/settings/values/plugin_file_types.h"
#include "app/util/text/english_texts.h"
#include "platform/toolbox/app/application.h"
#include "platform/toolbox/controls/control.h"
#include "platform/toolbox/lists/list_view.h"
#include "platform/toolbox/windows/window.h"
#include "tests/app/util/fake_companion_install.h"
#include "tests/fakes/scripted_presenter.h"

namespace {

namespace fs = std::filesystem;
using namespace prefs_window;

// Each test gets a fresh FakeInstall in fake_, built before SetUp runs, and a scripted presenter
// that records alerts instead of showing them; the pane is pointed at fake_'s layout, so every
// test reads and writes a plug-in of its own.
class PluginPaneTest : public ::testing::Test {
 protected:
  // The English texts are registered and the presenter is in place before anything opens a window,
  // and the layout is set after Clean so the pane starts from a cleaned store.
  void SetUp() override {
    util::RegisterEnglishTexts();
    presenter_ = std::make_unique<fakes::ScopedScriptedPresenter>();
    Clean();
    SetPluginPaneLayoutForTesting(fake_.layout);
  }
  // The window is released before the presenter goes, so nothing can present through a destroyed
  // presenter; the layout goes back to nullopt and Clean runs again so no stored key leaks into
  // the next test.
  void TearDown() override {
    if (toolbox::Window* w = GetPreferencesWindow()) w->Release();
    SetPluginPaneLayoutForTesting(std::nullopt);
    presenter_.reset();
    Clean();
  }
  // Removes the stored keys the pane writes, turns the all-users install off, resets the in-memory
  // settings, then reloads them from the cleaned store; any queued install-unavailable message is
  // taken and dropped so a test never sees one left by an earlier test.
  static void Clean() {
    for (const char* key :
         {"pluginTypes", "pluginTypes base version", "setup type", "last enabled extensions", "plugin back"})
      util::RemoveSettingNamed(key);
    util::SetSystemPlugSetting(false);
    util::ChangeSettings([](util::Settings& s) { s = util::Settings{}; });
    util::LoadPreferences();
    (void)util::TakeInstallUnavailableMessage();
  }
  // A click may post events; handling them here lets the pane react before the test asserts.
  static void Pump() { toolbox::Application::Shared().ProcessPendingEvents(); }
  // Searches the whole open window by signature and id, so it also finds controls of a pane not
  // shown; it needs a window open, as GetPreferencesWindow() is dereferenced.
  static toolbox::Control* C(int id) {
    return GetPreferencesWindow()->FindControl(toolbox::kApplicationSignature, id);
  }
  static void Press(int id) {
    C(id)->Click();
    Pump();
  }
  // Only valid while the Plugin pane's list exists, as the pointer is dereferenced without a
  // check.
  static toolbox::ListView& List() { return *GetPluginTypesList(); }
  // The row (from 1) of the extension.
  static toolbox::ListItemID RowOf(const std::string& extension) {
    const std::vector<ExtensionMapping> rows = PluginPaneRows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
      if (rows[i].extension == extension) return i + 1;
    }
    return 0;
  }
  // Sorted so a comparison does not depend on the pane's row order.
  static std::vector<std::string> Enabled() {
    std::vector<std::string> out = EnabledExtensions(PluginPaneRows());
    std::sort(out.begin(), out.end());
    return out;
  }
  // Marks setup as accepted; the tests that expect the plug-ins switched on call it first.
  static void Accepted() { util::WriteSetting(util::kSetupTypeKey, util::kSetupAccepted); }
  // The user's installed plug-in registering exactly these MIME types and extensions.
  void Installed(const std::vector<util::BrowserPluginType>& types) {
    companiontest::MakeBundle(fake_.UserBrowserBundle(), "5.1");
    ASSERT_TRUE(util::WriteBrowserPluginTypesFile(fake_.UserBrowserBundle(), types));
  }
  // Derived from fake_'s layout, the same one the pane was given in SetUp.
  std::string ResourcePath() const { return InstalledPluginTypesPath(fake_.layout); }
  // Gives 0 when stat fails; an equal inode before and after OK shows the resource file was not
  // replaced.
  static ino_t Inode(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
  }
  // Every alert message recorded since the presenter was made or its list last cleared.
  std::vector<std::string> Alerts() {
    std::vector<std::string> out;
    for (const toolbox::AlertRequest& a : presenter_->get().alerts) out.push_back(a.message);
    return out;
  }

  companiontest::FakeInstall fake_;
  std::unique_ptr<fakes::ScopedScriptedPresenter> presenter_;
};

// "gz" is listed by both types, yet it is enabled once: {gz, tgz} together with {pdf, gz} gives
// gz, pdf, tgz.
TEST_F(PluginPaneTest, RowsFollowTheInstalledPluginAndUnchangedRowsWriteNothing) {
  Accepted();
  Installed(
      {{"application/x-gzip", "gz,tgz", "GZip archive"}, {"application/pdf", "pdf,gz", "PDF document"}});
  ShowPreferencesWindow(kPluginPane);
  ASSERT_EQ(CurrentPreferencesPane(), kPluginPane);
  EXPECT_EQ(Enabled(), (std::vector<std::string>{"gz", "pdf", "tgz"}));
  // Enabled rows first, each group by description.
  const std::vector<ExtensionMapping> rows = PluginPaneRows();
  EXPECT_TRUE(
      std::is_sorted(rows.begin(), rows.end(), [](const ExtensionMapping& a, const ExtensionMapping& b) {
        return a.enabled != b.enabled ? a.enabled : a.typeDescription < b.typeDescription;
      }));
  // The switch is on because setup was accepted, the all-users install is off after Clean, and
  // "plugin back" shows its default of on.
  EXPECT_EQ(C(kUsePlugInsID)->Value(), 1);
  EXPECT_EQ(C(kSystemPlugID)->Value(), 0);
  EXPECT_EQ(C(kPluginBackID)->Value(), 1);
  // A screenshot is taken only when that environment variable names a folder.
  if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR"))
    GetPreferencesWindow()->GrabToPng(std::string(keep) + "/plugin_pane.png");

  const ino_t before = Inode(ResourcePath());
  Press(kOKButtonID);
  // OK closes the window when nothing is refused.
  ASSERT_EQ(GetPreferencesWindow(), nullptr);
  EXPECT_EQ(Inode(ResourcePath()), before) << "nothing changed: the resource is not written again";
  EXPECT_TRUE(Alerts().empty());
  // The list as it was shown is stored, of the current table's version.
  const std::optional<values::Value> stored = util::ReadSetting(util::kPluginTypesKey);
  ASSERT_TRUE(stored);
  std::vector<std::string> storedEnabled =
      EnabledExtensions(arrayOfExtensionMappingsWithArrayOfDictionaries(&*stored));
  std::sort(storedEnabled.begin(), storedEnabled.end());
  EXPECT_EQ(storedEnabled, (std::vector<std::string>{"gz", "pdf", "tgz"}));
  EXPECT_EQ(util::ReadStoredSetting(util::SettingKey<std::int64_t>{"pluginTypes base version"}),
            util::kPluginTypesBaseVersion);
}

// Only gz is installed, so the zip click turns zip on and the gz click turns gz off.
TEST_F(PluginPaneTest, AChangedRowIsWrittenToThePluginAtOK) {
  Accepted();
  Installed({{"application/x-gzip", "gz", "GZip archive"}});
  ShowPreferencesWindow(kPluginPane);
  List().ClickCheckBox(RowOf("zip"), kPluginEnabledColumn);
  List().ClickCheckBox(RowOf("gz"), kPluginEnabledColumn);
  // Another row's extension in other letters is refused.
  ASSERT_TRUE(List().BeginEdit(RowOf("pdf"), kPluginExtensionColumn));
  // The typed text differs from the zip row's extension only by a leading dot and capitals, so it
  // is refused with one alert, and the pdf row keeps its extension.
  List().CommitEdit(".ZIP");
  EXPECT_EQ(Alerts().size(), 1u);
  EXPECT_NE(RowOf("pdf"), 0u);
  Press(kOKButtonID);
  // The rows changed, so OK rewrote the resource, and it now lists zip alone.
  EXPECT_EQ(getPluginTypes(fake_.layout),
            std::optional<std::vector<std::string>>(std::vector<std::string>{"zip"}));
  // OK added no alert to the one from the refused edit.
  EXPECT_EQ(Alerts().size(), 1u);
}

TEST_F(PluginPaneTest, FailuresAreToldAfterTheSettingsAreStored) {
  struct Case {
    const char* name;
    bool programCopy;
    bool allUsers;
  };
  const Case cases[] = {
      // The program's own copy is gone: nothing can be installed or written.
      {"no program copy", false, false},
      // No pkexec here: the all-users install cannot ask for a password.
      {"all users", true, true},
  };
  for (const Case& c : cases) {
    companiontest::FakeInstall fake;
    // Removing the support files takes away the program's own copy.
    if (!c.programCopy) fs::remove_all(fake.layout.supportFiles);
    // Points the pane at this case's install in place of fake_'s; TearDown sets the layout back.
    SetPluginPaneLayoutForTesting(fake.layout);
    Clean();
    Accepted();
    // Drops the alerts of the previous case so each case counts its own.
    presenter_->get().alerts.clear();
    ShowPreferencesWindow(kPluginPane);
    // Toggling pdf makes the rows differ from the plug-in, so OK has to write.
    List().ClickCheckBox(RowOf("pdf"), kPluginEnabledColumn);
    if (c.allUsers) Press(kSystemPlugID);
    Press(kOKButtonID);
    ASSERT_EQ(GetPreferencesWindow(), nullptr) << c.name;
    // The expected text is built from a copy of the layout marked all-users, as the pane asks
    // about that install.
    util::InstallLayout layout = fake.layout;
    layout.systemWide = c.allUsers;
    const std::string expected =
        c.allUsers ? util::AllUsersInstallMessage(util::AllUsersInstallAvailability(layout), layout) +
                         " Installing them for all users was turned off, and the plug-ins installed for you "
                         "were left in place."
                   : std::string(kPluginFileMessage);
    EXPECT_EQ(Alerts(), (std::vector<std::string>{expected})) << c.name;
    // In both cases OK leaves the all-users switch off.
    EXPECT_FALSE(util::CurrentSettings()->systemPlug) << c.name << ": the install that works stays chosen";
    // The failure did not stop the settings being stored: pdf is enabled in the stored list.
    const std::optional<values::Value> stored = util::ReadSetting(util::kPluginTypesKey);
    ASSERT_TRUE(stored);
    const auto mappings = arrayOfExtensionMappingsWithArrayOfDictionaries(&*stored);
    EXPECT_TRUE(std::any_of(mappings.begin(), mappings.end(), [](const ExtensionMapping& m) {
      return m.extension == "pdf" && m.enabled;
    })) << c.name;
  }
}

// Switching a working install for the user to one for all users: whatever keeps the new
// install from running, the user's copies stay whole and chosen, and the person reads what
// happened.
TEST_F(PluginPaneTest, AnAllUsersInstallThatCannotRunLeavesTheUsersInstallAndSaysWhy) {
  // Each case gives the runner script's body, which writes an error to stderr and exits with a
  // code, and a piece of text the alert must hold.
  const struct {
    const char* name;
    const char* runner;  // the pkexec stand-in's body; null: no pkexec
    const char* says;
  } cases[] = {
      {"no pkexec", nullptr, "pkexec is not installed"},
      {"prompt dismissed", "echo 'Error executing command as another user: Request dismissed' >&2; exit 126",
       "was dismissed"},
      {"no authentication agent",
       "echo 'Error executing command as another user: No authentication agent found.' >&2; exit 127",
       "no authentication agent is running"},
      // What pkexec 122 says and does on a desktop with no polkit agent, started without a
      // terminal for its own textual agent.
      {"no authentication agent, no terminal",
       "echo \"Error creating textual authentication agent: Error opening current controlling terminal for "
       "the process (\\`/dev/tty'): No such device or address\" >&2; exit 127",
       "no authentication agent is running"},
      {"not authorised",
       "printf 'Error executing command as another user: Not authorized\\n\\nThis incident has been "
       "reported.\\n' >&2; exit 127",
       "not authorised"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    companiontest::FakeInstall fake;
    util::InstallLayout layout = fake.layout;
    // With a runner, the privileged setup is made in a temporary folder: the runner script, a
    // policy file, a tool that exits 0, and the user running the test as the tool's owner; with
    // null, those fields stay as FakeInstall made them.
    if (c.runner) {
      const std::string dir = testsupport::MakeTempDir("pkexec");
      layout.privileged.runner = dir + "/pkexec";
      companiontest::FakeInstall::WriteExecutable(layout.privileged.runner,
                                                  std::string("#!/bin/sh\n") + c.runner + "\n");
      layout.privileged.actionFile = dir + "/action.policy";
      testsupport::WriteFile(layout.privileged.actionFile, "<policyconfig/>");
      layout.privileged.tool = dir + "/install_tool";
      companiontest::FakeInstall::WriteExecutable(layout.privileged.tool, "#!/bin/sh\nexit 0\n");
      layout.privileged.toolOwner = ::getuid();
    }
    SetPluginPaneLayoutForTesting(layout);
    Clean();
    Accepted();
    // A working install for the user is made first, so there is something for the failed switch to
    // keep.
    ASSERT_TRUE(util::InstallBrowserPluginForUser(layout));
    ASSERT_TRUE(util::InstallContextualMenuForUser(layout));
    presenter_->get().alerts.clear();
    ShowPreferencesWindow(kPluginPane);
    // Turns the all-users install on, away from the user's working one.
    Press(kSystemPlugID);
    Press(kOKButtonID);
    ASSERT_EQ(GetPreferencesWindow(), nullptr);
    // The user's browser host, menu bundle and first Chromium native-host manifest must all still
    // exist.
    EXPECT_TRUE(fs::exists(fake.UserBrowserBundle() + "/Contents/Linux/" + util::kBrowserHostName));
    EXPECT_TRUE(fs::exists(fake.UserMenuBundle() + "/Contents/Info.plist"));
    EXPECT_TRUE(fs::exists(layout.user.chromiumManifestFolders[0] + "/" + util::kNativeHostName + ".json"));
    EXPECT_FALSE(util::CurrentSettings()->systemPlug);
    ASSERT_EQ(Alerts().size(), 1u);
    // The alert must name this case's reason.
    EXPECT_NE(Alerts()[0].find(c.says), std::string::npos) << Alerts()[0];
    EXPECT_NE(Alerts()[0].find("installed for you were left in place"), std::string::npos) << Alerts()[0];
    // The pane turned the choice back itself: the person is told so, not asked to.
    EXPECT_NE(Alerts()[0].find("Installing them for all users was turned off"), std::string::npos)
        << Alerts()[0];
    // The person is neither asked to turn the option off nor told permission was refused, even in
    // the "not authorised" case.
    EXPECT_EQ(Alerts()[0].find("turn off installing"), std::string::npos) << Alerts()[0];
    EXPECT_EQ(Alerts()[0].find("permission was refused"), std::string::npos) << Alerts()[0];
  }
}

TEST_F(PluginPaneTest, SwitchingThePlugInsOffKeepsTheEnabledTypesForSwitchingOnAgain) {
  Accepted();
  Installed({{"application/pdf", "pdf", "PDF document"}, {"application/x-tar", "tar", "Tape ARchive"}});
  ShowPreferencesWindow(kPluginPane);
  // The first press switches the plug-ins off, as setup was accepted; the zip click then falls
  // while they are off.
  Press(kUsePlugInsID);
  List().ClickCheckBox(RowOf("zip"), kPluginEnabledColumn);
  Press(kUsePlugInsID);
  // The zip click made while switched off did not stick: after switching on, the enabled types are
  // the installed pdf and tar.
  EXPECT_EQ(Enabled(), (std::vector<std::string>{"pdf", "tar"}));

  // Switched off again and stored: setup becomes declined, and pdf and tar are kept as the last
  // enabled extensions.
  Press(kUsePlugInsID);
  Press(kOKButtonID);
  EXPECT_EQ(util::ReadStoredSetting(util::kSetupTypeKey), util::kSetupDeclined);
  std::vector<std::string> kept = util::LastEnabledExtensions();
  std::sort(kept.begin(), kept.end());
  EXPECT_EQ(kept, (std::vector<std::string>{"pdf", "tar"}));

  // Next time: switched on, the kept types are the enabled ones.
  ShowPreferencesWindow(kPluginPane);
  // The declined setup shows the switch off; switching it on gives back the kept types.
  EXPECT_EQ(C(kUsePlugInsID)->Value(), 0);
  Press(kUsePlugInsID);
  EXPECT_EQ(Enabled(), (std::vector<std::string>{"pdf", "tar"}));
}

TEST_F(PluginPaneTest, ResetPaneAndUseDefaultsGiveTheDefaultTable) {
  Installed({{"application/pdf", "pdf", "PDF document"}});
  // "plugin back" is stored as off and loaded, so the control starts at 0.
  util::WriteSetting(util::SettingKey<bool>{"plugin back"}, false);
  util::LoadPreferences();
  // The expected enabled set is decoded from the default table the same way the pane's rows are.
  const values::Value defaults(util::defaultPluginTypes());
  std::vector<std::string> defaultEnabled =
      EnabledExtensions(arrayOfExtensionMappingsWithArrayOfDictionaries(&defaults));
  std::sort(defaultEnabled.begin(), defaultEnabled.end());

  ShowPreferencesWindow(kPluginPane);
  EXPECT_EQ(C(kPluginBackID)->Value(), 0);
  EXPECT_EQ(Enabled(), (std::vector<std::string>{"pdf"}));
  Press(kPluginDefaultsID);
  EXPECT_EQ(Enabled(), defaultEnabled);
  EXPECT_EQ(C(kPluginBackID)->Value(), 0) << "the defaults button changes the types only";
  // Removing the first row makes the row count differ from the default table, so Reset Pane has to
  // rebuild the rows.
  List().SetSelectedItems({1});
  Press(kRemovePluginTypeID);
  Press(kResetPaneButtonID);
  EXPECT_EQ(Enabled(), defaultEnabled);
  EXPECT_EQ(PluginPaneRows().size(), util::defaultPluginTypes().size());
  // Unlike Use Defaults, Reset Pane also puts "plugin back" back on.
  EXPECT_EQ(C(kPluginBackID)->Value(), 1);
  Press(kOKButtonID);
  EXPECT_TRUE(util::CurrentSettings()->pluginBack);
}

TEST_F(PluginPaneTest, ResetAllPanesPutsEveryPaneBackAndSwitchesThePlugInsOn) {
  // Setup declined and "plugin back" off, with confirmRemovals flipped from its default, so the
  // reset has something to change on two panes.
  util::WriteSetting(util::kSetupTypeKey, util::kSetupDeclined);
  util::WriteSetting(util::SettingKey<bool>{"plugin back"}, false);
  util::LoadPreferences();
  util::ChangeSettings([](util::Settings& s) { s.confirmRemovals = !s.confirmRemovals; });
  const bool changedConfirm = util::CurrentSettings()->confirmRemovals;
  ShowPreferencesWindow(kGeneralPane);
  EXPECT_EQ(C(kConfirmRemovalsID)->Value(), changedConfirm ? 1 : 0);
  EXPECT_EQ(C(kUsePlugInsID)->Value(), 0);
  // Resetting all panes changes the controls of panes not shown too: the confirm checkbox flips
  // back, the plug-ins switch on and the rows become the default table.
  Press(kFactoryResetButtonID);
  EXPECT_EQ(C(kConfirmRemovalsID)->Value(), changedConfirm ? 0 : 1);
  EXPECT_EQ(C(kUsePlugInsID)->Value(), 1);
  EXPECT_EQ(C(kPluginBackID)->Value(), 1);
  EXPECT_EQ(PluginPaneRows().size(), util::defaultPluginTypes().size());
  EXPECT_EQ(CurrentPreferencesPane(), kGeneralPane) << "the pane shown stays";
  if (const char* keep = std::getenv("TRUVANE_SCREENSHOT_DIR"))
    GetPreferencesWindow()->GrabToPng(std::string(keep) + "/reset_all_panes.png");
  // Nothing is stored before OK.
  Press(kCancelButtonID);
  EXPECT_EQ(util::ReadStoredSetting(util::kSetupTypeKey), util::kSetupDeclined);
  EXPECT_EQ(util::CurrentSettings()->confirmRemovals, changedConfirm);

  ShowPreferencesWindow(kGeneralPane);
  Press(kFactoryResetButtonID);
  // The same reset followed by OK stores all of it.
  Press(kOKButtonID);
  EXPECT_EQ(util::ReadStoredSetting(util::kSetupTypeKey), util::kSetupAccepted);
  EXPECT_TRUE(util::CurrentSettings()->pluginBack);
  EXPECT_NE(util::CurrentSettings()->confirmRemovals, changedConfirm);
}

// Uses no fixture; the layout only sets the user's plug-ins folder to a fresh temporary folder.
TEST(PluginTypes, TheInstalledResourceGivesEachExtensionOnceAndNothingInstalledKeepsTheFlags) {
  const std::string root = testsupport::MakeTempDir("plugin-types");
  util::InstallLayout layout;
  layout.user.internetPlugIns = root;
  EXPECT_EQ(getPluginTypes(layout), std::nullopt);
  std::vector<ExtensionMapping> rows{
      ExtensionMapping::mappingWithDescription("Zip", "zip", "application/zip", true),
      ExtensionMapping::mappingWithDescription("PDF", "pdf", "application/pdf", false)};
  // With nothing installed, the rows' flags stay as given: zip on, pdf off.
  updatePluginDataFromPlugin(rows, getPluginTypes(layout));
  EXPECT_TRUE(rows[0].enabled);
  EXPECT_FALSE(rows[1].enabled);

  // "pdf,gz", "gz,,tar" and "" give pdf, gz, tar: order of first appearance, the second gz
  // dropped, and the empty pieces and empty list skipped.
  ASSERT_TRUE(util::WriteBrowserPluginTypesFile(
      root + "/" + util::kBrowserPluginBundleName,
      {{"application/a", "pdf,gz", "A"}, {"application/b", "gz,,tar", "B"}, {"application/c", "", "C"}}));
  EXPECT_EQ(getPluginTypes(layout),
            std::optional<std::vector<std::string>>(std::vector<std::string>{"pdf", "gz", "tar"}));
  // Now zip is off because the resource does not list it, and pdf is on.
  updatePluginDataFromPlugin(rows, getPluginTypes(layout));
  EXPECT_FALSE(rows[0].enabled);
  EXPECT_TRUE(rows[1].enabled);
  // Not a resource file: as if nothing were installed.
  testsupport::WriteFile(InstalledPluginTypesPath(layout), "not a resource file");
  EXPECT_EQ(getPluginTypes(layout), std::nullopt);
}

}  // namespace
