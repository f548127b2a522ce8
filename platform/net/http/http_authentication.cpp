/*
 * Builds and answers Basic and Digest challenges from 401 and 407 responses. ParseChallenges
 * splits each WWW-Authenticate or Proxy-Authenticate field into schemes with their parameters.
 * PickChallenge keeps the first Digest challenge it can answer, or else the first Basic one, and
 * ComputeAnswer turns that challenge and the user's credentials into an Authorization value. Every
 * member that touches the object's state holds mutex_. ApplyCredentials must run before AnswerFor
 * yields anything, and NoteResponse then either renews a stale nonce or marks the object invalid.
 */
#include "platform/net/http/http_authentication.h"

#include "platform/values/digest.h"

#include "platform/values/base64.h"

#include "platform/values/text/ascii.h"

#include <openssl/evp.h>
#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <vector>

namespace net {

namespace {

// Splits one challenge field into challenges: "Digest realm="a", nonce="b", Basic realm="c"".
// Returns (scheme, parameters) pairs; parameter names lowered, quotes removed.
struct Parsed {
  std::string scheme;
  std::vector<std::pair<std::string, std::string>> params;
};

// A word followed by "=" is a parameter of the last challenge, and any other word opens a new
// challenge. Example: `Digest realm="a", nonce="b", Basic realm="c"` gives ("digest", [realm=a,
// nonce=b]) and ("basic", [realm=c]).
std::vector<Parsed> ParseChallenges(std::string_view s) {
  std::vector<Parsed> out;
  std::size_t i = 0;
  auto skip_space = [&] {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t' || s[i] == ',')) ++i;
  };
  auto token = [&] {
    std::size_t b = i;
    while (i < s.size() && s[i] != ' ' && s[i] != '\t' && s[i] != ',' && s[i] != '=') ++i;
    return std::string(s.substr(b, i - b));
  };
  while (true) {
    skip_space();
    if (i >= s.size()) break;
    std::string word = token();
    // Saved so that, when no "=" follows, the scanner rewinds to just after the word and leaves
    // the blanks for skip_space.
    std::size_t save = i;
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i < s.size() && s[i] == '=' && !out.empty()) {
      // A parameter of the current challenge.
      ++i;
      while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
      std::string value;
      if (i < s.size() && s[i] == '"') {
        ++i;
        while (i < s.size() && s[i] != '"') {
          // A backslash escapes the next character, so `"a\"b"` yields a"b.
          if (s[i] == '\\' && i + 1 < s.size()) ++i;
          value += s[i++];
        }
        ++i;
      } else {
        std::size_t b = i;
        while (i < s.size() && s[i] != ',' && s[i] != ' ' && s[i] != '\t') ++i;
        value = std::string(s.substr(b, i - b));
      }
      out.back().params.emplace_back(values::AsciiLower(word), value);
    } else {
      i = save;
      out.push_back({values::AsciiLower(word), {}});
    }
  }
  return out;
}

// An absent parameter reads as the empty string, the same as one sent empty.
std::string Param(const Parsed& p, std::string_view name) {
  for (const auto& [k, v] : p.params)
    if (k == name) return v;
  return {};
}

}  // namespace

std::string BasicAuthorizationValue(std::string_view user, std::string_view password) {
  std::string pair(user);
  pair += ':';
  pair += password;
  return "Basic " + values::EncodeBase64(pair);
}

