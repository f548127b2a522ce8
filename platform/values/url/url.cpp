/*
 * Parses URL text once into byte ranges (Piece) over the kept text, then answers each accessor by
 * slicing or unescaping those ranges, reaching into the absolute base for a reference without
 * scheme or net location. Creation first checks the text character by character; Parsed then fills
 * the pieces and keeps the base only for text without a scheme. Resolution builds a new absolute
 * string from a base and a reference and reparses it. Path edits likewise splice new text around
 * the path range and reparse through WithPath, so the pieces are recomputed from the new text. The
 * two free functions turn POSIX paths into file URLs and back.
 */
#include "platform/values/url/url.h"

#include <unistd.h>

#include <cctype>
#include <climits>
#include <string>

#include "platform/values/text/ascii.h"
#include "platform/values/text/decimal_digits.h"
#include "platform/values/url/url_escape.h"

namespace values {
namespace {

constexpr auto npos = std::string::npos;

bool IsHexDigit(char c) {
  return std::isxdigit(static_cast<unsigned char>(c)) != 0;
}

// Scans once: a "%" needs two hex digits after it, and they are skipped so they are never read as
// characters of their own; the "i + 2 >= size" test refuses a "%" in the last two bytes. "[" and
// "]" pass without consulting IsUrlLegalCharacter.
bool IsLegalUrlText(std::string_view text) {
  bool sawHash = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == '%') {
      if (i + 2 >= text.size() || !IsHexDigit(text[i + 1]) || !IsHexDigit(text[i + 2])) return false;
      i += 2;
    } else if (c == '#') {
      if (sawHash) return false;
      sawHash = true;
    } else if (c != '[' && c != ']' && !IsUrlLegalCharacter(static_cast<unsigned char>(c))) {
      return false;
    }
  }
  return true;
}

bool IsSchemeChar(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '+' || c == '-' || c == '.';
}

// Host, User and Password fall back to the raw escaped text when PercentUnescape gives no value,
// so a present piece always yields a string.
std::string UnescapedOrAsIs(std::string_view s) {
  auto unescaped = PercentUnescape(s);
  return unescaped ? std::move(*unescaped) : std::string(s);
}

// A URL path as a POSIX path: "%2F" stays escaped so that it cannot turn into a separator.
std::optional<std::string> PosixPathOf(std::string_view urlPath) {
  // An empty path has no file-system form. The trailing "/" is dropped only when something
  // precedes it: "/dir/" gives "/dir", while "/" stays "/".
  if (urlPath.empty()) return std::nullopt;
  auto path = PercentUnescape(urlPath, "/");
  if (!path) return std::nullopt;
  if (path->size() > 1 && path->back() == '/') path->pop_back();
  return path;
}

// RFC 3986 section 5.2.4.
std::string RemoveDotSegments(std::string_view path) {
  std::string in(path);
  std::string out;
  // Removes the last "/segment" from out; when out holds no "/", it is emptied.
  auto dropLastSegment = [&out] {
    const auto slash = out.rfind('/');
    out.erase(slash == npos ? 0 : slash);
  };
  // Trace for "/a/b/../c": "/a" and "/b" move to out, "/../c" becomes "/c" and drops "/b", then
  // "/c" moves, giving "/a/c". The prefix tests come before the generic copy so that dot segments
  // are never copied as names.
  while (!in.empty()) {
    // Leading "../" and "./" can only appear in a relative merged path; they are discarded, so the
    // result never climbs above its start.
    if (in.starts_with("../")) {
      in.erase(0, 3);
    } else if (in.starts_with("./")) {
      in.erase(0, 2);
    } else if (in.starts_with("/./")) {
      // Erasing two bytes of "/./" keeps the final "/", so the next segment still starts with its
      // separator.
      in.erase(0, 2);
    } else if (in == "/.") {
      in = "/";
    } else if (in.starts_with("/../")) {
      // Erasing three bytes of "/../" likewise keeps its final "/" for the next segment.
      in.erase(0, 3);
      dropLastSegment();
    } else if (in == "/..") {
      in = "/";
      dropLastSegment();
    } else if (in == "." || in == "..") {
      in.clear();
    } else {
      // The search starts at 1 so that a leading "/" stays with the segment it introduces.
      const auto next = in.find('/', 1);
      const auto take = next == npos ? in.size() : next;
      out.append(in, 0, take);
      in.erase(0, take);
    }
  }
  return out;
}

}  // namespace

