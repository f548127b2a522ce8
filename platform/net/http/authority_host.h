#pragma once
// A host as it goes into an authority (a Host header, a CONNECT line): an IPv6 address in
// brackets, as a URL's host comes without them ("::1" gives "[::1]"); any other host, and
// one already in brackets, as it is.

#include <string>
#include <string_view>

namespace net {

std::string AuthorityHost(std::string_view host);

}  // namespace net