std::optional<HttpAuthentication::Challenge> HttpAuthentication::PickChallenge(
    const std::vector<std::string>& headers) {
  // Digest wins even when Basic comes first: the first usable Digest challenge returns at once,
  // while only the first Basic challenge is kept as the fallback.
  std::optional<Challenge> basic;
  for (const std::string& field : headers) {
    for (const Parsed& p : ParseChallenges(field)) {
      if (p.scheme == "digest") {
        Challenge c;
        c.scheme = Scheme::kDigest;
        c.realm = Param(p, "realm");
        c.nonce = Param(p, "nonce");
        c.opaque = Param(p, "opaque");
        c.algorithm = Param(p, "algorithm");
        c.qop = Param(p, "qop");
        c.stale = values::AsciiLower(Param(p, "stale")) == "true";
        const std::string alg = values::AsciiLower(c.algorithm);
        // A Digest challenge without a nonce, or with an algorithm other than MD5 or MD5-sess, is
        // passed over, and algorithm names compare case-insensitively.
        if (!c.nonce.empty() && (alg.empty() || alg == "md5" || alg == "md5-sess")) return c;
      } else if (p.scheme == "basic" && !basic) {
        Challenge c;
        c.realm = Param(p, "realm");
        basic = c;
      }
    }
  }
  return basic;
}

std::shared_ptr<HttpAuthentication> HttpAuthentication::CreateFromResponse(const HttpResponseHead& response) {
  auto auth = std::shared_ptr<HttpAuthentication>(new HttpAuthentication());
  // A 407 comes from a proxy, so its challenge is read from Proxy-Authenticate and the answer
  // later goes into Proxy-Authorization.
  auth->for_proxy_ = response.StatusCode() == 407;
  auto challenge =
      PickChallenge(response.Headers().Values(auth->for_proxy_ ? "Proxy-Authenticate" : "WWW-Authenticate"));
  // The object is still returned, so the caller can read the reason through IsValid.
  if (!challenge) {
    auth->error_ = {ErrorDomain::kHttp, http_code::kAuthenticationTypeUnsupported};
    return auth;
  }
  auth->challenge_ = *challenge;
  auth->scheme_ = challenge->scheme;
  return auth;
}

std::shared_ptr<HttpAuthentication> HttpAuthentication::CreateBasic(bool for_proxy) {
  // No challenge is stored, so scheme_ stays Basic and the realm is empty.
  auto auth = std::shared_ptr<HttpAuthentication>(new HttpAuthentication());
  auth->for_proxy_ = for_proxy;
  return auth;
}

std::string HttpAuthentication::Realm() const {
  std::lock_guard lock(mutex_);
  return challenge_.realm;
}

bool HttpAuthentication::IsValid(StreamError* error) const {
  std::lock_guard lock(mutex_);
  if (error) *error = error_;
  return !error_;
}

bool HttpAuthentication::ChallengeIsStale(std::string_view challenge) {
  for (const Parsed& p : ParseChallenges(challenge))
    if (p.scheme == "digest" && values::AsciiLower(Param(p, "stale")) == "true") return true;
  return false;
}

