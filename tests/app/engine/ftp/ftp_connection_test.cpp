// The command client's state machine, driven by scripted replies through a recording
// stand-in for the network.

#include "app/engine/ftp/ftp_connection.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "app/engine/ftp/ftp_request_queue.h"

namespace engine {
namespace {

// Shared through a shared_ptr between the test and the FakeIO owned by the connection, so the test
// can read what was written and flip state such as data_open.
struct FakeNetwork {
  bool control_open = false;
  // When false, WriteControl fails and IsControlUsable reports false.
  bool usable = true;
  bool tls_started = false;
  bool control_closed = false;
  std::string written;  // everything the client wrote on the control connection
  std::vector<std::pair<std::uint16_t, bool>> data_connects;  // (port, protect)
  int listens = 0;
  bool listen_protect = false;
  // When set, ListenForData returns this error without counting a listen.
  net::StreamError listen_error;
  int data_closes = 0;
  bool data_open = false;
};

// FTPConnectionIO implemented with no sockets. Each call only records itself in FakeNetwork or
// answers from it.
class FakeIO : public FTPConnectionIO {
 public:
  explicit FakeIO(std::shared_ptr<FakeNetwork> net) : net_(std::move(net)) {}
  void OpenControl() override { net_->control_open = true; }
  bool WriteControl(std::string_view bytes) override {
    if (!net_->usable) return false;
    net_->written.append(bytes);
    return true;
  }
  bool IsControlUsable() const override { return net_->usable && !net_->control_closed; }
  void StartControlTls() override { net_->tls_started = true; }
  void CloseControl() override { net_->control_closed = true; }
  void ConnectData(std::uint16_t port, bool protect) override {
    net_->data_connects.emplace_back(port, protect);
  }
  net::StreamError ListenForData(bool protect, FTPEndpoint& local) override {
    if (net_->listen_error) return net_->listen_error;
    ++net_->listens;
    net_->listen_protect = protect;
    local.address[0] = 127;
    local.address[3] = 1;
    local.port = 40000;
    return {};
  }
  void CloseData() override {
    ++net_->data_closes;
    net_->data_open = false;
  }
  bool IsDataOpen() const override { return net_->data_open; }
  // No data ever arrives. A download finishes only when a test calls
  // FTPConnectionCloseDataConnection.
  FTPDataResult ReadData(void*, std::size_t, std::size_t& got, net::StreamError&) override {
    got = 0;
    return FTPDataResult::kWouldBlock;
  }
  // Every write takes all of its bytes at once.
  FTPDataResult WriteData(const void*, std::size_t size, std::size_t& written, net::StreamError&) override {
    written = size;
    return FTPDataResult::kOk;
  }
  void FinishDataWrites() override {}

 private:
  std::shared_ptr<FakeNetwork> net_;
};

struct Message {
  FTPMessage message;
  std::optional<std::string> text;
};

// One connection with its fake network and the messages it gave (logging ones apart).
class Client {
 public:
  // The callback keeps logged commands apart from state messages and drops kReplyReceived.
  // messages then holds only what the state machine reports. Logged commands are the reported
  // form, with the password masked. net->written holds the real bytes.
  explicit Client(const std::string& url, bool passive = true) : net(std::make_shared<FakeNetwork>()) {
    connection = FTPConnectionCreate(*values::Url::Create(url), "bob", "secret",
                                     std::make_unique<FakeIO>(net), passive);
    connection->callback = [this](FTPConnectionParam&, FTPMessage m, const std::optional<std::string>& text,
                                  bool& stop) {
      if (m == FTPMessage::kCommandSent) {
        logged_commands.push_back(text.value_or(""));
      } else if (m != FTPMessage::kReplyReceived) {
        messages.push_back({m, text});
      }
      if (on_message) on_message(m, stop);
    };
  }

  void Open() { FTPConnectionOpen(*connection); }
  // Feeds text to the connection as if it arrived on the control connection. A reply may be split
  // or hold several replies.
  void Reply(const std::string& text) { FTPConnectionControlReceived(*connection, text); }
  // The commands written since the last call.
  std::string Sent() {
    // taken_ marks how much of written earlier calls returned, so each call returns only the new
    // commands. Calling it just to discard them is common below.
    std::string out = net->written.substr(taken_);
    taken_ = net->written.size();
    return out;
  }
  std::vector<FTPMessage> MessageKinds() const {
    std::vector<FTPMessage> out;
    for (const auto& m : messages) out.push_back(m.message);
    return out;
  }
  // Welcome to PWD, for the given PWD reply.
  void LogIn(const std::string& pwd_reply = "257 \"/home/bob\" is current\r\n") {
    // Drives the login from the welcome banner through PWD. The PWD reply sets the base path that
    // later paths start from. The command after PWD is left for the caller's next Sent.
    Open();
    Reply("220 ready\r\n");
    EXPECT_EQ(Sent(), "USER bob\r\n");
    Reply("331 password\r\n");
    EXPECT_EQ(Sent(), "PASS secret\r\n");
    Reply("230 in\r\n");
    EXPECT_EQ(Sent(), "TYPE I\r\n");
    Reply("200 binary\r\n");
    EXPECT_EQ(Sent(), "PWD\r\n");
    Reply(pwd_reply);
  }

  std::shared_ptr<FakeNetwork> net;
  std::unique_ptr<FTPConnectionParam> connection;
  std::vector<Message> messages;
  std::vector<std::string> logged_commands;
  std::function<void(FTPMessage, bool&)> on_message;

