/*
 * Reads the extensions that the installed browser plug-in's type resource registers and keeps the
 * preference window's mapping rows in step with them. `getPluginTypes` finds the resource through
 * `InstalledPluginTypesPath` and returns its extensions. `updatePluginDataFromPlugin` or
 * `EnableListedExtensions` sets each row's enabled flag, and `SortPluginTypes` orders the rows for
 * display. `EnabledExtensions` and `PluginTypesNeedWriting` feed what is written back at OK.
 */
#include "app/prefs/apply/plugin_types.h"

#include <algorithm>
#include <set>

#include "platform/files/attributes/resource_file.h"
#include "platform/values/text/ascii.h"

namespace prefs_window {
namespace {

constexpr std::int16_t kTypesListID = 128;

}  // namespace

std::string InstalledPluginTypesPath(const util::InstallLayout& layout) {
  const std::string& folder = layout.systemWide ? layout.local.internetPlugIns : layout.user.internetPlugIns;
  return folder + "/" + util::kBrowserPluginBundleName + "/Contents/Resources/" +
         util::kBrowserPluginResourceName;
}

std::optional<std::vector<std::string>> getPluginTypes(const util::InstallLayout& layout) {
  const auto resources = files::ReadResourceFile(InstalledPluginTypesPath(layout));
  // An unreadable file gives nothing, while a readable file without a usable list gives an empty
  // vector. Callers can thus tell "not installed" apart from "installed with no types".
  if (!resources) return std::nullopt;
  std::vector<std::string> out;
  const files::Resource* list = files::FindResource(*resources, files::kStringListType, kTypesListID);
  if (list == nullptr) return out;
  const auto strings = files::ParseStringList(list->data);
  if (!strings) return out;
  std::set<std::string, std::less<>> seen;
  // Pairs of a MIME type and its extensions: the second of each pair.
  for (std::size_t i = 1; i < strings->size(); i += 2) {
    const std::string& joined = (*strings)[i];
    std::size_t start = 0;
    for (;;) {
      const std::size_t comma = joined.find(',', start);
      std::string extension =
          joined.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
      // `seen` keeps the first occurrence in order; duplicates are matched by exact,
      // case-sensitive text.
      if (!extension.empty() && seen.insert(extension).second) out.push_back(std::move(extension));
      if (comma == std::string::npos) break;
      start = comma + 1;
    }
  }
  return out;
}

void updatePluginDataFromPlugin(std::vector<ExtensionMapping>& mappings,
                                const std::optional<std::vector<std::string>>& registered) {
  if (!registered) return;
  for (ExtensionMapping& m : mappings)
    m.enabled = std::find(registered->begin(), registered->end(), m.extension) != registered->end();
}

void SortPluginTypes(std::vector<ExtensionMapping>& mappings) {
  // Stable, so rows with equal flag and description keep their current relative order.
  std::stable_sort(mappings.begin(), mappings.end(),
                   [](const ExtensionMapping& a, const ExtensionMapping& b) {
                     // Returns true only when `a` is enabled and `b` is not, which puts enabled
                     // rows first.
                     if (a.enabled != b.enabled) return a.enabled;
                     return a.typeDescription < b.typeDescription;
                   });
}

void EnableListedExtensions(std::vector<ExtensionMapping>& mappings,
                            const std::vector<std::string>& extensions) {
  for (ExtensionMapping& m : mappings) {
    m.enabled = std::any_of(extensions.begin(), extensions.end(), [&](const std::string& e) {
      return values::AsciiLower(e) == values::AsciiLower(m.extension);
    });
  }
  SortPluginTypes(mappings);
}

std::vector<std::string> EnabledExtensions(const std::vector<ExtensionMapping>& mappings) {
  std::vector<std::string> out;
  for (const ExtensionMapping& m : mappings) {
    if (m.enabled && !m.extension.empty()) out.push_back(m.extension);
  }
  return out;
}

bool PluginTypesNeedWriting(const values::Array& now, const values::Array& atOpening, bool pluginOutdated) {
  // Compares whole arrays, so a change in order alone also counts as a change.
  return pluginOutdated || now != atOpening;
}

}  // namespace prefs_window
