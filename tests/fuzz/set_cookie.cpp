// Set-Cookie fields as servers send them, one per line, stored in a jar for the sites the
// download meets and read back for each.

#include <string>
#include <vector>

#include "platform/net/http/cookie_jar.h"
#include "tests/fuzz/fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  constexpr std::int64_t kNow = 1700000000;
  std::vector<std::string> fields;
  std::string_view input = fuzz::AsText(data, size);
  while (!input.empty()) {
    const std::size_t end = input.find('\n');
    fields.emplace_back(input.substr(0, end));
    input.remove_prefix(end == std::string_view::npos ? input.size() : end + 1);
  }
  const values::Url sites[] = {*values::Url::Create("http://www.site.example/dir/file.bin"),
                               *values::Url::Create("https://127.0.0.2:8443/"),
                               *values::Url::Create("http://[::1]:8080/x")};
  net::CookieJar jar;
  for (const values::Url& site : sites) {
    for (const std::string& field : fields) {
      const auto cookie = net::ParseSetCookie(field, site, kNow);
      if (!cookie) continue;
      TRUVANE_FUZZ_CHECK(field.size() <= net::kMaxSetCookieBytes);
      // What a site sets it is always sent back, unless it has expired already: never set
      // for a domain that site does not belong to, never Secure over plain http.
      if (!cookie->expires || *cookie->expires > kNow) {
        TRUVANE_FUZZ_CHECK(net::CookieDomainMatches(*site.Host(), *cookie));
        TRUVANE_FUZZ_CHECK(!cookie->secure || site.Scheme() == "https");
      }
    }
    jar.SetFromResponse(fields, site, kNow);
    TRUVANE_FUZZ_CHECK(jar.AllCookies().size() <= net::kMaxCookies);
    for (const values::Url& other : sites) (void)jar.CookiesForUrl(other, kNow);
  }
  return 0;
}
