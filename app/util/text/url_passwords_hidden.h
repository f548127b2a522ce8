#pragma once
// The one way a URL becomes text a person or another program reads: notices, windows,
// alerts, titles, the transfer log, the lines of scripts. A URL may carry its password
// ("ftp://user:secret@host/file"), and what is shown is seen over a shoulder, kept in
// the desktop's list of notices, pasted into bug reports and mailed with the log.
//
// The password of every URL in the text becomes "<hidden>"; the user name stays, so the
// person still sees which account a download uses. The text may hold several URLs (a
// list joined by "\r", a sentence with a URL inside): each "scheme://" starts one, and
// its net location runs to the first "/", "?", "#", white space, double quote or angle bracket.
// A URL without a password, and text without URLs, come back as they went in.
//
// Where the URL is data rather than something to read (the queue file, a download's
// request, a script that asked for the URL to use it) the whole URL stays.

#include <string>
#include <string_view>

namespace util {

inline constexpr std::string_view kHiddenPassword = "<hidden>";

std::string HideURLPasswords(std::string_view text);

}  // namespace util
