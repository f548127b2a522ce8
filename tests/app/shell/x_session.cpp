/*
 * Keeps one Xlib connection per display name in a map guarded by a single mutex, and through it
 * drives input and answers questions about that display's windows. Every public call goes through
 * WithSession, which takes the lock, opens the session on first use and returns a caller-given
 * fallback when the display cannot be reached. Keys, buttons and pointer motion go through XTest
 * functions loaded at run time, each followed by XSync so the server has the events before the
 * call returns. Window lookups walk the tree from the root by title, climb parents to the child of
 * the root, and read attributes, focus, stacking order, pixels and the clipboard; CloseXSession
 * drops a display's connection.
 */
#include "tests/app/shell/x_session.h"
#include "tests/app/shell/x_window_owner.h"
#include "tests/app/shell/x_window_state.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <dlfcn.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

namespace programtest {

namespace {

// XTest's calls, from its run-time library (the machine has no development files for it).
struct XTestCalls {
  // Each pointer stays null when the library or its symbol cannot be loaded; every caller checks
  // the one it uses and returns false then.
  int (*key)(Display*, unsigned, Bool, unsigned long) = nullptr;
  int (*button)(Display*, unsigned, Bool, unsigned long) = nullptr;
  int (*motion)(Display*, int, int, int, unsigned long) = nullptr;
};
// Loaded once, at the first call, by a function-local static whose initialisation the language
// makes happen once even across threads. The library handle is never closed here, so the pointers
// stay valid for the life of the process.
const XTestCalls& XTest() {
  static const XTestCalls calls = [] {
    XTestCalls c;
    // RTLD_NOW resolves the library's symbols at load time; RTLD_LOCAL keeps them out of the
    // global symbol lookup.
    void* lib = ::dlopen("libXtst.so.6", RTLD_NOW | RTLD_LOCAL);
    if (!lib) return c;
    c.key = reinterpret_cast<decltype(c.key)>(::dlsym(lib, "XTestFakeKeyEvent"));
    c.button = reinterpret_cast<decltype(c.button)>(::dlsym(lib, "XTestFakeButtonEvent"));
    c.motion = reinterpret_cast<decltype(c.motion)>(::dlsym(lib, "XTestFakeMotionEvent"));
    return c;
  }();
  return calls;
}

// One open connection. A window that goes between two requests makes the second fail
// with a protocol error, whose default handler would end the process: errors are ignored,
// and the failed request's answer says "nothing".
class Session {
 public:
  // Takes the connection over: the destructor closes it.
  explicit Session(Display* d) : display_(d) {}
  ~Session() {
    // The requestor window goes first, while the connection it lives on is still open; 0 means it
    // was never made.
    if (window_) ::XDestroyWindow(display_, window_);
    ::XCloseDisplay(display_);
  }
  // Not copyable, so the unique_ptr in the map is the one owner that closes the connection.
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Display* display() const { return display_; }
  Window Root() const { return DefaultRootWindow(display_); }
  // The window the clipboard's owner answers on (made at the first ask).
  Window Requestor() {
    // A 1x1 window at 0,0 that is never mapped here; it only receives the clipboard owner's
    // answer.
    if (!window_) window_ = ::XCreateSimpleWindow(display_, Root(), 0, 0, 1, 1, 0, 0, 0);
    return window_;
  }

