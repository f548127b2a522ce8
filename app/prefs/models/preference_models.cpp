/*
 * Holds the validation and conversion rules for the preference window's rows: password types,
 * download filters, browser-plug-in extension mappings, domain lists and sharing users. Each
 * Validate function trims and normalises what was typed and refuses it with a localised
 * `ValidationError`. Duplicates are checked against the other rows of the same list, and the row
 * being edited is skipped by its address. Converter pairs move filters and mappings between their
 * structs and the stored arrays of dictionaries under fixed key names.
 */
#include "app/prefs/models/preference_models.h"

#include "app/util/settings/sharing/sharing_password_scramble.h"
#include "platform/values/text/char_set.h"
#include "platform/values/text/format.h"
#include "platform/values/text/localize.h"
#include "platform/values/text/string_compare.h"
#include "platform/values/text/utf16.h"

namespace prefs_window {
namespace {

using values::CharacterSet;

std::string Trimmed(std::string_view text) {
  return values::TrimCharacters(text, CharacterSet::WhitespaceAndNewlines());
}

ValidationError Refusal(std::string message) {
  return ValidationError{"com.orbenix", 0, std::move(message)};
}

bool SameIgnoringCase(std::string_view a, std::string_view b) {
  return values::EqualStrings(a, b, values::kCaseInsensitive);
}

}  // namespace

const std::vector<PasswordType>& allPasswordTypes() {
  // A function-local static, so the pointers returned by passwordTypeForType stay valid for the
  // whole run.
  static const std::vector<PasswordType> types{{"http", 0}, {"ftp", 1}, {"https", 2}};
  return types;
}

const PasswordType* passwordTypeForType(int type) {
  for (const PasswordType& entry : allPasswordTypes()) {
    if (entry.type == type) return &entry;
  }
  return nullptr;
}

std::optional<std::string> ValidatePath(const std::optional<std::string>& path) {
  if (!path) return std::nullopt;
  std::string out = *path;
  // Adds a leading and a trailing slash: "docs" becomes "/docs/". An empty path becomes "/" alone,
  // because the inserted slash already ends it.
  if (out.empty() || out.front() != '/') out.insert(out.begin(), '/');
  if (out.back() != '/') out.push_back('/');
  return out;
}

PasswordItem NewPasswordItem() {
  PasswordItem item;
  // Type 0 is the "http" entry of allPasswordTypes.
  item.type = passwordTypeForType(0);
  return item;
}

FilterItem::FilterItem(std::string name, std::vector<std::string> extensions, bool relative)
    : folderName(std::move(name)),
      extensionsArray(std::move(extensions)),
      nameIsRelativeToDownloadFolder(relative) {}

std::string FilterItem::extensions() const {
  std::string joined;
  for (std::size_t i = 0; i < extensionsArray.size(); ++i) {
    if (i) joined += "; ";
    joined += extensionsArray[i];
  }
  return joined;
}

void FilterItem::setExtensions(std::string_view text) {
  // All whitespace is deleted before splitting, so " jpg ; .png ;" becomes the pieces "jpg",
  // ".png" and "".
  std::string compact = values::DeleteCharacters(text, CharacterSet::WhitespaceAndNewlines());
  std::vector<std::string> out;
  for (std::string& entry : values::SplitAtCharacters(compact, CharacterSet::FromCharacters(";"))) {
    if (entry.empty() || entry.front() != '.') entry.insert(entry.begin(), '.');
    // A piece that was empty is "." after the dot is added, one UTF-16 unit long, and is dropped;
    // so is a lone ".", typed or left by a trailing ';'.
    if (values::Utf16Length(entry) < 2) continue;
    out.push_back(std::move(entry));
  }
  extensionsArray = std::move(out);
}

std::string FilterItem::description() const {
  return values::Format("FilterItem name:%@, extensions:%@", {folderName, extensions()});
}

values::Dictionary FilterItem::ToDictionary() const {
  values::Array extensions;
  for (const std::string& e : extensionsArray) extensions.emplace_back(e);
  // These keys are the ones FiltersFromArray reads back.
  return {{"name", values::Value(folderName)},
          {"extensions", values::Value(std::move(extensions))},
          {"relative", values::Value(nameIsRelativeToDownloadFolder)}};
}

Validated<std::string> ValidateFolderName(std::string_view name, bool relative,
                                          const std::vector<FilterItem>& others, const FilterItem* self) {
  std::string out = Trimmed(name);
  // Only one leading dot is removed, and only when more follows, so ".Music" becomes "Music" while
  // "." stays and is refused next.
  if (out.size() > 1 && out.front() == '.') out.erase(out.begin());
  if (out.empty() || out == ".") return Refusal(values::Localized("A filter may not have an empty name."));
  // A name that is not relative and not already rooted is placed in the home folder: "Music"
  // becomes "~/Music".
  if (!relative && out.front() != '~' && out.front() != '/') out.insert(0, "~/");
  for (const FilterItem& other : others) {
    if (&other == self) continue;
    // The duplicate test is exact and case-sensitive and runs on the normalised name. `self` must
    // point into `others` for the edited row to be skipped.
    if (other.folderName == out)
      return Refusal(values::Localized("There is already a filter with that name."));
  }
  return out;
}

bool filterArrayIsEqualToArray(const std::vector<FilterItem>& a, const std::vector<FilterItem>& b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // Compares name and joined extensions by position only; the relative flag is not compared.
    if (a[i].folderName != b[i].folderName || a[i].extensions() != b[i].extensions()) return false;
  }
  return true;
}

