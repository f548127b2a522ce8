/*
 * Plays the browser for the plug-in library. Load opens the library, checks its entry points and
 * hands it a function table whose callbacks answer from gCurrent. Download points gCurrent at one
 * request and its navigation list, creates an instance and a full-page stream, and feeds the body
 * in pieces sized by writeready. It then ends the stream and the instance and clears gCurrent. The
 * callbacks see a download only between those two points, and the verdict is read once both are
 * ended.
 */
#include "plugins/browser_plugin/host/plugin_driver.h"

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>

namespace browserhost {
namespace {

// What the browser's callbacks answer for the download being handed over. The host runs
// one download at a time on one thread, as a browser's plug-in thread does.
struct Current {
  const browserplugin::HostRequest* request = nullptr;
  std::vector<std::string>* navigations = nullptr;
  // Set by the DestroyStream callback when the plug-in itself asks to stop the stream; the feeding
  // loop checks it around every writeready call.
  bool streamDestroyed = false;
};
Current gCurrent;

// The page's window object: only ever handed back to evaluate.
NPObject* const kWindowObject = reinterpret_cast<NPObject*>(&gCurrent);

// The target frame is ignored; a navigation requested while no download is running is dropped, yet
// still reported as success.
NPError GetURL(NPP, const char* url, const char*) {
  if (gCurrent.navigations && url) gCurrent.navigations->push_back(url);
  return NPERR_NO_ERROR;
}

// Only the window-object query is answered, with a token that Evaluate recognises; every other
// variable fails.
NPError GetValue(NPP, NPNVariable variable, void* value) {
  if (variable != NPNVWindowNPObject || !value) return NPERR_GENERIC_ERROR;
  *static_cast<NPObject**>(value) = kWindowObject;
  return NPERR_NO_ERROR;
}

NPError DestroyStream(NPP, NPStream*, NPReason) {
  gCurrent.streamDestroyed = true;
  return NPERR_NO_ERROR;
}

// Only the two exact scripts are answered. The copy is made with malloc so that
// ReleaseVariantValue can free it, and an empty referrer or cookie still succeeds with an empty
// string.
bool Evaluate(NPP, NPObject* object, NPString* script, NPVariant* result) {
  if (object != kWindowObject || !script || !result || !gCurrent.request) return false;
  const std::string source(script->UTF8Characters, script->UTF8Length);
  const std::string* value = nullptr;
  if (source == "document.referrer") value = &gCurrent.request->referrer;
  if (source == "document.cookie") value = &gCurrent.request->cookies;
  if (!value) return false;
  char* copy = static_cast<char*>(std::malloc(value->size() + 1));
  if (!copy) return false;
  std::memcpy(copy, value->data(), value->size());
  copy[value->size()] = '\0';
  result->type = NPVariantType_String;
  result->value.stringValue = {copy, static_cast<std::uint32_t>(value->size())};
  return true;
}

void ReleaseVariantValue(NPVariant* variant) {
  if (variant && variant->type == NPVariantType_String) {
    std::free(const_cast<char*>(variant->value.stringValue.UTF8Characters));
  }
  if (variant) variant->type = NPVariantType_Void;
}

}  // namespace

std::unique_ptr<PluginDriver> PluginDriver::Load(const std::string& libraryPath, std::string& error) {
  void* handle = ::dlopen(libraryPath.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!handle) {
    error = ::dlerror();
    return nullptr;
  }
  using Init = NPError (*)(NPNetscapeFuncs*);
  using Entry = NPError (*)(NPPluginFuncs*);
  const auto init = reinterpret_cast<Init>(::dlsym(handle, "NP_Initialize"));
  const auto entry = reinterpret_cast<Entry>(::dlsym(handle, "NP_GetEntryPoints"));
  const auto shutdown = reinterpret_cast<NPError (*)()>(::dlsym(handle, "NP_Shutdown"));
  if (!init || !entry || !shutdown) {
    error = "the library lacks the plug-in entry points";
    ::dlclose(handle);
    return nullptr;
  }
  std::unique_ptr<PluginDriver> driver(new PluginDriver());
  driver->handle_ = handle;
  driver->shutdown_ = shutdown;
  // May be null; Download then leaves the verdict empty.
  driver->lastVerdict_ =
      reinterpret_cast<plugins::LastVerdictProc>(::dlsym(handle, plugins::kLastVerdictSymbol));
  // Static so it outlives Load. The version is set above kNPScriptingTableVersion because the
  // library's legacy entry copies evaluate and releasevariantvalue only from tables newer than
  // that.
  static NPNetscapeFuncs browser{};
  browser.size = sizeof browser;
  browser.version = kNPScriptingTableVersion + 1;
  browser.geturl = GetURL;
  browser.getvalue = GetValue;
  browser.destroystream = DestroyStream;
  browser.evaluate = Evaluate;
  browser.releasevariantvalue = ReleaseVariantValue;
  driver->plugin_.size = sizeof driver->plugin_;
  if (init(&browser) != NPERR_NO_ERROR || entry(&driver->plugin_) != NPERR_NO_ERROR ||
      !driver->plugin_.newp || !driver->plugin_.newstream || !driver->plugin_.destroystream ||
      !driver->plugin_.destroy || !driver->plugin_.writeready || !driver->plugin_.write) {
    error = "the plug-in refused to start";
    return nullptr;
  }
  return driver;
}

PluginDriver::~PluginDriver() {
  if (shutdown_) shutdown_();
  // The library stays loaded: its state (the repeated-request table) lives until the
  // process ends, and unloading code a browser once called gains nothing.
}

PluginDriver::Outcome PluginDriver::Download(const browserplugin::HostRequest& request) {
  Outcome outcome;
  std::vector<std::string>& navigations = outcome.navigations;
  // Set before newp because the plug-in's NPP_New may already query the page's referrer and
  // cookies through getvalue and evaluate.
  gCurrent = {&request, &navigations, false};
  std::string mime = request.mimeType.empty() ? "application/octet-stream" : request.mimeType;
  NPP_t instance{nullptr, nullptr};
  if (plugin_.newp(mime.data(), &instance, NP_FULL, 0, nullptr, nullptr, nullptr) != NPERR_NO_ERROR) {
    gCurrent = {};
    return outcome;
  }
  NPStream stream{};
  stream.url = request.url.c_str();
  // The body's length, or 0 when there is no body.
  stream.end = request.body ? static_cast<std::uint32_t>(request.body->size()) : 0;
  std::uint16_t type = NP_NORMAL;
  NPReason reason = NPRES_DONE;
  if (plugin_.newstream(&instance, mime.data(), &stream, false, &type) == NPERR_NO_ERROR) {
    std::string_view rest = request.body ? std::string_view(*request.body) : std::string_view();
    std::int32_t offset = 0;
    // A plug-in that answers "nothing more" (-1 or 0) or fails a write stops the
    // transfer, as the browser stops it.
    for (;;) {
      if (gCurrent.streamDestroyed) break;
      const std::int32_t ready = plugin_.writeready(&instance, &stream);
      if (ready <= 0 || gCurrent.streamDestroyed) {
        // Ending with no body, or with bytes left over, counts as a user break. A 10000-byte body
        // offered in 8192-byte pieces is written as 8192 and then 1808 bytes; the loop then leaves
        // through the empty-rest check with NPRES_DONE.
        if (!rest.empty() || !request.body) reason = NPRES_USER_BREAK;
        break;
      }
      if (rest.empty()) break;
      const auto n =
          static_cast<std::int32_t>(std::min<std::size_t>(static_cast<std::size_t>(ready), rest.size()));
      const std::int32_t taken = plugin_.write(&instance, &stream, offset, n, const_cast<char*>(rest.data()));
      if (taken <= 0) {
        reason = NPRES_USER_BREAK;
        break;
      }
      rest.remove_prefix(static_cast<std::size_t>(taken));
      offset += taken;
    }
    plugin_.destroystream(&instance, &stream, reason);
  }
  plugin_.destroy(&instance, nullptr);
  gCurrent = {};
  // Read only after the stream and instance are ended, since the plug-in records its verdict
  // during newstream or destroystream; a null result leaves the default verdict.
  if (const plugins::HandoffVerdict* said = lastVerdict_ ? lastVerdict_() : nullptr)
    outcome.verdict = {said->verdict, said->reason ? said->reason : ""};
  return outcome;
}

}  // namespace browserhost
