#include "plugins/browser_plugin/handoff_event.h"

#include "platform/values/url/referer_account.h"
#include "platform/values/url/url_escape.h"

namespace browserplugin {

using appleevents::Descriptor;

std::string AddURLRefusal(const appleevents::AppleEvent& reply) {
  Descriptor added;
  if (reply.GetParam(appleevents::keys::kDirectObject, appleevents::types::kList, added) ==
          appleevents::kNoErr &&
      added.IsList()) {
    for (const Descriptor& uid : added.Items()) {
      if (uid.type() != appleevents::types::kText) continue;
      const std::string& text = uid.data();
      if (!text.empty() && text.find_first_not_of("0123456789") == std::string::npos &&
          text.find_first_not_of('0') != std::string::npos)
        return {};
    }
  }
  if (const std::string said = reply.ErrorString(); !said.empty()) return said;
  if (reply.ErrorNumber() != appleevents::kNoErr)
    return "Truvane did not add the download (error " + std::to_string(reply.ErrorNumber()) + ").";
  if (added.IsList() && added.Count() == 0)
    return "Truvane was handed the same download a moment ago and did not add it again.";
  return "Truvane did not add the download.";
}

appleevents::AppleEvent BuildAddURLEvent(const AddURLInputs& inputs, bool forLaunch) {
  appleevents::AppleEvent event(kSuiteClass, kAddURLEventID);
  Descriptor urls = Descriptor::List();
  for (const std::string& u : inputs.urlItems) urls.Append(Descriptor::Text(u));
  Descriptor cookies = Descriptor::List();
  for (const std::string& c : inputs.cookieItems) cookies.Append(Descriptor::Text(c));
  const Descriptor referer = inputs.referer ? Descriptor::Text(*inputs.referer) : Descriptor();

  event.PutParam(appleevents::keys::kDirectObject, std::move(urls));
  const auto putCookies = [&] {
    if (cookies.Count() > 0) event.PutParam(values::FourCC("Co_k"), cookies);
  };
  const auto putReferer = [&] {
    if (referer.type() == appleevents::types::kText) event.PutParam(values::FourCC("Refe"), referer);
  };
  if (forLaunch) {
    putReferer();
    putCookies();
  } else {
    putCookies();
    putReferer();
  }
  return event;
}

std::optional<std::string> DerivedReferer(const std::string& given) {
  // The page of a file fetched with an account is named without it: the referer is kept
  // and sent to servers, the account only ever to its own.
  // A browser leaves some characters the URL parser refuses ("|", "^") raw in a path; the
  // program escapes a referer before it reads one, and so does this, so both read it alike.
  const std::optional<std::string> escaped = values::PercentEscape(given, "%#");
  const std::optional<std::string> page = escaped ? values::RefererWithoutAccount(*escaped) : std::nullopt;
  if (!page) return std::nullopt;
  const std::string& url = *page;
  const std::size_t slash = url.rfind('/');
  if (slash == std::string::npos || slash + 1 >= url.size()) return std::nullopt;
  // Sent with its terminating zero byte, as the URL items are.
  return url.substr(0, slash + 1) + "index.html" + std::string(1, '\0');
}

}  // namespace browserplugin