 private:
  Display* display_;
  // 0 until Requestor first makes it.
  Window window_ = 0;
};

// One lock for all displays: it guards the map and lets only one thread at a time send requests on
// any session.
std::mutex& Lock() {
  static std::mutex m;
  return m;
}
// Keyed by the display string exactly as given, so two spellings of one display get two
// connections.
std::map<std::string, std::unique_ptr<Session>>& Sessions() {
  static std::map<std::string, std::unique_ptr<Session>> sessions;
  return sessions;
}

// The session of `display`, opened at the first call; null when the display cannot be
// reached. Called with Lock() held.
Session* Open(const std::string& display) {
  auto& sessions = Sessions();
  if (auto it = sessions.find(display); it != sessions.end()) return it->second.get();
  // Installed once for the whole process, before the first connection opens, and it affects every
  // Xlib connection in it; returning 0 lets a failed request just leave its reply empty or its
  // status false.
  static const bool quiet = [] {
    ::XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    return true;
  }();
  (void)quiet;
  Display* d = ::XOpenDisplay(display.c_str());
  // A failed open is not remembered, so the next call on that display tries again.
  if (!d) return nullptr;
  return sessions.emplace(display, std::make_unique<Session>(d)).first->second.get();
}

// An unknown key name gives NoSymbol and then keycode 0, which callers send on as it is.
KeyCode CodeOf(Display* d, const std::string& key) {
  return ::XKeysymToKeycode(d, ::XStringToKeysym(key.c_str()));
}

// The children in bottom-to-top stacking order, copied out before Xlib's array is freed; a failed
// query gives an empty list.
std::vector<Window> ChildrenOf(Display* d, Window w) {
  Window root = 0, parent = 0;
  Window* children = nullptr;
  unsigned count = 0;
  std::vector<Window> out;
  if (!::XQueryTree(d, w, &root, &parent, &children, &count)) return out;
  if (children) {
    out.assign(children, children + count);
    ::XFree(children);
  }
  return out;
}

// The window's title: its UTF-8 name when it has one, else its plain name.
std::string NameOf(Display* d, Window w) {
  const Atom netName = ::XInternAtom(d, "_NET_WM_NAME", False);
  const Atom utf8 = ::XInternAtom(d, "UTF8_STRING", False);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string name;
  // Asks for at most 1024 32-bit units, so longer names are cut at 4096 bytes, and accepts the
  // value only when it is typed UTF8_STRING in 8-bit format.
  if (::XGetWindowProperty(d, w, netName, 0, 1024, False, utf8, &type, &format, &count, &after, &data) ==
          Success &&
      data) {
    if (type == utf8 && format == 8) name.assign(reinterpret_cast<const char*>(data), count);
    ::XFree(data);
  }
  // An empty UTF-8 name also falls back, so a window with an empty _NET_WM_NAME but a WM_NAME is
  // named by the latter.
  if (!name.empty()) return name;
  char* plain = nullptr;
  if (::XFetchName(d, w, &plain) && plain) {
    name = plain;
    ::XFree(plain);
  }
  return name;
}

// Depth-first from `w`: the window itself before its children, children bottom to top; the first
// match wins, and 0 means none.
Window FindNamed(Display* d, Window w, const std::string& title) {
  if (NameOf(d, w) == title) return w;
  for (Window child : ChildrenOf(d, w))
    if (const Window found = FindNamed(d, child, title)) return found;
  return 0;
}

// The same walk as FindNamed, collecting every match in that order.
void FindAllNamed(Display* d, Window w, const std::string& title, std::vector<Window>& out) {
  if (NameOf(d, w) == title) out.push_back(w);
  for (Window child : ChildrenOf(d, w)) FindAllNamed(d, child, title, out);
}

// Shifts the masked bits down to the mask's lowest set bit; with mask 0xff00 and pixel 0x12345678
// that is 0x5600 >> 8 = 0x56. A zero mask returns 0 before the loop, which would otherwise never
// end.
int Channel(unsigned long pixel, unsigned long mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (!((mask >> shift) & 1)) ++shift;
  return static_cast<int>((pixel & mask) >> shift);
}

// Runs `act` on the display's session under the lock; `none` when it cannot be opened.
template <class R, class F>
R WithSession(const std::string& display, R none, F act) {
  // The lock is held for the whole of `act`, so CloseXSession cannot destroy the session while it
  // is in use.
  std::lock_guard lock(Lock());
  Session* s = Open(display);
  return s ? act(*s) : none;
}

}  // namespace

// Presses the keys in order and releases them in reverse: {"Control_L", "n"} gives Control down, n
// down, n up, Control up. False only when XTest is missing or the display unreachable; an unknown
// key name still counts as sent.
bool XKeyChord(const std::string& display, const std::vector<std::string>& keys) {
  return WithSession(display, false, [&](Session& s) {
    if (!XTest().key) return false;
    std::vector<KeyCode> codes;
    for (const auto& k : keys) codes.push_back(CodeOf(s.display(), k));
    for (KeyCode c : codes) XTest().key(s.display(), c, True, CurrentTime);
    for (auto it = codes.rbegin(); it != codes.rend(); ++it)
      XTest().key(s.display(), *it, False, CurrentTime);
    ::XSync(s.display(), False);
    return true;
  });
}

// One press or one release; a press with no later release leaves the key held down on the server.
bool XKey(const std::string& display, const std::string& key, bool down) {
  return WithSession(display, false, [&](Session& s) {
    if (!XTest().key) return false;
    XTest().key(s.display(), CodeOf(s.display(), key), down ? True : False, CurrentTime);
    ::XSync(s.display(), False);
    return true;
  });
}

// Punctuation is named by its keysym name, anything else by the character itself. Shift is added
// when the key that carries the keysym gives another keysym at group 0, level 0: for 'A' the key
// gives 'a' there, so Shift_L+A is pressed, while 'a' is pressed alone.
bool XTypeCharacter(const std::string& display, char c) {
  static const std::map<char, const char*> kPunctuation = {
      {' ', "space"},     {'.', "period"},     {':', "colon"},    {'/', "slash"},
      {'-', "minus"},     {'_', "underscore"}, {'?', "question"}, {'=', "equal"},
      {'&', "ampersand"}, {'~', "asciitilde"}, {'%', "percent"}};
  const auto p = kPunctuation.find(c);
  const std::string name = p != kPunctuation.end() ? p->second : std::string(1, c);
  // -1 stands for an unreachable display, apart from the 0 and 1 answers.
  const int shifted = WithSession(display, -1, [&](Session& s) {
    const KeySym sym = ::XStringToKeysym(name.c_str());
    return ::XkbKeycodeToKeysym(s.display(), ::XKeysymToKeycode(s.display(), sym), 0, 0) != sym ? 1 : 0;
  });
  if (shifted < 0) return false;
  return shifted ? XKeyChord(display, {"Shift_L", name}) : XKeyChord(display, {name});
}

bool XMovePointer(const std::string& display, int x, int y) {
  return WithSession(display, false, [&](Session& s) {
    if (!XTest().motion) return false;
    // Screen -1 is XTest's current screen; x and y are absolute root coordinates.
    XTest().motion(s.display(), -1, x, y, CurrentTime);
    ::XSync(s.display(), False);
    return true;
  });
}

bool XButton(const std::string& display, unsigned button, bool down) {
  return WithSession(display, false, [&](Session& s) {
    if (!XTest().button) return false;
    // Buttons numbered as X numbers them, 1 being the left one.
    XTest().button(s.display(), button, down ? True : False, CurrentTime);
    ::XSync(s.display(), False);
    return true;
  });
}

// Only the root's direct children, bottom to top; under a window manager these are mostly its
// frames, so their place is the frame's. A child that went before its attributes could be read is
// skipped.
std::vector<XWindowInfo> XTopLevelWindows(const std::string& display) {
  return WithSession(display, std::vector<XWindowInfo>{}, [&](Session& s) {
    std::vector<XWindowInfo> out;
    for (Window w : ChildrenOf(s.display(), s.Root())) {
      XWindowAttributes a{};
      if (!::XGetWindowAttributes(s.display(), w, &a)) continue;
      XWindowInfo info;
      info.id = w;
      info.name = NameOf(s.display(), w);
      info.viewable = a.map_state == IsViewable;
      info.popup = a.override_redirect != 0;
      info.x = a.x;
      info.y = a.y;
      info.width = a.width;
      info.height = a.height;
      out.push_back(std::move(info));
    }
    return out;
  });
}

namespace {
// What the server holds of window `w`, its upper-left corner on the screen.
std::optional<XWindowInfo> InfoOf(Session& s, Window w, const std::string& title) {
  XWindowAttributes a{};
  if (w == 0 || !::XGetWindowAttributes(s.display(), w, &a)) return std::nullopt;
  XWindowInfo info;
  info.id = w;
  info.name = title;
  info.viewable = a.map_state == IsViewable;
  info.popup = a.override_redirect != 0;
  info.width = a.width;
  info.height = a.height;
  Window child = 0;
  if (!::XTranslateCoordinates(s.display(), w, s.Root(), -a.border_width, -a.border_width, &info.x, &info.y,
                               &child))
    return std::nullopt;
  return info;
}
}  // namespace

// The first window in FindNamed's order; its name field is the asked title, not reread.
std::optional<XWindowInfo> XWindowNamed(const std::string& display, const std::string& title) {
  return WithSession(display, std::optional<XWindowInfo>{},
                     [&](Session& s) { return InfoOf(s, FindNamed(s.display(), s.Root(), title), title); });
}

std::optional<XWindowInfo> XWindowWithId(const std::string& display, unsigned long id) {
  // The name is left empty: only the place, size and flags are filled.
  return WithSession(display, std::optional<XWindowInfo>{}, [&](Session& s) { return InfoOf(s, id, ""); });
}

// Ids of every viewable window with exactly this title, in the tree walk's order.
std::vector<unsigned long> XViewableWindowsNamed(const std::string& display, const std::string& title) {
  return WithSession(display, std::vector<unsigned long>{}, [&](Session& s) {
    std::vector<Window> named;
    FindAllNamed(s.display(), s.Root(), title, named);
    std::vector<unsigned long> out;
    for (Window w : named) {
      XWindowAttributes a{};
      if (::XGetWindowAttributes(s.display(), w, &a) && a.map_state == IsViewable) out.push_back(w);
    }
    return out;
  });
}

std::optional<ScreenImage> XGrab(const std::string& display, unsigned long id) {
  return WithSession(display, std::optional<ScreenImage>{}, [&](Session& s) -> std::optional<ScreenImage> {
    // Id 0 grabs the root, the whole screen.
    const Window w = id ? id : s.Root();
    XWindowAttributes a{};
    if (!::XGetWindowAttributes(s.display(), w, &a) || a.width <= 0 || a.height <= 0) return std::nullopt;
    XImage* image = ::XGetImage(s.display(), w, 0, 0, static_cast<unsigned>(a.width),
                                static_cast<unsigned>(a.height), AllPlanes, ZPixmap);
    if (!image) return std::nullopt;
    const std::unique_ptr<XImage, int (*)(XImage*)> owned(image, [](XImage* i) { return XDestroyImage(i); });
    // The image's own masks may be zero; the visual's masks stand in then.
    const unsigned long red = image->red_mask ? image->red_mask : a.visual->red_mask;
    const unsigned long green = image->green_mask ? image->green_mask : a.visual->green_mask;
    const unsigned long blue = image->blue_mask ? image->blue_mask : a.visual->blue_mask;
    const int bytes = image->bits_per_pixel / 8;
    // Only 3- and 4-byte pixels are read; other layouts give nullopt.
    if (bytes != 3 && bytes != 4) return std::nullopt;
    ScreenImage pixels;
    pixels.width = image->width;
    pixels.height = image->height;
    pixels.rgb.reserve(static_cast<std::size_t>(image->width) * static_cast<std::size_t>(image->height));
    const auto* data = reinterpret_cast<const unsigned char*>(image->data);
    // Xvfb's usual depth-24 layout, read byte by byte: a walk grabs the screen thousands
    // of times, and the general conversion below costs tens of milliseconds a grab.
    if (bytes == 4 && image->byte_order == LSBFirst && red == 0xff0000 && green == 0xff00 && blue == 0xff) {
      // Each little-endian 4-byte pixel lies in memory as blue, green, red, unused, hence p[2],
      // p[1], p[0]. Rows start bytes_per_line apart, which may be more than width * 4.
      for (int y = 0; y < image->height; ++y) {
        const unsigned char* p =
            data + static_cast<std::size_t>(y) * static_cast<std::size_t>(image->bytes_per_line);
        for (int x = 0; x < image->width; ++x, p += 4) pixels.rgb.push_back({p[2], p[1], p[0]});
      }
      return pixels;
    }
    // The general path builds each pixel's value from its bytes in the image's byte order:
    // MSBFirst bytes 0x12, 0x34, 0x56 make 0x123456, and each mask then picks its channel out of
    // it.
    for (int y = 0; y < image->height; ++y) {
      const unsigned char* row =
          data + static_cast<std::size_t>(y) * static_cast<std::size_t>(image->bytes_per_line);
      for (int x = 0; x < image->width; ++x) {
        const unsigned char* p = row + static_cast<std::size_t>(x) * static_cast<std::size_t>(bytes);
        unsigned long pixel = 0;
        for (int i = 0; i < bytes; ++i)
          pixel |= static_cast<unsigned long>(p[i])
                   << (image->byte_order == LSBFirst ? 8 * i : 8 * (bytes - 1 - i));
        pixels.rgb.push_back({Channel(pixel, red), Channel(pixel, green), Channel(pixel, blue)});
      }
    }
    return pixels;
  });
}

bool XHasKeyboard(const std::string& display, unsigned long id) {
  return WithSession(display, false, [&](Session& s) {
    Window focus = 0;
    int revert = 0;
    ::XGetInputFocus(s.display(), &focus, &revert);
    // The focus may sit on a window inside the one asked about.
    for (int depth = 0; focus > PointerRoot && depth < 32; ++depth) {
      if (focus == id) return true;
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (!::XQueryTree(s.display(), focus, &root, &parent, &children, &count)) return false;
      if (children) ::XFree(children);
      // Reached a child of the root without meeting `id`: the focus is elsewhere.
      if (parent == root) return false;
      focus = parent;
    }
    return false;
  });
}

// 0 when the window has no WM_TRANSIENT_FOR or the display cannot be reached.
unsigned long XTransientFor(const std::string& display, unsigned long id) {
  return WithSession(display, 0UL, [&](Session& s) -> unsigned long {
    Window owner = 0;
    if (!::XGetTransientForHint(s.display(), id, &owner)) return 0;
    return owner;
  });
}

// Climbs to the ancestor right under the root (the frame under a window manager, the window itself
// without one) and returns its index among the root's children, bottom to top, so a larger number
// stands higher. -1 when the display, a query or the window is not found.
int XStackPlace(const std::string& display, unsigned long id) {
  return WithSession(display, -1, [&](Session& s) -> int {
    Window top = id;
    for (int depth = 0; depth < 32; ++depth) {
      Window root = 0, parent = 0;
      Window* children = nullptr;
      unsigned count = 0;
      if (!::XQueryTree(s.display(), top, &root, &parent, &children, &count)) return -1;
      if (children) ::XFree(children);
      if (parent == root || parent == 0) break;
      top = parent;
    }
    const std::vector<Window> stack = ChildrenOf(s.display(), s.Root());
    const auto at = std::find(stack.begin(), stack.end(), top);
    return at == stack.end() ? -1 : static_cast<int>(at - stack.begin());
  });
}

std::optional<XManagedWindow> XManagedWindowNamed(const std::string& display, const std::string& title) {
  return WithSession(display, std::optional<XManagedWindow>{},
                     [&](Session& s) -> std::optional<XManagedWindow> {
                       Display* d = s.display();
                       const Atom wmState = ::XInternAtom(d, "WM_STATE", False);
                       // The window's WM_STATE: its first word is the state.
                       const auto stateOf = [&](Window w) {
                         Atom type = None;
                         int format = 0;
                         unsigned long count = 0, after = 0;
                         unsigned char* data = nullptr;
                         // Stays kNoWindowState when the property is missing, of another type or
                         // format, or empty.
                         long state = kNoWindowState;
                         if (::XGetWindowProperty(d, w, wmState, 0, 2, False, wmState, &type, &format, &count,
                                                  &after, &data) == Success &&
                             data) {
                           if (type == wmState && format == 32 && count >= 1)
                             state = reinterpret_cast<const long*>(data)[0];
                           ::XFree(data);
                         }
                         return state;
                       };
                       std::vector<Window> named;
                       FindAllNamed(d, s.Root(), title, named);
                       if (named.empty()) return std::nullopt;
                       // An alert titled like the main window is held by the window manager too, but it
                       // belongs to another window (WM_TRANSIENT_FOR): a window of its own comes first.
                       XManagedWindow found;
                       found.id = named.front();
                       // 0 means no window chosen yet, 1 one that is transient for an owner, 2 one
                       // that is not. Only windows with a WM_STATE take part, and the strict
                       // comparison keeps the first of equal rank: an alert found before the main
                       // window is replaced by it. If none has a WM_STATE, the first named window
                       // is kept with the default wm_state.
                       int rank = 0;
                       for (Window w : named) {
                         const long state = stateOf(w);
                         if (state == kNoWindowState) continue;
                         Window owner = 0;
                         const int ownRank = ::XGetTransientForHint(d, w, &owner) && owner ? 1 : 2;
                         if (ownRank <= rank) continue;
                         found.id = w;
                         found.wm_state = state;
                         rank = ownRank;
                       }
                       const auto viewable = [&](Window w) {
                         XWindowAttributes a{};
                         return ::XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable;
                       };
                       found.viewable = viewable(found.id);
                       // Up the tree to the window right under the root: the window manager's frame.
                       found.frame = found.id;
                       // The same bounded climb as XStackPlace; a failed query here makes the
                       // whole answer nullopt.
                       for (int depth = 0; depth < 32; ++depth) {
                         Window root = 0, parent = 0;
                         Window* children = nullptr;
                         unsigned count = 0;
                         if (!::XQueryTree(d, found.frame, &root, &parent, &children, &count))
                           return std::nullopt;
                         if (children) ::XFree(children);
                         if (parent == root || parent == 0) break;
                         found.frame = parent;
                       }
                       found.frame_viewable = viewable(found.frame);
                       return found;
                     });
}

// Asks the owner to convert CLIPBOARD to UTF8_STRING into a property on the session's requestor
// window, then polls for its SelectionNotify every 5 ms for up to 3 seconds. Empty on no owner, no
// answer, refusal or non-8-bit data.
std::string XClipboardText(const std::string& display) {
  return WithSession(display, std::string(), [&](Session& s) -> std::string {
    Display* d = s.display();
    const Atom clipboard = ::XInternAtom(d, "CLIPBOARD", False);
    const Atom utf8 = ::XInternAtom(d, "UTF8_STRING", False);
    const Atom into = ::XInternAtom(d, "TRUVANE_TEST_CLIPBOARD", False);
    if (::XGetSelectionOwner(d, clipboard) == None) return {};
    const Window requestor = s.Requestor();
    ::XDeleteProperty(d, requestor, into);
    ::XConvertSelection(d, clipboard, utf8, into, requestor, CurrentTime);
    ::XFlush(d);
    // An owner that never answers (a program stopped in a debugger) is no clipboard.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    XEvent event{};
    while (!::XCheckTypedWindowEvent(d, requestor, SelectionNotify, &event)) {
      if (std::chrono::steady_clock::now() > deadline) return {};
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // The owner refused the conversion.
    if (event.xselection.property == None) return {};
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    std::string text;
    // Reads up to 1 << 20 32-bit units (4 MiB) and deletes the property as it reads it.
    if (::XGetWindowProperty(d, requestor, into, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count,
                             &after, &data) == Success &&
        data) {
      if (format == 8) text.assign(reinterpret_cast<const char*>(data), count);
      ::XFree(data);
    }
    return text;
  });
}

// Erasing destroys the Session, which destroys its requestor window and closes the connection; the
// next call on that display opens a new one. The lock keeps this from happening while another call
// uses the session.
void CloseXSession(const std::string& display) {
  std::lock_guard lock(Lock());
  Sessions().erase(display);
}

// The smallest viewable, non-override-redirect top-level window whose rectangle holds the
// client's: for a client 300x200+100+130, a frame 302x225+99+105 wins over a 1024x768+0+0 desktop
// window that also holds it. Equal areas keep the lower one in the stack; nullopt when none holds
// it.
std::optional<XWindowInfo> XFrameAround(const std::string& display, const XWindowInfo& client) {
  std::optional<XWindowInfo> frame;
  for (const XWindowInfo& w : XTopLevelWindows(display)) {
    if (!w.viewable || w.popup) continue;
    const bool holds = w.x <= client.x && w.y <= client.y && w.x + w.width >= client.x + client.width &&
                       w.y + w.height >= client.y + client.height;
    if (holds && (!frame || w.width * w.height < frame->width * frame->height)) frame = w;
  }
  return frame;
}

}  // namespace programtest
