/*
 * Turns the multistatus body of a PROPFIND reply into listing entries. ParsePropFindListing
 * refuses oversized bodies, malformed XML and any DOCTYPE, then walks each DAV: response under the
 * document element. It maps the response's href through RelativePath to a path relative to the
 * root, skips the listed folder itself, and makes one entry per propstat whose status is 200,
 * filled from that propstat's prop children. The TRXMLUtils look-ups match an element by its local
 * name and the namespace that NamespaceOf resolves for its prefix.
 */
#include "app/browser/webdav/dav_listing.h"

#include <pugixml.hpp>

#include <cerrno>
#include <cstdlib>

#include "app/util/text/http_dates.h"
#include "platform/values/text/decimal_digits.h"
#include "platform/values/url/url_escape.h"

namespace browser {

namespace {

// "D:href" gives "D"; an unprefixed name gives an empty prefix, which NamespaceOf reads as the
// default "xmlns" declaration.
std::string_view PrefixOf(std::string_view qualified) {
  const auto colon = qualified.find(':');
  return colon == std::string_view::npos ? std::string_view() : qualified.substr(0, colon);
}

std::string_view LocalNameOf(std::string_view qualified) {
  const auto colon = qualified.find(':');
  return colon == std::string_view::npos ? qualified : qualified.substr(colon + 1);
}

// The namespace a prefix stands for at `node`: the nearest declaration on it or above.
std::string NamespaceOf(const pugi::xml_node& node, std::string_view prefix) {
  const std::string attribute = prefix.empty() ? std::string("xmlns") : "xmlns:" + std::string(prefix);
  // The walk climbs through parents up to the document node, which is not an element and is
  // skipped; an undeclared prefix resolves to "", which never equals "DAV:".
  for (pugi::xml_node n = node; n; n = n.parent()) {
    if (n.type() != pugi::node_element) continue;
    if (pugi::xml_attribute a = n.attribute(attribute.c_str())) return a.value();
  }
  return {};
}

// " 42\n" gives "42"; empty or all-whitespace text gives "".
std::string Trimmed(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(" \t\r\n");
  return std::string(text.substr(first, last - first + 1));
}

// A number text as the program reads one: an optional sign and the digits at its start;
// 0 when there are none or it does not fit.
std::int64_t SignedNumberOf(const std::string& text) {
  // errno is cleared first so that an earlier ERANGE is not taken for this call. "12abc" gives 12,
  // and "abc" gives 0.
  errno = 0;
  const long long value = std::strtoll(Trimmed(text).c_str(), nullptr, 10);
  return errno == ERANGE ? 0 : value;
}

// The href's path relative to the root, or nothing when it lies outside the root or
// cannot be unescaped.
std::optional<std::string> RelativePath(std::string href, std::string_view rootPath) {
  if (href.starts_with("http://") || href.starts_with("https://")) {
    const auto slash = href.find('/', 8);
    href = slash == std::string::npos ? std::string("/") : href.substr(slash);
  }
  auto unescaped = values::PercentUnescape(href);
  if (!unescaped) return std::nullopt;
  std::string path = std::move(*unescaped);
  // With root "/dav", "/dav/a%20b" gives "/a b"; "/davx/a" is refused by the check that follows,
  // and "/dav" itself becomes "/", which the slash loop turns into "".
  if (!rootPath.empty() && rootPath != "/") {
    if (!path.starts_with(rootPath)) return std::nullopt;
    if (path.size() > rootPath.size() && path[rootPath.size()] != '/') return std::nullopt;
    path.erase(0, rootPath.size());
    if (path.empty()) path = "/";
  }
  // "/a//" names "/a" as "/a/" does: every slash at the end goes.
  while (path.ends_with('/')) path.pop_back();
  return path;
}

}  // namespace

// Text, comments and other non-element nodes never match.
bool TRXMLUtils::compareElement(const pugi::xml_node& node, std::string_view localName,
                                std::string_view uri) {
  if (node.type() != pugi::node_element) return false;
  const std::string_view name = node.name();
  return LocalNameOf(name) == localName && NamespaceOf(node, PrefixOf(name)) == uri;
}

// Compares the raw qualified name, prefix included, and looks at direct children only.
pugi::xml_node TRXMLUtils::firstElementForName(const pugi::xml_node& element, std::string_view name) {
  for (pugi::xml_node child : element.children()) {
    if (child.type() == pugi::node_element && std::string_view(child.name()) == name) return child;
  }
  return {};
}

pugi::xml_node TRXMLUtils::firstElementForName(const pugi::xml_node& element, std::string_view localName,
                                               std::string_view uri) {
  for (pugi::xml_node child : element.children()) {
    if (compareElement(child, localName, uri)) return child;
  }
  return {};
}

std::string TRXMLUtils::stringValue(const pugi::xml_node& node) {
  std::string text;
  for (pugi::xml_node child : node.children()) {
    if (child.type() == pugi::node_pcdata || child.type() == pugi::node_cdata) {
      text += child.value();
    }
  }
  return text;
}

std::optional<std::string> TRXMLUtils::responseHref(const pugi::xml_node& response) {
  pugi::xml_node href = firstElementForName(response, "href", kDAVNamespaceURI);
  if (!href) return std::nullopt;
  return stringValue(href);
}

// For "HTTP/1.1 200 OK" the text from character 9 is "200 OK". A code TakeDecimal cannot read
// counts as 0, so the caller skips that propstat.
int TRXMLUtils::propstatStatus(const pugi::xml_node& propstat) {
  pugi::xml_node status = firstElementForName(propstat, "status", kDAVNamespaceURI);
  if (!status) return 0;
  const std::string text = stringValue(status);
  if (text.size() < 11) return 0;
  std::string_view code = std::string_view(text).substr(9);
  return values::TakeDecimal<int>(code).value_or(0);
}

PropFindParse ParsePropFindListing(std::string_view body, std::string_view rootPath,
                                   std::string_view listedPath) {
  PropFindParse out;
  // The body is refused before parsing, reusing pugixml's out-of-memory status as the error code.
  if (body.size() > kMaxMultistatusSize) {
    out.errorCode = pugi::status_out_of_memory;
    return out;
  }
  pugi::xml_document doc;
  // The declaration is kept as a node so that it can be refused; pugixml expands no
  // entity and loads nothing, but no server sends one in a multistatus reply.
  const pugi::xml_parse_result parsed =
      doc.load_buffer(body.data(), body.size(), pugi::parse_default | pugi::parse_doctype);
  if (!parsed) {
    out.errorCode = parsed.status;
    return out;
  }
  // Only top-level children are checked, because that is the only place a DOCTYPE node can appear.
  for (pugi::xml_node child : doc.children()) {
    if (child.type() == pugi::node_doctype) {
      out.errorCode = pugi::status_bad_doctype;
      return out;
    }
  }
  const pugi::xml_node root = doc.document_element();
  if (!root) {
    out.errorCode = pugi::status_no_document_element;
    return out;
  }
  // A well-formed reply with no usable response is still ok, with an empty list of entries.
  out.ok = true;
  // RelativePath strips every trailing slash, so a listed path of "/a/" must also match "/a".
  std::string_view listedWithout = listedPath;
  if (listedWithout.ends_with('/')) listedWithout.remove_suffix(1);
  for (pugi::xml_node response : root.children()) {
    if (!TRXMLUtils::compareElement(response, "response", kDAVNamespaceURI)) continue;
    auto href = TRXMLUtils::responseHref(response);
    if (!href) continue;
    auto path = RelativePath(Trimmed(*href), rootPath);
    if (!path) continue;
    if (*path == listedPath || *path == listedWithout) continue;
    // Each propstat with status 200 yields its own entry, so a response with two such propstats
    // gives two entries with the same uri.
    for (pugi::xml_node propstat : response.children()) {
      if (!TRXMLUtils::compareElement(propstat, "propstat", kDAVNamespaceURI)) continue;
      if (TRXMLUtils::propstatStatus(propstat) != 200) continue;
      const pugi::xml_node prop = TRXMLUtils::firstElementForName(propstat, "prop", kDAVNamespaceURI);
      if (!prop) continue;
      DMListingEntry entry;
      entry.uri = *path;
      for (pugi::xml_node value : prop.children()) {
        // Both spellings of the element are read. A date ParseHTTPDate cannot read leaves
        // lastModified empty.
        if (TRXMLUtils::compareElement(value, "getlastmodified", kDAVNamespaceURI) ||
            TRXMLUtils::compareElement(value, "getLastModified", kDAVNamespaceURI)) {
          if (auto time = util::ParseHTTPDate(Trimmed(TRXMLUtils::stringValue(value))))
            entry.lastModified = *time;
        } else if (TRXMLUtils::compareElement(value, "resourcetype", kDAVNamespaceURI)) {
          // Only the presence of a DAV: collection child matters.
          if (TRXMLUtils::firstElementForName(value, "collection", kDAVNamespaceURI))
            entry.isCollection = true;
        } else if (TRXMLUtils::compareElement(value, "getcontentlength", kDAVNamespaceURI)) {
          // Text that is not a number gives a length of 0, not an empty length.
          entry.contentLength = SignedNumberOf(TRXMLUtils::stringValue(value));
        }
      }
      out.entries.push_back(std::move(entry));
    }
  }
  return out;
}

}  // namespace browser
