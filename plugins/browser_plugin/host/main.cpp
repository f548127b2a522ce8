// truvane-browser-host: the native-messaging host of the browser extension. The browser
// starts it when the extension connects and talks to it over standard input and output
// (see native_messages.h). It answers two requests:
//   {"type": "types"}     the file types the plug-in registered, from its type resource;
//   {"type": "download", "url", "referrer", "cookies", "mime", "body"?, "method"?,
//    "formData64"?}       hands the download to the plug-in library as the browser would,
//                         and answers with the pages the plug-in sent the browser to; a
//                         posted form goes to Truvane with its body instead (or stays in
//                         the browser when its body is not known).
// and the browser enhancer's requests (enhancer_requests.h):
//   {"type": "decide", ...}, {"type": "menu", ...}, {"type": "settings"};
//   {"type": "watch"}     answers with the settings now and again whenever Truvane or
//                         another browser announces a change, until the browser closes.
// It is installed inside the plug-in's bundle, beside the library it loads.
//
// `truvane-browser-host --write-types FILE MIME|EXT,EXT|DESCRIPTION...` writes a type
// resource file (the install script's first one, before the preferences write theirs).

#include <json/json.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/runtime/loop/clock.h"
#include "platform/runtime/loop/run_loop.h"
#include "platform/runtime/notifications/distributed_notification_center.h"
#include "plugins/browser_plugin/enhancer/cookies_and_referers.h"
#include "plugins/browser_plugin/enhancer/enhancer_exports.h"
#include "plugins/browser_plugin/enhancer/enhancer_handoff.h"
#include "plugins/browser_plugin/enhancer/enhancer_requests.h"
#include "plugins/browser_plugin/helper_pages.h"
#include "plugins/browser_plugin/host/plugin_driver.h"
#include "plugins/browser_plugin/native_messages.h"
#include "plugins/browser_plugin/plugin_types.h"