std::vector<FilterItem> FiltersFromArray(const values::Value* stored) {
  std::vector<FilterItem> out;
  const values::Array* array = stored ? stored->AsArray() : nullptr;
  if (!array) return out;
  for (const values::Value& entry : *array) {
    if (!entry.IsDictionary()) continue;
    const values::Value* name = entry.Find("name");
    const values::Value* extensions = entry.Find("extensions");
    bool hasName = name && name->IsString();
    bool hasExtensions = extensions && extensions->IsArray();
    // A dictionary with neither a text name nor an extension array is skipped, while one with
    // either becomes a filter. Non-text extensions are left out.
    if (!hasName && !hasExtensions) continue;
    FilterItem filter;
    if (hasName) filter.folderName = *name->AsString();
    if (hasExtensions) {
      for (const values::Value& e : *extensions->AsArray()) {
        if (const std::string* s = e.AsString()) filter.extensionsArray.push_back(*s);
      }
    }
    if (const values::Value* relative = entry.Find("relative"))
      filter.nameIsRelativeToDownloadFolder = relative->BoolOr(true);
    out.push_back(std::move(filter));
  }
  return out;
}

ExtensionMapping ExtensionMapping::mappingWithDescription(std::string description, std::string extension,
                                                          std::string mimetypes, bool enabled) {
  return ExtensionMapping{std::move(description), std::move(extension), std::move(mimetypes), enabled};
}

std::string ExtensionMapping::stringIfEnabled() const {
  // Gives "jpg; " for an enabled "jpg", so concatenating rows builds a "; "-separated list.
  return enabled ? values::Format("%@; ", {extension}) : std::string();
}

std::vector<ExtensionMapping> arrayOfExtensionMappingsWithArrayOfDictionaries(const values::Value* stored) {
  std::vector<ExtensionMapping> out;
  const values::Array* array = stored ? stored->AsArray() : nullptr;
  if (!array) return out;
  for (const values::Value& entry : *array) {
    if (!entry.IsDictionary()) continue;
    ExtensionMapping mapping;
    // Missing or non-text fields become empty strings, and a missing or non-boolean "enabled"
    // becomes false.
    mapping.typeDescription = entry.Find("description") ? entry.Find("description")->StringOr("") : "";
    mapping.extension = entry.Find("extension") ? entry.Find("extension")->StringOr("") : "";
    mapping.mimetypes = entry.Find("mimetypes") ? entry.Find("mimetypes")->StringOr("") : "";
    mapping.enabled = entry.Find("enabled") ? entry.Find("enabled")->BoolOr(false) : false;
    out.push_back(std::move(mapping));
  }
  return out;
}

values::Array arrayOfDictionariesWithArrayOfExtensionMappings(const std::vector<ExtensionMapping>& mappings) {
  values::Array out;
  for (const ExtensionMapping& m : mappings) {
    // Rows with an empty description, extension or MIME type are not stored, so a round trip
    // through the stored form can drop rows.
    if (m.typeDescription.empty() || m.extension.empty() || m.mimetypes.empty()) continue;
    out.emplace_back(values::Dictionary{{"description", values::Value(m.typeDescription)},
                                        {"extension", values::Value(m.extension)},
                                        {"mimetypes", values::Value(m.mimetypes)},
                                        {"enabled", values::Value(m.enabled)}});
  }
  return out;
}

