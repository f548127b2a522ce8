/*
 * Tests how HostPolicyManager decides whether to trust a peer host and key fingerprint: the result
 * of PolicyForHost, what CheckKey and UnsecureConnectionToHost ask the question service and
 * remember, and how rows survive saving to and loading from a database file. The fixture clears
 * both host policy preferences, gives each test a fresh database path, and installs a
 * ScriptedQuestions service in the global slot. TearDown restores the previous service. Where
 * persistence matters, a second manager reading the same file stands for the next run of the
 * program.
 */
#include "app/sharing/trust/host_policy_manager.h"

#include <gtest/gtest.h>

#include <vector>

#include <filesystem>
#include <set>

#include "app/sharing/services/host_key_question_service.h"
#include "app/util/settings/store/settings_store.h"
#include "tests/support/fifo_in_place.h"
#include "tests/support/temp_home.h"

namespace sharing {
namespace {

// Answers from a script and records what it was asked.
class ScriptedQuestions : public HostKeyQuestionService {
 public:
  // Records a copy of every question and returns the same preset answer until the test changes it,
  // so a test can check both the decision and how many times the manager asked.
  HostKeyAnswer Ask(const HostKeyQuestion& q) override {
    asked.push_back(q);
    return answer;
  }
  // A value-initialised answer is what the cases use as a refusal; acceptance needs at least ok
  // set.
  HostKeyAnswer answer;
  // Cleared before each check, so its size shows whether the manager asked once or not at all.
  std::vector<HostKeyQuestion> asked;
};

class HostPolicyTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // A policy stored by an earlier test, such as the kUnknownHostAccept written by
    // NewHostAnswerCanAcceptEveryNewHost, would otherwise change the outcome here.
    util::SettingsPreferences().Remove("unknownHostPolicy");
    util::SettingsPreferences().Remove("insecureHostPolicy");
    database_ = testsupport::MakeTempDir("hosts") + "/Truvane Hosts";
    auto q = std::make_unique<ScriptedQuestions>();
    // The raw pointer is taken before ownership moves into the slot, and it stays usable while the
    // slot owns the service.
    questions_ = q.get();
    // Set hands back the service it replaced; TearDown puts that one back.
    old_ = HostKeyQuestionServiceSlot::Set(std::move(q));
  }
  void TearDown() override { HostKeyQuestionServiceSlot::Set(std::move(old_)); }
  std::string database_;
  ScriptedQuestions* questions_ = nullptr;
  std::unique_ptr<HostKeyQuestionService> old_;
};

TEST_F(HostPolicyTest, PolicyResults) {
  struct Case {
    const char* name;
    std::function<void(HostPolicyManager&)> setup;
    const char* host;
    const char* fingerprint;
    int result;
    bool addedForHost;  // the key is trusted for the host afterwards
  };
  // Each case starts from an empty manager, so its setup alone decides the result and whether the
  // checked key ends up recorded for the host.
  const std::vector<Case> cases = {
      {"new host", [](auto&) {}, "peer", "AAAA", kHostUnknown, false},
      {"same key", [](auto& m) { m.AddHost("peer", "AAAA", false); }, "peer", "AAAA", kHostKeyAccepted, true},
      {"same key, this session", [](auto& m) { m.AddHost("peer", "AAAA", true); }, "peer", "AAAA",
       kHostKeyAccepted, true},
      {"changed key", [](auto& m) { m.AddHost("peer", "AAAA", false); }, "peer", "BBBB", kHostKeyChanged,
       false},
      {"changed key, host always accepted",
       [](auto& m) {
         // The existing peer/AAAA row is kept and a row with fingerprint "*" is added; the changed
         // key BBBB is then allowed as kHostAlwaysAccepted but not recorded.
         m.AddHost("peer", "AAAA", false);
         m.ReconfigureFromPreferencesArray(
             {m.ArrayForPreferences()[0], values::Value{{"hostname", "peer"}, {"fingerprint", "*"}}});
       },
       "peer", "BBBB", kHostAlwaysAccepted, false},
      {"changed key, fingerprint always accepted",
       [](auto& m) {
         // A row with only a fingerprint trusts that key for any host. Because peer already has
         // AAAA on record, BBBB is reported as kKnownHostFingerprintAlwaysAccepted rather than the
         // unknown-host variant in the next case.
         m.ReconfigureFromPreferencesArray({values::Value{{"hostname", "peer"}, {"fingerprint", "AAAA"}},
                                            values::Value{{"fingerprint", "BBBB"}}});
       },
       "peer", "BBBB", kKnownHostFingerprintAlwaysAccepted, false},
      {"new host, fingerprint always accepted",
       [](auto& m) {
         m.ReconfigureFromPreferencesArray({values::Value{{"fingerprint", "BBBB"}}});
       },
       "peer", "BBBB", kUnknownHostFingerprintAlwaysAccepted, false},
      {"new host under policy 2", [](auto& m) { m.SetUnknownHostPolicy(kUnknownHostAccept); }, "peer", "AAAA",
       kHostKeyAccepted, true},
      {"new host under policy 3, key trusted for another host",
       [](auto& m) {
         // Under kUnknownHostAcceptKnownKey, a new host is let in only if its key is already
         // trusted for some other host. Here AAAA for "other" admits peer and records AAAA for it;
         // the next case, with no such row, stays kHostUnknown.
         m.SetUnknownHostPolicy(kUnknownHostAcceptKnownKey);
         m.AddHost("other", "AAAA", false);
       },
       "peer", "AAAA", kHostKeyAccepted, true},
      {"new host under policy 3, new key",
       [](auto& m) { m.SetUnknownHostPolicy(kUnknownHostAcceptKnownKey); }, "peer", "AAAA", kHostUnknown,
       false},
  };
  for (const Case& c : cases) {
    // Nothing in this test saves, so no case sees rows left by another.
    HostPolicyManager m("");
    c.setup(m);
    EXPECT_EQ(m.PolicyForHost(c.host, c.fingerprint), c.result) << c.name;
    bool trusted = false;
    // Only an exact hostname and fingerprint pair counts as trusted afterwards. A "*" row or a
    // fingerprint-only row does not, which is why the always-accepted cases expect false.
    for (const auto& row : m.ArrayForPreferences()) {
      if (row.Find("hostname") && row.Find("hostname")->StringOr("") == c.host && row.Find("fingerprint") &&
          row.Find("fingerprint")->StringOr("") == c.fingerprint)
        trusted = true;
    }
    EXPECT_EQ(trusted, c.addedForHost) << c.name;
  }
}

