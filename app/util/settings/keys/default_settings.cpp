/*
 * Builds the registered defaults as value dictionaries. Each pane function returns a freshly built
 * Dictionary that maps key names to Values. DefaultSettingsRegistrations collects two loose
 * dictionaries and all fifteen pane dictionaries into one vector, which RegisterDefaultSettings
 * passes to the store one at a time. Booleans go straight into Value, while numbers, text and
 * lists of text go through the local helpers Int, Str and Strings. Nothing here touches the store;
 * these functions only build values.
 */
#include "app/util/settings/keys/default_settings.h"

#include <string>

namespace util {

namespace {

using values::Array;
using values::Dictionary;
using values::Value;

// Registered integers are plain 32-bit numbers.
Value Int(int v) {
  return Value(v);
}
// Wraps the text in a std::string so that Value is built through its string constructor; the Value
// owns a copy, so passing a view over short-lived text is fine.
Value Str(std::string_view s) {
  return Value(std::string(s));
}

// Turns a list of C strings into an Array of Values in the same order. Reserving the list's size
// first means the loop never reallocates, and an empty list gives an empty Array.
Array Strings(std::initializer_list<const char*> items) {
  Array out;
  out.reserve(items.size());
  for (const char* item : items) out.emplace_back(item);
  return out;
}

}  // namespace

Dictionary trdefaults::defaultsForiTunesPane() {
  return {
      {"addSongsToiTunes", true},
      {"playlist name", Str("Truvane")},
  };
}

// The numbered entries are choices from setting_keys.h: "post download action" 2 is kQuit, but it
// runs only with "take action when done", which starts false. "historylifetime" 1 is kUnlimited,
// "remove when" 1 is kManually, "downloadMode" 1 is kDirect and "downloadDoubleClickAction" 1 is
// kEdit. "postprocesstypes" holds several suffixes in one string, separated by semicolons.
Dictionary trdefaults::defaultsForDownloadsPane() {
  return {
      {"postprocesstypes", Str(".zip;.gz;.tgz;.tar;.bz2;.tbz")},
      {"Post Process", true},
      {"switchMain", false},
      {"Bring to front", true},
      {"discon when done", false},
      {"sleep when done", false},
      {"logout when done", false},
      {"quit when done", false},
      {"shutdown when done", false},
      {"playsound1", false},
      {"playsoundall", false},
      {"take action when done", false},
      {"post download action", Int(2)},
      {"historylifetime", Int(1)},
      {"remove when", Int(1)},
      {"downloadMode", Int(1)},
      {"inactivity timer duration", Int(0)},
      {"downloadDoubleClickAction", Int(1)},
  };
}

// "updateTag" 1 is UpdateTag::kDaily and "user agent type" 7 is the last UserAgentPreset.
// "BounceCount" is read as a 32-bit integer through kBounceCountKey.
Dictionary trdefaults::defaultsForGeneralPane() {
  return {
      {"confirm removals", true}, {"Use Error Log", false},     {"reconnectAtStart", true},
      {"updateTag", Int(1)},      {"hide on startup", false},   {"warn on quit if receiving file", true},
      {"encrypt queue", true},    {"Enable PF support", false}, {"BounceCount", Int(1)},
      {"NoDockBounces", false},   {"hideHiddenFiles", true},    {"user agent type", Int(7)},
      {"warnonquit", false},      {"warnonlyifdl", false},
  };
}

Dictionary trdefaults::defaultsForAdvancedPane() {
  // Plug-ins go into the user's own folders unless the user asks for a system-wide
  // install: a system-wide default would make every install need the administrator.
  return {
      {"systemplug", false},
      {"tcpWindowSize", false},
  };
}

// The password default uses the header's constant rather than a copy of its text, so the two
// always match.
Dictionary trdefaults::defaultsForConnectionPane() {
  return {
      {"Default Ports", Int(3)},
      {"anon ftp password", Str(kDefaultAnonymousFTPPassword)},
  };
}

// The last enabled extensions are an Array of separate strings, unlike the single semicolon-joined
// strings of "postprocesstypes" and "lastExtension".
Dictionary trdefaults::defaultsForPluginPane() {
  return {
      {"last enabled extensions",
       Strings({"sit", "sitx", "bin", "hqx", "zip", "gz", "dmg", "tgz", "exe", "tar", "urls"})},
      {"plugin back", true},
  };
}

// "unknownHostPolicy" starts at 1 as a plain number, because kUnknownHostPolicyKey reads it as an
// int64 and not as an enumeration. Both transfer limits start at 4.
Dictionary trdefaults::defaultsForSharingPane() {
  return {
      {"unknownHostPolicy", Int(1)},     {"insecureHostPolicy", false},
      {"Share Folders", false},          {"Max downloads", Int(4)},
      {"Max uploads", Int(4)},           {"Share port", Int(2550)},
      {"advertise rendezvous", true},    {"show activity on start", true},
      {"requireSecureTransfer", false},  {"clear cancelled uploads", false},
      {"clear finished uploads", false}, {"cancel uploads on disconnect", false},
      {"prompt on disconnect", false},
  };
}

Dictionary trdefaults::defaultsForSensitivePane() {
  return {
      {"limit sim dls", false},
      {"maxDomainDownloads", Int(1)},
  };
}

Dictionary trdefaults::defaultsForDockPane() {
  return {
      {"displaygraphindock", false}, {"displayreceivedfilesindock", true},
      {"displayjobsindock", true},   {"displayuploadcountindock", true},
      {"show speeds", true},
  };
}

Dictionary trdefaults::defaultsForFiltersPane() {
  return {
      {"use filters", true},
      {"keep_filters_organised", true},
  };
}

// A "fontSize" of 2 is the smaller list font, by the meaning kFontSizeKey gives it (1 is the
// system font).
Dictionary trdefaults::defaultsForInterfacePane() {
  return {
      {"show servers", true}, {"show history", true},        {"splitpanes", true},
      {"show uploads", true}, {"show received files", true}, {"fontSize", Int(2)},
  };
}

Dictionary trdefaults::defaultsForPasswordPane() {
  return {
      {"Use password data", true},
      {"Save password data", true},
  };
}

// "max sim uploads" is read through kMaxSimultaneousUploadsKey as a 32-bit integer, so the 4 here
// is what a reader gets until the user changes it.
Dictionary trdefaults::defaultsForQueuePane() {
  return {
      {"Queue Length", Int(6)},
      {"autoStartQueue", true},
      {"Start On Launch", true},
      {"Start if Connected", true},
      {"Downloads stop with queue", true},
      {"Uploads stop with queue", true},
      {"max sim uploads", Int(4)},
      {"start ul on launch", true},
      {"start ul if connected", true},
  };
}

// "special cased domains" starts as an empty Array, so a read through the user-defaults view gives
// an empty list instead of nothing.
Dictionary trdefaults::defaultsForBrowserPane() {
  return {
      {"plugin deactivated", false},
      {"special cased domains", Array{}},
  };
}

// The file-hosting account starts with empty login and password text, and its account type is the
// raw number 1, read as an int64.
Dictionary trdefaults::defaultsForRapidSharePane() {
  return {
      {"rapidshareLogin", Str("")},
      {"rapidsharePassword", Str("")},
      {"rapidshareAccountType", Int(1)},
      {"contextshowuploadmenu", true},
  };
}

// Each pane dictionary is a temporary, so push_back moves it into the vector rather than copying
// it.
std::vector<Dictionary> DefaultSettingsRegistrations() {
  std::vector<Dictionary> out;
  // The add-files window's defaults: one semicolon-joined string of suffixes, with extension use
  // switched on.
  out.push_back({
      {"lastExtension", Str(".jpg;.gif;.png;.pdf;.mov;.mpg;.mpeg;.avi")},
      {"addFilesUseExtensions", true},
  });
  out.push_back({{"advanced_mode", true}});
  out.push_back(trdefaults::defaultsForAdvancedPane());
  out.push_back(trdefaults::defaultsForConnectionPane());
  out.push_back(trdefaults::defaultsForPluginPane());
  out.push_back(trdefaults::defaultsForSharingPane());
  out.push_back(trdefaults::defaultsForDownloadsPane());
  out.push_back(trdefaults::defaultsForSensitivePane());
  out.push_back(trdefaults::defaultsForDockPane());
  out.push_back(trdefaults::defaultsForInterfacePane());
  out.push_back(trdefaults::defaultsForPasswordPane());
  out.push_back(trdefaults::defaultsForQueuePane());
  out.push_back(trdefaults::defaultsForFiltersPane());
  out.push_back(trdefaults::defaultsForBrowserPane());
  out.push_back(trdefaults::defaultsForGeneralPane());
  out.push_back(trdefaults::defaultsForiTunesPane());
  out.push_back(trdefaults::defaultsForRapidSharePane());
  return out;
}

}  // namespace util