// Text with its own scheme drops the base here, so base_ is set only on scheme-less references.
Url Url::Parsed(std::string text, std::shared_ptr<const Url> base) {
  Url url;
  url.text_ = std::move(text);
  url.Parse();
  if (!url.scheme_.present()) url.base_ = std::move(base);
  return url;
}

std::optional<Url> Url::Create(std::string_view text) {
  if (!IsLegalUrlText(text)) return std::nullopt;
  return Parsed(std::string(text), nullptr);
}

std::optional<Url> Url::Create(std::string_view text, const Url& base) {
  if (!IsLegalUrlText(text)) return std::nullopt;
  // The base is resolved first, so base_ never holds a relative URL and lookups through it go one
  // level deep.
  return Parsed(std::string(text), std::make_shared<const Url>(base.Absolute()));
}

std::optional<Url> Url::CreateAbsolute(std::string_view text, const Url& base) {
  auto url = Create(text, base);
  if (!url) return std::nullopt;
  return url->Absolute();
}

void Url::Parse() {
  const std::string& s = text_;
  const std::size_t n = s.size();
  std::size_t pos = 0;
  // A scheme needs a leading letter and a ":" right after the scheme characters; "a/b:c" stops at
  // "/", so it has no scheme and stays a relative path.
  if (n > 0 && std::isalpha(static_cast<unsigned char>(s[0])) != 0) {
    std::size_t i = 1;
    while (i < n && IsSchemeChar(s[i])) ++i;
    if (i < n && s[i] == ':') {
      scheme_ = {0, i};
      pos = i + 1;
    }
  }
  if (scheme_.present() && (pos == n || s[pos] != '/')) {
    // "mailto:a@b": opaque, only the scheme and what follows it.
    decomposable_ = false;
    // An opaque URL's path is absent, so Path() is "" and ComponentRange reports the path as
    // nowhere.
    path_ = {};
    resourceSpecifier_ = {pos, n};
    return;
  }
  // The fragment is cut off first, so a "?" or ";" inside it never starts a query or parameters.
  std::size_t end = s.find('#', pos);
  if (end != npos) {
    fragment_ = {end + 1, n};
  } else {
    end = n;
  }
  // The net location ends at the first "/" or "?" of the fragment-free text; a ";" before either
  // stays in it.
  if (end - pos >= 2 && s[pos] == '/' && s[pos + 1] == '/') {
    std::size_t stop = pos + 2;
    while (stop < end && s[stop] != '/' && s[stop] != '?') ++stop;
    ParseNetLocation(pos + 2, stop);
    pos = stop;
  }
  if (const auto q = s.find('?', pos); q < end) {
    query_ = {q + 1, end};
    end = q;
  }
  // Parameters are sought only before the query, so "a?x;y" has the query "x;y" and no parameters.
  if (const auto p = s.find(';', pos); p < end) {
    parameters_ = {p + 1, end};
    end = p;
  }
  path_ = {pos, end};
  if (end < n) resourceSpecifier_ = {end, n};
}

void Url::ParseNetLocation(std::size_t begin, std::size_t end) {
  const std::string& s = text_;
  netLocation_ = {begin, end};
  std::size_t hostBegin = begin;
  // The last "@": an unescaped "@" in a password should not move the host into it.
  for (std::size_t i = end; i > begin; --i) {
    if (s[i - 1] == '@') {
      userInfo_ = {begin, i - 1};
      hostBegin = i;
      break;
    }
  }
  // Example "u:p@h:21": user info "u:p", user "u", password "p", host "h", port "21". The first
  // ":" found may lie past the user info, in the host part; the colon < userInfo_.end test then
  // gives a user with no password.
  if (userInfo_.present()) {
    const auto colon = s.find(':', begin);
    if (colon < userInfo_.end) {
      user_ = {begin, colon};
      password_ = {colon + 1, userInfo_.end};
    } else {
      user_ = userInfo_;
    }
  }
  // A bracketed host keeps its brackets in host_, and only a ":" right after "]" starts a port;
  // without a closing "]" before the end, the last-":" split below applies.
  if (hostBegin < end && s[hostBegin] == '[') {
    const auto close = s.find(']', hostBegin);
    if (close < end) {
      host_ = {hostBegin, close + 1};
      if (close + 1 < end && s[close + 1] == ':') port_ = {close + 2, end};
      return;
    }
  }
  // Otherwise the last ":" splits host from port, so "h:" gives a present but empty port.
  for (std::size_t i = end; i > hostBegin; --i) {
    if (s[i - 1] == ':') {
      host_ = {hostBegin, i - 1};
      port_ = {i, end};
      return;
    }
  }
  host_ = {hostBegin, end};
}

