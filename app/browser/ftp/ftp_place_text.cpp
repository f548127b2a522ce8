/*
 * Turns a tree path into the text a person reads for a server's folder. Folders splits the path
 * into its non-empty names, and the row label and path bar are built from those names plus the "~"
 * mark.
 */
#include "app/browser/ftp/ftp_place_text.h"

#include <algorithm>

namespace browser {

namespace {

// Empty names are skipped, so "pub//x/" gives "pub" and "x". Running while start <= size takes the
// last name, which has no slash after it.
std::vector<std::string_view> Folders(std::string_view treePath) {
  std::vector<std::string_view> out;
  for (std::size_t start = 0; start <= treePath.size();) {
    const std::size_t slash = std::min(treePath.find('/', start), treePath.size());
    if (slash > start) out.push_back(treePath.substr(start, slash - start));
    start = slash + 1;
  }
  return out;
}

}  // namespace

std::string FTPFolderShownText(std::string_view treePath, bool fromLoginFolder) {
  std::string text = fromLoginFolder ? "~" : "";
  for (const std::string_view folder : Folders(treePath)) {
    text += '/';
    text += folder;
  }
  // An empty path reads "~" when fromLoginFolder is set; otherwise the empty text becomes "/".
  return text.empty() ? "/" : text;
}

std::string FTPServerRowLabel(std::string_view host, std::string_view treePath, bool fromLoginFolder) {
  return std::string(host) + " " + FTPFolderShownText(treePath, fromLoginFolder);
}

std::vector<std::string> FTPPathBarSegments(std::string_view host, std::string_view treePath,
                                            bool fromLoginFolder) {
  std::vector<std::string> segments{std::string(host) + (fromLoginFolder ? " ~" : "")};
  for (const std::string_view folder : Folders(treePath)) segments.emplace_back(folder);
  return segments;
}

}  // namespace browser
