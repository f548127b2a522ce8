/*
 * Builds the shared pieces for sharing tests. Fakes hand the server canned folder listings,
 * received files and a fixed received-files folder, a helper makes user records with encoded
 * passwords, and another opens a loopback connection to a running server. SharingFixture installs
 * the fakes into their service slots and a users table in SetUp, keeping what was there before,
 * and TearDown puts each back. Tests change the fakes through the non-owning pointers the fixture
 * keeps, and can swap the users table with SetUsers.
 */
#pragma once
// What the sharing tests share: a users table, a queue listing and received files as the
// server sees them, set up and put back by one fixture.

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "app/sharing/services/received_files_service.h"
#include "app/sharing/services/shared_listing_service.h"
#include "app/util/settings/sharing/sharing_password_scramble.h"
#include "app/util/settings/sharing/sharing_users.h"

namespace sharing::testing {

// A connection to 127.0.0.1:`port` whose reads and writes give up after 10 s; -1 when
// refused.
inline int ConnectLoopback(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // Both timeouts are set before connecting, so a read or write to a server that stops answering
  // fails after 10 s instead of hanging the test.
  timeval tv{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  // htonl and htons put the address and port in network byte order; the cast expects a port in
  // 0-65535.
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

inline constexpr std::uint32_t kSharedFolder = 0x100000;
inline constexpr std::uint32_t kHiddenFolder = 0x100001;
inline constexpr std::uint32_t kSmartFolder = 0x400000;
inline constexpr std::uint32_t kReceivedFolder = 22;

class FakeListing : public SharedListingService {
 public:
  std::vector<ListedFolder> folders;
  std::map<std::uint32_t, std::vector<ListedItem>> items;
  std::vector<ListedFolder> CopyFolders() override { return folders; }
  // A folder uid with no entry in items gives an empty list, not an error, and each call returns a
  // copy of the stored vector.
  std::vector<ListedItem> CopyFolderItems(std::uint32_t uid) override {
    auto it = items.find(uid);
    return it == items.end() ? std::vector<ListedItem>{} : it->second;
  }
};

class FakeReceivedFiles : public SharedReceivedFiles {
 public:
  std::vector<ListedReceivedFile> files;
  std::vector<ListedReceivedFile> CopyReceivedFiles() override { return files; }
};

class FixedReceivedFolder : public ReceivedFilesService {
 public:
  explicit FixedReceivedFolder(std::string path) : path_(std::move(path)) {}
  // The bool is ignored: the same path comes back whatever is asked.
  std::optional<std::filesystem::path> GetReceivedFilesFolder(bool) override { return path_; }

 private:
  std::string path_;
};

inline util::SharingUserRecord User(const std::string& name, const std::string& password,
                                    std::vector<std::uint32_t> view, std::vector<std::uint32_t> download = {},
                                    bool canUpload = false) {
  util::SharingUserRecord r;
  // The stored password data is built from both the password and the name, as below where each
  // record's name matches its table key.
  r.passwordData = util::EncodeSharingPassword(password, name);
  r.viewUIDs = std::move(view);
  r.downloadUIDs = std::move(download);
  r.canUpload = canUpload;
  return r;
}

// bob / "pw" sees the shared folder, the smart folder and received files, and may fetch
// from the shared folder; Guest (no password) sees the shared folder only.
class SharingFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    auto listing = std::make_unique<FakeListing>();
    // The raw pointer is taken before ownership moves into the slot; it stays valid until TearDown
    // replaces the slot's service.
    listing_ = listing.get();
    listing_->folders = {{kSharedFolder, "Shared", 1},
                         {kHiddenFolder, "Hidden", 1},
                         {kSmartFolder, "Smart", 9},
                         {kReceivedFolder, "Received Files", 0}};
    ListedItem a;
    a.uid = 7;
    a.folderUID = kSharedFolder;
    a.name = "a.bin";
    a.urls = "http://example.test/a.bin\rhttp://mirror.test/a.bin";
    a.referer = "http://example.test/";
    a.downloadCount = 2;
    a.size = 1234;
    a.flags = 0;
    a.finishedFileKnown = true;
    ListedItem b;
    b.uid = 8;
    b.folderUID = kSharedFolder;
    b.name = "b.txt";
    b.urls = "http://example.test/b.txt";
    // Unlike a, b leaves referer, download count, flags and finishedFileKnown at their defaults.
    b.size = -1;
    listing_->items[kSharedFolder] = {a, b};
    // The smart folder lists the same item a as the shared folder; the hidden folder gets no
    // items, and no user's view lists it.
    listing_->items[kSmartFolder] = {a};
    // Set hands back the service it replaced, kept so TearDown can put it back.
    oldListing_ = SharedListingServiceSlot::Set(std::move(listing));
    auto received = std::make_unique<FakeReceivedFiles>();
    received_ = received.get();
    oldReceived_ = SharedReceivedFilesSlot::Set(std::move(received));
    // The users table is read and replaced only while the region guard is held.
    runtime::RegionGuard inside(util::SharingUsersRegion());
    oldUsers_ = util::SharingUsers();
    util::SharingUsers() = {
        {"bob", User("bob", "pw", {kSharedFolder, kSmartFolder, kReceivedFolder}, {kSharedFolder})},
        {"Guest", User("Guest", "", {kSharedFolder})}};
  }
  void TearDown() override {
    SharedListingServiceSlot::Set(std::move(oldListing_));
    SharedReceivedFilesSlot::Set(std::move(oldReceived_));
    // SetUp installs no received-folder service, so whatever a test put in that slot is cleared
    // rather than restored.
    ReceivedFilesServiceSlot::Set(nullptr);
    runtime::RegionGuard inside(util::SharingUsersRegion());
    util::SharingUsers() = oldUsers_;
  }
  // Replaces the whole table; TearDown still restores the one saved in SetUp.
  void SetUsers(util::SharingUsersTable users) {
    runtime::RegionGuard inside(util::SharingUsersRegion());
    util::SharingUsers() = std::move(users);
  }

  // Not owned: the slots own these fakes, so tests use these pointers only between SetUp and
  // TearDown.
  FakeListing* listing_ = nullptr;
  FakeReceivedFiles* received_ = nullptr;

 private:
  std::unique_ptr<SharedListingService> oldListing_;
  std::unique_ptr<SharedReceivedFiles> oldReceived_;
  util::SharingUsersTable oldUsers_;
};

}  // namespace sharing::testing