std::string_view Url::View(Piece p) const {
  if (!p.present()) return {};
  return std::string_view(text_).substr(p.begin, p.size());
}

std::optional<std::string> Url::OptionalPiece(Piece p) const {
  if (!p.present()) return std::nullopt;
  return std::string(View(p));
}

// An opaque URL gives "", so Resolve sees it as having no path.
std::string_view Url::PathAndParameters() const {
  if (!decomposable_) return {};
  const std::size_t end = parameters_.present() ? parameters_.end : path_.end;
  return std::string_view(text_).substr(path_.begin, end - path_.begin);
}

std::string Url::Resolve(const Url& base, const Url& reference) {
  // An opaque base offers nothing to merge into, so the reference text is returned unchanged.
  if (reference.scheme_.present() || !base.decomposable_) return reference.text_;
  std::string out;
  if (base.scheme_.present()) {
    out.append(base.View(base.scheme_));
    out += ':';
  }
  const std::string_view refPath = reference.PathAndParameters();
  std::string path;
  std::optional<std::string_view> query;
  if (reference.query_.present()) query = reference.View(reference.query_);
  const Url* authority = &base;
  if (reference.netLocation_.present()) {
    authority = &reference;
    path = RemoveDotSegments(refPath);
  } else if (refPath.empty()) {
    path = base.PathAndParameters();
    if (!query && base.query_.present()) query = base.View(base.query_);
  } else if (refPath.front() == '/') {
    path = RemoveDotSegments(refPath);
  } else {
    const std::string_view basePath = base.PathAndParameters();
    std::string merged;
    // A base with an authority but no path merges as if its path were "/"; a base path without any
    // "/" contributes nothing.
    if (base.netLocation_.present() && basePath.empty()) {
      merged = "/";
    } else if (const auto slash = basePath.rfind('/'); slash != npos) {
      merged = basePath.substr(0, slash + 1);
    }
    merged += refPath;
    path = RemoveDotSegments(merged);
  }
  if (authority->netLocation_.present()) {
    out += "//";
    out.append(authority->View(authority->netLocation_));
  }
  out += path;
  if (query) {
    out += '?';
    out.append(*query);
  }
  if (reference.fragment_.present()) {
    out += '#';
    out.append(reference.View(reference.fragment_));
  }
  return out;
}

Url Url::Absolute() const {
  // The resolved text is reparsed without a base, so a second Absolute() call returns a copy.
  if (!base_) return *this;
  return Parsed(Resolve(*base_, *this), nullptr);
}

std::string Url::Scheme() const {
  if (scheme_.present()) return std::string(View(scheme_));
  return base_ ? base_->Scheme() : std::string();
}

std::optional<std::string> Url::NetLocation() const {
  if (InheritsNetLocation()) return base_->NetLocation();
  return OptionalPiece(netLocation_);
}

std::optional<std::string> Url::Host() const {
  if (InheritsNetLocation()) return base_->Host();
  std::string_view host = View(host_);
  if (host.empty()) return std::nullopt;
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return UnescapedOrAsIs(host);
}

int Url::Port() const {
  if (InheritsNetLocation()) return base_->Port();
  return values::ParseDecimal<int>(View(port_)).value_or(-1);
}

std::optional<std::string> Url::User() const {
  if (InheritsNetLocation()) return base_->User();
  if (!user_.present()) return std::nullopt;
  return UnescapedOrAsIs(View(user_));
}

std::optional<std::string> Url::Password() const {
  if (InheritsNetLocation()) return base_->Password();
  if (!password_.present()) return std::nullopt;
  return UnescapedOrAsIs(View(password_));
}

// This accessor and those below it, up to ResourceSpecifier, read only the URL's own text and
// never the base.
std::string Url::Path() const {
  return std::string(View(path_));
}

std::string Url::StrictPath() const {
  std::string_view path = View(path_);
  if (!path.empty() && path.front() == '/') path.remove_prefix(1);
  return std::string(path);
}