 private:
  std::size_t taken_ = 0;
};

TEST(FTPConnectionTest, DownloadsThroughPassiveConnectionToControlPeer) {
  Client client("ftp://example.test/pub/file.bin");
  client.LogIn();
  // The URL folder pub is joined to the PWD result /home/bob, and the trailing slash marks a
  // folder.
  EXPECT_EQ(client.Sent(), "CWD /home/bob/pub/\r\n");
  client.Reply("250 ok\r\n");
  EXPECT_EQ(client.connection->current_directory, "/home/bob/pub/");
  EXPECT_EQ(client.Sent(), "PASV\r\n");
  // The server names another host: only its port is taken.
  client.Reply("227 Entering Passive Mode (10,9,8,7,4,1)\r\n");
  ASSERT_EQ(client.net->data_connects.size(), 1u);
  // Port 1025 is 4*256+1 from the last two numbers of the 227 reply. The data connection is
  // unprotected here.
  EXPECT_EQ(client.net->data_connects[0].first, 1025);
  EXPECT_FALSE(client.net->data_connects[0].second);
  // RETR waits until the data connection is open.
  EXPECT_EQ(client.Sent(), "");

  // The fake reports the data connection as open before the client is told it opened.
  client.net->data_open = true;
  FTPConnectionDataOpened(*client.connection);
  EXPECT_EQ(client.Sent(), "RETR file.bin\r\n");
  // The 226 races ahead of the data: it waits until the data connection closes.
  client.Reply("150 here it comes\r\n226 done\r\n");
  EXPECT_EQ(client.MessageKinds(), (std::vector{FTPMessage::kDataOpened, FTPMessage::kTransferAnswered}));
  EXPECT_EQ(client.connection->state, kFTPStateTransferRunning);
  // Closing the data connection releases the held 226. It is reported as kTransferComplete with
  // the reply text without its line end.
  FTPConnectionCloseDataConnection(*client.connection);
  EXPECT_EQ(client.MessageKinds().back(), FTPMessage::kTransferComplete);
  EXPECT_EQ(client.messages.back().text, "226 done");
  EXPECT_EQ(client.connection->state, kFTPStateSingleTransferDone);

  // Index 0 is USER. The logged PASS masks the password, while net->written held the real "PASS
  // secret".
  EXPECT_EQ(client.logged_commands[1], "PASS *******\r\n");
  FTPConnectionClose(*client.connection);
  EXPECT_EQ(client.Sent(), "QUIT\r\n");
  EXPECT_TRUE(client.net->control_closed);
}

struct RestartCase {
  const char* what;
  std::string rest_reply;
  std::int64_t offset_after;
};

// Lets gtest print a case by its what string.
void PrintTo(const RestartCase& c, std::ostream* os) {
  *os << c.what;
}

class RestartTest : public ::testing::TestWithParam<RestartCase> {};

// restart_offset 5000 must be sent as REST 5000 right after the CWD, before PASV.
TEST_P(RestartTest, RestKeptOnlyWhenAccepted) {
  Client client("ftp://example.test/file.bin");
  client.connection->restart_offset = 5000;
  client.LogIn();
  EXPECT_EQ(client.Sent(), "CWD /home/bob/\r\n");
  client.Reply("250 ok\r\n");
  // Before the data connection: the transfer command follows the connection at once.
  EXPECT_EQ(client.Sent(), "REST 5000\r\n");
  client.Reply(GetParam().rest_reply);
  // 350 and 213 keep 5000. 502 and 500 reset it to 0, and it stays so through RETR.
  EXPECT_EQ(client.connection->restart_offset, GetParam().offset_after);
  EXPECT_EQ(client.Sent(), "PASV\r\n");
  client.Reply("227 (127,0,0,1,4,1)\r\n");
  FTPConnectionDataOpened(*client.connection);
  EXPECT_EQ(client.Sent(), "RETR file.bin\r\n");
  EXPECT_EQ(client.connection->restart_offset, GetParam().offset_after);
}

// The name generator uses what, so each what must hold only letters, digits and underscores, as
// gtest requires of parameter names.
INSTANTIATE_TEST_SUITE_P(Replies, RestartTest,
                         ::testing::Values(RestartCase{"accepted_350", "350 restarting\r\n", 5000},
                                           RestartCase{"accepted_213", "213 ok\r\n", 5000},
                                           RestartCase{"refused_502", "502 no REST\r\n", 0},
                                           RestartCase{"refused_500", "500 what\r\n", 0}),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(FTPConnectionTest, SizeAskedWhenWantedAndNeverAgainAfter500) {
  Client client("ftp://example.test/pub/file.bin");
  client.connection->size_wanted = true;
  client.LogIn();
  // Discards the CWD.
  client.Sent();
  client.Reply("250 ok\r\n");
  EXPECT_EQ(client.Sent(), "SIZE file.bin\r\n");
  // 5000000000 does not fit in 32 bits, so remote_size must hold a 64-bit value.
  client.Reply("213 5000000000\r\n");
  EXPECT_EQ(client.connection->remote_size, 5000000000);
  EXPECT_EQ(client.MessageKinds().back(), FTPMessage::kSizeHandled);
  EXPECT_EQ(client.Sent(), "PASV\r\n");

  Client refused("ftp://example.test/pub/file.bin");
  refused.connection->size_wanted = true;
  refused.LogIn();
  refused.Sent();
  refused.Reply("250 ok\r\n");
  refused.Sent();
  refused.Reply("500 unknown command\r\n");
  // A 500 to SIZE sets kFTPFlagNoSize on the connection, and the download goes on with PASV.
  EXPECT_TRUE(refused.connection->flags & kFTPFlagNoSize);
  EXPECT_EQ(refused.Sent(), "PASV\r\n");
}

// A download that checks the version learns the file's size and time before any data
// connection or REST, and may stop there; a server without MDTM still goes on.
TEST(FTPConnectionTest, VersionAskedBeforeTheDataConnectionAndTheRestart) {
  // With version_wanted set, SIZE and then MDTM come before REST. A refused MDTM (502 or 550)
  // leaves remote_modified empty and still goes on to REST.
  struct Case {
    std::string mdtm_reply;
    std::optional<std::string> modified;
  };
  for (const Case& c :
       {Case{"213 20240131120000\r\n", "20240131120000"}, Case{"502 not implemented\r\n", std::nullopt},
        Case{"550 no time\r\n", std::nullopt}}) {
    SCOPED_TRACE(c.mdtm_reply);
    Client client("ftp://example.test/pub/file.bin");
    client.connection->version_wanted = true;
    client.connection->restart_offset = 1000;
    client.LogIn();
    client.Sent();
    client.Reply("250 ok\r\n");
    EXPECT_EQ(client.Sent(), "SIZE file.bin\r\n");
    client.Reply("213 4000\r\n");
    EXPECT_EQ(client.Sent(), "MDTM file.bin\r\n");
    client.Reply(c.mdtm_reply);
    EXPECT_EQ(client.MessageKinds().back(), FTPMessage::kVersionHandled);
    EXPECT_TRUE(client.connection->remote_size_known);
    EXPECT_EQ(client.connection->remote_size, 4000);
    EXPECT_EQ(client.connection->remote_modified, c.modified);
    EXPECT_EQ(client.Sent(), "REST 1000\r\n");
  }

  // Stopped at the version: nothing more is sent.
  Client stopped("ftp://example.test/pub/file.bin");
  stopped.connection->version_wanted = true;
  stopped.connection->restart_offset = 1000;
  // Setting stop on kVersionHandled keeps the client from sending anything after the MDTM reply.
  stopped.on_message = [](FTPMessage m, bool& stop) { stop = m == FTPMessage::kVersionHandled; };
  stopped.LogIn();
  stopped.Sent();
  stopped.Reply("250 ok\r\n");
  // This answers SIZE with 550, so the size stays unknown. The next Sent discards MDTM.
  stopped.Reply("550 no size\r\n");
  EXPECT_FALSE(stopped.connection->remote_size_known);
  stopped.Sent();
  stopped.Reply("213 20240131120000\r\n");
  EXPECT_EQ(stopped.Sent(), "");
}

// A 2xx SIZE answer whose number cannot place a byte tells no size: the version check
// then has no length to compare rather than the largest one.
TEST(FTPConnectionTest, ASizeAnswerPastAnOffsetTellsNoSize) {
  // Sizes up to INT64_MAX are taken. 9223372036854775808, which is INT64_MAX+1, a longer number, a
  // negative one, an empty one and a non-2xx reply all leave remote_size_known false and
  // remote_size 0.
  struct Case {
    std::string size_reply;
    bool known;
    std::int64_t size;
  };
  for (const Case& c :
       {Case{"213 4000\r\n", true, 4000}, Case{"213 9223372036854775807\r\n", true, INT64_MAX},
        Case{"213 9223372036854775808\r\n", false, 0}, Case{"213 99999999999999999999999\r\n", false, 0},
        Case{"213 -1\r\n", false, 0}, Case{"213 \r\n", false, 0}, Case{"550 no size\r\n", false, 0}}) {
    SCOPED_TRACE(c.size_reply);
    Client client("ftp://example.test/pub/file.bin");
    client.connection->version_wanted = true;
    client.LogIn();
    client.Sent();
    client.Reply("250 ok\r\n");
    EXPECT_EQ(client.Sent(), "SIZE file.bin\r\n");
    client.Reply(c.size_reply);
    EXPECT_EQ(client.Sent(), "MDTM file.bin\r\n");
    client.Reply("213 20240131120000\r\n");
    EXPECT_EQ(client.MessageKinds().back(), FTPMessage::kVersionHandled);
    EXPECT_EQ(client.connection->remote_size_known, c.known);
    EXPECT_EQ(client.connection->remote_size, c.size);
  }
}

TEST(FTPConnectionTest, StatDuringSizeGivesFileDate) {
  Client client("ftp://example.test/pub/file.bin");
  client.connection->size_wanted = true;
  // Moving the state to kFTPStateStat on kSizeHandled makes the next command STAT. Setting
  // kFTPStateHeldAfterStat on kStatHandled keeps the client from sending more.
  client.on_message = [&](FTPMessage m, bool&) {
    if (m == FTPMessage::kSizeHandled) client.connection->state = kFTPStateStat;
    if (m == FTPMessage::kStatHandled) {
      ASSERT_TRUE(client.connection->file_date);
      // 2009-03-18 00:00 UTC
      EXPECT_DOUBLE_EQ(client.connection->file_date->seconds, 1237334400.0 - 978307200.0);
      client.connection->state = kFTPStateHeldAfterStat;
    }
  };
  client.LogIn();
  client.Sent();
  client.Reply("250 ok\r\n");
  client.Sent();
  client.Reply("213 312\r\n");
  EXPECT_EQ(client.Sent(), "STAT file.bin\r\n");
  client.Reply(
      "213-Status follows:\r\n-rw-r--r--    1 0 0 312 Mar 18  2009 file.bin\r\n213 End of status\r\n");
  EXPECT_EQ(client.MessageKinds().back(), FTPMessage::kStatHandled);
  EXPECT_EQ(client.Sent(), "");  // held by the client
  // The date is there during the kStatHandled callback and empty once the reply has been handled.
  EXPECT_FALSE(client.connection->file_date);
}

// The STAT reply's listing line as each kind of server lays it out: the date is read from
// every reply that holds one, and none is made up where the reply holds no listing.
TEST(FTPConnectionTest, StatRepliesOfEveryServerGiveTheFileDate) {
  // 2009-03-18 00:00 UTC, in seconds from 2001.
  const std::optional<double> kMarch18 = 1237334400.0 - 978307200.0;
  // Each row is run on a fresh client. seen stays empty when file_date is empty during the
  // callback, and matches a row whose date is std::nullopt.
  struct Row {
    const char* server;
    const char* reply;
    std::optional<double> date;
  };
  const Row rows[] = {
      {"vsftpd: the line as it is",
       "213-Status follows:\r\n-rw-r--r--    1 0 0 312 Mar 18  2009 file.bin\r\n213 End of status\r\n",
       kMarch18},
      {"proftpd: the line indented by a space",
       "213-Status of /pub/file.bin:\r\n -rw-r--r--   1 ftp      ftp           312 Mar 18  2009 file.bin\r\n"
       "213 End of status\r\n",
       kMarch18},
      {"pyftpdlib: a quoted path first",
       "213-Status of \"/pub/file.bin\":\r\n-rw-r--r--   1 owner    group         312 Mar 18  2009 "
       "file.bin\r\n"
       "213 End of status.\r\n",
       kMarch18},
      {"indented by a tab, with a 211",
       "211-status of file.bin\r\n\t-rw-r--r-- 1 u g 312 Mar 18  2009 file.bin\r\n211 End\r\n", kMarch18},
      {"the line after the code of a one-line reply",
       "213 -rw-r--r--   1 ftp ftp 312 Mar 18  2009 file.bin\r\n", kMarch18},
      {"line feeds alone", "213-Status follows:\n -rw-r--r-- 1 0 0 312 Mar 18  2009 file.bin\n213 End\n",
       kMarch18},
      {"no listing", "213-Status follows:\r\n213 End of status\r\n", std::nullopt},
      {"a text, no listing", "213-Status of file.bin:\r\n No such file\r\n213 End\r\n", std::nullopt},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.server);
    Client client("ftp://example.test/pub/file.bin");
    client.connection->size_wanted = true;
    std::optional<double> seen;
    bool handled = false;
    client.on_message = [&](FTPMessage m, bool&) {
      if (m == FTPMessage::kSizeHandled) client.connection->state = kFTPStateStat;
      if (m == FTPMessage::kStatHandled) {
        handled = true;
        if (client.connection->file_date) seen = client.connection->file_date->seconds;
        client.connection->state = kFTPStateHeldAfterStat;
      }
    };
    client.LogIn();
    client.Sent();
    client.Reply("250 ok\r\n");
    client.Sent();
    client.Reply("213 312\r\n");
    ASSERT_EQ(client.Sent(), "STAT file.bin\r\n");
    client.Reply(row.reply);
    EXPECT_TRUE(handled);
    EXPECT_EQ(seen, row.date);
  }
}

struct CwdCase {
  const char* what;
  std::string url;
  std::string pwd_reply;
  std::string cwd;
  std::string retr;  // after the CWD succeeded
};

void PrintTo(const CwdCase& c, std::ostream* os) {
  *os << c.what;
}

class ChangeDirectoryTest : public ::testing::TestWithParam<CwdCase> {};

// After the CWD succeeds, the PASV is discarded and answered. RETR then names the file alone,
// since the client is in its folder.
TEST_P(ChangeDirectoryTest, IntoFileDirectory) {
  const CwdCase& c = GetParam();
  Client client(c.url);
  client.LogIn(c.pwd_reply);
  EXPECT_EQ(client.Sent(), c.cwd);
  client.Reply("250 ok\r\n");
  client.Sent();
  client.Reply("227 (127,0,0,1,4,1)\r\n");
  FTPConnectionDataOpened(*client.connection);
  EXPECT_EQ(client.Sent(), c.retr);
}

// %20 becomes a space and %2F or %2f starts at the top folder. A doubled quote in the PWD reply
// stands for one quote. A failed PWD, or one not starting with a slash, leaves a CWD relative to
// the login folder. A plain leading slash stays in the login folder.
INSTANTIATE_TEST_SUITE_P(
    Paths, ChangeDirectoryTest,
    ::testing::Values(
        CwdCase{"relative_to_login", "ftp://h/pub/a%20b/f%20g.txt", "257 \"/home/bob\"\r\n",
                "CWD /home/bob/pub/a b/\r\n", "RETR f g.txt\r\n"},
        CwdCase{"absolute_by_escaped_slash", "ftp://h/%2Fsrv/pub/f", "257 \"/home/bob\"\r\n",
                "CWD /srv/pub/\r\n", "RETR f\r\n"},
        CwdCase{"doubled_quote_in_pwd", "ftp://h/f", "257 \"/a \"\"q\"\"\" is current\r\n",
                "CWD /a \"q\"/\r\n", "RETR f\r\n"},
        CwdCase{"pwd_not_257", "ftp://h/pub/f", "550 no\r\n", "CWD pub/\r\n", "RETR f\r\n"},
        CwdCase{"pwd_relative_path", "ftp://h/pub/f", "257 \"C:\\\\x\"\r\n", "CWD pub/\r\n", "RETR f\r\n"},
        // A file of the server's top folder, as the remote browser names it.
        CwdCase{"top_folder_file", "ftp://h/%2Fname", "257 \"/home/bob\"\r\n", "CWD /\r\n", "RETR name\r\n"},
        CwdCase{"top_folder_file_after_marked_slash", "ftp://h/%2F/name", "257 \"/home/bob\"\r\n",
                "CWD /\r\n", "RETR name\r\n"},
        CwdCase{"top_folder_by_lower_case_mark", "ftp://h/%2fsrv/f", "257 \"/home/bob\"\r\n", "CWD /srv/\r\n",
                "RETR f\r\n"},
        CwdCase{"top_folder_by_slash_and_mark", "ftp://h//%2Fsrv/f", "257 \"/home/bob\"\r\n", "CWD /srv/\r\n",
                "RETR f\r\n"},
        CwdCase{"leading_slash_is_the_login_folder", "ftp://h//pub/f", "257 \"/home/bob\"\r\n",
                "CWD /home/bob/pub/\r\n", "RETR f\r\n"},
        CwdCase{"top_folder_file_without_pwd", "ftp://h/%2Fname", "550 no\r\n", "CWD /\r\n",
                "RETR name\r\n"}),
    [](const auto& info) { return std::string(info.param.what); });

// A folder the server refuses to enter: the file is named by its whole path, from where
// its URL starts, never by its name alone in the login folder.
TEST(FTPConnectionTest, RefusedFolderNamesTheFileByItsWholePath) {
  // After a refused CWD, RETR names the base path joined with the URL path, such as
  // /home/bob/pub/f. A %2F path names it from the top folder.
  const std::pair<const char*, const char*> cases[] = {
      {"ftp://h/pub/f", "RETR /home/bob/pub/f\r\n"},
      {"ftp://h/%2Fsrv/f", "RETR /srv/f\r\n"},
  };
  for (const auto& [url, retr] : cases) {
    SCOPED_TRACE(url);
    Client client(url);
    client.LogIn();
    client.Sent();
    client.Reply("550 no such folder\r\n");
    EXPECT_EQ(client.Sent(), "PASV\r\n");
    client.Reply("227 (127,0,0,1,4,1)\r\n");
    FTPConnectionDataOpened(*client.connection);
    EXPECT_EQ(client.Sent(), retr);
  }
}

// With PWD refused, the base path and current folder both become /. A file of the login folder
// then needs no CWD, and PASV follows at once.
TEST(FTPConnectionTest, FileInLoginDirectoryAfterFailedPwdNeedsNoCwd) {
  Client client("ftp://h/file");
  client.LogIn("500 no PWD\r\n");
  EXPECT_EQ(client.connection->base_path, "/");
  EXPECT_EQ(client.connection->current_directory, "/");
  EXPECT_EQ(client.Sent(), "PASV\r\n");
}

TEST(FTPConnectionTest, LineBreakInNameIsNeverSent) {
  // %0D%0A decodes to CR LF inside the file name. The folder part is fine, so the CWD succeeds,
  // and the failure comes only when RETR would be sent.
  Client client("ftp://h/pub/a%0D%0ADELE%20x");
  client.LogIn();
  client.Sent();
  client.Reply("250 ok\r\n");
  client.Sent();
  client.Reply("227 (127,0,0,1,4,1)\r\n");
  FTPConnectionDataOpened(*client.connection);
  EXPECT_EQ(client.Sent(), "");
  EXPECT_EQ(client.MessageKinds().back(), FTPMessage::kFailed);
  // The failure carries the error shown here, and the name is never written.
  EXPECT_EQ(client.connection->error, (net::StreamError{net::ErrorDomain::kMacOsStatus, -50}));
}

TEST(FTPConnectionTest, ActiveModeFallsFromEprtToPort) {
  Client client("ftp://h/f", /*passive=*/false);
  client.LogIn();
  client.Sent();
  client.Reply("250 ok\r\n");
  EXPECT_EQ(client.Sent(), "EPRT |1|127.0.0.1|40000|\r\n");
  client.Reply("500 EPRT what\r\n");
  // In PORT form, 40000 splits into 156*256+64. At least one CloseData comes before PORT.
  EXPECT_EQ(client.Sent(), "PORT 127,0,0,1,156,64\r\n");
  EXPECT_GE(client.net->data_closes, 1);
  client.Reply("200 ok\r\n");
  EXPECT_EQ(client.Sent(), "RETR f\r\n");
  // The server connects after RETR: nothing more to send.
  FTPConnectionDataOpened(*client.connection);
  EXPECT_EQ(client.Sent(), "");
  EXPECT_EQ(client.MessageKinds().back(), FTPMessage::kDataOpened);

  Client refused("ftp://h/f", false);
  refused.LogIn();
  refused.Sent();
  refused.Reply("250 ok\r\n");
  refused.Sent();
  refused.Reply("500 no\r\n");
  refused.Sent();
  // Both EPRT and PORT refused with 500 end the transfer as kFailed, carrying code 500.
  refused.Reply("500 no\r\n");
  EXPECT_EQ(refused.MessageKinds().back(), FTPMessage::kFailed);
  EXPECT_EQ(refused.connection->error, (net::StreamError{net::ErrorDomain::kFtp, 500}));
}

TEST(FTPConnectionTest, RefusedPassiveConnectionSwitchesToActive) {
  Client client("ftp://h/f");
  client.LogIn();
  client.Sent();
  client.Reply("250 ok\r\n");
  client.Sent();
  client.Reply("227 (127,0,0,1,4,1)\r\n");
  // A refused passive connection retries in active mode, starting with EPRT.
  FTPConnectionDataFailed(*client.connection,
                          {net::ErrorDomain::kPosix, net::posix_code::kConnectionRefused});
  EXPECT_EQ(client.Sent(), "EPRT |1|127.0.0.1|40000|\r\n");

  // Anything but a refusal is a failure.
  Client reset("ftp://h/f");
  reset.LogIn();
  reset.Sent();
  reset.Reply("250 ok\r\n");
  reset.Sent();
  reset.Reply("227 (127,0,0,1,4,1)\r\n");
  FTPConnectionDataFailed(*reset.connection, {net::ErrorDomain::kPosix, net::posix_code::kConnectionReset});
  EXPECT_EQ(reset.Sent(), "");
  EXPECT_EQ(reset.MessageKinds().back(), FTPMessage::kFailed);
}

TEST(FTPConnectionTest, ExplicitTlsLogin) {
  Client client("ftps://h/f");
  client.connection->tls_level = kFTPTlsRequired;
  client.Open();
  client.Reply("220 ready\r\n");
  // With TLS required, AUTH TLS follows the welcome. The 234 starts TLS on the control connection
  // and waits in the handshake state.
  EXPECT_EQ(client.Sent(), "AUTH TLS\r\n");
  client.Reply("234 go\r\n");
  EXPECT_TRUE(client.net->tls_started);
  EXPECT_EQ(client.connection->state, kFTPStateControlHandshake);
  // A handshake reported without error leads to PBSZ 0 and then PROT P.
  FTPConnectionControlTlsDone(*client.connection, {});
  EXPECT_EQ(client.Sent(), "PBSZ 0\r\n");
  client.Reply("200 PBSZ=0\r\n");
  EXPECT_EQ(client.Sent(), "PROT P\r\n");
  client.Reply("200 protected\r\n");
  // After TLS, the login sends the command as lower-case "user".
  EXPECT_EQ(client.Sent(), "user bob\r\n");
  client.Reply("331 pass\r\n");
  EXPECT_EQ(client.Sent(), "PASS secret\r\n");
  client.Reply("230 in\r\n");
  client.Reply("200 binary\r\n");
  client.Reply("257 \"/\"\r\n");
  client.Reply("250 ok\r\n");
  client.Reply("227 (127,0,0,1,4,1)\r\n");
  ASSERT_EQ(client.net->data_connects.size(), 1u);
  // After PROT P was accepted, the data connection is asked to be protected.
  EXPECT_TRUE(client.net->data_connects[0].second);  // protected
}

TEST(FTPConnectionTest, TlsRefusedOrFailedStopsBeforeCredentials) {
  Client refused("ftps://h/f");
  refused.connection->tls_level = kFTPTlsRequired;
  refused.Open();
  refused.Reply("220 ready\r\n");
  refused.Sent();
  refused.Reply("500 AUTH not understood\r\n");
  // A refused AUTH sends nothing more, USER included, and reports only kFailed.
  EXPECT_EQ(refused.Sent(), "");
  EXPECT_EQ(refused.MessageKinds(), std::vector{FTPMessage::kFailed});

  Client failed("ftps://h/f");
  failed.connection->tls_level = kFTPTlsRequired;
  failed.Open();
  failed.Reply("220 ready\r\n");
  failed.Reply("234 go\r\n");
  failed.Sent();
  // A failed handshake sends nothing and keeps the TLS error as the connection's error.
  FTPConnectionControlTlsDone(*failed.connection, {net::ErrorDomain::kSsl, net::tls_code::kUnknownRoot});
  EXPECT_EQ(failed.Sent(), "");
  EXPECT_EQ(failed.connection->error,
            (net::StreamError{net::ErrorDomain::kSsl, net::tls_code::kUnknownRoot}));

  // PBSZ refused: no PROT, data unprotected, login goes on in lower case.
  Client no_pbsz("ftps://h/f");
  no_pbsz.connection->tls_level = kFTPTlsRequired;
  no_pbsz.Open();
  no_pbsz.Reply("220 ready\r\n");
  no_pbsz.Reply("234 go\r\n");
  FTPConnectionControlTlsDone(*no_pbsz.connection, {});
  no_pbsz.Sent();
  no_pbsz.Reply("502 no\r\n");
  // A refused PBSZ skips PROT and goes straight to the login. The data stays unprotected.
  EXPECT_EQ(no_pbsz.Sent(), "user bob\r\n");
  EXPECT_FALSE(no_pbsz.connection->data_protected);
}

TEST(FTPConnectionTest, RefusedAndMalformedRepliesFail) {
  Client client("ftp://h/f");
  client.Open();
  client.Reply("220 ready\r\n");
  client.Sent();
  client.Reply("331 pass\r\n");
  // A 530 after PASS fails with that reply's text, line end included, and code 530 in the FTP
  // domain.
  client.Reply("530 Login incorrect.\r\n");
  EXPECT_EQ(client.MessageKinds(), std::vector{FTPMessage::kFailed});
  EXPECT_EQ(client.messages[0].text, "530 Login incorrect.\r\n");
  EXPECT_EQ(client.connection->error, (net::StreamError{net::ErrorDomain::kFtp, 530}));

  Client garbage("ftp://h/f");
  garbage.Open();
  // A reply that does not start with a code fails with the error shown below.
  garbage.Reply("SSH-2.0-OpenSSH\r\n");
  EXPECT_EQ(garbage.MessageKinds(), std::vector{FTPMessage::kFailed});
  EXPECT_EQ(garbage.connection->error, (net::StreamError{net::ErrorDomain::kMacOsStatus, -50}));

  Client ended("ftp://h/f");
  ended.Open();
  // Losing the control connection fails with the POSIX error below.
  FTPConnectionControlEnded(*ended.connection);
  EXPECT_EQ(ended.connection->error, (net::StreamError{net::ErrorDomain::kPosix, 54}));
}

TEST(FTPConnectionTest, MultiLineAndSplitRepliesHandledOnce) {
  Client client("ftp://h/f");
  client.Open();
  for (char c : std::string("220-Welcome\r\n220-to the\r\n220 server\r\n331 pass\r"))
    client.Reply(std::string(1, c));
  EXPECT_EQ(client.Sent(), "USER bob\r\n");
  // The 331 is complete only when its line feed arrives, and only then is PASS sent.
  client.Reply("\n");
  EXPECT_EQ(client.Sent(), "PASS secret\r\n");
  // No login step reports a state message.
  EXPECT_TRUE(client.messages.empty());
}

TEST(FTPConnectionTest, TransferFailureClosesDataAndReports) {
  Client client("ftp://h/f");
  client.LogIn();
  client.Reply("250 ok\r\n");
  client.Reply("227 (127,0,0,1,4,1)\r\n");
  FTPConnectionDataOpened(*client.connection);
  // A 451 after 150 reports kTransferFailed and closes the data connection exactly once.
  client.Reply("150 go\r\n451 local error\r\n");
  EXPECT_EQ(client.MessageKinds().back(), FTPMessage::kTransferFailed);
  EXPECT_EQ(client.net->data_closes, 1);
}

TEST(FTPConnectionTest, ClientThatStopsAndDropsConnectionIsLeftAlone) {
  Client client("ftp://h/f");
  client.LogIn();
  client.Reply("250 ok\r\n");
  client.Reply("227 (127,0,0,1,4,1)\r\n");
  FTPConnectionDataOpened(*client.connection);
  // The handler destroys the connection inside its own callback and sets stop. The client must not
  // touch itself after that, even with the 226 still unread in the same text.
  client.on_message = [&](FTPMessage m, bool& stop) {
    if (m == FTPMessage::kTransferAnswered) {
      client.connection.reset();
      stop = true;
    }
  };
  client.Reply("150 go\r\n226 done\r\n");  // the 226 must not be touched
  EXPECT_FALSE(client.connection);
  EXPECT_EQ(client.MessageKinds().back(), FTPMessage::kTransferAnswered);
}

// An upload's transfer command is the one its caller names: a size the server gives is no
// append by itself, and a read-back asks REST before its RETR.
TEST(FTPConnectionTest, AnUploadSendsTheTransferItsCallerNames) {
  // After SIZE is answered 213 100, the kSizeHandled handler names the transfer. With no transfer
  // named, the client stores, just as with kStore. kAppend sends APPE, and kReadBack with 36 sends
  // REST 36 and then RETR.
  struct Case {
    const char* what;
    std::optional<FTPUploadTransfer> transfer;  // nothing: the caller lets the client go on
    std::vector<std::string> commands;          // from the 213 on, each answered as it comes
  };
  const std::vector<Case> cases = {
      {"left alone", std::nullopt, {"PASV\r\n", "STOR f.bin\r\n"}},
      {"store", FTPUploadTransfer{FTPUploadTransfer::Kind::kStore, 0}, {"PASV\r\n", "STOR f.bin\r\n"}},
      {"append", FTPUploadTransfer{FTPUploadTransfer::Kind::kAppend, 100}, {"PASV\r\n", "APPE f.bin\r\n"}},
      {"read back",
       FTPUploadTransfer{FTPUploadTransfer::Kind::kReadBack, 36},
       {"REST 36\r\n", "PASV\r\n", "RETR f.bin\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client client("ftp://h/up/f.bin");
    client.connection->upload_mode = true;
    client.on_message = [&](FTPMessage m, bool&) {
      if (m == FTPMessage::kSizeHandled && c.transfer)
        FTPConnectionStartUploadTransfer(*client.connection, *c.transfer);
    };
    client.LogIn();
    client.Reply("250 ok\r\n");
    // Discards the commands up to SIZE.
    client.Sent();
    client.Reply("213 100\r\n");
    std::vector<std::string> sent;
    for (const auto& expected : c.commands) {
      sent.push_back(client.Sent());
      // Answers each command as it comes: PASV with a 227 followed by an opened data connection,
      // and REST with 350.
      if (expected == "PASV\r\n") {
        client.Reply("227 (127,0,0,1,4,1)\r\n");
        FTPConnectionDataOpened(*client.connection);
      } else if (expected.starts_with("REST")) {
        client.Reply("350 restarting\r\n");
      }
    }
    EXPECT_EQ(sent, c.commands);
  }
}

// A read-back the server cannot serve tells its caller, and the client waits; so does one
// it ends with another code than 226.
TEST(FTPConnectionTest, AReadBackTheServerRefusesIsToldAndWaits) {
  // Every case must end in kReadBackFailed with the connection idle and no STOR sent afterwards.
  struct Case {
    const char* what;
    std::vector<std::string> replies;  // after the caller asked for the read-back
  };
  const std::vector<Case> cases = {
      {"REST refused", {"502 no REST\r\n"}},
      {"RETR refused", {"350 ok\r\n", "227 (127,0,0,1,4,1)\r\n", "550 no\r\n"}},
      {"RETR broken", {"350 ok\r\n", "227 (127,0,0,1,4,1)\r\n", "150 go\r\n", "451 broken\r\n"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Client client("ftp://h/up/f.bin");
    client.connection->upload_mode = true;
    client.LogIn();
    client.Reply("250 ok\r\n");
    // SIZE answered 550. The messages are cleared so only the read-back's messages remain.
    client.Reply("550 none\r\n");
    client.Sent();
    client.messages.clear();
    FTPConnectionStartUploadTransfer(*client.connection, {FTPUploadTransfer::Kind::kReadBack, 10});
    for (const auto& reply : c.replies) {
      client.Reply(reply);
      if (reply.starts_with("227")) FTPConnectionDataOpened(*client.connection);
      // Closing the data connection after 150 lets the 451 that follows act as the transfer's
      // final reply.
      if (reply.starts_with("150")) FTPConnectionCloseDataConnection(*client.connection);
    }
    ASSERT_FALSE(client.messages.empty());
    EXPECT_EQ(client.MessageKinds().back(), FTPMessage::kReadBackFailed);
    EXPECT_EQ(client.connection->state, kFTPStateIdle);
    const std::string after = client.Sent();
    EXPECT_EQ(after.find("STOR"), std::string::npos) << after;
  }
}

TEST(FTPConnectionTest, UploadToAMissingFolderFails) {
  Client missing("ftp://h/up/f.bin");
  missing.connection->upload_mode = true;
  missing.LogIn();
  missing.Sent();
  // An upload's refused CWD fails, while a download's refused CWD goes on with the whole path.
  missing.Reply("550 no such directory\r\n");
  EXPECT_EQ(missing.MessageKinds().back(), FTPMessage::kFailed);
}

// Queue mode.

class QueueTest : public ::testing::Test {
 protected:
  // Queue mode is set before login, so requests can be queued before the login is done.
  QueueTest() : client("ftp://h/") { client.connection->queue_mode = true; }
  void LogIn() {
    // PWD / makes the base path the top folder. Clearing the messages leaves only those of the
    // test's own requests.
    client.LogIn("257 \"/\"\r\n");
    client.messages.clear();
  }
  Client client;
};

TEST_F(QueueTest, ListingQueuedBeforeLoginStartsAfterPwd) {
  FTPConnectionOpen(*client.connection);
  // Queued before the welcome, the listing starts only after PWD, reporting kIdle and then
  // kRequestStarting.
  FTPConnectionQueueListFolder(*client.connection, "/pub/");
  client.Reply("220 ready\r\n");
  client.Reply("331 pass\r\n");
  client.Reply("230 in\r\n");
  client.Reply("200 binary\r\n");
  client.Sent();
  client.Reply("257 \"/\"\r\n");
  EXPECT_EQ(client.MessageKinds(), (std::vector{FTPMessage::kIdle, FTPMessage::kRequestStarting}));
  EXPECT_EQ(client.Sent(), "CWD /pub/\r\n");
  client.Reply("250 ok\r\n");
  EXPECT_EQ(client.Sent(), "PASV\r\n");
  client.Reply("227 (127,0,0,1,4,1)\r\n");
  client.net->data_open = true;
  FTPConnectionDataOpened(*client.connection);
  EXPECT_EQ(client.Sent(), "LIST -a\r\n");
  client.Reply("150 listing\r\n");
  // The delete waits in the queue while the listing runs.
  FTPConnectionQueueDeleteFile(*client.connection, "/pub/old.txt");  // waits: a request runs
  EXPECT_EQ(client.Sent(), "");
  // The handler must be in place before the 226, so the finished listing leaves the queue.
  client.on_message = [&](FTPMessage m, bool&) {
    if (m == FTPMessage::kTransferComplete) FTPConnectionFinishRequest(*client.connection);
  };
  client.Reply("226 done\r\n");
  // Closing the data connection completes the listing. FinishRequest then starts the delete.
  FTPConnectionCloseDataConnection(*client.connection);
  // Already in /pub: the delete goes by name.
  EXPECT_EQ(client.Sent(), "DELE old.txt\r\n");
  client.Reply("250 deleted\r\n");
  // After the delete's 250, the queue is empty and kQueueEmpty is reported.
  EXPECT_EQ(client.MessageKinds().back(), FTPMessage::kQueueEmpty);
  EXPECT_TRUE(client.connection->request_queue.empty());
}

TEST_F(QueueTest, OneCommandRequests) {
  LogIn();
  // A link to a folder is entered from its parent, with no trailing slash, and removed with DELE.
  FTPConnectionQueueRemoveFolder(*client.connection, "/pub/linked", /*is_link=*/true);
  EXPECT_EQ(client.Sent(), "CWD /pub\r\n");
  client.Reply("250 ok\r\n");
  EXPECT_EQ(client.Sent(), "DELE linked\r\n");  // a link to a folder is no folder to RMD
  client.Reply("250 ok\r\n");

  FTPConnectionQueueRemoveFolder(*client.connection, "/pub/dir", false);
  // Already in /pub, the RMD needs no CWD. Its 550 reports kFailed, second to last among the
  // messages.
  EXPECT_EQ(client.Sent(), "RMD dir\r\n");
  client.Reply("550 not empty\r\n");
  EXPECT_EQ(client.messages[client.messages.size() - 2].message, FTPMessage::kFailed);

  FTPConnectionQueueChangePermissions(*client.connection, "/pub/f", 0644);
  // 0644 is written in octal, as chmod takes it.
  EXPECT_EQ(client.Sent(), "SITE CHMOD 0644 f\r\n");
  client.Reply("200 ok\r\n");

  FTPConnectionQueueCreateFolder(*client.connection, "/elsewhere/", "new");
  EXPECT_EQ(client.Sent(), "CWD /elsewhere/\r\n");
  client.Reply("550 no such folder\r\n");
  // With its folder refused, MKD names the folder's whole path.
  EXPECT_EQ(client.Sent(), "MKD /elsewhere/new\r\n");
  client.Reply("257 \"/elsewhere/new\" created\r\n");

  // With no folder given, rename paths start at the base path /.
  FTPConnectionQueueRename(*client.connection, std::nullopt, "a", "b");
  EXPECT_EQ(client.Sent(), "RNFR /a\r\n");
  client.Reply("350 ready\r\n");
  EXPECT_EQ(client.Sent(), "RNTO /b\r\n");
  client.Reply("250 renamed\r\n");

  std::vector<FTPMessage> results;
  for (const auto& m : client.messages) {
    if (m.message == FTPMessage::kTransferAnswered || m.message == FTPMessage::kFailed)
      results.push_back(m.message);
  }
  // Each request that succeeded reports kTransferAnswered, and the refused RMD reports kFailed.
  EXPECT_EQ(results,
            (std::vector{FTPMessage::kTransferAnswered, FTPMessage::kFailed, FTPMessage::kTransferAnswered,
                         FTPMessage::kTransferAnswered, FTPMessage::kTransferAnswered}));
  EXPECT_TRUE(client.connection->request_queue.empty());
}

// Request paths are read as URLs are: from the login folder, from the top folder after
// the mark; the login folder here is not the top folder.
TEST(QueueLoginFolderTest, RequestPathsStartAtTheLoginFolderUnlessMarked) {
  // The login folder is /home/bob here, so unmarked paths start there and %2F paths start at /. An
  // empty path or / needs no CWD and lists at once.
  struct Case {
    const char* path;
    const char* first;  // the first command once the request starts
  };
  const Case lists[] = {
      {"pub", "CWD /home/bob/pub\r\n"},
      {"/pub/", "CWD /home/bob/pub/\r\n"},
      {"%2Fpub", "CWD /pub\r\n"},
      {"/%2Fpub", "CWD /pub\r\n"},
      {"%2F", "CWD /\r\n"},
      {"", "PASV\r\n"},  // already in the login folder
      {"/", "PASV\r\n"},
  };
  for (const Case& c : lists) {
    SCOPED_TRACE(c.path);
    Client client("ftp://h/");
    client.connection->queue_mode = true;
    client.LogIn("257 \"/home/bob\"\r\n");
    FTPConnectionQueueListFolder(*client.connection, c.path);
    EXPECT_EQ(client.Sent(), c.first);
  }
  const Case deletes[] = {
      {"%2Fold.txt", "DELE /old.txt\r\n"},
      {"sub/old.txt", "DELE /home/bob/sub/old.txt\r\n"},
  };
  for (const Case& c : deletes) {
    SCOPED_TRACE(c.path);
    Client client("ftp://h/");
    client.connection->queue_mode = true;
    client.LogIn("257 \"/home/bob\"\r\n");
    FTPConnectionQueueDeleteFile(*client.connection, c.path);
    client.Sent();
    // With the CWD refused, DELE names the whole path.
    client.Reply("550 cannot enter\r\n");
    EXPECT_EQ(client.Sent(), c.first);
  }
  Client moved("ftp://h/");
  moved.connection->queue_mode = true;
  // A move queued before login starts once PWD has given the base, with both paths whole.
  FTPConnectionQueueMove(*moved.connection, "docs/a.txt", "%2Fsrv/b.txt", std::nullopt);
  moved.LogIn("257 \"/home/bob\"\r\n");
  EXPECT_EQ(moved.Sent(), "RNFR /home/bob/docs/a.txt\r\n");
  moved.Reply("350 ready\r\n");
  EXPECT_EQ(moved.Sent(), "RNTO /srv/b.txt\r\n");
}

TEST_F(QueueTest, MoveQueuedBeforeLoginGetsBasePath) {
  FTPConnectionQueueMove(*client.connection, "docs/a.txt", "/abs/b.txt", std::nullopt);
  // Queued before the base path is known, the request is marked to take the base once PWD answers.
  // Here that base is /, giving /docs/a.txt.
  EXPECT_TRUE(client.connection->request_queue.front().old_path_base_needed);
  client.LogIn("257 \"/\"\r\n");
  EXPECT_EQ(client.Sent(), "RNFR /docs/a.txt\r\n");
  client.Reply("350 ok\r\n");
  EXPECT_EQ(client.Sent(), "RNTO /abs/b.txt\r\n");
}

TEST_F(QueueTest, UploadSkipsEqualFilesAndMakesMissingFolder) {
  LogIn();
  std::vector<std::pair<std::string, std::int64_t>> files = {{"same.bin", 100}, {"new.bin", 50}};
  // Each kBeginFile takes the next file's name and local size from the list. With the list empty,
  // the handler finishes the request and stops.
  client.on_message = [&](FTPMessage m, bool& stop) {
    if (m != FTPMessage::kBeginFile) return;
    if (files.empty()) {
      FTPConnectionFinishRequest(*client.connection);
      stop = true;
      return;
    }
    client.connection->current_file_name = files.front().first;
    client.connection->local_file_size = files.front().second;
    files.erase(files.begin());
  };
  FTPConnectionQueueUpload(*client.connection, "/up", "fresh");
  EXPECT_EQ(client.Sent(), "CWD /up\r\n");
  client.Reply("250 ok\r\n");
  EXPECT_EQ(client.Sent(), "CWD /up/fresh\r\n");
  client.Reply("550 no such folder\r\n");
  // The missing folder is made by its relative name from /up, then entered.
  EXPECT_EQ(client.Sent(), "MKD fresh\r\n");
  client.Reply("257 \"/up/fresh\" created\r\n");
  EXPECT_EQ(client.Sent(), "CWD /up/fresh\r\n");
  client.Reply("250 ok\r\n");
  // A new folder holds none of the files: no SIZE.
  EXPECT_EQ(client.Sent(), "PASV\r\n");
  // A folder just made skips SIZE, so the first file goes straight to PASV.
  EXPECT_TRUE(client.connection->request_queue.front().no_size_check);

  // An existing folder: SIZE decides; the equal file is skipped.
  Client other("ftp://h/");
  other.connection->queue_mode = true;
  other.LogIn("257 \"/\"\r\n");
  files = {{"same.bin", 100}, {"new.bin", 50}};
  other.on_message = [&](FTPMessage m, bool& stop) {
    if (m != FTPMessage::kBeginFile) return;
    if (files.empty()) {
      FTPConnectionFinishRequest(*other.connection);
      stop = true;
      return;
    }
    other.connection->current_file_name = files.front().first;
    other.connection->local_file_size = files.front().second;
    files.erase(files.begin());
  };
  FTPConnectionQueueUpload(*other.connection, "/up", std::nullopt);
  other.Sent();
  other.Reply("250 ok\r\n");
  EXPECT_EQ(other.Sent(), "SIZE same.bin\r\n");
  // 213 100 matches same.bin's local size of 100, so that file is skipped. new.bin gets 550 and is
  // stored.
  other.Reply("213 100\r\n");
  EXPECT_EQ(other.Sent(), "SIZE new.bin\r\n");
  other.Reply("550 no such file\r\n");
  EXPECT_EQ(other.Sent(), "PASV\r\n");
  other.Reply("227 (127,0,0,1,4,1)\r\n");
  FTPConnectionDataOpened(*other.connection);
  EXPECT_EQ(other.Sent(), "STOR new.bin\r\n");
  other.Reply("150 go\r\n226 stored\r\n");
  // After the 226, the next kBeginFile finds the list empty and finishes the request, leaving the
  // queue empty and the connection idle.
  EXPECT_TRUE(other.connection->request_queue.empty());
  EXPECT_EQ(other.connection->state, kFTPStateIdle);
}

TEST_F(QueueTest, AbortedTransferDropsRequestSilently) {
  LogIn();
  FTPConnectionQueueListFolder(*client.connection, "/a");
  FTPConnectionQueueListFolder(*client.connection, "/b");
  client.Reply("250 ok\r\n");
  client.Reply("227 (127,0,0,1,4,1)\r\n");
  FTPConnectionDataOpened(*client.connection);
  client.Sent();
  // A 426 drops the running listing with neither kFailed nor kTransferFailed, and the next request
  // goes on with CWD /b.
  client.Reply("150 go\r\n426 aborted\r\n");
  EXPECT_EQ(client.Sent(), "CWD /b\r\n");
  EXPECT_EQ(client.connection->request_queue.size(), 1u);
  for (const auto& m : client.messages) {
    EXPECT_NE(m.message, FTPMessage::kTransferFailed);
    EXPECT_NE(m.message, FTPMessage::kFailed);
  }
}

TEST_F(QueueTest, FinishingTwiceRemovesOneRequest) {
  LogIn();
  FTPConnectionQueueListFolder(*client.connection, "/a");
  FTPConnectionQueueListFolder(*client.connection, "/b");
  client.Reply("250 ok\r\n");
  client.Reply("227 (127,0,0,1,4,1)\r\n");
  FTPConnectionDataOpened(*client.connection);
  client.Reply("150 go\r\n451 failed\r\n");  // message 3: the state stays 16
  ASSERT_EQ(client.connection->state, kFTPStateSingleTransferDone);
  // The second FinishRequest removes nothing more: one of the two listings stays queued.
  FTPConnectionFinishRequest(*client.connection);
  FTPConnectionFinishRequest(*client.connection);
  EXPECT_EQ(client.connection->request_queue.size(), 1u);
}

TEST_F(QueueTest, UnsendableCommandDropsRequestAndGoesOn) {
  LogIn();
  // The CR LF in the name cannot be sent. After the CWD into /a, the delete fails and is dropped,
  // and the next request starts with CWD /b.
  FTPConnectionQueueDeleteFile(*client.connection, "/a/bad\r\nname");
  FTPConnectionQueueDeleteFile(*client.connection, "/b/good");
  EXPECT_EQ(client.Sent(), "CWD /a\r\n");
  client.Reply("250 ok\r\n");
  EXPECT_EQ(client.Sent(), "CWD /b\r\n");
  EXPECT_EQ(client.connection->request_queue.size(), 1u);
  EXPECT_EQ(client.MessageKinds()[1], FTPMessage::kFailed);
}

}  // namespace
}  // namespace engine
