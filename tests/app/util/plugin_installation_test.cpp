/*
 * Checks how the two companion pieces are versioned, judged outdated, installed, removed and
 * offered at start-up. The browser plug-in bundle comes with its extension and native-messaging
 * manifests, and the file-manager menu bundle with Nautilus and Dolphin entries. Each test builds
 * a FakeInstall, whose layout names the user, local and support-file folders that the install
 * functions read and write, and then checks the files left on disk. Version strings become
 * numbers, the numbers decide whether a piece is outdated, and that answer plus the saved setup
 * type decides which sheet is offered. The PluginSetupFlow fixture clears the saved setup type and
 * the once-per-run update flag around each of its tests.
 */
#include "app/util/install/plugin_installation.h"
#include "app/util/install/plugin_setup.h"
#include "app/util/settings/keys/setting_keys.h"
#include "platform/prefs/preference_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "platform/files/attributes/resource_file.h"
#include "tests/app/util/fake_companion_install.h"
#include "tests/support/temp_home.h"

namespace {

namespace fs = std::filesystem;
using namespace util;
using companiontest::FakeInstall;
using companiontest::MakeBundle;

// Names other than the expected ones in a folder: staging copies left behind.
std::vector<std::string> LeftOvers(const std::string& folder) {
  // Collects every entry whose name starts with a dot, the form these checks treat as a staging
  // copy; ordinary bundle names are never returned.
  std::vector<std::string> out;
  for (const auto& e : fs::directory_iterator(folder)) {
    const std::string name = e.path().filename().string();
    if (!name.empty() && name[0] == '.') out.push_back(name);
  }
  return out;
}

TEST(PluginVersions, DottedVersionsGiveTheirNumbers) {
  const struct {
    const char* version;
    std::uint32_t number;
  } cases[] = {
      {"5.0.9", 5000009},
      {"5.1", 5001000},
      {"5.1.2.7", 5001002},
      {"5", 5000000},
      {"", 0},
      {"0.1", 1000},
      {"2.10b3", 2010000},
      {"1..4", 1000004},
      // A part past three digits is the largest a part says, never wrapped round.
      {"5.4294967297", 5999000},
      {"99999999999.1", 999001000},
  };
  for (const auto& c : cases) EXPECT_EQ(VersionNumberFromString(c.version), c.number) << c.version;
  // Numeric order must follow version order, since the outdated checks compare these numbers:
  // 5000009 is below 5001000.
  EXPECT_LT(VersionNumberFromString("5.0.9"), VersionNumberFromString("5.1"));
}

// VersionStringToNumber reads the version from a bundle's Contents/Info.plist. A plist without a
// version, one that does not parse, a bundle without Info.plist and a path that does not exist all
// give 0, so each compares as older than any real version.
TEST(PluginVersions, ABundleWithoutAVersionCountsZero) {
  const std::string dir = testsupport::MakeTempDir("versions");
  MakeBundle(dir + "/good.plugin", "5.1.2");
  testsupport::WriteFile(dir + "/noversion.plugin/Contents/Info.plist",
                         "<?xml version=\"1.0\"?><plist version=\"1.0\"><dict/></plist>");
  testsupport::WriteFile(dir + "/garbled.plugin/Contents/Info.plist", "<plist><dict><key>");
  fs::create_directories(dir + "/noinfo.plugin/Contents");
  EXPECT_EQ(VersionStringToNumber(dir + "/good.plugin"), 5001002u);
  for (const char* name : {"noversion.plugin", "garbled.plugin", "noinfo.plugin", "missing.plugin"})
    EXPECT_EQ(VersionStringToNumber(dir + "/" + name), 0u) << name;
}

// From the cases: with no saved setup type, or one other than 1 or 2 (0, 3, -1), the setup sheet
// comes whatever is installed. A saved 2 brings nothing even when a piece is outdated, and a saved
// 1 brings the update sheet only when at least one piece is outdated.
TEST(PluginSetupOffer, SetupTypeAndOutdatedPiecesDecideTheSheet) {
  const CompanionState current{}, browserOld{true, false}, menuOld{false, true};
  const struct {
    std::optional<std::int64_t> setupType;
    CompanionState state;
    PluginSetupOffer offer;
  } cases[] = {
      {std::nullopt, current, PluginSetupOffer::kSetupSheet},
      {0, browserOld, PluginSetupOffer::kSetupSheet},
      {3, current, PluginSetupOffer::kSetupSheet},
      {-1, current, PluginSetupOffer::kSetupSheet},
      {2, browserOld, PluginSetupOffer::kNothing},
      {2, current, PluginSetupOffer::kNothing},
      {1, current, PluginSetupOffer::kNothing},
      {1, browserOld, PluginSetupOffer::kUpdateSheet},
      {1, menuOld, PluginSetupOffer::kUpdateSheet},
  };
  // The streamed value labels a failing case; -99 marks the case with no saved type.
  for (const auto& c : cases)
    EXPECT_EQ(DecidePluginSetupOffer(c.setupType, c.state), c.offer) << c.setupType.value_or(-99);
}

// With systemWide false only the user's copy is compared. With it true the local copy decides, so
// a current user copy does not make up for an older or missing local one. A missing bundle counts
// as outdated, and 5.1 is the version an install writes, so "6" is not outdated.
TEST(PluginOutdated, BrowserPluginComparedInItsDomain) {
  const struct {
    const char* name;
    const char* userVersion;   // nullptr: not installed
    const char* localVersion;  // nullptr: not installed
    bool systemWide;
    bool outdated;
  } cases[] = {
      {"user current", "5.1", nullptr, false, false}, {"user newer", "6", nullptr, false, false},
      {"user older", "5.0.9", nullptr, false, true},  {"user missing", nullptr, "5.1", false, true},
      {"local current", nullptr, "5.1", true, false}, {"local older, user current", "5.1", "5.0", true, true},
      {"local missing", "5.1", nullptr, true, true},
  };
  for (const auto& c : cases) {
    FakeInstall fake;
    fake.layout.systemWide = c.systemWide;
    if (c.userVersion) MakeBundle(fake.UserBrowserBundle(), c.userVersion);
    if (c.localVersion)
      MakeBundle(fake.layout.local.internetPlugIns + "/" + kBrowserPluginBundleName, c.localVersion);
    EXPECT_EQ(IsInstalledBrowserPluginOutdated(fake.layout), c.outdated) << c.name;
  }
}

// When a local menu bundle is present, it is the one compared, even if the user's copy is current;
// only without it is the user's copy read, and with neither the menu counts as outdated.
TEST(PluginOutdated, ContextualMenuLooksInTheLocalFolderThenTheUsers) {
  const struct {
    const char* name;
    const char* userVersion;
    const char* localVersion;
    bool outdated;
  } cases[] = {
      {"only the user's, current", "5.1", nullptr, false},
      {"only the user's, older", "5.0.9", nullptr, true},
      {"in neither", nullptr, nullptr, true},
      {"local current", nullptr, "5.1", false},
      {"local older wins over a current user copy", "5.1", "5.0", true},
  };
  for (const auto& c : cases) {
    FakeInstall fake;
    if (c.userVersion) MakeBundle(fake.UserMenuBundle(), c.userVersion);
    if (c.localVersion) MakeBundle(fake.LocalMenuBundle(), c.localVersion);
    EXPECT_EQ(IsInstalledContextualMenuOutdated(fake.layout), c.outdated) << c.name;
  }
}

// Installing over a 5.0 bundle replaces it as a whole, so the file added to the old bundle is gone
// and the host program is executable. The same manifest goes to both Chromium folders, to the
// profile's NativeMessagingHosts folder given in the options, and to the Firefox folder; the
// Firefox copy uses the Firefox form of NativeHostManifest.
TEST(PluginInstall, BrowserPluginBundleExtensionAndManifestsForTheUser) {
  FakeInstall fake;
  MakeBundle(fake.UserBrowserBundle(), "5.0");
  testsupport::WriteFile(fake.UserBrowserBundle() + "/Contents/Linux/stale", "from the old version");
  const std::string profile = fake.root + "/profile";
  // The options hold a list of profile folders and a flag; with the flag false the types resource
  // is written fresh, as the reinstall test below shows.
  ASSERT_TRUE(InstallBrowserPluginForUser(fake.layout, {{profile}, false}));

  EXPECT_EQ(VersionStringToNumber(fake.UserBrowserBundle()), 5001000u);
  EXPECT_FALSE(fs::exists(fake.UserBrowserBundle() + "/Contents/Linux/stale"));
  const std::string host = fake.UserBrowserBundle() + "/Contents/Linux/" + kBrowserHostName;
  EXPECT_EQ(::access(host.c_str(), X_OK), 0);
  EXPECT_TRUE(fs::exists(fake.layout.user.browserExtension + "/manifest.json"));
  EXPECT_FALSE(IsInstalledBrowserPluginOutdated(fake.layout));
  const std::string manifest = std::string(kNativeHostName) + ".json";
  for (const std::string& folder :
       {fake.layout.user.chromiumManifestFolders[0], fake.layout.user.chromiumManifestFolders[1],
        profile + "/NativeMessagingHosts", fake.layout.user.firefoxManifestFolder}) {
    const std::string text = testsupport::ReadFile(folder + "/" + manifest);
    EXPECT_EQ(text, NativeHostManifest(host, folder == fake.layout.user.firefoxManifestFolder)) << folder;
  }
  // No dot-named staging copy may stay behind in the plug-ins folder after a successful install.
  EXPECT_TRUE(LeftOvers(fake.layout.user.internetPlugIns).empty());

  // The types the browsers read: the default table's enabled rows.
  const auto resources =
      files::ReadResourceFile(fake.UserBrowserBundle() + "/Contents/Resources/" + kBrowserPluginResourceName);
  ASSERT_TRUE(resources.has_value());
  const files::Resource* types = files::FindResource(*resources, files::kStringListType, 128);
  ASSERT_NE(types, nullptr);
  // The string list holds each MIME type followed by its extension, so the entry after the
  // bittorrent type must be "torrent"; video/quicktime being absent shows that a row outside the
  // enabled ones is left out.
  const auto strings = files::ParseStringList(types->data);
  ASSERT_TRUE(strings.has_value());
  const auto torrent = std::find(strings->begin(), strings->end(), "application/x-bittorrent");
  ASSERT_NE(torrent, strings->end());
  EXPECT_EQ(*(torrent + 1), "torrent");
  EXPECT_EQ(std::find(strings->begin(), strings->end(), "video/quicktime"), strings->end());
}

// The packed extension: Chromium is told of it by an entry in the user's profile naming the
// installed bundle's copy, its host allows the packed copy's origin too, and removing the
// plug-in takes the entry away (another program's entry stays).
TEST(PluginInstall, ThePackedExtensionIsNamedInChromiumsProfileAndGoesWithThePlugIn) {
  FakeInstall fake;
  const std::string program = fake.layout.supportFiles + "/" + kBrowserPluginBundleName;
  // Thirty-two letters from a to p, the only ID form ReadPackedExtension accepts, as the next test
  // shows.
  const std::string id = "abcdefghijklmnopabcdefghijklmnop";
  testsupport::WriteFile(program + "/" + kBundledCrx, "Cr24 packed");
  testsupport::WriteFile(program + "/" + kBundledXpi, "PK xpi");
  // The ID file holds the extension ID on its first line and, on the second, the version that goes
  // into external_version.
  testsupport::WriteFile(program + "/" + kBundledPackedID, id + "\n0.1\n");
  const std::string external = fake.layout.user.chromiumExternalExtensions;
  const std::string foreign = external + "/ponmlkjihgfedcbaponmlkjihgfedcba.json";
  // An entry under a different ID belongs to another program and must survive removal.
  testsupport::WriteFile(foreign,
                         "{\"external_crx\": \"/opt/other/other.crx\", \"external_version\": \"2\"}");
  ASSERT_TRUE(InstallBrowserPluginForUser(fake.layout));

  const std::string entry = testsupport::ReadFile(external + "/" + id + ".json");
  // The fake's folder holds quotes, which JSON escapes.
  std::string crx;
  // Builds the JSON form of the installed .crx path by escaping each double quote, which is the
  // text the entry must contain.
  for (char c : fake.UserBrowserBundle() + "/" + kBundledCrx)
    crx += c == '"' ? std::string("\\\"") : std::string(1, c);
  EXPECT_NE(entry.find("\"external_crx\": \"" + crx + "\""), std::string::npos) << entry;
  EXPECT_NE(entry.find("\"external_version\": \"0.1\""), std::string::npos) << entry;
  const std::string manifest = std::string(kNativeHostName) + ".json";
  const std::string chromium =
      testsupport::ReadFile(fake.layout.user.chromiumManifestFolders[0] + "/" + manifest);
  // The host manifest must allow the origin built from the ID in the ID file.
  EXPECT_NE(chromium.find("\"chrome-extension://" + id + "/\""), std::string::npos) << chromium;
  EXPECT_NE(chromium.find("\"chrome-extension://bgnmdgbcadknefdempadlnkhmbmfdfin/\""), std::string::npos)
      << "the unpacked copy's origin stays allowed";
  EXPECT_TRUE(HasInstalledFiles(fake.layout.user));

  // Removal deletes only the entry named by this plug-in's ID.
  RemoveBrowserPluginFiles(fake.layout);
  EXPECT_FALSE(fs::exists(external + "/" + id + ".json"));
  EXPECT_TRUE(fs::exists(foreign)) << "another program's entry";
}

// An ID file names a packed extension only when its first line is exactly 32 lowercase letters
// from a to p and a non-empty second line without a double quote follows. The final line feed is
// optional; a one-line file, no file, or any other first line gives no value.
TEST(PluginInstall, OnlyAnIDFileAsTheBuildWritesItNamesAPackedExtension) {
  const struct {
    const char* name;
    const char* text;  // null: no file
    bool named;
  } cases[] = {
      {"as written", "abcdefghijklmnopabcdefghijklmnop\n0.1\n", true},
      {"no last line feed", "abcdefghijklmnopabcdefghijklmnop\n2.10.3", true},
      {"no file", nullptr, false},
      {"a letter past p", "abcdefghijklmnopabcdefghijklmnoq\n0.1\n", false},
      {"capitals", "ABCDEFGHIJKLMNOPABCDEFGHIJKLMNOP\n0.1\n", false},
      {"short", "abcdefghijklmnop\n0.1\n", false},
      {"no version", "abcdefghijklmnopabcdefghijklmnop\n\n", false},
      {"a version with a quote", "abcdefghijklmnopabcdefghijklmnop\n0.1\"\n", false},
      {"one line", "abcdefghijklmnopabcdefghijklmnop", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case gets its own fresh folder, so a file from an earlier case cannot leak in.
    const std::string bundle = testsupport::MakeTempDir("packed");
    if (c.text) testsupport::WriteFile(bundle + "/" + kBundledPackedID, c.text);
    const std::optional<PackedExtension> packed = ReadPackedExtension(bundle);
    EXPECT_EQ(packed.has_value(), c.named);
  }
}

// What the set-up tells a person per browser found on the PATH: Chromium installs the
// packed copy by itself; Chrome and Firefox need their own steps, with what to pick.
TEST(PluginInstall, EachBrowserFoundGetsItsStepsOrNone) {
  FakeInstall fake;
  // PATH is pointed at a folder holding only the listed programs, so only those browsers are
  // found; the old value is kept to put back, with an unset PATH kept as empty.
  const std::string bin = testsupport::MakeTempDir("browsers");
  const char* oldPath = std::getenv("PATH");
  const std::string saved = oldPath ? oldPath : "";
  const struct {
    const char* name;
    std::vector<std::string> programs;
    std::vector<std::string> browsers;
    std::vector<bool> automatic;
  } cases[] = {
      {"none", {}, {}, {}},
      {"Debian's two", {"chromium", "firefox-esr"}, {"Chromium", "Firefox"}, {true, false}},
      {"Chrome", {"google-chrome-stable"}, {"Google Chrome"}, {false}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The folder is emptied for each case, so programs from the previous case do not count.
    fs::remove_all(bin);
    fs::create_directories(bin);
    for (const std::string& program : c.programs)
      FakeInstall::WriteExecutable(bin + "/" + program, "#!/bin/sh\n");
    ::setenv("PATH", bin.c_str(), 1);
    const std::vector<BrowserHandOff> found = BrowserHandOffs(fake.layout);
    ::setenv("PATH", saved.c_str(), 1);
    // Results come in a fixed order, Chromium before Firefox here, and automatic is true only for
    // Chromium, which installs the packed copy by itself.
    ASSERT_EQ(found.size(), c.browsers.size());
    for (std::size_t i = 0; i < found.size(); ++i) {
      EXPECT_EQ(found[i].browser, c.browsers[i]);
      EXPECT_EQ(found[i].automatic, c.automatic[i]) << found[i].steps;
      // A browser that needs a person names what to pick, and the button copies just that.
      if (!found[i].automatic) {
        EXPECT_FALSE(found[i].copyText.empty());
        EXPECT_NE(found[i].steps.find(found[i].copyText), std::string::npos) << found[i].steps;
      }
    }
    // For Firefox, copyText is the .xpi inside the user's installed bundle, and the steps name
    // about:addons and the xpinstall.signatures.required setting.
    if (c.browsers.size() == 2) {
      EXPECT_EQ(found[1].copyText, fake.UserBrowserBundle() + "/" + kBundledXpi);
      EXPECT_NE(found[1].steps.find("about:addons"), std::string::npos);
      EXPECT_NE(found[1].steps.find("xpinstall.signatures.required"), std::string::npos);
    }
  }
}

// A double quote in the path becomes \" and a backslash becomes \\, so the expected "path" value
// is the path with those escapes.
TEST(PluginInstall, ManifestPathIsEscapedForJson) {
  EXPECT_NE(NativeHostManifest("/a \"b\"\\c", false).find("\"path\": \"/a \\\"b\\\"\\\\c\""),
            std::string::npos);
}

// Installs, writes custom types through WriteBrowserPluginTypesFile, then plants a symbolic link
// in the program copy. Reinstalling with the options flag true keeps the custom types byte for
// byte, and with it false they are replaced. The link is not carried into the installed bundle.
TEST(PluginInstall, KeptTypesSurviveAReinstallAndLinksAreNotCopied) {
  FakeInstall fake;
  const std::string resource = fake.UserBrowserBundle() + "/Contents/Resources/" + kBrowserPluginResourceName;
  ASSERT_TRUE(InstallBrowserPluginForUser(fake.layout));
  ASSERT_TRUE(
      WriteBrowserPluginTypesFile(fake.UserBrowserBundle(), {{"application/x-mine", "mine", "Mine"}}));
  const std::string mine = testsupport::ReadFile(resource);
  fs::create_symlink("/etc/passwd",
                     fake.layout.supportFiles + "/" + kBrowserPluginBundleName + "/Contents/leak");

  ASSERT_TRUE(InstallBrowserPluginForUser(fake.layout, {{}, true}));
  EXPECT_EQ(testsupport::ReadFile(resource), mine);
  // symlink_status looks at the link itself rather than its target, so a copied link would be
  // caught whatever it points to.
  EXPECT_FALSE(fs::exists(fs::symlink_status(fake.UserBrowserBundle() + "/Contents/leak")));
  ASSERT_TRUE(InstallBrowserPluginForUser(fake.layout, {{}, false}));
  EXPECT_NE(testsupport::ReadFile(resource), mine);
}

// With no program copy in supportFiles, both installs fail, and neither the Chromium manifest
// folder nor the Dolphin service menu folder is created.
TEST(PluginInstall, MissingProgramCopyInstallsNothing) {
  FakeInstall fake;
  fs::remove_all(fake.layout.supportFiles);
  EXPECT_FALSE(InstallBrowserPluginForUser(fake.layout));
  EXPECT_FALSE(InstallContextualMenuForUser(fake.layout));
  EXPECT_FALSE(fs::exists(fake.layout.user.chromiumManifestFolders[0]));
  EXPECT_FALSE(fs::exists(fake.layout.user.dolphinServiceMenus));
}

// The menu install removes the script under the former name and writes a Dolphin service menu
// whose Exec line runs the host in the installed menu bundle. It also installs a Nautilus script
// that hands its arguments to that host.
TEST(PluginInstall, FileManagerMenuRunsTheInstalledHost) {
  FakeInstall fake;
  // An earlier install's script under the gone service's name makes way for the new one.
  const std::string former = fake.layout.user.nautilusScripts + "/" + kFormerNautilusScriptName;
  testsupport::WriteFile(former, "#!/bin/sh\n");
  ASSERT_TRUE(InstallContextualMenuForUser(fake.layout));
  EXPECT_FALSE(fs::exists(former));
  EXPECT_FALSE(IsInstalledContextualMenuOutdated(fake.layout));
  const std::string host = fake.UserMenuBundle() + "/Contents/Linux/" + kFinderHostName;
  const std::string entry =
      testsupport::ReadFile(fake.layout.user.dolphinServiceMenus + "/" + kDolphinServiceMenuName);
  // The root holds $, ' and ": the Exec line quotes them as desktop entries require.
  std::string quoted;
  for (char c : host)
    quoted += (c == '"' || c == '$' || c == '\\' || c == '`') ? std::string("\\\\") + c : std::string(1, c);
  EXPECT_NE(entry.find("Exec=\"" + quoted + "\" %F\n"), std::string::npos) << entry;
  EXPECT_NE(entry.find("Name=Upload to File Host with Truvane\n"), std::string::npos) << entry;
  struct stat st {};
  ASSERT_EQ(::stat((fake.layout.user.dolphinServiceMenus + "/" + kDolphinServiceMenuName).c_str(), &st), 0);
  // The service menu file must be executable by its owner.
  EXPECT_TRUE(st.st_mode & S_IXUSR);

  const std::string script = fake.layout.user.nautilusScripts + "/" + kNautilusScriptName;
  // command is only the readable form printed on failure; the line actually run escapes each
  // single quote in the path as '\'' so the shell sees the path as one word.
  const std::string command = "'" + script + "' 'a b' c";
  std::string escaped;
  for (char c : script) escaped += c == '\'' ? std::string("'\\''") : std::string(1, c);
  ASSERT_EQ(std::system(("'" + escaped + "' 'a b' c").c_str()), 0) << command;
  // ran-with must hold each argument on its own line, so "a b\nc\n" shows the script kept "a b" as
  // one argument.
  EXPECT_EQ(testsupport::ReadFile(fake.UserMenuBundle() + "/Contents/Linux/ran-with"), "a b\nc\n");
}

// When a local menu bundle exists and can be written, the install updates it in place to 5.1 and
// creates no user copy.
TEST(PluginInstall, FileManagerMenuReplacesAWritableLocalCopyWhereItLies) {
  FakeInstall fake;
  MakeBundle(fake.LocalMenuBundle(), "5.0");
  ASSERT_TRUE(InstallContextualMenuForUser(fake.layout));
  EXPECT_EQ(VersionStringToNumber(fake.LocalMenuBundle()), 5001000u);
  EXPECT_FALSE(fs::exists(fake.UserMenuBundle()));
  EXPECT_FALSE(IsInstalledContextualMenuOutdated(fake.layout));
}

// Removal takes the browser bundle from both the user and local plug-in folders, along with the
// older single file, the extension folder and the Firefox manifest; with nothing left, the plug-in
// reads as outdated. The menu half then removes the bundle, both script names and the Dolphin
// entry.
TEST(PluginRemove, BrowserPluginFilesGoFromBothDomains) {
  FakeInstall fake;
  ASSERT_TRUE(InstallBrowserPluginForUser(fake.layout));
  testsupport::WriteFile(fake.layout.user.internetPlugIns + "/" + kOldBrowserPluginFileName, "old");
  MakeBundle(fake.layout.local.internetPlugIns + "/" + kBrowserPluginBundleName, "5.0");
  RemoveBrowserPluginFiles(fake.layout);
  EXPECT_FALSE(fs::exists(fake.UserBrowserBundle()));
  EXPECT_FALSE(fs::exists(fake.layout.user.internetPlugIns + "/" + kOldBrowserPluginFileName));
  EXPECT_FALSE(fs::exists(fake.layout.local.internetPlugIns + "/" + kBrowserPluginBundleName));
  EXPECT_FALSE(fs::exists(fake.layout.user.browserExtension));
  EXPECT_FALSE(fs::exists(fake.layout.user.firefoxManifestFolder + "/" + kNativeHostName + ".json"));
  EXPECT_TRUE(IsInstalledBrowserPluginOutdated(fake.layout));

  ASSERT_TRUE(InstallContextualMenuForUser(fake.layout));
  testsupport::WriteFile(fake.layout.user.nautilusScripts + "/" + kFormerNautilusScriptName, "#!/bin/sh\n");
  RemoveContextualMenuFiles(fake.layout);
  EXPECT_FALSE(fs::exists(fake.layout.user.nautilusScripts + "/" + kFormerNautilusScriptName));
  EXPECT_FALSE(fs::exists(fake.UserMenuBundle()));
  EXPECT_FALSE(fs::exists(fake.layout.user.nautilusScripts + "/" + kNautilusScriptName));
  EXPECT_FALSE(fs::exists(fake.layout.user.dolphinServiceMenus + "/" + kDolphinServiceMenuName));
}

// Disabled rows and values that are not dictionaries are skipped. Each mimetypes text is split at
// commas with all spaces removed, even inside a type ("a b/c d" gives "ab/cd"), and parts such as
// "ab" or empty ones give no entry. A type named by several rows collects their extensions in row
// order ("zip,jar") and keeps the last row's description, and results are sorted by type.
TEST(PluginTypes, EnabledRowsByMimeType) {
  using values::Dictionary;
  auto row = [](bool enabled, const char* ext, const char* mimes, const char* description) {
    return values::Value(Dictionary{
        {"enabled", enabled}, {"extension", ext}, {"mimetypes", mimes}, {"description", description}});
  };
  const values::Array rows = {
      row(true, "zip", "application/zip, application/x-zip", "Zip archive"),
      row(false, "pdf", "application/pdf", "PDF"),
      row(true, "jar", " application/zip ,ab, ", "Java archive"),
      row(true, "x", "a b/c d", "Spaced"),
      values::Value("not a row"),
  };
  const auto types = BrowserPluginTypesFromMappings(rows);
  ASSERT_EQ(types.size(), 3u);
  EXPECT_EQ(types[0].mimeType, "ab/cd");
  EXPECT_EQ(types[1].mimeType, "application/x-zip");
  EXPECT_EQ(types[1].extensions, "zip");
  EXPECT_EQ(types[2].mimeType, "application/zip");
  EXPECT_EQ(types[2].extensions, "zip,jar");
  EXPECT_EQ(types[2].description, "Java archive");
}

// The answer as a later start reads it: from the file on disk.
std::optional<std::int64_t> SetupTypeOnDisk() {
  // A new store reads the preferences folder afresh, so the value seen is what reached the file,
  // not a cached setting.
  prefs::PreferenceStore store(prefs::DefaultPreferencesFolder());
  return store.GetInteger("setup type");
}

class PluginSetupFlow : public ::testing::Test {
 protected:
  // Removes the saved setup type, writes that out, and clears the once-per-run update flag, so
  // CurrentPluginSetupOffer behaves as on a first run.
  void SetUp() override {
    RemoveSetting(kSetupTypeKey);
    SynchronizeSettings();
    ResetPluginUpdateOfferForTesting();
  }
  // Repeated after each test, so a saved answer does not carry into later tests.
  void TearDown() override { SetUp(); }
  FakeInstall fake_;
};

// Declining saves setup type 2 and installs neither bundle; after the flag reset, no sheet is
// offered.
TEST_F(PluginSetupFlow, FirstStartOffersSetupAndDecliningIsRemembered) {
  EXPECT_EQ(CurrentPluginSetupOffer(fake_.layout), PluginSetupOffer::kSetupSheet);
  DeclinePluginSetup(fake_.layout);
  EXPECT_EQ(SetupTypeOnDisk(), 2);
  EXPECT_FALSE(fs::exists(fake_.UserBrowserBundle()));
  EXPECT_FALSE(fs::exists(fake_.UserMenuBundle()));
  ResetPluginUpdateOfferForTesting();  // a later run
  EXPECT_EQ(CurrentPluginSetupOffer(fake_.layout), PluginSetupOffer::kNothing);
}

// Accepting saves 1 and removes the older single-file plug-in. It installs both pieces at the
// current version along with the Firefox manifest and the Nautilus script, so a later run offers
// nothing.
TEST_F(PluginSetupFlow, AcceptingInstallsBothPiecesAndLeavesNothingToUpdate) {
  testsupport::WriteFile(fake_.layout.user.internetPlugIns + "/" + kOldBrowserPluginFileName, "old");
  AcceptPluginSetup(fake_.layout);
  EXPECT_EQ(SetupTypeOnDisk(), 1);
  EXPECT_FALSE(fs::exists(fake_.layout.user.internetPlugIns + "/" + kOldBrowserPluginFileName));
  EXPECT_FALSE(IsInstalledBrowserPluginOutdated(fake_.layout));
  EXPECT_FALSE(IsInstalledContextualMenuOutdated(fake_.layout));
  EXPECT_TRUE(fs::exists(fake_.layout.user.firefoxManifestFolder + "/" + kNativeHostName + ".json"));
  EXPECT_TRUE(fs::exists(fake_.layout.user.nautilusScripts + "/" + kNautilusScriptName));
  ResetPluginUpdateOfferForTesting();
  EXPECT_EQ(CurrentPluginSetupOffer(fake_.layout), PluginSetupOffer::kNothing);
}

// After setup, an outdated menu brings the update sheet only on the first call of a run;
// AcceptPluginUpdate brings the menu back to 5.1 and leaves the saved type at 1.
TEST_F(PluginSetupFlow, AnOlderInstallIsOfferedOncePerRunAndUpdated) {
  AcceptPluginSetup(fake_.layout);
  MakeBundle(fake_.UserMenuBundle(), "5.0.9");
  ResetPluginUpdateOfferForTesting();
  EXPECT_EQ(CurrentPluginSetupOffer(fake_.layout), PluginSetupOffer::kUpdateSheet);
  EXPECT_EQ(CurrentPluginSetupOffer(fake_.layout), PluginSetupOffer::kNothing) << "once per run";
  AcceptPluginUpdate(fake_.layout);
  EXPECT_EQ(VersionStringToNumber(fake_.UserMenuBundle()), 5001000u);
  EXPECT_FALSE(IsInstalledContextualMenuOutdated(fake_.layout));
  EXPECT_EQ(SetupTypeOnDisk(), 1);
}

}  // namespace
