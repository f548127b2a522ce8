#pragma once
// What the enhancer does with a response the browser is about to handle: leave it to the
// browser as if the enhancer were absent, take the profile's default (the web browser
// downloads the file itself; the news reader decides as without the enhancer), or divert
// it to Truvane, with the request's body for form downloads.
//
// The decision reads only its inputs, so every rule is a row of a test table: the
// registered types (from the browser plug-in's type resource), the two settings, the
// special-cased domains and the vendor download hosts. The referer table is kept apart
// (referer_table.h), and the browser's side (pausing, resuming, cancelling its own
// download) is the extension's.

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "plugins/browser_plugin/plugin_types.h"

namespace enhancer {

enum class PolicyOutcome { kBrowser, kDefault, kDivert };

// The two builds of the enhancer, told apart at run time.
struct EnhancerProfile {
  const char* hookedClass;
  const char* localisationIdentifier;
  // Default outcome: true, the browser downloads the file itself; false, the host decides
  // as without the enhancer.
  bool defaultDownloads;
};
inline constexpr EnhancerProfile kWebBrowserProfile{"BrowserWebView", "com.orbenix.TRSFBundle", true};
inline constexpr EnhancerProfile kNewsReaderProfile{"NNWBrowser", "com.orbenix.TRNNWBundle", false};

// The registered types as the enhancer keeps them: `mimeTypeData` (type -> extensions)
// and `allRegisteredExtensions` (each extension once).
struct RegisteredTypes {
  std::map<std::string, std::vector<std::string>> mimeTypeData;
  std::vector<std::string> allRegisteredExtensions;
};
RegisteredTypes TREgetPluginTypes(const std::vector<browserplugin::PluginType>& types);

// The settings the decision follows.
struct EnhancerSettings {
  std::optional<std::vector<std::string>> deactivatedDomains;  // "special cased domains"
  bool trdeactivated = false;                                  // "plugin deactivated"
  // Hosts whose downloads are diverted whatever their extension (the platform vendor's
  // member and developer download hosts), matched as name prefixes.
  std::vector<std::string> vendorDownloadHosts;
};

struct PolicyRequest {
  PolicyRequest(std::string mime, std::string u, std::optional<std::string> name = std::nullopt,
                std::string m = "GET", std::optional<std::string> b = std::nullopt)
      : mimeType(std::move(mime)),
        url(std::move(u)),
        suggestedFileName(std::move(name)),
        method(std::move(m)),
        body(std::move(b)) {}
  std::string mimeType;
  std::string url;
  std::optional<std::string> suggestedFileName;  // from the response, when it names one
  std::string method = "GET";
  std::optional<std::string> body;  // the request's body (form data)
};

struct PolicyDecision {
  PolicyOutcome outcome = PolicyOutcome::kBrowser;
  std::optional<std::string> formData;  // only with kDivert
};

// `TREdomain:matchesFilter:`: equal ignoring case, or the entry begins with "." and
// "." + host ends with it (so ".example.org" matches example.org and its subdomains).
bool DomainMatchesFilter(const std::string& host, const std::string& entry);
bool IsSpecialCased(const std::string& host, const EnhancerSettings& settings);

// A URL list goes to the browser plug-in before anything else is looked at (its referer
// is not even noted).
bool IsUrlListRequest(const PolicyRequest& request);

PolicyDecision DecidePolicy(const PolicyRequest& request, const RegisteredTypes& types,
                            const EnhancerSettings& settings);

// Default as the profile resolves it: kDefault for the web browser (it downloads),
// kBrowser for the news reader.
PolicyOutcome ResolveDefault(PolicyOutcome outcome, const EnhancerProfile& profile);

}  // namespace enhancer
