/*
 * Wraps a host in brackets for an authority when it holds a colon and has none yet.
 */
#include "platform/net/http/authority_host.h"

namespace net {

std::string AuthorityHost(std::string_view host) {
  if (host.find(':') == std::string_view::npos || host.starts_with('[')) return std::string(host);
  return "[" + std::string(host) + "]";
}

}  // namespace net