std::string HttpAuthentication::ComputeAnswer(std::string_view method, std::string_view uri) {
  if (scheme_ == Scheme::kBasic) return BasicAuthorizationValue(user_, password_);
  const Challenge& c = challenge_;
  const bool sess = values::AsciiLower(c.algorithm) == "md5-sess";
  // qop may offer several options: "auth,auth-int"; only "auth" is spoken here.
  bool qop_auth = false;
  // Splits qop on commas and trims blanks: "auth-int, auth" yields "auth-int" and "auth", which
  // sets qop_auth. An empty qop yields one empty option and keeps the old form without qop.
  for (std::size_t b = 0; b <= c.qop.size();) {
    std::size_t e = c.qop.find(',', b);
    if (e == std::string::npos) e = c.qop.size();
    std::string opt = c.qop.substr(b, e - b);
    while (!opt.empty() && opt.front() == ' ') opt.erase(0, 1);
    while (!opt.empty() && opt.back() == ' ') opt.pop_back();
    if (values::AsciiLower(opt) == "auth") qop_auth = true;
    b = e + 1;
  }
  unsigned char rnd[8];
  RAND_bytes(rnd, sizeof rnd);
  char cnonce[17];
  // Each call writes two hex digits plus a terminator, and the last write ends at cnonce[16],
  // giving a 16-character client nonce.
  for (int i = 0; i < 8; ++i) std::snprintf(cnonce + 2 * i, 3, "%02x", rnd[i]);
  char nc[9];
  // The count goes up on every answer, so the first is "00000001" and the next "00000002".
  // NoteResponse resets it when the nonce changes.
  std::snprintf(nc, sizeof nc, "%08x", ++nonce_count_);
  std::string ha1 = values::Md5Hex(user_ + ":" + c.realm + ":" + password_);
  // MD5-sess hashes the plain HA1 once more with the server and client nonces.
  if (sess) ha1 = values::Md5Hex(ha1 + ":" + c.nonce + ":" + cnonce);
  const std::string ha2 = values::Md5Hex(std::string(method) + ":" + std::string(uri));
  const std::string response =
      qop_auth ? values::Md5Hex(ha1 + ":" + c.nonce + ":" + nc + ":" + cnonce + ":auth:" + ha2)
               : values::Md5Hex(ha1 + ":" + c.nonce + ":" + ha2);
  auto quoted = [](std::string_view v) {
    std::string out = "\"";
    for (char ch : v) {
      if (ch == '"' || ch == '\\') out += '\\';
      out += ch;
    }
    return out + "\"";
  };
  std::string value = "Digest username=" + quoted(user_) + ", realm=" + quoted(c.realm) +
                      ", nonce=" + quoted(c.nonce) + ", uri=" + quoted(uri) + ", response=\"" + response +
                      "\"";
  // The algorithm goes back as the server wrote it, unquoted.
  if (!c.algorithm.empty()) value += ", algorithm=" + c.algorithm;
  if (!c.opaque.empty()) value += ", opaque=" + quoted(c.opaque);
  if (qop_auth) value += std::string(", qop=auth, nc=") + nc + ", cnonce=\"" + cnonce + "\"";
  return value;
}

bool HttpAuthentication::ApplyCredentials(HttpRequest& request, std::string_view user,
                                          std::string_view password) {
  std::string value;
  {
    // Only this object's state is read and written under the lock, and the request is changed
    // after the lock is released.
    std::lock_guard lock(mutex_);
    if (error_) return false;
    applied_ = true;
    user_ = std::string(user);
    password_ = std::string(password);
    value = ComputeAnswer(request.Method(), request.TargetText(RequestTarget::kOrigin));
  }
  request.SetHeader(for_proxy_ ? "Proxy-Authorization" : "Authorization", value);
  // shared_from_this needs the object to be owned by a shared_ptr, which both factories provide.
  request.NoteAppliedAuthentication(shared_from_this());
  return true;
}

std::optional<std::string> HttpAuthentication::AnswerFor(std::string_view method, std::string_view uri) {
  std::lock_guard lock(mutex_);
  if (error_ || !applied_) return std::nullopt;
  return ComputeAnswer(method, uri);
}

void HttpAuthentication::NoteResponse(const HttpResponseHead& response) {
  std::lock_guard lock(mutex_);
  if (!applied_ || error_) return;
  // Any other status means this attempt was not refused, so the object stays as it is.
  const int refused = for_proxy_ ? 407 : 401;
  if (response.StatusCode() != refused) return;
  auto challenge =
      PickChallenge(response.Headers().Values(for_proxy_ ? "Proxy-Authenticate" : "WWW-Authenticate"));
  // Only a Digest object that receives a Digest challenge marked stale keeps its credentials.
  if (challenge && challenge->scheme == Scheme::kDigest && scheme_ == Scheme::kDigest && challenge->stale) {
    // Right credentials, old nonce: answer the new one.
    challenge_ = *challenge;
    nonce_count_ = 0;
    return;
  }
  // With no user name the refusal is blamed on the name, otherwise on the password.
  error_ = {ErrorDomain::kHttp,
            user_.empty() ? http_code::kAuthenticationBadUserName : http_code::kAuthenticationBadPassword};
}

}  // namespace net
