#pragma once
// A program's companion plug-ins and both install domains in a temporary folder, for the
// install tests and the set-up sheets' tests.

#include <sys/stat.h>

#include <string>

#include "app/util/install/plugin_installation.h"
#include "tests/support/temp_home.h"

namespace companiontest {

using namespace util;

inline std::string InfoPlist(const std::string& version) {
  return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\">\n<dict>\n"
         "\t<key>CFBundleVersion</key>\n\t<string>" +
         version + "</string>\n</dict>\n</plist>\n";
}

inline void MakeBundle(const std::string& path, const std::string& version) {
  testsupport::WriteFile(path + "/Contents/Info.plist", InfoPlist(version));
}

// A program's support folder with both companion bundles at `version`, the hosts being
// scripts that record their arguments, and folders for both domains, all under one root
// whose name holds characters the desktop entry and the shell must quote.
struct FakeInstall {
  std::string root;
  InstallLayout layout;

  explicit FakeInstall(const std::string& version = "5.1") {
    root = testsupport::MakeTempDir("companion $it's") + "/root \"q\"";
    layout.supportFiles = root + "/lib/truvane";
    const std::string browser = layout.supportFiles + "/" + kBrowserPluginBundleName;
    MakeBundle(browser, version);
    WriteExecutable(browser + "/Contents/Linux/" + kBrowserHostName, "#!/bin/sh\nexit 0\n");
    testsupport::WriteFile(browser + "/Contents/Linux/" + kBrowserPluginLibraryName, "library");
    testsupport::WriteFile(browser + "/" + kBundledExtensionFolder + "/manifest.json", "{}");
    const std::string menu = layout.supportFiles + "/" + kContextualMenuPluginName;
    MakeBundle(menu, version);
    WriteExecutable(menu + "/Contents/Linux/" + kFinderHostName,
                    "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$(dirname \"$0\")/ran-with\"\n");
    layout.user = Domain(root + "/user");
    layout.local = Domain(root + "/local");
    layout.local.nautilusScripts.clear();
  }
  static DomainFolders Domain(const std::string& base) {
    DomainFolders d;
    d.internetPlugIns = base + "/Internet Plug-Ins";
    d.contextualMenuItems = base + "/Contextual Menu Items";
    d.browserExtension = base + "/Browser Extension";
    d.chromiumManifestFolders = {base + "/chromium/NativeMessagingHosts",
                                 base + "/google-chrome/NativeMessagingHosts"};
    d.chromiumExternalExtensions = base + "/chromium/External Extensions";
    d.firefoxManifestFolder = base + "/mozilla/native-messaging-hosts";
    d.dolphinServiceMenus = base + "/kio/servicemenus";
    d.nautilusScripts = base + "/nautilus/scripts";
    return d;
  }
  static void WriteExecutable(const std::string& path, const std::string& text) {
    testsupport::WriteFile(path, text);
    ::chmod(path.c_str(), 0755);
  }
  std::string UserBrowserBundle() const {
    return layout.user.internetPlugIns + "/" + kBrowserPluginBundleName;
  }
  std::string UserMenuBundle() const {
    return layout.user.contextualMenuItems + "/" + kInstalledContextualMenuName;
  }
  std::string LocalMenuBundle() const {
    return layout.local.contextualMenuItems + "/" + kInstalledContextualMenuName;
  }
};

}  // namespace companiontest
