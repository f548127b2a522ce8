#pragma once
// Uploads in the real program: left in the uploads file before it starts, as the
// send-files window leaves them, and their bytes checked on the server once sent.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "app/upload/queue/upload_item.h"
#include "app/upload/queue/uploads_file.h"
#include "app/upload/queue/uploads_journal.h"
#include "platform/files/refs/alias.h"
#include "platform/values/digest.h"
#include "platform/values/plist/plist.h"
#include "tests/app/shell/display_input.h"
#include "tests/app/shell/program_process.h"
#include "tests/app/shell/virtual_display.h"
#include "tests/support/temp_home.h"

namespace programtest {

inline std::string StoredUploadsFile() {
  return testsupport::TempHome() + "/.local/share/Truvane/Truvane Uploads";
}

// The uploads' records as the next start finds them, by upload id: the uploads file's,
// with the journal's entries written since the file over them. A record keeps the state it
// was saved in (an upload saved while uploading says so). `file`: the uploads file, when
// the data folder is not the usual one.
inline std::map<std::string, values::Value> KeptUploadRecords(const std::string& file = StoredUploadsFile()) {
  std::map<std::string, values::Value> records;
  auto root = values::ReadPropertyListFile(file);
  const values::Value* objects = nullptr;
  if (root.ok() && root->GetDictionary("objects", objects) == values::Lookup::kOk) {
    for (const auto& [uid, record] : *objects->AsDictionary()) records[uid] = record;
  }
  const std::string journal =
      ReadIfExists((std::filesystem::path(file).parent_path() / upload::kUploadsJournalName).string());
  const upload::UploadsJournal read = upload::ReadUploadsJournal(
      std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(journal.data()), journal.size()));
  // Everything the journal holds came after the file was written.
  for (const upload::UploadsJournalEntry& entry : read.entries) {
    for (const std::string& uid : entry.removed) records.erase(uid);
    for (const auto& kept : entry.records) {
      bool wasUploading = false;
      if (auto item = upload::DecodeUploadItem(kept.record, wasUploading))
        records[item->uidString()] = kept.record;
    }
  }
  return records;
}

// An FTP upload of the file at `local` into `folder` on `host` ("ftp://127.0.0.1:PORT") as
// `user`; its name, alias and size are the file's.
inline upload::UploadItem FTPUploadOf(const std::string& local, const std::string& host,
                                      const std::string& user, const std::string& folder) {
  upload::UploadItem item;
  item.uid = values::Uuid::Generate();
  item.name = std::filesystem::path(local).filename().string();
  item.path = local;
  item.fileAlias = *files::MakeAlias(files::FileRef(local));
  item.size = static_cast<std::int64_t>(std::filesystem::file_size(local));
  item.hostName = host;
  item.userName = user;
  item.uploadPath = folder;
  item.type = upload::kHostTypeFTP;
  return item;
}

// The stored record of `item`, with `password` in the older clear-text key (the tests have
// no stored-password key) unless it is empty.
inline values::Value StoredUploadRecord(const upload::UploadItem& item, const std::string& password = "") {
  values::Value record = upload::EncodeUploadItem(item);
  if (!password.empty()) record.Put("pass", values::Value(password));
  return record;
}

// Writes the uploads file with these records by their upload's id; `queued`: all of them in
// the queue's order, as given.
inline ::testing::AssertionResult WriteStoredUploads(
    const std::vector<std::pair<std::string, values::Value>>& records, bool queued) {
  values::Dictionary objects;
  values::Array order;
  for (const auto& [uid, record] : records) {
    objects[uid] = record;
    if (queued) order.push_back(values::Value(uid));
  }
  const values::Value root(
      values::Dictionary{{"objects", values::Value(objects)}, {"order", values::Value(order)}});
  auto bytes = values::WritePropertyList(root, values::PlistFormat::kXml);
  if (!bytes.ok()) return ::testing::AssertionFailure() << "the uploads file could not be written";
  testsupport::WriteFile(StoredUploadsFile(), std::string(bytes->begin(), bytes->end()));
  return ::testing::AssertionSuccess();
}

// Waits (bounded) until `remote` holds as many bytes as `body`, quits `program`, and
// expects the bytes to be `body`'s.
inline void ExpectSentWholeAndQuit(Program& program, const std::string& remote, const std::string& body) {
  EXPECT_TRUE(WaitUntil(std::chrono::seconds(60), [&] { return ReadIfExists(remote).size() == body.size(); }))
      << ReadIfExists(remote).size() << " bytes; " << ReadIfExists(program.StandardErrorFile());
  EXPECT_TRUE(program.Quit(std::chrono::seconds(30))) << ReadIfExists(program.StandardErrorFile());
  EXPECT_EQ(values::Sha1Hex(ReadIfExists(remote)), values::Sha1Hex(body));
}

// Where the rows stand, from the main window's top-left: My Uploads in the source list, the
// list's first row.
inline constexpr int kMyUploadsX = 160;
inline constexpr int kMyUploadsY = 124;
inline constexpr int kUploadsFirstRowY = 140;

// My Uploads chosen by a click in the source list, its first row clicked and `chord`
// ("Control_L+e") pressed, until the window titled `opens` is shown; what failed, if anything
// did. On a loaded machine a click can land before the list is ready for it: each click is
// given again only while the screen shows it was not taken (the first row not drawn, the
// window not shown), never on a timer alone.
inline ::testing::AssertionResult OnFirstUpload(const std::string& display, const ScreenBox& main,
                                                const std::string& chord, const std::string& opens) {
  const auto at = [&](int dx, int dy) {
    return std::to_string(main.x + dx) + "," + std::to_string(main.y + dy);
  };
  // The first row is drawn when its line holds text: dark ink right of the source list. An
  // empty list (My Downloads, shown first) holds none there, whatever its columns' widths.
  const auto rowDrawn = [&] {
    const std::optional<ScreenImage> screen = GrabScreen(display);
    if (!screen) return false;
    int ink = 0;
    for (int y = main.y + kUploadsFirstRowY - 5; y <= main.y + kUploadsFirstRowY + 5; ++y)
      for (int x = main.x + kMyUploadsX + 130; x < main.x + main.width - 30; ++x)
        if (x >= 0 && y >= 0 && x < screen->width && y < screen->height &&
            Luminance(screen->rgb[static_cast<std::size_t>(y) * static_cast<std::size_t>(screen->width) +
                                  static_cast<std::size_t>(x)]) < 100)
          ++ink;
    return ink > 20;
  };
  if (!WaitUntil(std::chrono::seconds(90), [&] {
        return ActOnDisplay(display, {"click:" + at(kMyUploadsX, kMyUploadsY)}) &&
               WaitUntil(std::chrono::seconds(8), rowDrawn);
      })) {
    KeepScreen(display, "on_first_upload_not_shown");
    return ::testing::AssertionFailure() << "My Uploads did not show its upload";
  }
  const auto shown = [&] { return FindWindowBox(display, opens).has_value(); };
  if (!WaitUntil(std::chrono::seconds(90), [&] {
        if (shown()) return true;
        // The chord goes once the click has left the main window with the keyboard.
        return ActOnDisplay(display, {"click:" + at(main.width / 2, kUploadsFirstRowY)}) &&
               WaitUntilItHasTheKeyboard(display, "Truvane") && ActOnDisplay(display, {"key:" + chord}) &&
               WaitUntil(std::chrono::seconds(10), shown);
      }))
    return ::testing::AssertionFailure() << "\"" << opens << "\" did not open from the first row";
  return ::testing::AssertionSuccess();
}

}  // namespace programtest
