/*
 * Turns what a person typed, and what a connection reported, into plain answers for the sharing
 * windows. It also keeps the folder-sharing sheet's check rules and the activity window's rate.
 * The typed address and user pass through pure functions, and ConnectionOutcomeForResult maps a
 * connection's last result code to flags plus an optional alert. FolderSharingRows is built from
 * the users table, edited row by row, then written back by ApplyTo, which sorts each user's lists
 * before adding or removing the folder's UID by binary search. ActivityRate keeps a five-slot
 * window that each Add shifts by one.
 */
#include "app/ui/sharing_windows/sharing_window_rules.h"

#include <algorithm>
#include <cstdio>

#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace ui {
namespace {

// Relies on `list` being ascending, since lower_bound is a binary search; ApplyTo sorts both lists
// first. Inserting at the found position keeps the order and adds the UID at most once.
void SetMember(std::vector<std::uint32_t>& list, std::uint32_t uid, bool on) {
  auto at = std::lower_bound(list.begin(), list.end(), uid);
  const bool present = at != list.end() && *at == uid;
  if (on && !present) list.insert(at, uid);
  if (!on && present) list.erase(at);
}

// A linear search, because the lists read while building the rows have not been sorted.
bool Contains(const std::vector<std::uint32_t>& list, std::uint32_t uid) {
  return std::find(list.begin(), list.end(), uid) != list.end();
}

}  // namespace

std::string PeerAddressFromTyped(const std::string& typed) {
  // Any colon counts as naming a port: "myhost:80" stays as typed, and "myhost" becomes
  // "myhost:2550".
  if (typed.find(':') != std::string::npos) return typed;
  return typed + ":2550";
}

std::string PeerUserFromTyped(const std::string& typed) {
  // The comparison is case-sensitive, so "GUEST" is sent exactly as typed.
  if (typed.empty() || typed == "guest") return std::string(util::kGuestUserName);
  return typed;
}

std::optional<std::string> RequestFavouriteName(const std::optional<PeerFavouriteFields>& favourite,
                                                const PeerConnectEntry& entry) {
  if (!favourite) return std::nullopt;
  const PeerFavouriteFields& f = *favourite;
  // Favourites of any type other than 2 or 3 keep their name whatever was typed.
  if (f.hostType != 2 && f.hostType != 3) return f.name;
  // An entry with no Bonjour key never matches a type-2 favourite, because a disengaged optional
  // never equals a string.
  const bool samePlace = f.hostType == 3 ? entry.address == f.address : entry.bonjourKey == f.address;
  if (samePlace && entry.user == f.user && entry.password == f.password) return f.name;
  return std::nullopt;
}

std::optional<std::string> ConnectionStepText(std::int64_t step) {
  switch (step) {
    case 1:
      return values::Localized("Connecting...");
    case 2:
      return values::Localized("Authenticating...");
    case 3:
      return values::Localized("Receiving Folder list...");
    case 4:
      return values::Localized("Receiving Item list...");
    default:
      return std::nullopt;
  }
}

// For example, -3 sets only reopenLogin and clears releaseRequest, so the request stays in the
// table for the retried login.
ConnectionOutcome ConnectionOutcomeForResult(std::int64_t result, bool silent, const std::string& peerName) {
  ConnectionOutcome o;
  switch (result) {
    case -5:
      o.success = true;
      return o;
    // -4 tidies up like a failure but returns before any alert, even when not silent.
    case -4:
      o.removeRecord = true;
      o.markFavouriteDisconnected = true;
      o.closeBonjourContainer = true;
      return o;
    case -3:
      o.reopenLogin = true;
      o.releaseRequest = false;
      return o;
    default:
      break;
  }
  // Every failure tidies up the same way; -2 says nothing.
  o.removeRecord = true;
  o.markFavouriteDisconnected = true;
  o.closeBonjourContainer = true;
  // Both a silent connection and -2 keep the tidy-up flags but get no alert.
  if (silent || result == -2) return o;
  if (result == -6) {
    o.alert = values::Format(values::Localized("Truvane is unable to establish a secure connection to %@. "
                                               "Check that it is running Truvane 4 or higher"),
                             {peerName});
  } else {
    // Any other code, say -1, gets the generic message, ending with "Error : -1".
    o.alert =
        values::Format(values::Localized("Truvane is unable to connect to %@. The remote machine may be "
                                         "offline, or Truvane may not be currently running on it.\r"
                                         "Error : %@"),
                       {peerName, result});
  }
  return o;
}

FolderSharingRows::FolderSharingRows(std::uint32_t folderUID, const util::SharingUsersTable& users)
    : uid_(folderUID) {
  // One row per user in the table's order, each check showing whether the folder's UID is already
  // in that user's list.
  for (const auto& [name, user] : users)
    rows_.push_back({name, Contains(user.viewUIDs, uid_), Contains(user.downloadUIDs, uid_)});
}

void FolderSharingRows::SetView(std::size_t row, bool on) {
  if (row >= rows_.size()) return;
  rows_[row].view = on;
  if (!on) rows_[row].download = false;
}

void FolderSharingRows::SetDownload(std::size_t row, bool on) {
  if (row >= rows_.size()) return;
  rows_[row].download = on;
  if (on) rows_[row].view = true;
}

void FolderSharingRows::SelectAll() {
  for (auto& r : rows_) r.view = r.download = true;
}

void FolderSharingRows::SelectNone() {
  for (auto& r : rows_) r.view = r.download = false;
}

bool FolderSharingRows::CanConfirm() const {
  return std::any_of(rows_.begin(), rows_.end(),
                     [](const FolderSharingRow& r) { return r.view || r.download; });
}

void FolderSharingRows::ApplyTo(util::SharingUsersTable& users) const {
  for (const auto& row : rows_) {
    // Users removed from the table since the sheet was built are skipped.
    auto it = users.find(row.user);
    if (it == users.end()) continue;
    util::SharingUserRecord& user = it->second;
    // The sort lets SetMember's binary search work on lists that were not yet ascending.
    std::sort(user.viewUIDs.begin(), user.viewUIDs.end());
    std::sort(user.downloadUIDs.begin(), user.downloadUIDs.end());
    SetMember(user.viewUIDs, uid_, row.view);
    SetMember(user.downloadUIDs, uid_, row.download);
  }
}

std::string ActivityRate::Add(std::int32_t bytes) {
  // Rotating left drops the oldest count: {1,2,3,4,5} followed by Add(6) gives {2,3,4,5,6}.
  std::rotate(counts_.begin(), counts_.begin() + 1, counts_.end());
  counts_.back() = bytes;
  double sum = 0;
  for (std::int32_t c : counts_) sum += c;
  char text[64];
  // The divisor is always five: from all zeros, a first Add(5120) gives 5120/5/1024 = "1.0 KB/s".
  std::snprintf(text, sizeof text, "%.1f KB/s", sum / 5 / 1024);
  return text;
}

}  // namespace ui
