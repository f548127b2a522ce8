#pragma once
// The two sharing servers and their Bonjour services kept in line with the settings they
// run by, whoever changed them (the preferences window, a script).
//
// The line-protocol server listens on the share port, the file server on the port above it;
// each advertises itself on the network. After a change the servers must match the
// settings: a server whose port changed is restarted (peers connect to the new port) and
// its service registered again, a server no longer wanted is stopped, one wanted but not
// running is started (a port that was taken at start-up may be free now). What to do is a
// pure function of the settings in force, of whether the port is among the changed keys
// and of what runs now, so it is tested as a table; ApplySharingRestartPlan carries it out.
//
// Each server is restarted at most once per change, by this follower alone: the peers that
// connect to the new port as soon as it listens keep their connections.
//
// Main thread.

#include <cstdint>

#include "app/util/settings/store/settings_changes.h"

namespace sharing {

// The settings the servers depend on ("Share Folders", "Max downloads", "Max uploads",
// "Share port", "advertise rendezvous").
struct SharingServerSettings {
  bool shareFolders = false;
  std::int32_t maxDownloads = 4;
  std::int32_t maxUploads = 4;
  std::uint16_t port = 2550;
  bool advertise = true;
  bool operator==(const SharingServerSettings&) const = default;
};

struct RunningSharingServers {
  bool lineServer = false;
  bool fileServer = false;
  bool fileServiceRegistered = false;
};

// Stops come before starts; a restart is a stop and a start.
struct SharingRestartPlan {
  bool stopLineServer = false;
  bool startLineServer = false;
  bool stopFileServer = false;
  bool startFileServer = false;
  // The file server's service ("_utrsharing._tcp.") on the port above the share port.
  bool withdrawFileService = false;
  bool registerFileService = false;
  // The line-protocol server's service ("_trsharing._tcp.") on the share port.
  bool withdrawSharingService = false;
  bool registerSharingService = false;
  bool operator==(const SharingRestartPlan&) const = default;
};

SharingRestartPlan DecideSharingRestart(const SharingServerSettings& settings, bool portChanged,
                                        const RunningSharingServers& running);

// Carries out the plan with the servers of this copy on `port` (the share port in force).
void ApplySharingRestartPlan(const SharingRestartPlan& plan, std::uint16_t port);

// From now on the servers follow every change of the settings above as the plan says.
// Start-up calls it; gSharingServersFollower holds its listener.
void FollowSharingServerSettings();
extern util::SettingsFollower gSharingServersFollower;

}  // namespace sharing
