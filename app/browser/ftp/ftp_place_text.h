#pragma once
// A server's folder as a person reads it, for the source list's rows and the path bar:
// never a URL's escapes nor the top-folder mark a path is written with.
//   the top folder "/", a folder below it "/pub/x";
//   a folder read from the login folder while the login has not told where that is: the
//   login folder "~", a folder below it "~/sub" (once logged in, the tree's paths all start
//   at the top folder, and the login folder reads by its own path, "/home/bob").

#include <string>
#include <string_view>
#include <vector>

namespace browser {

// `treePath`: the folder's path in the tree (no leading "/"), from the top folder or, with
// `fromLoginFolder`, from the login folder.
std::string FTPFolderShownText(std::string_view treePath, bool fromLoginFolder);

// A server's row: its host and the folder shown ("srv /", "srv /pub", "srv ~/sub").
std::string FTPServerRowLabel(std::string_view host, std::string_view treePath, bool fromLoginFolder);

// The path bar's segments for a server's folder: first a label (the host; "host ~" while the
// folder is read from a login folder not known yet), then each folder below it.
std::vector<std::string> FTPPathBarSegments(std::string_view host, std::string_view treePath,
                                            bool fromLoginFolder);

}  // namespace browser
