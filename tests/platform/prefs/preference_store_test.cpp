/*
 * Checks the preference store: per-domain dictionaries held in memory and written as property-list
 * files on Synchronize. The tests cover typed reads and conversions, merges with changes written
 * by another store, defaults that live only in the UserDefaults view, and damaged or unreadable
 * files, which are moved aside and logged. Each test's store writes log lines through the hook
 * into log, so the tests can count them. Keys written by threads, separate files per domain and
 * per host scope, and names that cannot be file names are checked too.
 */
#include "platform/prefs/preference_store.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <dirent.h>

#include <algorithm>
#include <filesystem>
#include <thread>

#include "platform/prefs/preference_file.h"
#include "platform/prefs/user_defaults.h"
#include "platform/values/plist/plist.h"
#include "platform/values/plist/plist_xml.h"
#include "tests/support/damaged_plist_text.h"
#include "tests/support/fifo_in_place.h"
#include "tests/support/temp_home.h"

using namespace prefs;
using values::Array;
using values::Bytes;
using values::Data;
using values::Dictionary;
using values::Number;
using values::Value;

namespace {

// Returns the sorted entry names of the folder without "." and "..", or an empty list if the
// folder cannot be opened.
std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (auto* entry = ::readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    ::closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool Exists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

class PreferenceStoreTest : public ::testing::Test {
 protected:
  // A fresh temporary directory per test; the preferences folder inside it does not exist yet, as
  // the mkdir checks show.
  std::string folder = testsupport::MakeTempDir("prefs") + "/Truvane";
  std::vector<std::string> log;

  std::unique_ptr<PreferenceStore> Open() {
    // "testhost" is the host name used in the names of per-host files, as in
    // ByHost/<domain>.testhost.plist.
    auto store = std::make_unique<PreferenceStore>(folder, "testhost");
    store->SetLogHook([this](const std::string& line) { log.push_back(line); });
    return store;
  }
  std::string AppFile() const { return folder + "/com.orbenix.Truvane.plist"; }
};

TEST_F(PreferenceStoreTest, AFifoInTheDomainFilesPlaceIsRefusedNotWaitedOn) {
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  ASSERT_TRUE(testsupport::MakeFifo(AppFile()));
  // Opening a FIFO for reading can block until a writer appears, so the read must refuse the path
  // because it is not a regular file.
  EXPECT_TRUE(testsupport::ReturnsWithoutWaiting(AppFile(), [&] {
    const DomainFile read = ReadDomainFile(AppFile());
    EXPECT_EQ(read.state, DomainFile::State::kFailed);
    EXPECT_NE(read.error.find("not a regular file"), std::string::npos) << read.error;
  }));
}

TEST_F(PreferenceStoreTest, ValuesPersistAcrossAReopen) {
  const Value dict{{"limit", 65536}, {"status", false}};
  {
    auto store = Open();
    store->Set("Queue Length", Number::Int16(6));
    store->Set("autoStartQueue", true);
    store->Set("floaterAlpha", 0.5f);
    store->Set("User agent", "Mozilla/5.0");
    store->Set("Default folder alias", Data{Bytes{0, 1, 2, 255}});
    store->Set("blackList", Array{"a.example", "b.example"});
    store->Set("Bandwidth settings", dict);
    // INT64_MIN is written as -9223372036854775807 - 1 because the literal 9223372036854775808
    // does not fit in a 64-bit integer.
    store->Set("Bytes transfered", Number::Int64(-9223372036854775807 - 1));
    // Not written before synchronise.
    EXPECT_FALSE(Exists(AppFile()));
    ASSERT_TRUE(store->Synchronize().ok());
  }
  struct stat st {};
  ASSERT_EQ(::stat(AppFile().c_str(), &st), 0);
  // The file is created readable and writable by its owner alone.
  EXPECT_EQ(st.st_mode & 0777, 0600u);  // may hold keys and passwords

  auto store = Open();
  // Widths are not recorded in the file: integers come back 64-bit.
  auto queueLength = store->CopyValue("Queue Length");
  ASSERT_TRUE(queueLength);
  EXPECT_EQ(queueLength->AsNumber()->kind, Number::Kind::kInt64);
  EXPECT_EQ(store->GetInteger("Queue Length"), 6);
  EXPECT_EQ(store->GetBool("autoStartQueue"), true);
  EXPECT_EQ(store->GetDouble("floaterAlpha"), 0.5);
  EXPECT_EQ(store->GetString("User agent"), "Mozilla/5.0");
  EXPECT_EQ(store->GetData("Default folder alias"), (Bytes{0, 1, 2, 255}));
  EXPECT_EQ(store->GetArray("blackList"), (Array{"a.example", "b.example"}));
  EXPECT_EQ(Value(*store->GetDictionary("Bandwidth settings")), dict);
  EXPECT_EQ(store->GetInteger("Bytes transfered"), -9223372036854775807 - 1);
  // All eight keys come back.
  EXPECT_EQ(store->CopyAll().Count(), 8u);
  // A file that reads cleanly writes no log lines.
  EXPECT_TRUE(log.empty());
}

TEST_F(PreferenceStoreTest, ReadsSeeSetsAtOnceAndKeepTheWidthInMemory) {
  auto store = Open();
  store->Set("Share port", Number::Int16(2550));
  // Until the value is written, the store keeps the 16-bit width it was given.
  EXPECT_EQ(store->CopyValue("Share port")->AsNumber()->kind, Number::Kind::kInt16);
  store->Set("Share port", Value());  // null removes
  EXPECT_FALSE(store->CopyValue("Share port"));
  EXPECT_FALSE(store->CopyValue("never set"));
}

TEST_F(PreferenceStoreTest, TypedReadsConvertWhatTheyCan) {
  auto store = Open();
  // Sets all seven keys in one call; the table below lists what each typed read returns for them.
  store->SetMultiple(
      {{"b", true}, {"n", 3}, {"r", 2.75}, {"s", "YES"}, {"t", "17"}, {"z", "zzz"}, {"d", Data{}}});
  const struct {
    const char* key;
    std::optional<bool> asBool;
    std::optional<std::int64_t> asInteger;
    std::optional<double> asDouble;
    std::optional<std::string> asString;
  } cases[] = {
      {"b", true, 1, 1.0, std::nullopt},
      {"n", true, 3, 3.0, std::nullopt},
      {"r", true, 2, 2.75, std::nullopt},
      {"s", true, std::nullopt, std::nullopt, "YES"},
      {"t", true, 17, 17.0, "17"},
      {"z", std::nullopt, std::nullopt, std::nullopt, "zzz"},
      {"d", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
      {"missing", std::nullopt, std::nullopt, std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(store->GetBool(c.key), c.asBool);
    EXPECT_EQ(store->GetInteger(c.key), c.asInteger);
    EXPECT_EQ(store->GetDouble(c.key), c.asDouble);
    EXPECT_EQ(store->GetString(c.key), c.asString);
  }
  EXPECT_FALSE(store->GetArray("s"));
  EXPECT_FALSE(store->GetDictionary("s"));
  // GetData on empty data returns empty bytes, which is not the same as a missing value.
  EXPECT_EQ(store->GetData("d"), Bytes{});
}

TEST_F(PreferenceStoreTest, SetMultipleAndRemoveReachTheFile) {
  {
    auto store = Open();
    store->SetMultiple({{"a", 1}, {"b", 2}, {"c", 3}});
    ASSERT_TRUE(store->Synchronize().ok());
    // The second list names keys to remove: "b" goes, and "never there", which was never set, is
    // ignored.
    store->SetMultiple({{"d", 4}, {"a", 10}}, {"b", "never there"});
    store->Remove("c");
    EXPECT_EQ(store->CopyAll(), (Value{{"a", 10}, {"d", 4}}));
    ASSERT_TRUE(store->Synchronize().ok());
  }
  auto read = values::ReadPropertyListFile(AppFile());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(*read, (Value{{"a", 10}, {"d", 4}}));
}

TEST_F(PreferenceStoreTest, RegisteredDefaultsExistOnlyInTheUserDefaultsView) {
  auto store = Open();
  UserDefaults defaults(*store);
  defaults.RegisterDefaults({{"confirm removals", true}, {"BounceCount", 3}, {"downloadMode", 1}});
  // Registering "downloadMode" again replaces its earlier default of 1 with 2.
  defaults.RegisterDefaults({{"downloadMode", 2}});  // later registrations win

  // Defaults live only in UserDefaults: the store itself does not hold them.
  EXPECT_FALSE(store->CopyValue("confirm removals"));
  EXPECT_TRUE(store->CopyAll().AsDictionary()->empty());
  EXPECT_TRUE(defaults.BoolForKey("confirm removals"));
  EXPECT_EQ(defaults.IntegerForKey("BounceCount"), 3);
  EXPECT_EQ(defaults.IntegerForKey("downloadMode"), 2);
  EXPECT_FALSE(defaults.BoolForKey("unknown"));
  EXPECT_EQ(defaults.IntegerForKey("unknown"), 0);

  store->Set("confirm removals", false);
  EXPECT_FALSE(defaults.BoolForKey("confirm removals"));
  // The merged view has three keys: the store's false for "confirm removals", plus the registered
  // BounceCount and downloadMode.
  EXPECT_EQ(defaults.DictionaryRepresentation().size(), 3u);
  defaults.RemoveObject("confirm removals");
  // Removing the stored value makes the registered default visible again.
  EXPECT_TRUE(defaults.BoolForKey("confirm removals"));

  // Registered values are never written.
  defaults.SetObject("hideHiddenFiles", true);
  ASSERT_TRUE(defaults.Synchronize().ok());
  EXPECT_EQ(*values::ReadPropertyListFile(AppFile()), (Value{{"hideHiddenFiles", true}}));
}

TEST_F(PreferenceStoreTest, AnUnreadableFileIsMovedAsideAndKept) {
  // The dict is never closed, so the text does not parse.
  const std::string garbage = "<?xml version=\"1.0\"?><plist><dict><key>a</key></plist>";
  testsupport::WriteFile(AppFile(), garbage);
  auto store = Open();
  // An unreadable file gives an empty domain and one log line, and the file is renamed with a
  // suffix that begins with "unreadable-".
  EXPECT_TRUE(store->CopyAll().AsDictionary()->empty());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("moved aside"), std::string::npos) << log[0];

  auto files = FilesIn(folder);
  std::string aside;
  for (const auto& f : files) {
    if (f.starts_with("com.orbenix.Truvane.plist.unreadable-")) aside = folder + "/" + f;
  }
  ASSERT_FALSE(aside.empty());
  EXPECT_EQ(testsupport::ReadFile(aside), garbage);

  store->Set("k", "v");
  ASSERT_TRUE(store->Synchronize().ok());
  // Writing the domain again leaves the file that was moved aside untouched.
  EXPECT_EQ(testsupport::ReadFile(aside), garbage);
  EXPECT_EQ(*values::ReadPropertyListFile(AppFile()), (Value{{"k", "v"}}));
}

// Damage costs what it touched alone: the favourites it did not reach, every other
// setting and the sharing key are read, the damaged file is set aside and said, and what
// was read takes its place at once (a kill next loses none of it).
TEST_F(PreferenceStoreTest, DamageCostsOnlyWhatItTouched) {
  // Five favourites, so the middle one is index 5 / 2 = 2.
  Array favourites;
  for (int i = 0; i < 5; ++i)
    favourites.push_back(Value{{"address", "10.0.0." + std::to_string(i)},
                               {"name", "server " + std::to_string(i)},
                               {"user", "user " + std::to_string(i)}});
  const Dictionary whole{{"Default Ports", Number::Int32(7)},
                         {"Favourites", favourites},
                         {"Share Files", true},
                         {"sharing key", Data{Bytes{1, 2, 3, 250}}},
                         {"zz last", "kept"}};
  const std::string text = *values::WriteXmlPropertyList(Value(whole));

  // Rows of the damage table of every file read for what still reads, and of what befalls
  // a preferences file besides: a byte flipped in a setting, a piece of the text written
  // twice.
  std::vector<testsupport::PlistDamage> damages = testsupport::PlistDamages();
  using Kept = testsupport::PlistDamage::Kept;
  // Flips bit 0x20 of the fourth character of the third favourite's "<string>" tag, changing its
  // 'r' to 'R', so that tag names no known element.
  damages.push_back({"AByteFlippedInAnItemsTag",
                     [](const std::string& t, std::string_view key) {
                       std::string out = t;
                       const std::size_t at =
                           out.find("<string>10.0.0.2", testsupport::PlistItemStarts(t, key)[2]);
                       out[at + 3] ^= 0x20;
                       return out;
                     },
                     Kept::kAllButTheMiddle, true, 1});
  // Inserts 30 bytes copied from the start of the third favourite at 30 bytes into that item, so
  // the item is broken but its neighbours are whole.
  damages.push_back({"APieceOfAnItemWrittenTwice",
                     [](const std::string& t, std::string_view key) {
                       const std::size_t from = testsupport::PlistItemStarts(t, key)[2];
                       std::string out = t;
                       out.insert(from + 30, t.substr(from, 30));
                       return out;
                     },
                     Kept::kAllButTheMiddle, true, 1});
  for (const testsupport::PlistDamage& damage : damages) {
    SCOPED_TRACE(damage.name);
    // Every row starts from an empty folder and an empty log; MakeFolders returns an empty string
    // on success.
    std::filesystem::remove_all(folder);
    ASSERT_TRUE(prefs::MakeFolders(folder).empty());
    log.clear();
    testsupport::WriteFile(AppFile(), damage.damage(text, "Favourites"));

    Array kept;
    for (std::size_t i = 0; i < favourites.size(); ++i) {
      // middle is index 2, so kAllButTheMiddle keeps items 0, 1, 3 and 4, and kBeforeTheMiddle
      // keeps items 0 and 1.
      const bool middle = i == favourites.size() / 2;
      if (damage.kept == Kept::kAll || (damage.kept == Kept::kAllButTheMiddle && !middle) ||
          (damage.kept == Kept::kBeforeTheMiddle && i < favourites.size() / 2))
        kept.push_back(favourites[i]);
    }
    Dictionary expected = whole;
    expected["Favourites"] = kept;
    // A cut costs what follows it too.
    if (damage.kept == Kept::kBeforeTheMiddle)
      expected.erase(expected.upper_bound("Favourites"), expected.end());

    auto store = Open();
    const Value read = store->CopyAll();
    EXPECT_EQ(read, Value(expected));
    // Rows that are not damaged read whole and are neither logged nor rewritten.
    if (!damage.damaged) continue;
    ASSERT_EQ(log.size(), 1u);
    EXPECT_NE(log[0].find("moved aside"), std::string::npos) << log[0];
    // Opening alone writes back what was read, with no Synchronize call.
    EXPECT_EQ(*values::ReadPropertyListFile(AppFile()), Value(expected)) << "written back at once";
  }
}

TEST_F(PreferenceStoreTest, AFileThatIsNotADictionaryIsUnreadableToo) {
  // A file that parses to an array is treated like an unreadable one: it is moved aside and
  // logged, so nothing is left at the domain's path.
  testsupport::WriteFile(AppFile(), std::string(values::WriteXmlPropertyList(Array{1}).value()));
  auto store = Open();
  EXPECT_TRUE(store->CopyAll().AsDictionary()->empty());
  ASSERT_EQ(log.size(), 1u);
  EXPECT_FALSE(Exists(AppFile()));
}

TEST_F(PreferenceStoreTest, AFileDamagedWhileOpenIsMovedAsideAndOurValuesWritten) {
  auto store = Open();
  store->Set("kept", 1);
  ASSERT_TRUE(store->Synchronize().ok());
  // The file is overwritten while the store is open; the next Synchronize moves it aside and
  // writes both kept values from memory, with one log line.
  testsupport::WriteFile(AppFile(), "garbage");
  store->Set("new", 2);
  ASSERT_TRUE(store->Synchronize().ok());
  EXPECT_EQ(*values::ReadPropertyListFile(AppFile()), (Value{{"kept", 1}, {"new", 2}}));
  EXPECT_EQ(log.size(), 1u);
}

TEST_F(PreferenceStoreTest, AFileThatCannotBeReadIsNeverReplaced) {
  ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
  // The synchronize fails and the folder stays in place, while the value remains readable from
  // memory.
  ASSERT_EQ(::mkdir(AppFile().c_str(), 0700), 0);  // a folder where the file should be
  auto store = Open();
  store->Set("k", 1);
  EXPECT_EQ(store->GetInteger("k"), 1);
  EXPECT_FALSE(store->Synchronize().ok());
  struct stat st {};
  ASSERT_EQ(::stat(AppFile().c_str(), &st), 0);
  EXPECT_TRUE(S_ISDIR(st.st_mode));
  EXPECT_FALSE(log.empty());
}

TEST_F(PreferenceStoreTest, SynchronizeMergesChangesFromAnotherWriter) {
  auto ours = Open();
  // Two stores on the same folder stand in for two processes sharing the domain.
  auto theirs = Open();  // another process sharing the domain
  ours->SetMultiple({{"shared", "ours"}, {"onlyOurs", 1}, {"removedByThem", 1}});
  ASSERT_TRUE(ours->Synchronize().ok());

  EXPECT_EQ(theirs->GetString("shared"), "ours");
  theirs->Set("shared", "theirs");
  theirs->Set("onlyTheirs", 2);
  theirs->Remove("removedByThem");
  ours->Set("pendingOurs", 3);
  ASSERT_TRUE(theirs->Synchronize().ok());

  // Until we synchronise, we read our own view.
  EXPECT_EQ(ours->GetString("shared"), "ours");
  ASSERT_TRUE(ours->Synchronize().ok());
  // theirs changed "shared" and removed "removedByThem", so their file wins for those keys; ours
  // had not changed them since its last sync. Our unsynced "pendingOurs" is kept in the merge.
  const Value expected{{"shared", "theirs"}, {"onlyOurs", 1}, {"onlyTheirs", 2}, {"pendingOurs", 3}};
  EXPECT_EQ(ours->CopyAll(), expected);
  EXPECT_EQ(*values::ReadPropertyListFile(AppFile()), expected);
  ASSERT_TRUE(theirs->Synchronize().ok());
  EXPECT_EQ(theirs->CopyAll(), expected);
}

TEST_F(PreferenceStoreTest, ConcurrentSetsLoseNothing) {
  // 8 threads times 200 keys gives 1600 distinct keys; each thread also synchronizes on every 50th
  // key while the others are setting.
  constexpr int kThreads = 8, kKeys = 200;
  {
    auto store = Open();
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&, t] {
        for (int k = 0; k < kKeys; ++k) {
          store->Set("t" + std::to_string(t) + "k" + std::to_string(k), t * 1000 + k);
          EXPECT_EQ(store->GetInteger("t" + std::to_string(t) + "k" + std::to_string(k)), t * 1000 + k);
          if (k % 50 == 0) {
            EXPECT_TRUE(store->Synchronize().ok());
          }
        }
      });
    }
    for (auto& thread : threads) thread.join();
    ASSERT_TRUE(store->Synchronize().ok());
  }
  auto store = Open();
  const Value all = store->CopyAll();
  ASSERT_EQ(all.Count(), static_cast<std::size_t>(kThreads * kKeys));
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) {
      // Int64Or(-1) makes a missing or non-integer value fail the comparison instead of crashing.
      ASSERT_EQ(all.Find("t" + std::to_string(t) + "k" + std::to_string(k))->Int64Or(-1), t * 1000 + k);
    }
  }
}