std::optional<std::string> Url::ParameterString() const {
  return OptionalPiece(parameters_);
}
std::optional<std::string> Url::Query() const {
  return OptionalPiece(query_);
}
std::optional<std::string> Url::Fragment() const {
  return OptionalPiece(fragment_);
}
std::optional<std::string> Url::ResourceSpecifier() const {
  return OptionalPiece(resourceSpecifier_);
}

std::optional<std::string> Url::FileSystemPath() const {
  const Url absolute = Absolute();
  return PosixPathOf(absolute.View(absolute.path_));
}

// Example: "/dir/" gives "dir", "/" gives "/", and a relative "a" with no "/" gives "a".
std::optional<std::string> Url::LastPathComponent() const {
  auto path = PosixPathOf(View(path_));
  if (!path || *path == "/") return path;
  const auto slash = path->rfind('/');
  if (slash == npos) return path;
  return path->substr(slash + 1);
}

// Example: "archive.tar.gz" gives "gz".
std::optional<std::string> Url::PathExtension() const {
  const auto last = LastPathComponent();
  if (!last) return std::nullopt;
  const auto dot = last->rfind('.');
  if (dot == npos) return std::nullopt;
  return last->substr(dot + 1);
}

bool Url::HasDirectoryPath() const {
  const std::string_view path = View(path_);
  // An empty own path defers to the base; with no base the answer is false.
  if (path.empty()) return base_ && base_->HasDirectoryPath();
  return path.back() == '/';
}

Url Url::WithPath(std::string_view newPath) const {
  // Keeps everything before path_.begin and from path_.end on (parameters, query, fragment), then
  // reparses with the same base so that every piece is recomputed.
  std::string text = text_.substr(0, path_.begin);
  // Without a scheme or net location, a first segment holding ":" would read as a scheme.
  if (!scheme_.present() && !netLocation_.present()) {
    const auto colon = newPath.find(':');
    // Example: a relative "a:b" becomes "./a:b"; "a/b:c" needs no prefix because its "/" comes
    // before the ":".
    if (colon != npos && colon < newPath.find('/')) text += "./";
  }
  text.append(newPath);
  text.append(text_, path_.end);
  return Parsed(std::move(text), base_);
}

std::optional<Url> Url::DeletingLastPathComponent() const {
  if (!decomposable_) return std::nullopt;
  if (path_.size() == 0 && base_) return Absolute().DeletingLastPathComponent();
  const std::string_view path = View(path_);
  // With no path to shorten, climbing is written as "../", rooted when there is a net location or
  // a scheme.
  if (path.empty()) return WithPath(netLocation_.present() || scheme_.present() ? "/../" : "../");
  std::string_view trimmed = path;
  if (trimmed.back() == '/') trimmed.remove_suffix(1);
  if (trimmed.empty()) return WithPath("/../");
  const auto slash = trimmed.rfind('/');
  const std::string_view last = slash == npos ? trimmed : trimmed.substr(slash + 1);
  const std::string_view head = slash == npos ? std::string_view() : trimmed.substr(0, slash + 1);
  // Removing ".." would descend instead of climb, so another "../" is appended: "a/.." becomes
  // "a/../../".
  if (last == "..") {
    std::string climbed(path);
    if (climbed.back() != '/') climbed += '/';
    return WithPath(climbed + "../");
  }
  // Example: "/a/." becomes "/a/../".
  if (last == ".") return WithPath(std::string(head) + "../");
  // A single relative segment such as "b" becomes "./" instead of an empty path.
  if (head.empty()) return WithPath("./");
  return WithPath(head);
}

std::optional<Url> Url::AppendingPathComponent(std::string_view component, bool isDirectory) const {
  if (!decomposable_) return std::nullopt;
  // Escaping ";", "?" and "/" keeps the component from starting parameters, a query or a new
  // segment.
  const auto escaped = PercentEscape(component, {}, ";?/");
  if (!escaped) return std::nullopt;
  std::string path(View(path_));
  if (path.empty() ? (netLocation_.present() || scheme_.present()) : path.back() != '/') path += '/';
  path += *escaped;
  if (isDirectory) path += '/';
  return WithPath(path);
}

