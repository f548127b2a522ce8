#pragma once
// The host id of a download record says where its file lives: 0 on this machine, a peer's
// connection (counted from 1) for an item a peer shares, or a connection of the remote
// browser for a file one of its listings shows. The browser numbers its FTP connections
// from kFirstFTPHostID to kLastFTPHostID, starting again at the first after the last, and
// its online-disk and WebDAV connections from kFirstDotMacHostID; so each of its ids has
// the top bit set and no peer's ever has, and that bit alone is the test.

#include <cstdint>

namespace util {

inline constexpr std::uint32_t kFirstFTPHostID = 0x80000000u;
inline constexpr std::uint32_t kLastFTPHostID = 0xBFFFFFFEu;
inline constexpr std::uint32_t kFirstDotMacHostID = 0xC0000000u;

// A connection of the remote browser: a record with this host id is a file of its listing,
// which never joins the queue.
constexpr bool IsRemoteHost(std::uint32_t hostID) {
  return (hostID & kFirstFTPHostID) != 0;
}

}  // namespace util
