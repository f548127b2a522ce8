#pragma once
// A referer as it may be kept, stored and sent.
//
// A referer comes from a page, a browser, a script or a peer, and may name the page by a
// URL that logs in. The account is the user's business with that server: never something
// to send to a download's host (which may be another site), nor to keep in clear beside
// the enciphered passwords. Both the program and the plug-ins clean a referer here, so
// that every way one comes in reads it alike.

#include <optional>
#include <string>
#include <string_view>

namespace values {

// The referer as it may be kept and sent: an absolute http or https URL, trimmed of white
// space at both ends (TrimmedRefererText), without its user information and without its
// fragment (from the first "#": the escaping of a referer leaves "#" as it is, so that the
// fragment is still told from the page's path). Only a web page
// can be where a request came from; anything else is dropped (nothing): text that does
// not parse, a relative reference ("http%3A//u:pw@h/p", "ht%20tp://u:pw@h/p", whose account
// a person or a browser still sees), another scheme ("ftp:", "mailto:"), and an http or
// https URL whose server the parser would place elsewhere than a browser or a server does:
// without "//" and a host ("http:/u:pw@h/p", "http:///u:pw@h/p"), or with a port that is
// not a number ("http://u:a/pw@h/p", whose "/" hides the rest of an account). Such text
// names no page anyone could open, and its account cannot be told from its page. The
// empty text is no referer and stays empty.
std::optional<std::string> RefererWithoutAccount(std::string_view referer);

}  // namespace values
