#pragma once
// The credentials window a running download opens when its server (or proxy) wants a
// user name and password it does not have, or refused the ones it sent: user, password, a
// box to remember them for the server's domain (with a note that it lasts only until quit
// while the keyring cannot be read), and a line that names the file and the host. It is
// not modal, and it asks for the user's attention, since a download, not the user, opened
// it.
//
// OK answers with what was typed, Cancel with "cancel"; closing the window otherwise counts
// as Cancel. The answer is given exactly once, and the window holds no download state: the
// caller decides what the answer does (the download may have ended meanwhile).
//
// Main thread only.

#include <cstdint>
#include <functional>

#include "app/queue/services/download_event_views.h"
#include "platform/toolbox/windows/window.h"

namespace ui {

inline constexpr std::int32_t kAuthRequiredUserID = 1;
inline constexpr std::int32_t kAuthRequiredPasswordID = 2;
inline constexpr std::int32_t kAuthRequiredRememberID = 3;
inline constexpr std::int32_t kAuthRequiredTextID = 4;
// Under "remember", while the stored passwords cannot be read (the keyring locked, its
// prompt dismissed): what is remembered then lasts only for this run.
inline constexpr std::int32_t kAuthRequiredRememberNoteID = 7;
inline constexpr const char kRememberUntilQuitNote[] =
    "The keyring can't be read now: this password is kept only until Truvane quits.";
inline constexpr values::FourCharCode kAuthRequiredURLProperty = values::FourCC("URL ");
inline constexpr values::FourCharCode kAuthRequiredUIDProperty = values::FourCC("Quid");

toolbox::Window* ShowAuthRequiredWindow(const queue::CredentialsRequest& request,
                                        std::function<void(const queue::CredentialsAnswer&)> answer);

}  // namespace ui