TEST_F(HostPolicyTest, CheckKeyDecisions) {
  struct Case {
    const char* name;
    std::function<void(HostPolicyManager&)> setup;
    HostKeyAnswer answer;
    const char* fingerprint;
    bool accepted;
    int askedPolicy;  // 0: not asked
    bool trustedNextRun;
  };
  // ok is the smallest accepting answer. sessionOnly also sets acceptNewKeyForOneSessionOnly, so
  // the changed key passes now but is not trusted on the next run.
  HostKeyAnswer ok;
  ok.ok = true;
  HostKeyAnswer sessionOnly = ok;
  sessionOnly.acceptNewKeyForOneSessionOnly = true;
  const auto known = [](HostPolicyManager& m) { m.AddHost("peer", "AAAA", false); };
  const std::vector<Case> cases = {
      {"new host, trusted", [](auto&) {}, ok, "AAAA", true, kHostUnknown, true},
      {"new host, refused", [](auto&) {}, HostKeyAnswer{}, "AAAA", false, kHostUnknown, false},
      {"same key, no question", known, HostKeyAnswer{}, "AAAA", true, 0, true},
      {"changed key, trusted", known, ok, "BBBB", true, kHostKeyChanged, true},
      {"changed key, this session only", known, sessionOnly, "BBBB", true, kHostKeyChanged, false},
      {"changed key, refused", known, HostKeyAnswer{}, "BBBB", false, kHostKeyChanged, false},
  };
  for (const Case& c : cases) {
    // Removes the previous case's file, so the next-run check sees only this case's setup and
    // answer.
    std::remove(database_.c_str());
    {
      HostPolicyManager m(database_);
      c.setup(m);
      // The setup rows reach the file before CheckKey runs; whatever the answer adds is what the
      // next-run check then detects.
      m.SaveHostsToPrefs();
      questions_->asked.clear();
      questions_->answer = c.answer;
      // The address carries a port, but the question is expected to name the host "peer" without
      // it.
      EXPECT_EQ(m.CheckKey(c.fingerprint, "peer:2550"), c.accepted) << c.name;
      if (c.askedPolicy == 0) {
        EXPECT_TRUE(questions_->asked.empty()) << c.name;
      } else {
        ASSERT_EQ(questions_->asked.size(), 1u) << c.name;
        EXPECT_EQ(questions_->asked[0].host, "peer");
        EXPECT_EQ(questions_->asked[0].fingerprint, c.fingerprint);
        // The question carries the policy that made asking necessary: kHostUnknown for a new host,
        // kHostKeyChanged for a changed key.
        EXPECT_EQ(questions_->asked[0].policy, c.askedPolicy) << c.name;
      }
    }
    HostPolicyManager next(database_);  // the next run, without asking anything
    next.LoadHostsFromPrefs();
    // Only a plain kHostKeyAccepted counts as trusted on the next run.
    EXPECT_EQ(next.PolicyForHost("peer", c.fingerprint) == kHostKeyAccepted, c.trustedNextRun) << c.name;
  }
}

