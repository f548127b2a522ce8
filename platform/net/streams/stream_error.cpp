#include "platform/net/streams/stream_error.h"

#include <netdb.h>

#include <cerrno>
#include <cstring>

#include "platform/net/streams/stream_error_reason.h"

namespace net {

int PosixCodeFromErrno(int e) {
  // Linux and BSD agree on 1..34 (except EAGAIN/EDEADLK at 11/35, handled below).
  switch (e) {
    case EAGAIN:
      return 35;
    case EDEADLK:
      return 11;
    case EINPROGRESS:
      return 36;
    case EALREADY:
      return 37;
    case ENOTSOCK:
      return 38;
    case EDESTADDRREQ:
      return 39;
    case EMSGSIZE:
      return 40;
    case EPROTOTYPE:
      return 41;
    case ENOPROTOOPT:
      return 42;
    case EPROTONOSUPPORT:
      return 43;
    case ESOCKTNOSUPPORT:
      return 44;
    case EOPNOTSUPP:
      return 45;
    case EPFNOSUPPORT:
      return 46;
    case EAFNOSUPPORT:
      return 47;
    case EADDRINUSE:
      return 48;
    case EADDRNOTAVAIL:
      return 49;
    case ENETDOWN:
      return 50;
    case ENETUNREACH:
      return 51;
    case ENETRESET:
      return 52;
    case ECONNABORTED:
      return 53;
    case ECONNRESET:
      return 54;
    case ENOBUFS:
      return 55;
    case EISCONN:
      return 56;
    case ENOTCONN:
      return 57;
    case ESHUTDOWN:
      return 58;
    case ETOOMANYREFS:
      return 59;
    case ETIMEDOUT:
      return 60;
    case ECONNREFUSED:
      return 61;
    case ELOOP:
      return 62;
    case ENAMETOOLONG:
      return 63;
    case EHOSTDOWN:
      return 64;
    case EHOSTUNREACH:
      return 65;
    case ENOTEMPTY:
      return 66;
    default:
      return e;
  }
}

StreamError PosixError(int linux_errno) {
  return {ErrorDomain::kPosix, PosixCodeFromErrno(linux_errno)};
}

StreamError NameLookupError(int gai_result, int linux_errno) {
  int code = netdb_code::kFail;
  switch (gai_result) {
    case EAI_AGAIN:
      code = netdb_code::kAgain;
      break;
    case EAI_BADFLAGS:
      code = 3;
      break;
    case EAI_FAIL:
      code = netdb_code::kFail;
      break;
    case EAI_FAMILY:
      code = 5;
      break;
    case EAI_MEMORY:
      code = 6;
      break;
#ifdef EAI_NODATA
    case EAI_NODATA:
      code = netdb_code::kNoData;
      break;
#endif
#ifdef EAI_ADDRFAMILY
    case EAI_ADDRFAMILY:
      code = netdb_code::kAddressFamily;
      break;
#endif
    case EAI_NONAME:
      code = netdb_code::kNoName;
      break;
    case EAI_SERVICE:
      code = 9;
      break;
    case EAI_SOCKTYPE:
      code = 10;
      break;
    case EAI_SYSTEM:
      // A system failure inside the lookup is still a lookup failure for the caller.
      code = netdb_code::kSystem;
      break;
    default:
      break;
  }
  return {ErrorDomain::kNetDb, code};
}

std::string DescribeError(const StreamError& error) {
  return StreamErrorReason(error);
}

}  // namespace net