TEST_F(PreferenceStoreTest, DomainsAndScopesAreSeparateFiles) {
  auto store = Open();
  // The current-host scope writes to ByHost/<domain>.<host>.plist, and another domain writes to
  // its own <domain>.plist; the default domain and scope see neither value.
  store->Set("systemplug", true, kApplicationDomain, Scope::kCurrentHost);
  store->Set("plugin back", true, "com.example.Plugin");
  EXPECT_FALSE(store->CopyValue("systemplug"));
  EXPECT_FALSE(store->CopyValue("plugin back"));
  ASSERT_TRUE(store->SynchronizeAll().ok());
  EXPECT_EQ(store->PathFor(kApplicationDomain, Scope::kCurrentHost),
            folder + "/ByHost/com.orbenix.Truvane.testhost.plist");
  EXPECT_EQ(*values::ReadPropertyListFile(folder + "/ByHost/com.orbenix.Truvane.testhost.plist"),
            (Value{{"systemplug", true}}));
  EXPECT_EQ(*values::ReadPropertyListFile(folder + "/com.example.Plugin.plist"),
            (Value{{"plugin back", true}}));
  // The application's own file is not created when only other domains or scopes were set.
  EXPECT_FALSE(Exists(AppFile()));  // nothing was stored there

  auto reopened = Open();
  EXPECT_EQ(reopened->GetBool("systemplug", kApplicationDomain, Scope::kCurrentHost), true);
}

TEST_F(PreferenceStoreTest, ANameThatCannotBeAFileStaysInMemory) {
  auto store = Open();
  // A domain name that would leave the folder is held in memory only: it reads back, but it cannot
  // be synchronized and gets no file.
  store->Set("k", 1, "../escape");
  EXPECT_EQ(store->GetInteger("k", "../escape"), 1);
  EXPECT_FALSE(store->Synchronize("../escape").ok());
  EXPECT_FALSE(Exists(folder + "/../escape.plist"));
}

TEST(PreferenceFolder, FollowsXdgConfigHome) {
  // The default folder is expected to be a fixed subfolder of XDG_CONFIG_HOME.
  EXPECT_EQ(DefaultPreferencesFolder(), std::string(std::getenv("XDG_CONFIG_HOME")) + "/Truvane");
}

}  // namespace