Validated<std::string> ValidateExtension(std::string_view extension, const std::vector<ExtensionMapping>& all,
                                         const ExtensionMapping* self) {
  std::string_view rest = extension;
  // The dot is removed before trimming, so ".jpg " becomes "jpg" but " .jpg" keeps its dot. An
  // empty result is accepted.
  if (!rest.empty() && rest.front() == '.') rest.remove_prefix(1);
  std::string out = Trimmed(rest);
  for (const ExtensionMapping& other : all) {
    if (&other == self) continue;
    if (SameIgnoringCase(other.extension, out)) {
      return Refusal(
          values::Format(values::Localized("There is already an entry with the extension %@"), {out}));
    }
  }
  return out;
}

std::string DomainRow::domain() const {
  auto it = dict.find("domain");
  // A missing or non-text "domain" reads as empty, which a blank typed domain then matches as a
  // duplicate.
  return it == dict.end() ? std::string() : it->second.StringOr("");
}

Validated<std::string> ValidateDomain(std::string_view domain, const std::vector<DomainRow>& sameList,
                                      const DomainRow* self) {
  std::string out = Trimmed(domain);
  for (const DomainRow& row : sameList) {
    if (&row == self) continue;
    if (SameIgnoringCase(row.domain(), out)) {
      return Refusal(values::Format(values::Localized("There is already an entry for the domain %@"), {out}));
    }
  }
  return out;
}

bool UsersCanRemove(std::string_view firstSelectedName) {
  // Only the exact text "Guest" is protected; other casings can be removed.
  return firstSelectedName != "Guest";
}

bool AddUserOKEnabled(std::string_view name) {
  return !Trimmed(name).empty();
}

Validated<std::string> ValidateUserName(std::string_view name) {
  std::string out = Trimmed(name);
  if (out.empty()) return Refusal(values::Localized("A user must have a name."));
  // Trimming only removes whitespace at the ends, so an embedded NUL from the string_view survives
  // to here and is caught.
  bool unsafe =
      out.front() == '.' || out.find('/') != std::string::npos || out.find('\0') != std::string::npos;
  // Bytes that are not UTF-8 would make a folder name no other program can show.
  if (!values::IsValidUtf8(out) || values::ContainsAnyOf(out, CharacterSet::Controls())) unsafe = true;
  if (unsafe) {
    return Refusal(
        values::Localized("A user name may not begin with a period or hold a slash or control characters, "
                          "since files the user sends "
                          "go into a folder of that name."));
  }
  return out;
}

std::size_t AddOrUpdateUser(std::vector<SharingUserRow>& users, const std::string& name,
                            const std::string& password, const std::vector<Folder>& folders) {
  for (std::size_t i = 0; i < users.size(); ++i) {
    // An existing name, matched exactly, only gets its password replaced; its quota, upload right
    // and folders stay as they are.
    if (users[i].name == name) {
      SetUserPassword(users[i], password);
      return i;
    }
  }
  SharingUserRow user;
  user.name = name;
  SetUserPassword(user, password);
  // A new user has a quota of -1, may upload, and gets a copy of every folder. Only the
  // received-files folder is made viewable and downloadable.
  user.quota = -1;
  user.canUpload = true;
  for (const Folder& folder : folders) {
    Folder row = folder.copy();
    if (row.uid == kReceivedFilesFolderUID) row.view = row.downloadFrom = true;
    user.folders.push_back(std::move(row));
  }
  // The new user goes in through AddSorted with a case-insensitive name order, whose result is
  // returned as the row's index.
  return AddSorted(users, std::move(user), [](const SharingUserRow& a, const SharingUserRow& b) {
    return values::CompareStrings(a.name, b.name, values::kCaseInsensitive) ==
           values::ComparisonResult::kLessThan;
  });
}

void SetUserPassword(SharingUserRow& user, const std::string& password) {
  user.clearpass = password;
  // The encoding takes the user's name, so the name must be set before this call, as
  // AddOrUpdateUser does. A renamed user needs the password set again.
  user.password = util::EncodeSharingPassword(password, user.name);
  user.passwordUnreadable = false;
}

std::string NormalisePostProcessTypes(std::string_view types) {
  std::string out;
  for (char c : types) {
    if (c == ' ') continue;
    // Spaces are dropped and commas become semicolons: "zip, rar," becomes "zip;rar" once the
    // trailing separator below is removed. Only one trailing ';' is removed, and tabs are kept.
    out.push_back(c == ',' ? ';' : c);
  }
  if (!out.empty() && out.back() == ';') out.pop_back();
  return out;
}

}  // namespace prefs_window
