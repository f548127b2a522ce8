#pragma once
// Ending the program's work: stop every running transfer and write the data files. Called
// by the quit sequence (startup.h) and by the updater's restart hook.
//
// The queue file is written before the wait for the running transfers, not after it: the
// wait may be long (a download ends only when its task has stopped), and a task
// stuck in a system call would otherwise keep every queue change since the last autosave
// hostage until the user kills the program. It is written again after the wait when the
// stopping downloads changed it meanwhile.

#include <functional>

#include "platform/runtime/loop/clock.h"

namespace shell {

// The step of the wait for running transfers, and how long the wait may last at most.
inline constexpr runtime::Nanoseconds kShutdownPollInterval = std::chrono::milliseconds(200);
inline constexpr runtime::Nanoseconds kShutdownWaitLimit = std::chrono::seconds(60);
// How long the quit waits for a search for the stored-password key that its own saves
// started (or found going on), so that the passwords they withheld are written: a keyring that answers at
// all answers within this, and one that stays silent does not keep the program from ending.
inline constexpr runtime::Nanoseconds kKeySearchWaitLimit = std::chrono::seconds(5);
// How long the quit waits for the keychain jobs already asked (a password changed just
// before it): several keyring calls, each answered within the bound above by a keyring that
// answers at all.
inline constexpr runtime::Nanoseconds kKeychainJobsWaitLimit = std::chrono::seconds(15);

// `pause` sleeps between two looks at the transfer counters.
void Shutdown(const std::function<void(runtime::Nanoseconds)>& pause = runtime::DelayFor);

// Any thread's transfers: the download tasks, the files another copy sends, the uploads. The
// wait above is bounded, so some may still run once it returns.
bool TransfersRunning();

}  // namespace shell