namespace {

using browserplugin::PluginType;

// Pages the plug-in sends the browser to are small; a larger one is not ours.
constexpr std::size_t kMaxPageBytes = 64 * 1024;
// The type of a URL list, which the plug-in reads for the addresses in it.
constexpr char kUrlListMimeType[] = "application/x-url-list";

std::string ProgramFolder() {
  char buf[PATH_MAX];
  const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return ".";
  const std::string self(buf, static_cast<std::size_t>(n));
  return self.substr(0, self.find_last_of('/'));
}

// Beside this program when installed in the bundle; else the user's installed bundle.
std::string BundlePath() {
  const std::string folder = ProgramFolder();
  const std::string marker = "/Contents/Linux";
  if (folder.size() > marker.size() &&
      folder.compare(folder.size() - marker.size(), marker.size(), marker) == 0)
    return folder.substr(0, folder.size() - marker.size());
  return browserplugin::InstalledBundlePath();
}

std::string Write(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

Json::Value TypesReply() {
  Json::Value reply(Json::objectValue);
  Json::Value list(Json::arrayValue);
  const auto types = browserplugin::ReadPluginTypes(browserplugin::BundleResourceFilePath(BundlePath()));
  for (const PluginType& t : types.value_or(std::vector<PluginType>{})) {
    Json::Value one(Json::objectValue);
    one["mime"] = t.mimeType;
    one["extensions"] = Json::Value(Json::arrayValue);
    for (const std::string& e : t.extensions) one["extensions"].append(e);
    one["description"] = t.description;
    list.append(one);
  }
  reply["types"] = list;
  if (!types) reply["error"] = "the plug-in's type resource cannot be read";
  return reply;
}

// A "file:" page's text, for the extension to show (a browser extension may not open
// local files itself).
std::string PageText(const std::string& url) {
  if (url.rfind("file:", 0) != 0) return {};
  std::ifstream in(url.substr(5), std::ios::binary);
  std::string text(kMaxPageBytes + 1, '\0');
  in.read(text.data(), static_cast<std::streamsize>(text.size()));
  const auto got = static_cast<std::size_t>(in.gcount());
  if (got > kMaxPageBytes) return {};
  text.resize(got);
  return text;
}

// Truvane takes only these; any other address it would drop, so it is not handed over.
bool IsTakenScheme(const std::string& url) {
  const std::size_t colon = url.find(':');
  if (colon == std::string::npos) return false;
  std::string scheme = url.substr(0, colon);
  for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return scheme == "http" || scheme == "https" || scheme == "ftp" || scheme == "ftps";
}

Json::Value DownloadReply(browserhost::PluginDriver* driver, enhancer::EnhancerSession& session,
                          const browserplugin::HostRequest& request, const std::string& loadError) {
  // A posted form is fetched again with its method and body, or not by Truvane at all: the
  // plug-in knows only the address, and the address alone is another request.
  if (request.method != "GET") return session.HandOverForm(request);
  Json::Value reply(Json::objectValue);
  reply["url"] = request.url;
  reply["handedOff"] = false;
  if (!driver) {
    reply["error"] = "the plug-in cannot be loaded: " + loadError;
    return reply;
  }
  // A URL list is read for the addresses it holds, whatever its own address.
  if (request.mimeType != kUrlListMimeType && !IsTakenScheme(request.url)) {
    reply["error"] = "URLs must start with http://, https://, ftp:// or ftps://";
    return reply;
  }
  // The page's cookies as the plug-in reads them, with where the browser sends each.
  browserplugin::HostRequest forPlugin = request;
  if (!request.cookieList.empty())
    forPlugin.cookies = enhancer::TRCurrentCookieString(request.url, request.cookieList, std::nullopt, {});
  const browserhost::PluginDriver::Outcome outcome = driver->Download(forPlugin);
  Json::Value navigations(Json::arrayValue);
  for (const std::string& url : outcome.navigations) {
    Json::Value one(Json::objectValue);
    one["url"] = url;
    const std::string text = PageText(url);
    if (!text.empty()) one["page"] = text;
    navigations.append(one);
  }
  reply["navigations"] = navigations;
  // Whether Truvane took it is the plug-in's own verdict, whatever page it sent the browser
  // to: the extension cancels the browser's download only on "handedOff".
  enhancer::PutVerdict(reply, outcome.verdict);
  return reply;
}

// Watch mode: the settings at every change notice. A connection of its own, so its
// unasked messages never mix with the replies of the request connection. Ends when the
// browser closes the connection.
int Watch() {
  const auto send = [] {
    return browserplugin::WriteNativeMessage(STDOUT_FILENO, Write(enhancer::EnhancerSession::Settings()));
  };
  if (!send()) return 0;
  auto loop = runtime::RunLoop::Current();
  auto center = runtime::DistributedNotificationCenter::Open(loop);
  const auto changed = [&](const std::string&, const values::Value&) {
    if (!send()) loop->Stop();
  };
  auto fromTruvane =
      center->AddObserver(std::string(runtime::kBrowserConfigurationChangingNotification), changed);
  // A switch in another browser changes the same setting.
  auto fromPlugin =
      center->AddObserver(std::string(runtime::kPluginChangingBrowserConfigNotification), changed);
  auto input = loop->AddWatch(STDIN_FILENO, runtime::kReadable, [&](unsigned) {
    // Anything more from the browser in watch mode ends it, like the end of input.
    loop->Stop();
  });
  loop->Run();
  return 0;
}

int WriteTypes(int argc, char** argv) {
  std::vector<PluginType> types;
  for (int i = 3; i < argc; ++i) {
    const std::string typeText = argv[i];
    const std::size_t a = typeText.find('|'), b = typeText.find('|', a == std::string::npos ? a : a + 1);
    if (a == std::string::npos || b == std::string::npos) {
      std::cerr << "truvane-browser-host: a type is MIME|EXT,EXT|DESCRIPTION, not " << typeText << "\n";
      return 2;
    }
    PluginType t;
    t.mimeType = typeText.substr(0, a);
    std::stringstream extensions(typeText.substr(a + 1, b - a - 1));
    for (std::string e; std::getline(extensions, e, ',');) {
      if (!e.empty()) t.extensions.push_back(e);
    }
    t.description = typeText.substr(b + 1);
    types.push_back(std::move(t));
  }
  if (const auto written = browserplugin::WritePluginTypes(argv[2], types); !written.ok()) {
    std::cerr << "truvane-browser-host: " << written.Describe(files::FileRef(argv[2])) << "\n";
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc >= 3 && std::string(argv[1]) == "--write-types") return WriteTypes(argc, argv);

  std::string loadError;
  const std::string library = browserplugin::BundleLibraryPath(BundlePath());
  struct stat st {};
  const std::string beside = ProgramFolder() + "/" + browserplugin::kPluginLibraryName;
  auto driver =
      browserhost::PluginDriver::Load(::stat(beside.c_str(), &st) == 0 ? beside : library, loadError);

  enhancer::EnhancerSession session(enhancer::kWebBrowserProfile,
                                    browserplugin::BundleResourceFilePath(BundlePath()),
                                    enhancer::DefaultHandoffOptions());
  // The plug-in asks it for the cookies and referers of the downloads it is handed.
  enhancer::PublishForPlugIn(&session);

  // One request at a time until the browser closes the connection (or sends a message
  // over the bound, which ends the exchange).
  while (auto message = browserplugin::ReadNativeMessage(STDIN_FILENO)) {
    const auto request = browserplugin::ParseHostRequest(*message);
    using Kind = browserplugin::HostRequest::Kind;
    Json::Value reply;
    if (!request) {
      reply["error"] = "not a request";
    } else if (request->kind == Kind::kTypes) {
      reply = TypesReply();
    } else if (request->kind == Kind::kDecide) {
      reply = session.Decide(*request, runtime::UpTimeSeconds());
    } else if (request->kind == Kind::kMenu) {
      reply = session.Menu(*request);
    } else if (request->kind == Kind::kSettings) {
      reply = enhancer::EnhancerSession::Settings();
    } else if (request->kind == Kind::kWatch) {
      return Watch();
    } else {
      reply = DownloadReply(driver.get(), session, *request, loadError);
    }
    if (!browserplugin::WriteNativeMessage(STDOUT_FILENO, Write(reply))) break;
  }
  return 0;
}
