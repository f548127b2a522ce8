// URL text from lists (pastes, scripts, the browser's hand-off): each line escaped as a
// URL, an IPv6 host's brackets kept, and an FTP URL's path read by the one path rule.

#include <string>

#include "app/engine/ftp/ftp_path.h"
#include "app/engine/urls/url_list.h"
#include "app/util/text/url_utilities.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text = fuzz::AsText(data, size);
  if (auto literal = util::FindIPLiteralHost(text)) {
    // The brackets it names are a pair inside the text.
    if (literal->end > text.size() || literal->begin + 2 > literal->end || text[literal->begin] != '[' ||
        text[literal->end - 1] != ']')
      std::abort();
  }
  std::string brackets(text);
  util::EscapeURLBrackets(brackets);
  (void)util::CreatePercentEscapedString(text, "{}#", "");
  if (auto entries = engine::ParseURLListText(text, std::nullopt)) {
    for (const values::Value& entry : *entries) {
      const values::Value* url = entry.Find("url");
      if (!url || !url->IsString()) std::abort();
      if (auto parsed = values::Url::Create(*url->AsString())) {
        const std::string path = parsed->StrictPath();
        (void)engine::FTPServerPathOfEscaped(path, "/home/login/");
        (void)engine::FTPServerPathOfEscaped(path, "");
        const engine::FTPFilePlace place = engine::FTPFilePlaceOfEscaped(path, "/home/login/");
        // A file's folder is never relative once the login folder is known.
        if (!place.folder.starts_with('/')) std::abort();
      }
    }
  }
  (void)engine::FTPServerPath(text, "/home/login/");
  return 0;
}