UrlComponentRange Url::ComponentRange(UrlComponent component) const {
  UrlComponentRange r;
  auto found = [&r](Piece p, std::size_t outerBegin, std::size_t outerEnd) {
    r.present = true;
    r.offset = p.begin;
    r.length = p.size();
    r.outerOffset = outerBegin;
    r.outerLength = outerEnd - outerBegin;
    return r;
  };
  auto absent = [&r](std::size_t at) {
    r.offset = at;
    r.outerOffset = at;
    return r;
  };
  const std::size_t nowhere = UrlComponentRange::kNowhere;
  const std::size_t netLocationStart = netLocation_.present() ? netLocation_.begin : nowhere;
  switch (component) {
    case UrlComponent::kScheme:
      return scheme_.present() ? found(scheme_, 0, scheme_.end + 1) : absent(0);
    case UrlComponent::kNetLocation:
      // The outer net location starts two bytes back to include the "//".
      if (netLocation_.present()) return found(netLocation_, netLocation_.begin - 2, netLocation_.end);
      return absent(decomposable_ ? path_.begin : nowhere);
    case UrlComponent::kUserInfo:
      return userInfo_.present() ? found(userInfo_, userInfo_.begin, userInfo_.end + 1)
                                 : absent(netLocationStart);
    case UrlComponent::kUser:
      return user_.present() ? found(user_, user_.begin, user_.end) : absent(netLocationStart);
    case UrlComponent::kPassword:
      if (password_.present()) return found(password_, password_.begin - 1, password_.end);
      return absent(user_.present() ? user_.end : nowhere);
    case UrlComponent::kHost:
      return host_.present() ? found(host_, host_.begin, host_.end) : absent(nowhere);
    case UrlComponent::kPort:
      if (port_.present()) return found(port_, port_.begin - 1, port_.end);
      return absent(host_.present() ? host_.end : nowhere);
    case UrlComponent::kPath:
      return decomposable_ ? found(path_, path_.begin, path_.end) : absent(nowhere);
    case UrlComponent::kParameterString:
      if (parameters_.present()) return found(parameters_, parameters_.begin - 1, parameters_.end);
      return absent(decomposable_ ? path_.end : nowhere);
    case UrlComponent::kQuery:
      if (query_.present()) return found(query_, query_.begin - 1, query_.end);
      return absent(!decomposable_ ? nowhere : parameters_.present() ? parameters_.end : path_.end);
    case UrlComponent::kFragment:
      if (fragment_.present()) return found(fragment_, fragment_.begin - 1, fragment_.end);
      return absent(decomposable_ ? text_.size() : nowhere);
    case UrlComponent::kResourceSpecifier:
      if (resourceSpecifier_.present()) {
        return found(resourceSpecifier_, resourceSpecifier_.begin, resourceSpecifier_.end);
      }
      return absent(decomposable_ ? text_.size() : nowhere);
  }
  return r;
}

bool Url::operator==(const Url& other) const {
  if (text_ != other.text_) return false;
  // Base pointers are compared first, so two URLs sharing one base, or both without a base, need
  // no deep comparison.
  if (base_ == other.base_) return true;
  return base_ && other.base_ && *base_ == *other.base_;
}

std::optional<Url> FileUrlFromPath(std::string_view path, bool isDirectory) {
  if (path.empty()) return std::nullopt;
  std::string absolute;
  if (path.front() != '/') {
    // A relative path is joined to the current directory; the buffer is cut at its first NUL,
    // which ends the name getcwd wrote.
    std::string cwd(PATH_MAX, '\0');
    if (getcwd(cwd.data(), cwd.size()) == nullptr) return std::nullopt;
    cwd.resize(cwd.find('\0'));
    absolute = cwd;
    if (absolute.back() != '/') absolute += '/';
  }
  absolute.append(path);
  // A directory gets one trailing "/"; a file loses every trailing "/" but the root keeps its own.
  if (isDirectory) {
    if (absolute.back() != '/') absolute += '/';
  } else {
    while (absolute.size() > 1 && absolute.back() == '/') absolute.pop_back();
  }
  // ";" and "?" are legal URL characters but would start parameters or a query.
  const auto escaped = PercentEscape(absolute, {}, ";?");
  if (!escaped) return std::nullopt;
  return Url::Create("file://" + *escaped);
}

std::optional<std::string> PathFromFileUrl(const Url& url) {
  const Url absolute = url.Absolute();
  // The scheme is compared ignoring case; an empty host gives no value from Host() and is accepted
  // like "localhost".
  if (!AsciiEqualsIgnoringCase(absolute.Scheme(), "file")) return std::nullopt;
  const auto host = absolute.Host();
  if (host && !AsciiEqualsIgnoringCase(*host, "localhost")) return std::nullopt;
  return absolute.FileSystemPath();
}

}  // namespace values
