/*
 * Reads Metalink 3.0 XML into a TRMetalink that holds one TRMetalinkFile per usable `file`
 * element, and turns the chosen ones into downloads. metalinkWithFile reads the bytes in blocks
 * and hands them to metalinkWithData, which refuses a document that breaks a bound or has no
 * usable file before it builds anything. OpenMetalinkFile passes a result to the choice service,
 * or shows an alert when reading fails. Each entry starts disabled: a chooser enables entries,
 * then addEnabledFiles asks each entry to add one download whose URL entries are its mirrors, with
 * the size, name and checksum the document gave.
 */
#include "app/queue/metalink/metalink.h"

#include <pugixml.hpp>

#include <cstring>

#include "app/queue/adding/add_download.h"
#include "app/queue/record/download_files.h"
#include "app/queue/record/queue_tables.h"
#include "app/queue/services/metalink_choice_service.h"
#include "app/util/desktop/standard_alert_service.h"
#include "app/util/files/outside_file_names.h"
#include "app/util/helpers/session_helpers.h"
#include "platform/files/io/file_handle.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"

namespace queue {
namespace {

// Only ASCII space, tab, CR and LF are cut; an all-space input gives an empty string because b
// meets e.
std::string Trimmed(std::string_view s) {
  const auto space = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t b = 0, e = s.size();
  while (b < e && space(s[b])) ++b;
  while (e > b && space(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// child_value is the element's first text or CDATA child, so an element holding only child
// elements gives an empty string.
std::string Text(const pugi::xml_node& node) {
  return Trimmed(node.child_value());
}

// Looks only at direct children, not deeper descendants; with no match it returns a null node,
// which tests false.
pugi::xml_node FirstElement(const pugi::xml_node& parent, const char* name) {
  for (pugi::xml_node child = parent.first_child(); child; child = child.next_sibling())
    if (child.type() == pugi::node_element && std::strcmp(child.name(), name) == 0) return child;
  return {};
}

// Takes the scheme by value so that it can lowercase its own copy: "HTTPS" passes, and an empty
// scheme fails.
bool IsTransferScheme(std::string scheme) {
  for (auto& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps";
}

// The recovery suggestion starts empty; callers that have one set it on the result.
MetalinkError Error(const char* domain, int code, std::string description) {
  return MetalinkError{domain, code, std::move(description), std::nullopt};
}

// The deepest element nesting, walked without recursion (the parser itself nests
// without the stack, so a deep document must not be walked by recursion either).
int ElementDepth(const pugi::xml_document& doc) {
  // The document node sits at depth 0 and the root element counts as level 1. For <a><b/></a>: a
  // makes deepest 1, the walk descends to b at depth 1 making deepest 2, then climbs past a to the
  // document and returns 2.
  int depth = 0, deepest = 0;
  pugi::xml_node node = doc.first_child();
  while (node) {
    if (node.type() == pugi::node_element) deepest = std::max(deepest, depth + 1);
    if (node.first_child()) {
      node = node.first_child();
      ++depth;
      continue;
    }
    // Climbs until it finds an ancestor with a next sibling; reaching the document node ends the
    // walk, since the document has no siblings to go on to.
    while (node && !node.next_sibling()) {
      node = node.parent();
      --depth;
      if (node == doc) return deepest;
    }
    if (node) node = node.next_sibling();
  }
  return deepest;
}

// Whether the element declares the Metalink 4 namespace (as its default or for a prefix).
bool DeclaresMetalink4(const pugi::xml_node& element) {
  // Any `xmlns` or `xmlns:prefix` attribute counts, but its value must equal the namespace string
  // exactly.
  for (const pugi::xml_attribute& a : element.attributes()) {
    const std::string_view name = a.name();
    if ((name == "xmlns" || name.starts_with("xmlns:")) && std::strcmp(a.value(), kMetalink4Namespace) == 0)
      return true;
  }
  return false;
}

// Gives nothing when no mirror survives the checks, so a file whose mirrors all use other schemes
// is left out of the metalink without an error of its own.
std::optional<TRMetalinkFile> ParseFileElement(const pugi::xml_node& element) {
  std::string platform, language, version;
  std::int64_t size = 0;
  std::vector<values::Url> urls;
  std::optional<std::string> checksum;
  for (pugi::xml_node child = element.first_child(); child; child = child.next_sibling()) {
    if (child.type() != pugi::node_element) continue;
    const char* name = child.name();
    // When a child name repeats, the last one wins for os, language, version and size.
    if (std::strcmp(name, "os") == 0) {
      platform = Text(child);
    } else if (std::strcmp(name, "language") == 0) {
      language = Text(child);
    } else if (std::strcmp(name, "version") == 0) {
      version = Text(child);
    } else if (std::strcmp(name, "size") == 0) {
      const std::string text = Text(child);
      char* end = nullptr;
      // errno is cleared first so that only this call's overflow counts: an out-of-range number
      // gives ERANGE and a size of 0, and text with no digits gives 0 as well.
      errno = 0;
      const long long v = std::strtoll(text.c_str(), &end, 10);
      size = errno == 0 ? v : 0;
    } else if (std::strcmp(name, "resources") == 0) {
      // A `type` attribute, when present, must name an accepted scheme, and the parsed URL's own
      // scheme must too; a url with no `type` is judged by its URL alone.
      for (pugi::xml_node url = child.child("url"); url; url = url.next_sibling("url")) {
        const pugi::xml_attribute type = url.attribute("type");
        if (type && !IsTransferScheme(type.value())) continue;
        auto parsed = values::Url::Create(Text(url));
        if (!parsed || !IsTransferScheme(parsed->Scheme())) continue;
        urls.push_back(std::move(*parsed));
      }
    } else if (std::strcmp(name, "verification") == 0) {
      // Each md5 or sha1 hash overwrites the one before, so the last wins; other types such as
      // sha256 leave an earlier checksum in place. The stored form is "md5;<digest>" or
      // "sha1;<digest>".
      for (pugi::xml_node hash = child.child("hash"); hash; hash = hash.next_sibling("hash")) {
        const std::string type = hash.attribute("type").value();
        const std::string digest = Text(hash);
        if (type == "md5") {
          checksum = "md5;" + digest;
        } else if (type == "sha1") {
          checksum = "sha1;" + digest;
        }
      }
    }
  }
  if (urls.empty()) return std::nullopt;
  // When no file name can be made from the `name` attribute, the name is empty, and addIfEnabled
  // then leaves the download's own name alone.
  TRMetalinkFile file(util::FileNameFromOutside(element.attribute("name").value()).value_or(""),
                      std::move(urls), std::move(checksum), std::move(language), std::move(platform),
                      std::move(version));
  // Zero or a negative size is not set, leaving fileSize_ at 0, which addIfEnabled skips.
  if (size > 0) file.setFileSize(size);
  return file;
}

}  // namespace

// enabled_ starts false, so a new entry adds nothing until a chooser enables it.
TRMetalinkFile::TRMetalinkFile(std::string fileName, std::vector<values::Url> urls,
                               std::optional<std::string> checksum, std::string language,
                               std::string platform, std::string version)
    : fileName_(std::move(fileName)),
      urls_(std::move(urls)),
      checksum_(std::move(checksum)),
      language_(std::move(language)),
      platform_(std::move(platform)),
      version_(std::move(version)) {}

// GCC 12 reports the std::variant inside the Value built from a dictionary below as maybe
// read before it is set, deep inside libstdc++; it is always set (a known false positive
// of -Wmaybe-uninitialized on std::variant at -O2), so only this function is exempt.
// Clang has no such warning and would warn about the unknown name.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
// All mirrors go into one request as dictionaries with a "url" key, so one download tries every
// mirror; the session UUID as batch ID groups the downloads added in this session.
DownloadUID TRMetalinkFile::addIfEnabled() const {
  if (!enabled_) return 0;
  AddDownloadRequest request;
  for (const auto& url : urls_)
    request.urlEntries.push_back(values::Value(values::Dictionary{{"url", url.String()}}));
  request.updateList = true;
  request.select = true;
  request.batchID = util::GetSessionUUIDString();
  const DownloadUID uid = AddDownload(request);
  // AddDownload returning 0 means nothing was added, which addEnabledFiles relies on to leave the
  // entry out.
  if (uid == 0) return 0;
  WrapperRef wrapper = LookUpDownloadWrapper(uid);
  // Without a wrapper the download still exists, so its UID is returned, but the document's size,
  // name and checksum are not applied.
  if (!wrapper) return uid;
  if (fileSize_ > 0) wrapper->setFileSize(fileSize_);
  if (!fileName_.empty()) {
    wrapper->setFilename(fileName_);
    // Marking the name fixed keeps the name the metalink gave.
    wrapper->element().flags |= kFlagFilenameFixed;
  }
  // An empty checksum string is not stored.
  if (checksum_ && !checksum_->empty()) wrapper->element().checksum = *checksum_;
  MarkQueueDirty();
  return uid;
}
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif

// The checks run cheapest first: the byte limit before any parsing, then the document type, the
// depth, and the structure.
std::unique_ptr<TRMetalink> TRMetalink::metalinkWithData(std::string_view data,
                                                         std::optional<MetalinkError>& error) {
  // Clearing the error first means a success never carries a stale error from an earlier call.
  error.reset();
  if (data.size() > kMaxMetalinkBytes) {
    error = Error(kMetalinkErrorDomain, kMetalinkTooLarge, "The metalink file is too large.");
    return nullptr;
  }
  pugi::xml_document doc;
  // parse_doctype keeps a declaration as a node so that it can be refused; pugixml never
  // reads external entities or expands declared ones in any case.
  const pugi::xml_parse_result parsed =
      doc.load_buffer(data.data(), data.size(), pugi::parse_default | pugi::parse_doctype);
  if (!parsed) {
    error = Error(kXMLErrorDomain, static_cast<int>(parsed.status), parsed.description());
    return nullptr;
  }
  // Only top-level nodes are checked, since a document type declaration can only appear at
  // document level.
  for (pugi::xml_node node = doc.first_child(); node; node = node.next_sibling()) {
    if (node.type() == pugi::node_doctype) {
      error =
          Error(kMetalinkErrorDomain, kMetalinkDocumentType, "The metalink file declares a document type.");
      return nullptr;
    }
  }
  if (ElementDepth(doc) > kMaxMetalinkDepth) {
    error = Error(kMetalinkErrorDomain, kMetalinkTooDeep, "The metalink file is nested too deeply.");
    return nullptr;
  }
  const pugi::xml_node root = doc.document_element();
  const pugi::xml_node files = FirstElement(root, "files");
  // The Metalink 4 message is given only when there is no `files` element, so a document with both
  // is still read as version 3.
  if (!files && DeclaresMetalink4(root)) {
    error = Error(kMetalinkErrorDomain, kMetalinkVersion4, "The file is a Metalink 4 file (RFC 5854).");
    error->recoverySuggestion =
        "It is a Metalink 4 file (RFC 5854). Only metalink files of version 3.0 can be read.";
    return nullptr;
  }
  if (!files) {
    error = Error(kMetalinkErrorDomain, kMetalinkNoFiles, "The metalink file lists no files.");
    return nullptr;
  }
  auto metalink = std::make_unique<TRMetalink>();
  if (const pugi::xml_node description = FirstElement(root, "description"))
    metalink->description_ = Text(description);
  std::size_t count = 0;
  // count includes file elements later dropped for having no usable mirror, so with
  // kMaxMetalinkFiles at 10000 the 10001st `file` refuses the whole document.
  for (pugi::xml_node file = files.child("file"); file; file = file.next_sibling("file")) {
    if (++count > kMaxMetalinkFiles) {
      error = Error(kMetalinkErrorDomain, kMetalinkTooManyFiles, "The metalink file lists too many files.");
      return nullptr;
    }
    if (auto entry = ParseFileElement(file)) metalink->files_.push_back(std::move(*entry));
  }
  if (metalink->files_.empty()) {
    error = Error(kMetalinkErrorDomain, kMetalinkNoUsableFile, "No file of the metalink can be downloaded.");
    error->recoverySuggestion = "None of its files has a mirror with an http, https, ftp or ftps address.";
    return nullptr;
  }
  return metalink;
}

// A failure to open or read returns nothing and leaves error unset, which is how a caller tells it
// from a refused document.
std::unique_ptr<TRMetalink> TRMetalink::metalinkWithFile(const files::FileRef& file,
                                                         std::optional<MetalinkError>& error) {
  error.reset();
  auto handle = files::FileHandle::Open(file, files::kOpenRead);
  if (!handle.ok()) return nullptr;
  std::string data;
  std::uint8_t block[kMetalinkReadBlock];
  std::uint64_t offset = 0;
  for (;;) {
    auto n = handle->ReadAt(offset, std::span<std::uint8_t>(block, sizeof block));
    if (!n.ok()) return nullptr;
    // A read of zero bytes marks the end of the file.
    if (*n == 0) break;
    data.append(reinterpret_cast<const char*>(block), *n);
    offset += *n;
    // The size is checked after every block, so reading stops as soon as the limit is passed,
    // holding at most one block beyond it.
    if (data.size() > kMaxMetalinkBytes) {
      error = Error(kMetalinkErrorDomain, kMetalinkTooLarge, "The metalink file is too large.");
      return nullptr;
    }
  }
  return metalinkWithData(data, error);
}

// Disabled entries and failed adds give 0 and are left out, so the result can be shorter than
// files_.
std::vector<DownloadUID> TRMetalink::addEnabledFiles() const {
  std::vector<DownloadUID> added;
  for (const auto& f : files_)
    if (DownloadUID uid = f.addIfEnabled()) added.push_back(uid);
  return added;
}

// A null metalink is ignored; the UIDs that were added are not used here.
void AddEveryMetalinkFile::Choose(std::unique_ptr<TRMetalink> metalink) {
  if (!metalink) return;
  for (auto& f : metalink->files()) f.setEnabled(true);
  metalink->addEnabledFiles();
}

// Any failure gives the same alert; a recovery suggestion becomes its informative text, and open
// or read failures, which set no error, get none.
void OpenMetalinkFile(const files::FileRef& file) {
  std::optional<MetalinkError> error;
  auto metalink = TRMetalink::metalinkWithFile(file, error);
  if (metalink) {
    MetalinkChoiceServiceSlot::Get().Choose(std::move(metalink));
    return;
  }
  std::optional<std::string> informative;
  if (error && error->recoverySuggestion) informative = values::Localized(*error->recoverySuggestion);
  util::StandardAlertSlot::Get().RunStandardAlert(
      util::AlertType::kCaution,
      values::Format(values::Localized("%@ does not appear to be a valid metalink file."), {file.Name()}),
      informative);
}

}  // namespace queue
