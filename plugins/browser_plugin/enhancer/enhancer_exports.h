#pragma once
// The two functions the browser plug-in looks up by name in the process that loaded it
// (the native host): the cookies and the referer the enhancer knows for a URL. Both
// answer from the session published here, and null before one is.

#include "plugins/browser_plugin/enhancer/enhancer_requests.h"

namespace enhancer {

// The session the exported functions read; null withdraws it. The host publishes its one
// session for its whole life.
void PublishForPlugIn(const EnhancerSession* session);

}  // namespace enhancer

extern "C" {
// Exported from the executable (linked with its symbols exported), where dlsym finds them.
// The cookies of the URL as "name=value; " pairs, without the referer's; a string the
// caller frees with free(), or null when the text is not a URL.
__attribute__((visibility("default"))) char* TRXCurrentCookieString(const char* url);
// The "Referer" of the decision about exactly that URL text, or null; freed with free().
__attribute__((visibility("default"))) char* TRXRefererString(const char* url);
}
