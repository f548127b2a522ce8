/*
 * Decides, from the request and settings alone, whether a response goes to the browser, to the
 * profile's default, or to Truvane. DecidePolicy checks in a fixed order. URL lists and HTML go to
 * the browser, and download-control posts are diverted unless special-cased. Next, the response's
 * type must be registered, and its extension must be among that type's extensions unless it is
 * uninformative. After that, the method, scheme, switch, special-cased domains and vendor hosts
 * choose. ResolveDefault then maps kDefault per profile.
 */
#include "plugins/browser_plugin/enhancer/decide_policy.h"

#include <algorithm>
#include <cctype>
#include <set>

#include "platform/values/url/url.h"

namespace enhancer {
namespace {

constexpr char kUrlListType[] = "application/x-url-list";
constexpr char kForceDownloadType[] = "application/force-download";

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EqualsIgnoringCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() && Lower(a) == Lower(b);
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Extensions that say nothing about what a URL returns: scripts and pages.
bool IsUninformative(const std::optional<std::string>& extension) {
  // The empty entry covers a name ending in a dot, whose extension is "".
  static const char* const kUninformative[] = {"",     "php", "pl",   "cgi", "py",   "asp", "jsp",
                                               "aspx", "rb",  "php3", "htm", "html", "cfm"};
  if (!extension) return true;
  for (const char* e : kUninformative) {
    if (EqualsIgnoringCase(*extension, e)) return true;
  }
  return false;
}

std::optional<std::string> ExtensionOfName(const std::string& name) {
  const std::size_t dot = name.rfind('.');
  // "report.tar.gz" gives "gz"; a name with no dot gives nothing, which counts as uninformative.
  if (dot == std::string::npos) return std::nullopt;
  return name.substr(dot + 1);
}

PolicyDecision Divert(std::optional<std::string> form = std::nullopt) {
  return {PolicyOutcome::kDivert, std::move(form)};
}
constexpr PolicyDecision kBrowser{PolicyOutcome::kBrowser, std::nullopt};
const PolicyDecision kDefault{PolicyOutcome::kDefault, std::nullopt};

}  // namespace

RegisteredTypes TREgetPluginTypes(const std::vector<browserplugin::PluginType>& types) {
  RegisteredTypes out;
  std::set<std::string> all;
  for (const browserplugin::PluginType& t : types) {
    // A mime type listed twice keeps its last extensions; the set sorts the union and drops
    // repeats.
    out.mimeTypeData[t.mimeType] = t.extensions;
    all.insert(t.extensions.begin(), t.extensions.end());
  }
  out.allRegisteredExtensions.assign(all.begin(), all.end());
  return out;
}

bool DomainMatchesFilter(const std::string& host, const std::string& entry) {
  if (EqualsIgnoringCase(host, entry)) return true;
  // Host "a.example.org" with entry ".example.org" matches because ".a.example.org" ends with it;
  // "badexample.org" does not, since a dot must come before the suffix.
  return !entry.empty() && entry.front() == '.' && EndsWith("." + Lower(host), Lower(entry));
}

bool IsSpecialCased(const std::string& host, const EnhancerSettings& settings) {
  if (!settings.deactivatedDomains) return false;
  return std::any_of(settings.deactivatedDomains->begin(), settings.deactivatedDomains->end(),
                     [&](const std::string& entry) { return DomainMatchesFilter(host, entry); });
}

bool IsUrlListRequest(const PolicyRequest& request) {
  const std::optional<values::Url> url = values::Url::Create(request.url);
  const std::optional<std::string> extension = url ? url->PathExtension() : std::nullopt;
  return EqualsIgnoringCase(request.mimeType, kUrlListType) ||
         (extension && !extension->empty() && EqualsIgnoringCase(*extension, "urls"));
}

PolicyDecision DecidePolicy(const PolicyRequest& request, const RegisteredTypes& types,
                            const EnhancerSettings& settings) {
  if (IsUrlListRequest(request)) return kBrowser;  // the browser plug-in collects URL lists
  const std::optional<values::Url> url = values::Url::Create(request.url);
  const std::string host = url ? url->Host().value_or("") : "";
  std::optional<std::string> extension = url ? url->PathExtension() : std::nullopt;
  // A non-empty suggested name overrides the URL's extension, so a "get.php" URL serving "a.zip"
  // is judged by "zip".
  if (request.suggestedFileName && !request.suggestedFileName->empty())
    extension = ExtensionOfName(*request.suggestedFileName);
  if (request.mimeType == "text/html") return kBrowser;

  const bool uninformative = IsUninformative(extension);
  const std::vector<std::string>* candidates = nullptr;
  if (request.mimeType == kForceDownloadType) {
    // A forced download matches any registered extension, but only when some type is registered.
    if (!types.mimeTypeData.empty()) candidates = &types.allRegisteredExtensions;
  } else if (auto it = types.mimeTypeData.find(request.mimeType); it != types.mimeTypeData.end()) {
    candidates = &it->second;
  }
  const bool specialCased = IsSpecialCased(host, settings);

  const std::string absolute = url ? url->AbsoluteString() : request.url;
  if ((EndsWith(absolute, "downloadcontrol/dc1.php") || EndsWith(absolute, "downloadcontrol/dc.php")) &&
      request.body && request.mimeType == kForceDownloadType) {
    // Download-control scripts are diverted even while the enhancer is switched off.
    return specialCased ? kDefault : Divert(request.body);
  }

  if (!candidates) return kBrowser;
  // An uninformative extension skips this check, so *extension is only read when an extension
  // exists.
  if (!uninformative && std::none_of(candidates->begin(), candidates->end(),
                                     [&](const std::string& c) { return EqualsIgnoringCase(c, *extension); }))
    return kBrowser;

  if (EqualsIgnoringCase(request.method, "POST")) {
    if (settings.trdeactivated || specialCased) return kDefault;
    return Divert(request.body);
  }
  // Methods other than GET and POST, and file URLs, take the default even while the enhancer is
  // on.
  if (!EqualsIgnoringCase(request.method, "GET")) return kDefault;
  if (url && EqualsIgnoringCase(url->Scheme(), "file")) return kDefault;
  if (settings.trdeactivated || specialCased) return kDefault;

  for (const std::string& vendor : settings.vendorDownloadHosts) {
    // Prefix match on the host name, which diverts even a URL whose extension is uninformative.
    if (!vendor.empty() && host.rfind(vendor, 0) == 0) return Divert();
  }
  return uninformative ? kBrowser : Divert();
}

PolicyOutcome ResolveDefault(PolicyOutcome outcome, const EnhancerProfile& profile) {
  if (outcome != PolicyOutcome::kDefault) return outcome;
  // Any outcome other than kDefault passes through unchanged.
  return profile.defaultDownloads ? PolicyOutcome::kDefault : PolicyOutcome::kBrowser;
}

}  // namespace enhancer
