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

// The referer read as the program's requests read a URL (values::Url), without its user
// information. Nothing when it does not parse, or when it is a server URL (http, https,
// ftp, ftps, ws, wss) whose server the parser would place elsewhere than a browser or a
// server does: without "//" and a host ("http:/u:pw@h/p", "http:///u:pw@h/p"), or with a
// port that is not a number ("http://u:a/pw@h/p", whose "/" hides the rest of an
// account). Such a referer names no page anyone could open, and its account cannot be
// told from its page. Text without a scheme or of another scheme stays as it parsed
// ("mailto:bob@host").
std::optional<std::string> RefererWithoutAccount(std::string_view referer);

}  // namespace values
