#pragma once
// Keychain work away from the main thread.
//
// The desktop's keyring may hold a call for as long as its own prompt stands (a locked
// keyring, one not made yet), and a service that has stopped answering holds it for good.
// The main thread runs every window, so it never makes such a call itself: it hands the
// work to the keychain's own thread, which does the jobs one after another in the order
// they came, and the job posts what it found back to the main thread.
//
// The program turns the rule on at start-up (KeepKeychainOffMainThread). Unit tests that
// drive the credentials code from their own thread, which the run loop counts as the main
// one, leave it off and get the plain blocking calls.
//
// The thread is made on the first job and lives until the process ends. A quit waits,
// bounded, for the jobs already handed over (a password changed just before it is written,
// not dropped with the process), and no longer: a keyring that has stopped answering does
// not keep the program from ending.

#include <chrono>
#include <functional>

namespace util {

void KeepKeychainOffMainThread(bool on);
// Whether the caller must not wait on the keychain: the rule is on and this is the main
// thread.
bool MustNotWaitOnKeychain();

// Runs `job` on the keychain's thread after every job handed over before it.
void RunKeychainJob(std::function<void()> job);

// Waits until every job handed over so far has run, or `limit` has passed; true when none
// is left. Never from a keychain job: it would wait on itself.
bool AwaitKeychainJobs(std::chrono::nanoseconds limit);

}  // namespace util