// One acceptance with alwaysAcceptUnknownHosts stores kUnknownHostAccept as the unknown-host
// preference. The second new host, with a different key, is then accepted without a second
// question.
TEST_F(HostPolicyTest, NewHostAnswerCanAcceptEveryNewHost) {
  HostPolicyManager m(database_);
  questions_->answer.ok = true;
  questions_->answer.alwaysAcceptUnknownHosts = true;
  EXPECT_TRUE(m.CheckKey("AAAA", "first"));
  EXPECT_TRUE(m.CheckKey("CCCC", "second"));
  EXPECT_EQ(questions_->asked.size(), 1u);
  EXPECT_EQ(util::SettingsPreferences().GetInteger("unknownHostPolicy"), kUnknownHostAccept);
}

TEST_F(HostPolicyTest, UnsecuredConnections) {
  struct Case {
    const char* name;
    HostKeyAnswer answer;
    bool allowed;
    bool otherHostAllowed;
    bool allowedNextRun;
  };
  // once accepts only this time. thisHost also sets alwaysAcceptUnsecuredConnections and
  // unsecuredConnectionsSpecifiedHostOnly; every sets alwaysAcceptUnsecuredConnections alone,
  // which is what lets "other" through.
  HostKeyAnswer once;
  once.ok = true;
  HostKeyAnswer thisHost = once;
  thisHost.alwaysAcceptUnsecuredConnections = true;
  thisHost.unsecuredConnectionsSpecifiedHostOnly = true;
  HostKeyAnswer every = once;
  every.alwaysAcceptUnsecuredConnections = true;
  const Case cases[] = {
      {"refused", HostKeyAnswer{}, false, false, false},
      {"this session", once, true, false, false},
      {"this host for good", thisHost, true, false, true},
      {"every host", every, true, true, true},
  };
  for (const Case& c : cases) {
    std::remove(database_.c_str());
    // Clears the insecure-host preference each round, so an every-host answer from an earlier case
    // cannot let this case's hosts through.
    util::SettingsPreferences().Remove("insecureHostPolicy");
    {
      HostPolicyManager m(database_);
      questions_->asked.clear();
      questions_->answer = c.answer;
      bool interacted = false;
      EXPECT_EQ(m.UnsecureConnectionToHost("peer:2550", interacted), c.allowed) << c.name;
      EXPECT_TRUE(interacted);
      ASSERT_EQ(questions_->asked.size(), 1u);
      // A question about an unsecured connection carries no key fingerprint.
      EXPECT_TRUE(questions_->asked[0].fingerprint.empty());
      EXPECT_EQ(m.UnsecurePolicyForHost("other"), c.otherHostAllowed) << c.name;
      if (c.allowed) {
        // Asking again for the same host, now without its port, must use the allowance already
        // given and not ask again.
        EXPECT_TRUE(m.UnsecureConnectionToHost("peer", interacted));
        EXPECT_FALSE(interacted) << c.name << ": asked once";
      }
    }
    HostPolicyManager next(database_);
    next.LoadHostsFromPrefs();
    EXPECT_EQ(next.UnsecurePolicyForHost("peer"), c.allowedNextRun) << c.name;
  }
}

TEST_F(HostPolicyTest, HeadlessDefaultTrustsNothing) {
  // With no question service, only a key already recorded for the host passes. A changed key, an
  // unknown host and an unsecured connection are all refused.
  HostKeyQuestionServiceSlot::Set(nullptr);
  HostPolicyManager m(database_);
  m.AddHost("peer", "AAAA", false);
  bool interacted = false;
  EXPECT_FALSE(m.CheckKey("BBBB", "peer"));
  EXPECT_FALSE(m.CheckKey("AAAA", "stranger"));
  EXPECT_FALSE(m.UnsecureConnectionToHost("peer", interacted));
  // The port in "peer:1" is ignored, so the recorded peer/AAAA row matches.
  EXPECT_TRUE(m.CheckKey("AAAA", "peer:1"));
}

