// The desktop's notices in the shipped program: the real `truvane`, headless, on a
// private session bus with a recording notification service, downloading from a loopback
// nginx and uploading to a loopback vsftpd. What it announces (a start only in passing,
// one notice per batch), what a click on a notice opens,
// and what it says when there is no service to announce to.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/app/shell/program_process.h"
#include "tests/app/shell/upload_runs.h"
#include "tests/servers/ftp_test_servers.h"
#include "tests/servers/notification_service.h"
#include "tests/servers/test_servers.h"
#include "tests/support/temp_home.h"
#include "tests/support/test_bytes.h"

namespace {

namespace fs = std::filesystem;
using namespace programtest;
using namespace std::chrono_literals;

std::string ReadOr(const std::string& path) {
  return fs::exists(path) ? testsupport::ReadFile(path) : std::string();
}

bool WaitForText(const std::string& path, const std::string& text, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (ReadOr(path).find(text) != std::string::npos) return true;
    std::this_thread::sleep_for(50ms);
  }
  return false;
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (auto at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// A stand-in for the desktop's opener on PATH: it writes down what it was asked to open.
std::string RecordingOpenerPath(const std::string& record) {
  const std::string bin = testsupport::MakeTempDir("opener");
  testsupport::WriteFile(bin + "/xdg-open", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + record + "'\n");
  fs::permissions(bin + "/xdg-open", fs::perms::owner_all);
  return bin + ":" + std::getenv("PATH");
}

TEST(NoticesRoad, AFinishedDownloadIsAnnouncedAndAClickOnItsNoticeRevealsTheFile) {
  testservers::NotificationService service;
  ASSERT_TRUE(service.ok());
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  testsupport::WriteFile(nginx.WwwDir() + "/report.bin", testsupport::RandomBytes(200000, 7));
  const std::string opened = testsupport::MakeTempDir("opened") + "/opened.txt";

  // No file manager answers on this bus: the folder goes to the program set for folders,
  // here one that writes down what it was asked to show.
  const std::string bin = testsupport::MakeTempDir("files");
  testsupport::WriteFile(bin + "/test-files", "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" + opened + "'\n");
  fs::permissions(bin + "/test-files", fs::perms::owner_all);
  const std::string data = std::getenv("XDG_DATA_HOME"), config = std::getenv("XDG_CONFIG_HOME");
  testsupport::WriteFile(data + "/applications/test-files.desktop",
                         "[Desktop Entry]\nType=Application\nName=Files\nExec=" + bin +
                             "/test-files %U\nCategories=System;FileManager;\nMimeType=inode/directory;\n");
  std::ofstream(config + "/mimeapps.list", std::ios::app) << "inode/directory=test-files.desktop\n";
  Program program(
      {{"DBUS_SESSION_BUS_ADDRESS", service.BusAddress()}, {"PATH", RecordingOpenerPath(opened)}});
  ASSERT_TRUE(program.WaitUntilAnswering(30s));
  const std::string uid = AddAndStart("http://127.0.0.1:" + std::to_string(nginx.HttpPort()) + "/report.bin");
  ASSERT_FALSE(uid.empty());
  ASSERT_EQ(WaitForFinalStatus(uid, 60s), 256) << Info(uid);

  const auto complete = service.WaitForSummary("Download Complete");
  ASSERT_TRUE(complete);
  EXPECT_EQ(complete->appName, "Truvane");
  EXPECT_NE(complete->body.find("report.bin"), std::string::npos) << complete->body;
  EXPECT_FALSE(complete->actions.empty());
  EXPECT_TRUE(service.WaitForSummary("All downloads complete"));
  // A start passes; what finished stays in the desktop's list of notices.
  const auto started = service.WaitForSummary("Download started");
  ASSERT_TRUE(started);
  EXPECT_TRUE(started->transient);
  EXPECT_FALSE(complete->transient);
  EXPECT_FALSE(service.WaitForSummary("All downloads complete")->transient);

  service.Click(complete->id);
  EXPECT_TRUE(WaitForText(opened, FiledBinFolder(), 20s)) << ReadOr(opened);
  EXPECT_TRUE(fs::exists(FiledBinFolder() + "/report.bin"));
  EXPECT_TRUE(program.Quit(30s));
}

// The notices that stand at the end, in the order they were last changed: each id the
// service gave, as the last notice sent with it (a newer one replaces it on screen).
std::vector<testservers::RecordedNotice> Standing(const std::vector<testservers::RecordedNotice>& sent) {
  std::vector<testservers::RecordedNotice> standing;
  for (const auto& n : sent) {
    std::erase_if(standing, [&](const testservers::RecordedNotice& s) { return s.id == n.id; });
    standing.push_back(n);
  }
  return standing;
}

std::string Listed(const std::vector<testservers::RecordedNotice>& notices) {
  std::string out;
  for (const auto& n : notices)
    out += "  " + std::to_string(n.id) + " (replaces " + std::to_string(n.replacesId) + ") " + n.summary +
           ": " + n.body + "\n";
  return out;
}

std::size_t CountOf(const std::vector<testservers::RecordedNotice>& notices, const std::string& summary) {
  return static_cast<std::size_t>(
      std::count_if(notices.begin(), notices.end(), [&](const auto& n) { return n.summary == summary; }));
}

// A batch of downloads fetched one after another (one at a time from a host): each notice
// of the batch takes the place of the one before it, so the batch leaves one notice,
// saying its last file; the end of the queue stands beside it, told last; and the masked
// password of a URL reaches a service that reads markup escaped.
TEST(NoticesRoad, ABatchOfDownloadsLeavesOneNoticeSayingItsLatestAndTellsTheEndLast) {
  testservers::NotificationService service;
  ASSERT_TRUE(service.ok());
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  const std::vector<std::string> names{"first.bin", "second.bin", "third.bin"};
  for (std::size_t i = 0; i < names.size(); ++i)
    testsupport::WriteFile(nginx.WwwDir() + "/" + names[i], testsupport::RandomBytes(60000, 11 + i));
  WritePreferences({{"limit sim dls", true}, {"maxDomainDownloads", values::Number::Int64(1)}});
  Program program({{"DBUS_SESSION_BUS_ADDRESS", service.BusAddress()}});
  ASSERT_TRUE(program.WaitUntilAnswering(30s));
  const std::string host = "127.0.0.1:" + std::to_string(nginx.HttpPort());
  std::string out;
  ASSERT_EQ(
      Send("--timeout 10 TrES AUrl '----:TEXT=http://" + host + "/first.bin' '----:TEXT=http://" + host +
               "/second.bin' '----:TEXT=http://bob:secret@" + host + "/third.bin' Stqu:bool=true",
           out),
      0)
      << out;
  Send("--timeout 10 TrES StaQ", out);
  ASSERT_TRUE(WaitUntil(60s, [&] {
    const auto notices = service.Notices();
    return CountOf(notices, "Download Complete") == 3 && CountOf(notices, "All downloads complete") >= 1;
  })) << ReadOr(LogFile());
  const auto sent = service.Notices();
  const auto standing = Standing(sent);
  ASSERT_EQ(standing.size(), 2u) << Listed(sent);
  EXPECT_EQ(standing[0].summary, "Download Complete") << Listed(sent);
  EXPECT_NE(standing[0].body.find("third.bin"), std::string::npos) << Listed(sent);
  EXPECT_FALSE(standing[0].transient);
  EXPECT_EQ(standing[1].summary, "All downloads complete") << Listed(sent);
  EXPECT_EQ(standing[1].replacesId, 0u);

  const auto third = std::find_if(sent.begin(), sent.end(), [](const testservers::RecordedNotice& n) {
    return n.summary == "Download started" && n.body.find("third.bin") != std::string::npos;
  });
  ASSERT_NE(third, sent.end());
  EXPECT_EQ(third->body, "http://bob:&lt;hidden&gt;@" + host + "/third.bin");
  EXPECT_TRUE(program.Quit(30s));
  WritePreferences({{"limit sim dls", false}});
}

// A batch of uploads, sent one at a time: the same, one notice for the batch saying its
// last file, and the end of the uploads beside it.
TEST(NoticesRoad, ABatchOfUploadsLeavesOneNoticeSayingItsLatest) {
  testservers::NotificationService service;
  ASSERT_TRUE(service.ok());
  testservers::VsftpdServer server;
  ASSERT_TRUE(server.ok());
  const std::string dir = testsupport::MakeTempDir("upload-batch");
  const std::string batch = "5D1A7C2E-0B1F-4E3C-9A55-3C7A1B2D4E6F";
  std::vector<std::pair<std::string, values::Value>> records;
  const std::vector<std::string> names{"one.bin", "two.bin", "three.bin"};
  for (std::size_t i = 0; i < names.size(); ++i) {
    const std::string local = dir + "/" + names[i];
    testsupport::WriteFile(local, testsupport::RandomBytes(40000 + i, static_cast<unsigned>(21 + i)));
    upload::UploadItem item = FTPUploadOf(local, "ftp://127.0.0.1:" + std::to_string(server.Port()),
                                          server.User(), "%2F" + server.FilesDir());
    item.batchID = batch;
    records.emplace_back(item.uidString(), StoredUploadRecord(item, server.Password()));
  }
  ASSERT_TRUE(WriteStoredUploads(records, true));
  WritePreferences({{"start ul on launch", values::Value(true)},
                    {"start ul if connected", values::Value(false)},
                    {"max sim uploads", values::Value(1)}});
  Program program({{"DBUS_SESSION_BUS_ADDRESS", service.BusAddress()}});
  ASSERT_TRUE(program.WaitUntilAnswering(30s));
  ASSERT_TRUE(WaitUntil(90s,
                        [&] {
                          const auto notices = service.Notices();
                          return CountOf(notices, "Upload Complete") == names.size() &&
                                 CountOf(notices, "All uploads complete") >= 1;
                        }))
      << Listed(service.Notices()) << ReadOr(program.StandardErrorFile());
  EXPECT_TRUE(program.Quit(30s));
  const auto sent = service.Notices();
  const auto standing = Standing(sent);
  ASSERT_EQ(standing.size(), 2u) << Listed(sent);
  EXPECT_EQ(standing[0].summary, "Upload Complete") << Listed(sent);
  EXPECT_NE(standing[0].body.find("three.bin"), std::string::npos) << Listed(sent);
  EXPECT_EQ(standing[1].summary, "All uploads complete") << Listed(sent);
  std::filesystem::remove(StoredUploadsFile());
  WritePreferences({{"start ul on launch", values::Value(false)}});
}

TEST(NoticesRoad, WithoutANotificationServiceTheDownloadsGoOnAndTheLogSaysSoOnce) {
  testservers::NginxServer nginx;
  ASSERT_TRUE(nginx.ok());
  testsupport::WriteFile(nginx.WwwDir() + "/one.bin", testsupport::RandomBytes(1000, 1));
  testsupport::WriteFile(nginx.WwwDir() + "/two.bin", testsupport::RandomBytes(2000, 2));
  // Earlier programs of this test run wrote to the same log: only this run's lines count.
  const std::size_t logBefore = ReadOr(LogFile()).size();
  // The tests' environment has no session bus, and its runtime folder holds none.
  Program program;
  ASSERT_TRUE(program.WaitUntilAnswering(30s));
  const std::string base = "http://127.0.0.1:" + std::to_string(nginx.HttpPort());
  const std::string one = AddAndStart(base + "/one.bin");
  ASSERT_EQ(WaitForFinalStatus(one, 60s), 256) << Info(one);
  const std::string two = AddAndStart(base + "/two.bin");
  ASSERT_EQ(WaitForFinalStatus(two, 60s), 256) << Info(two);
  EXPECT_TRUE(program.Quit(30s));
  const std::string log = ReadOr(LogFile()).substr(logBefore);
  EXPECT_EQ(Count(log, "Desktop notices cannot be shown: there is no session bus"), 1u) << log;
}

}  // namespace
