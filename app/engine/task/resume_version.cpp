/*
 * Converts between a download's mirror entries and the ResumeVersion kept in the package's version
 * file. VersionOfEntries copies each entry's URL (password hidden), ETag and dateString into a
 * version, and TakeVersionIntoEntries writes a version's validators back into the entries it
 * names. Both directions match a mirror by the same MirrorName text, so a version read back finds
 * the entries it came from.
 */
#include "app/engine/task/resume_version.h"

#include <algorithm>

#include "app/engine/urls/url_entries.h"
#include "app/engine/urls/url_list.h"
#include "app/util/text/url_passwords_hidden.h"

namespace engine {
namespace {

// A missing key and a key holding something other than text both give none.
std::optional<std::string> StringKey(const values::Value& entry, std::string_view key) {
  const values::Value* v = entry.Find(key);
  if (v == nullptr || !v->IsString()) return std::nullopt;
  return *v->AsString();
}

// How the version file names a mirror: its URL without the password, which is kept where
// passwords are kept and nowhere else.
std::optional<std::string> MirrorName(const values::Value& entry) {
  auto url = StringKey(entry, kEntryURL);
  if (!url) return std::nullopt;
  return util::HideURLPasswords(*url);
}

// Returns true only when the dictionary changed: an absent value erases the key if present, and a
// present value is written unless the same string is already there.
bool PutKey(values::Dictionary& entry, std::string_view key, const std::optional<std::string>& value) {
  auto it = entry.find(key);
  if (!value) {
    if (it == entry.end()) return false;
    entry.erase(it);
    return true;
  }
  if (it != entry.end() && it->second.IsString() && *it->second.AsString() == *value) return false;
  entry[std::string(key)] = values::Value(*value);
  return true;
}

}  // namespace

ResumeVersion VersionOfEntries(const values::Array& entries, std::int64_t totalSize) {
  ResumeVersion version;
  if (totalSize >= 0) version.size = totalSize;
  for (const values::Value& entry : entries) {
    auto name = MirrorName(entry);
    if (!name) continue;
    version.mirrors.push_back(
        {std::move(*name), StringKey(entry, kEntryETag), StringKey(entry, kEntryDateString)});
  }
  return version;
}

bool TakeVersionIntoEntries(const ResumeVersion& version, values::Array& entries) {
  bool changed = false;
  for (values::Value& entry : entries) {
    auto name = MirrorName(entry);
    auto* d = entry.AsDictionary();
    // Entries without a URL, or that are not dictionaries, are left untouched.
    if (!name || d == nullptr) continue;
    const auto held = std::find_if(version.mirrors.begin(), version.mirrors.end(),
                                   [&](const ResumeMirrorVersion& m) { return m.url == *name; });
    if (held == version.mirrors.end()) continue;
    // The call comes before `|| changed` so that both keys are written even after an earlier
    // change. An absent validator in the version erases the entry's key.
    changed = PutKey(*d, kEntryETag, held->etag) || changed;
    changed = PutKey(*d, kEntryDateString, held->dateString) || changed;
  }
  return changed;
}

}  // namespace engine
