/*
 * Builds the request paths and URLs the browser sends an FTP server, and converts UTF-8 tree text
 * to and from ISO Latin 1 bytes when the connection's names use that encoding. Folder URLs are
 * checked with values::Url::Create, and file URLs are built on top of a folder URL.
 */
#include "app/browser/ftp/ftp_urls.h"

#include "app/engine/ftp/ftp_path.h"
#include "platform/values/text/text_encoding.h"
#include "platform/values/url/url.h"

namespace browser {

namespace {

// A character Latin 1 lacks becomes "?"; if encoding fails outright, the text goes unchanged.
std::string ServerBytes(const std::string& text, FTPNameEncoding encoding) {
  if (encoding != FTPNameEncoding::kIsoLatin1) return text;
  return values::EncodeText(text, values::TextEncoding::IsoLatin1(), '?').value_or(text);
}

}  // namespace

std::string FTPRequestPath(const std::string& treePath, FTPNameEncoding encoding) {
  return engine::FTPPathFromTop(ServerBytes(treePath, encoding));
}

std::string FTPTextFromServer(const std::string& bytes, FTPNameEncoding encoding) {
  if (encoding != FTPNameEncoding::kIsoLatin1) return bytes;
  return values::DecodeText(bytes, values::TextEncoding::IsoLatin1()).value_or(bytes);
}

std::optional<std::string> FTPFolderURL(const std::string& host, const std::string& path, bool secure,
                                        bool absolutize, FTPNameEncoding encoding) {
  std::string p = path;
  if (p.empty() || p.back() != '/') p += '/';
  auto escaped = values::PercentEscape(p, {}, ";?#", encoding);
  if (!escaped) return std::nullopt;
  std::string result = absolutize ? engine::FTPPathFromTop(*escaped) : *escaped;
  const std::string scheme = secure ? "ftps://" : "ftp://";
  std::string url = result == "/" ? scheme + host : scheme + host + "/" + result;
  if (!values::Url::Create(url)) return std::nullopt;
  return url;
}

std::optional<std::string> FTPFileURL(const std::string& folderURL, const std::string& name,
                                      FTPNameEncoding encoding) {
  // "/" is escaped here as well, so a name stays one entry of the folder and cannot add a path
  // level.
  auto escaped = values::PercentEscape(name, {}, ";?#/", encoding);
  if (!escaped) return std::nullopt;
  std::string url = folderURL;
  if (url.empty() || url.back() != '/') url += '/';
  // A file of the top folder follows the mark at once.
  const std::string topFolder = "/" + engine::FTPPathFromTop("") + "/";
  if (auto at = url.find(topFolder); at != std::string::npos) url.erase(at + topFolder.size() - 1, 1);
  url += *escaped;
  if (!values::Url::Create(url)) return std::nullopt;
  return url;
}

}  // namespace browser