TEST_F(HostPolicyTest, PreferenceRowsRoundTrip) {
  HostPolicyManager m(database_);
  const values::Array rows = {
      values::Value{{"hostname", "a"}, {"fingerprint", "F1"}, {"session only", false}},
      values::Value{{"hostname", "b"}, {"fingerprint", "F2"}, {"session only", true}},
      values::Value{{"hostname", "c"}, {"fingerprint", "*"}, {"session only", false}},
      values::Value{{"fingerprint", "F3"}, {"session only", false}},
      values::Value{{"hostname", "d"}, {"session only", false}},
      values::Value{{"hostname", "e"}, {"session only", true}},
  };
  // The rows cover a plain key, a session-only key, a "*" fingerprint, a fingerprint-only row, and
  // rows with a hostname but no fingerprint; ArrayForPreferences must return them unchanged and in
  // order.
  m.ReconfigureFromPreferencesArray(rows);
  EXPECT_EQ(m.ArrayForPreferences(), rows);
  HostPolicyManager next(database_);
  // No explicit save precedes this load, so what it finds was written by the calls on m above.
  next.LoadHostsFromPrefs();
  const values::Array kept = {rows[0], rows[2], rows[3], rows[4]};  // session-only rows end with the run
  EXPECT_EQ(next.ArrayForPreferences(), kept);
}

// A database that cannot be read starts the hosts empty, and is moved aside so that the
// next save does not replace it unseen; a later damaged one never lands on an earlier.
TEST_F(HostPolicyTest, UnreadableDatabaseIsSetAside) {
  // The first damaged file goes to " (damaged)", later ones to ".1" and ".2", so no aside
  // overwrites an earlier one.
  const std::vector<std::string> asides = {database_ + " (damaged)", database_ + " (damaged).1",
                                           database_ + " (damaged).2"};
  // An empty file, bytes that are not a property list, and a property list whose root is an array
  // rather than a dictionary.
  const char* damaged[] = {"", "garbage", "<?xml version=\"1.0\"?><plist><array/></plist>"};
  for (std::size_t i = 0; i < 3; ++i) {
    testsupport::WriteFile(database_, damaged[i]);
    HostPolicyManager m(database_);
    m.LoadHostsFromPrefs();
    EXPECT_TRUE(m.ArrayForPreferences().empty()) << damaged[i];
    // The original path is empty after loading, showing the damaged file was moved rather than
    // left in place.
    EXPECT_FALSE(std::filesystem::exists(database_)) << damaged[i];
  }
  for (std::size_t i = 0; i < 3; ++i) {
    // Each aside must hold the exact bytes written in that round, proving the names were given in
    // order.
    EXPECT_EQ(testsupport::ReadFile(asides[i]), damaged[i]);
    std::filesystem::remove(asides[i]);
  }
  // Opening a FIFO for reading blocks until a writer appears, so this checks that loading does not
  // stall on a database path that is not a regular file.
  ASSERT_TRUE(testsupport::MakeFifo(database_));
  EXPECT_TRUE(testsupport::ReturnsWithoutWaiting(database_, [&] {
    HostPolicyManager m(database_);
    m.LoadHostsFromPrefs();
    EXPECT_TRUE(m.ArrayForPreferences().empty());
  }));
  // HostOfAddress drops a trailing ":port" and leaves a bare name as it is.
  EXPECT_EQ(HostOfAddress("peer.local:2550"), "peer.local");
  EXPECT_EQ(HostOfAddress("peer"), "peer");
}

// Reader and writer agree on text: a name that is not UTF-8 in the file is read as
// Latin-1 and saved again; one that cannot be saved is left out, never every host with it.
TEST_F(HostPolicyTest, OneBadNameNeverCostsTheOtherHosts) {
  // The key contains the single byte 0xE9, which is not valid UTF-8, so reading it has to fall
  // back to Latin-1.
  testsupport::WriteFile(database_,
                         "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
                         "<key>hosts</key><dict><key>caf\xe9</key><array><string>F1</string></array></dict>"
                         "</dict></plist>\n");
  {
    HostPolicyManager m(database_);
    m.LoadHostsFromPrefs();
    m.AddHost("good", "F2", false);
    // A name with byte 0xFF cannot be written, so saving must drop this one host and keep the
    // others.
    m.AddHost("bad\xff", "F3", false);
    m.SaveHostsToPrefs();
  }
  HostPolicyManager next(database_);
  next.LoadHostsFromPrefs();
  std::set<std::string> names;
  for (const values::Value& row : next.ArrayForPreferences())
    names.insert(row.Find("hostname")->StringOr(""));
  // The Latin-1 name comes back as its two-byte UTF-8 form, "good" survives, and the unsavable
  // name is gone.
  EXPECT_EQ(names, (std::set<std::string>{"caf\xc3\xa9", "good"}));
}

}  // namespace
}  // namespace sharing
