/*
 * Shows the TopWindow's pixel buffer in an X11 window on a display connection of its own, together
 * with its popup windows and the CLIPBOARD selection. create opens the connection and builds the
 * window; after that, the methods that send requests open an ErrorTrap, so errors on this
 * connection are counted instead of ending the process. Input arrives only through pumpEvents,
 * which routes each queued event to the main window or a registered Popup and turns it into
 * TopWindow dispatch calls. Painting goes through putImage, which reuses an XImage wrapping the
 * buffer's memory until a resize drops it. Clipboard reads are asynchronous: fetchClipboard asks
 * the owner, and the answer comes back in pumpEvents or is given up in idle.
 */
#include "ui/platform/x11_window.h"

#include <X11/XKBlib.h>
#include <X11/Xlib.h>
#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/keysym.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <utility>
#include <vector>

#include "ui/platform/text_encoding.h"

namespace px::platform {
namespace {

// Xlib's error handler is process-wide and by default ends the process. While we talk to our own
// connection a handler is installed that swallows errors of that connection and passes others on.
Display* gTrapDisplay = nullptr;
// Nesting depth of open traps. The handler is swapped only by the outermost trap. For example, the
// destructor's trap holds depth 1 while menuGrab opens a second one, and closing that inner trap
// neither syncs nor restores anything.
int gTrapDepth = 0;
// Running count of swallowed errors that is never reset. Callers take its value before their
// requests and compare afterwards to tell whether any of them failed.
int gTrapped = 0;
// The handler in place before the outermost trap opened. Errors of other displays go to it.
XErrorHandler gPrevious = nullptr;

// Counts errors of the trapped display and drops them. Errors of any other display go to the
// earlier handler, or are dropped too when there was none.
int trapHandler(Display* d, XErrorEvent* e) {
  if (d == gTrapDisplay) {
    ++gTrapped;
    return 0;
  }
  return gPrevious ? gPrevious(d, e) : 0;
}

// Scoped guard: nested instances share one installed handler through gTrapDepth.
class ErrorTrap {
 public:
  explicit ErrorTrap(Display* d) : d_(d) {
    if (gTrapDepth++ == 0) {
      gTrapDisplay = d;
      gPrevious = XSetErrorHandler(trapHandler);
    }
  }
  ~ErrorTrap() {
    // Only the last trap to close syncs and restores, so errors from nested scopes are still
    // counted before the old handler returns.
    if (--gTrapDepth == 0) {
      // Errors of requests made inside the trap arrive at the latest with this round trip.
      XSync(d_, False);
      XSetErrorHandler(gPrevious);
      gPrevious = nullptr;
      gTrapDisplay = nullptr;
    }
  }
  // A copy would decrement the depth twice.
  ErrorTrap(const ErrorTrap&) = delete;
  ErrorTrap& operator=(const ErrorTrap&) = delete;

 private:
  Display* d_;
};

// Maps the X modifier and button state to the kMk flags. Buttons 4 and 5 and any other modifiers
// are not represented.
unsigned stateToFlags(unsigned state) {
  unsigned f = 0;
  if (state & ShiftMask) f |= kMkShift;
  if (state & ControlMask) f |= kMkControl;
  if (state & Button1Mask) f |= kMkLButton;
  if (state & Button2Mask) f |= kMkMButton;
  if (state & Button3Mask) f |= kMkRButton;
  return f;
}

// Buttons above 3 map to NoButton.
MouseButton buttonOf(unsigned b) {
  switch (b) {
    case Button1: return MouseButton::Left;
    case Button2: return MouseButton::Middle;
    case Button3: return MouseButton::Right;
    default: return MouseButton::NoButton;
  }
}

// Returns 0 for other buttons, so OR-ing it in or masking it out leaves the flags unchanged.
unsigned buttonFlag(unsigned b) {
  switch (b) {
    case Button1: return kMkLButton;
    case Button2: return kMkMButton;
    case Button3: return kMkRButton;
    default: return 0;
  }
}

// Counts the zero bits below the lowest set bit, for example 0xF800 gives 11. An empty mask gives
// 0.
int channelShift(unsigned long mask) {
  int s = 0;
  while (mask && !(mask & 1)) {
    mask >>= 1;
    ++s;
  }
  return s;
}

// Counts the set bits, for example 0xF800 gives 5.
int channelBits(unsigned long mask) {
  int n = 0;
  for (; mask; mask >>= 1) n += mask & 1;
  return n;
}

// Copies a part of an image to a drawable, converting when the visual is not 32-bit xRGB.
void putImage(Display* dpy, ::Window win, GC gc, Visual* visual, int depth, Image& img, XImage*& cached,
              const Rect& r) {
  // Only the part of the request that lies inside the image is sent.
  const Rect a = r.intersect(img.bounds());
  if (a.isEmpty()) return;
  // Direct when the visual keeps 8-bit channels at the same positions as the Image's 0x00RRGGBB
  // words, so those words can be sent unchanged.
  const bool direct = (depth == 24 || depth == 32) && visual->red_mask == 0xFF0000 && visual->green_mask == 0xFF00 &&
                      visual->blue_mask == 0xFF;
  if (direct) {
    // The cached XImage points straight at the Image's pixel memory (rows assumed contiguous,
    // width*4 bytes each). It stays valid only while that storage does, which is why resize drops
    // it first.
    if (!cached) {
      cached = XCreateImage(dpy, visual, depth, ZPixmap, 0, reinterpret_cast<char*>(img.row(0)), img.width(),
                            img.height(), 32, img.width() * 4);
      if (!cached) return;
      // Tells XPutImage that the client words are laid out least significant byte first.
      cached->byte_order = LSBFirst;
    }
    // A depth-24 visual may pack 24 bits per pixel; such images fall through to the conversion
    // below while the cached one is kept.
    if (cached->bits_per_pixel == 32) {
      XPutImage(dpy, win, gc, cached, a.left, a.top, a.left, a.top, a.width(), a.height());
      return;
    }
  }
  // Any other visual: convert the area pixel by pixel into a scratch image.
  XImage* tmp = XCreateImage(dpy, visual, depth, ZPixmap, 0, nullptr, a.width(), a.height(), 32, 0);
  if (!tmp) return;
  tmp->data = static_cast<char*>(std::malloc(static_cast<std::size_t>(tmp->bytes_per_line) * a.height()));
  if (!tmp->data) {
    XDestroyImage(tmp);
    return;
  }
  const unsigned long masks[3] = {visual->red_mask, visual->green_mask, visual->blue_mask};
  for (int y = 0; y < a.height(); ++y) {
    for (int x = 0; x < a.width(); ++x) {
      const std::uint32_t p = img.pixel(a.left + x, a.top + y);
      const unsigned ch[3] = {(p >> 16) & 0xFF, (p >> 8) & 0xFF, p & 0xFF};
      unsigned long v = 0;
      for (int c = 0; c < 3; ++c) {
        const int bits = channelBits(masks[c]);
        // Keeps the top bits of each 8-bit channel, placed at the mask's position. For RGB565 red
        // (mask 0xF800: 5 bits, shift 11), 0xFF becomes 0xFF>>3=0x1F, and 0x1F<<11 gives 0xF800.
        // Masks wider than 8 bits shift by 0.
        v |= (static_cast<unsigned long>(ch[c] >> (8 - std::min(bits, 8))) << channelShift(masks[c])) & masks[c];
      }
      XPutPixel(tmp, x, y, v);
    }
  }
  // The scratch image starts at its own 0,0 but lands at the area's position.
  XPutImage(dpy, win, gc, tmp, 0, 0, a.left, a.top, a.width(), a.height());
  XDestroyImage(tmp);
}

// Clearing data first stops XDestroyImage from freeing memory that the Image owns. The pointer is
// nulled so the next putImage builds a new wrapper.
void dropImage(XImage*& img) {
  if (!img) return;
  img->data = nullptr;  // the pixels belong to our Image
  XDestroyImage(img);
  img = nullptr;
}

}  // namespace

// All Xlib state of one window, shared with the popups and the clipboard helpers through a
// reference.
struct X11Window::Impl {
  Display* dpy = nullptr;
  int screen = 0;
  ::Window root = 0;
  ::Window win = 0;
  Visual* visual = nullptr;
  int depth = 0;
  Colormap cmap = 0;
  GC gc = nullptr;
  XImage* image = nullptr;
  // Follows MapNotify and UnmapNotify for the main window.
  bool mapped = false;
  // Set on DestroyNotify. After that, methods skip requests that name win.
  bool gone = false;
  // Lets menuGrab turn a repeated on or off into nothing.
  bool grabbed = false;
  // The window's screen position. Pointer events and screenOrigin refresh it; it turns root
  // coordinates into client ones and is returned once the window is gone.
  Point originCache;
  // Registered by each Popup's constructor and removed by its destructor; pumpEvents uses it to
  // find an event's target.
  std::vector<Popup*> popups;
  // The clipboard: our text while we own the selection, and a request on its way to another owner.
  Atom clipboard = 0, utf8 = 0, targets = 0, property = 0;
  std::string clipboardText;  // Windows-1252
  // A ConvertSelection is outstanding. It is cleared by the matching SelectionNotify or by the
  // timeout in idle.
  bool fetching = false;
  std::int64_t fetchStartMs = 0;
};

namespace {
// A request the owner of the clipboard does not answer is given up after this long.
constexpr int kClipboardTimeoutMs = 1000;

// Answers another client's request for our CLIPBOARD. A reply whose property is None tells the
// requestor that its request was refused.
void answerSelectionRequest(X11Window::Impl& x, const XSelectionRequestEvent& r) {
  XSelectionEvent reply{};
  reply.type = SelectionNotify;
  reply.display = r.display;
  reply.requestor = r.requestor;
  reply.selection = r.selection;
  reply.target = r.target;
  reply.time = r.time;
  reply.property = None;
  // Following ICCCM, a requestor that names no property gets the data on a property named after
  // the target.
  const Atom property = r.property != None ? r.property : r.target;
  // Requests for other selections, or for other targets, get the refusal.
  if (r.selection == x.clipboard) {
    if (r.target == x.targets) {
      // The TARGETS list holds three atoms, sent in format 32.
      const Atom offered[] = {x.targets, x.utf8, XA_STRING};
      XChangeProperty(x.dpy, r.requestor, property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(offered), 3);
      reply.property = property;
    } else if (r.target == x.utf8 || r.target == XA_STRING) {
      // UTF8_STRING is converted from the stored Windows-1252 text; STRING gets the stored bytes
      // unchanged.
      const std::string bytes = r.target == x.utf8 ? cp1252ToUtf8(x.clipboardText) : x.clipboardText;
      XChangeProperty(x.dpy, r.requestor, property, r.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()));
      reply.property = property;
    }
  }
  // The reply is sent even on refusal so the requestor is not left waiting. An event mask of 0
  // delivers it to the client that created the requestor window.
  XSendEvent(x.dpy, r.requestor, False, 0, reinterpret_cast<XEvent*>(&reply));
}

// The text a selection owner put on our window's property (empty when it refused).
std::string readSelectionReply(X11Window::Impl& x, const XSelectionEvent& e) {
  // The owner refused or could not convert.
  if (e.property == None) return {};
  Atom type = 0;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::string text;
  // The length is counted in 32-bit units, so up to 4 MiB is read. Passing True deletes the
  // property, leaving it empty for the next reply.
  if (XGetWindowProperty(x.dpy, x.win, e.property, 0, 1 << 20, True, AnyPropertyType, &type, &format, &count, &after,
                         &data) == Success &&
      data && format == 8) {
    const std::string bytes(reinterpret_cast<const char*>(data), count);
    // UTF8_STRING replies are converted to Windows-1252; any other 8-bit type is taken as is.
    text = type == x.utf8 ? utf8ToCp1252(bytes) : bytes;
  }
  if (data) XFree(data);
  return text;
}
}  // namespace

// A window on the root that shows a PopupSurface's image and registers itself with the Impl for
// the lifetime of the object.
class X11Window::Popup : public PopupSurface {
 public:
  Popup(X11Window::Impl* x, const Rect& r) : PopupSurface(r), x_(x) {
    XSetWindowAttributes a{};
    // The window manager neither decorates nor places an override-redirect window.
    a.override_redirect = True;
    a.save_under = True;
    a.border_pixel = 0;
    a.colormap = x_->cmap;
    a.background_pixmap = None;
    a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                   KeyReleaseMask;
    // X rejects a zero width or height, so each is at least 1.
    win_ = XCreateWindow(x_->dpy, x_->root, r.left, r.top, std::max(1, r.width()), std::max(1, r.height()), 0,
                         x_->depth, InputOutput, x_->visual,
                         CWOverrideRedirect | CWSaveUnder | CWBorderPixel | CWColormap | CWBackPixmap | CWEventMask,
                         &a);
    gc_ = XCreateGC(x_->dpy, win_, 0, nullptr);
    XMapRaised(x_->dpy, win_);
    x_->popups.push_back(this);
  }
  ~Popup() override {
    auto& v = x_->popups;
    // Unregistered first, so later events for this window id are dropped by pumpEvents.
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
    dropImage(ximage_);
    XFreeGC(x_->dpy, gc_);
    XDestroyWindow(x_->dpy, win_);
    // Flushed so the window disappears without waiting for the next idle.
    XFlush(x_->dpy);
  }
  void present() override {
    putImage(x_->dpy, win_, gc_, x_->visual, x_->depth, image_, ximage_, image_.bounds());
    XFlush(x_->dpy);
  }
  ::Window window() const { return win_; }

 private:
  X11Window::Impl* x_;
  ::Window win_ = 0;
  GC gc_ = nullptr;
  XImage* ximage_ = nullptr;
};

// Private; instances come only from create.
X11Window::X11Window(Size size) : TopWindow(size), impl_(std::make_unique<Impl>()) {}

namespace {
// Creates and maps the window inside the parent; the caller holds an error trap. Empty on success.
const char* makeWindow(X11Window::Impl& x, ::Window parentWin, bool topLevel, Size size) {
  // The error count before this function's requests; any increase means one of them failed.
  const int before = gTrapped;
  XWindowAttributes pa;
  // A missing parent is caught here, before any window is created in it.
  if (!XGetWindowAttributes(x.dpy, parentWin, &pa) || gTrapped != before) return "the host's window does not exist";
  XSetWindowAttributes a{};
  a.colormap = x.cmap;
  a.border_pixel = 0;
  a.background_pixmap = None;
  // With NorthWest gravity and no background, the server keeps the contents at the top-left on
  // resize and does not clear exposed areas.
  a.bit_gravity = NorthWestGravity;
  a.event_mask = ExposureMask | ButtonPressMask | ButtonReleaseMask | PointerMotionMask | KeyPressMask |
                 KeyReleaseMask | FocusChangeMask | StructureNotifyMask | EnterWindowMask | LeaveWindowMask;
  x.win = XCreateWindow(x.dpy, parentWin, 0, 0, size.width, size.height, 0, x.depth, InputOutput, x.visual,
                        CWColormap | CWBorderPixel | CWBackPixmap | CWBitGravity | CWEventMask, &a);
  // Only a top-level window gets a title.
  if (topLevel) XStoreName(x.dpy, x.win, "Patchoria");
  x.gc = XCreateGC(x.dpy, x.win, 0, nullptr);
  Bool supported = False;
  // Held keys then repeat as presses only, which is how the repeat bit is found.
  XkbSetDetectableAutoRepeat(x.dpy, True, &supported);
  XMapWindow(x.dpy, x.win);
  // These atoms are used by the clipboard code; PX_CLIPBOARD is the property on our window where
  // replies arrive.
  x.clipboard = XInternAtom(x.dpy, "CLIPBOARD", False);
  x.utf8 = XInternAtom(x.dpy, "UTF8_STRING", False);
  x.targets = XInternAtom(x.dpy, "TARGETS", False);
  x.property = XInternAtom(x.dpy, "PX_CLIPBOARD", False);
  // The round trip makes every error of the requests above arrive before the count is compared.
  XSync(x.dpy, False);
  if (gTrapped == before) return "";
  // Any error undoes the window and GC so that the caller gets nothing half-built.
  XFreeGC(x.dpy, x.gc);
  XDestroyWindow(x.dpy, x.win);
  x.gc = nullptr;
  x.win = 0;
  return "the window could not be created";
}
}  // namespace

std::unique_ptr<X11Window> X11Window::create(unsigned long parent, Size size, std::string* error) {
  // X rejects zero sizes.
  size.width = std::max(1, size.width);
  size.height = std::max(1, size.height);
  // A server busy with many quick connections refuses some for a moment; a few short retries get through.
  Display* dpy = XOpenDisplay(nullptr);
  // Up to 20 retries 5 ms apart, about 100 ms at most.
  for (int attempt = 0; !dpy && attempt < 20; ++attempt) {
    usleep(5000);
    dpy = XOpenDisplay(nullptr);
  }
  if (!dpy) {
    if (error) *error = "cannot open the X display";
    return nullptr;
  }
  std::unique_ptr<X11Window> w(new X11Window(size));
  Impl& x = *w->impl_;
  x.dpy = dpy;
  x.screen = DefaultScreen(dpy);
  x.root = RootWindow(dpy, x.screen);
  x.visual = DefaultVisual(dpy, x.screen);
  x.depth = DefaultDepth(dpy, x.screen);
  x.cmap = DefaultColormap(dpy, x.screen);
  // An empty reason means success.
  const char* why = "";
  {
    ErrorTrap trap(dpy);
    // Parent 0 means a top-level window on the root.
    why = makeWindow(x, parent ? static_cast<::Window>(parent) : x.root, parent == 0, size);
  }
  if (*why) {
    // Closed only after the trap has synchronised with the display.
    XCloseDisplay(std::exchange(x.dpy, nullptr));
    if (error) *error = why;
    return nullptr;
  }
  return w;
}

X11Window::~X11Window() {
  Impl& x = *impl_;
  // dpy is null only when create failed.
  if (!x.dpy) return;
  {
    ErrorTrap trap(x.dpy);
    // Popups and the grab go before the window they belong to, inside one trap whose close syncs
    // before the connection closes.
    releasePopups();
    if (x.grabbed) menuGrab(false);
    dropImage(x.image);
    if (x.gc) XFreeGC(x.dpy, x.gc);
    // A window already destroyed by the host is not destroyed again.
    if (x.win && !x.gone) XDestroyWindow(x.dpy, x.win);
  }
  XCloseDisplay(x.dpy);
  x.dpy = nullptr;
}

// Steady clock, so wall-clock changes do not disturb the clipboard timeout.
std::int64_t X11Window::nowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

unsigned long X11Window::windowId() const { return impl_->win; }
bool X11Window::gone() const { return impl_->gone; }
bool X11Window::mapped() const { return impl_->mapped; }

void X11Window::idle() {
  ErrorTrap trap(impl_->dpy);
  TopWindow::idle();
  Impl& x = *impl_;
  // For example, a request sent at 5000 ms and still unanswered at an idle at 6001 ms is given up,
  // and the answer is empty text.
  if (x.fetching && nowMs() - x.fetchStartMs > kClipboardTimeoutMs) {
    x.fetching = false;
    answerClipboard({});
  }
  // Sends whatever the calls above queued.
  XFlush(impl_->dpy);
}

void X11Window::storeClipboard(const std::string& text) {
  TopWindow::storeClipboard(text);
  Impl& x = *impl_;
  if (x.gone) return;
  ErrorTrap trap(x.dpy);
  // Later SelectionRequest events are answered from this copy.
  x.clipboardText = text;
  XSetSelectionOwner(x.dpy, x.clipboard, x.win, CurrentTime);
  XFlush(x.dpy);
}

// Answers at once when we own the selection or nobody does; otherwise it asks the owner and the
// answer comes later.
void X11Window::fetchClipboard() {
  Impl& x = *impl_;
  if (x.gone) {
    TopWindow::fetchClipboard();
    return;
  }
  ErrorTrap trap(x.dpy);
  const ::Window owner = XGetSelectionOwner(x.dpy, x.clipboard);
  // Our own text, without a round trip.
  if (owner == x.win) {
    answerClipboard(x.clipboardText);
    return;
  }
  if (owner == None) {
    answerClipboard({});
    return;
  }
  // While a request is outstanding, no second one is sent.
  if (x.fetching) return;
  x.fetching = true;
  x.fetchStartMs = nowMs();
  // Asks for UTF8_STRING on our PX_CLIPBOARD property; the reply arrives as SelectionNotify in
  // pumpEvents.
  XConvertSelection(x.dpy, x.clipboard, x.utf8, x.property, x.win, CurrentTime);
  XFlush(x.dpy);
}

void X11Window::resize(Size s) {
  Impl& x = *impl_;
  s.width = std::max(1, s.width);
  s.height = std::max(1, s.height);
  ErrorTrap trap(x.dpy);
  // The cached XImage points into the buffer that resizeBuffer replaces, so it is dropped first.
  dropImage(x.image);
  resizeBuffer(s);
  // The buffer follows the size even when the window is gone.
  if (!x.gone) XResizeWindow(x.dpy, x.win, s.width, s.height);
}

void X11Window::present(const Rect& r) {
  Impl& x = *impl_;
  if (x.gone) return;
  ErrorTrap trap(x.dpy);
  // x.image is built on the first present after creation or a resize.
  putImage(x.dpy, x.win, x.gc, x.visual, x.depth, buffer(), x.image, r);
  XFlush(x.dpy);
}

std::unique_ptr<PopupSurface> X11Window::createPopup(const Rect& r) {
  ErrorTrap trap(impl_->dpy);
  return std::make_unique<Popup>(impl_.get(), r);
}

// Translates the window's 0,0 to root coordinates. When that fails, the last known origin is kept.
Point X11Window::screenOrigin() const {
  Impl& x = *impl_;
  if (x.gone) return x.originCache;
  ErrorTrap trap(x.dpy);
  int sx = 0, sy = 0;
  ::Window child = 0;
  if (XTranslateCoordinates(x.dpy, x.win, x.root, 0, 0, &sx, &sy, &child)) x.originCache = {sx, sy};
  return x.originCache;
}

Rect X11Window::screenBounds() const {
  Impl& x = *impl_;
  // Read from the Display structure, with no request to the server.
  return {0, 0, DisplayWidth(x.dpy, x.screen), DisplayHeight(x.dpy, x.screen)};
}

void X11Window::requestNativeFocus() {
  Impl& x = *impl_;
  if (x.gone) return;
  ErrorTrap trap(x.dpy);
  XWindowAttributes wa;
  // Focusing a window that is not viewable is an error; such a request is simply not made.
  if (XGetWindowAttributes(x.dpy, x.win, &wa) && wa.map_state == IsViewable)
    XSetInputFocus(x.dpy, x.win, RevertToParent, CurrentTime);
}

// The grabbed flag makes repeated calls with the same value do nothing.
void X11Window::menuGrab(bool on) {
  Impl& x = *impl_;
  if (x.gone) return;
  ErrorTrap trap(x.dpy);
  if (on && !x.grabbed) {
    // Owner events: presses on our own windows arrive there; anywhere else they come to us and close the menu.
    XGrabPointer(x.dpy, x.win, True, ButtonPressMask | ButtonReleaseMask | PointerMotionMask, GrabModeAsync,
                 GrabModeAsync, None, None, CurrentTime);
    // The keyboard grab sends keys to the window while a menu is open.
    XGrabKeyboard(x.dpy, x.win, True, GrabModeAsync, GrabModeAsync, CurrentTime);
    x.grabbed = true;
  } else if (!on && x.grabbed) {
    XUngrabPointer(x.dpy, CurrentTime);
    XUngrabKeyboard(x.dpy, CurrentTime);
    x.grabbed = false;
  }
  XFlush(x.dpy);
}

// Handles only the events that XPending reports, so it never blocks.
void X11Window::pumpEvents() {
  Impl& x = *impl_;
  ErrorTrap trap(x.dpy);
  while (XPending(x.dpy) > 0) {
    XEvent ev;
    XNextEvent(x.dpy, &ev);
    const ::Window w = ev.xany.window;
    Popup* popup = nullptr;
    for (Popup* p : x.popups)
      if (p->window() == w) popup = p;
    // Events for windows that are neither ours nor a registered popup are dropped.
    if (w != x.win && !popup) continue;  // a popup that is already gone
    switch (ev.type) {
      case Expose: {
        const Rect r = Rect::fromSize(ev.xexpose.x, ev.xexpose.y, ev.xexpose.width, ev.xexpose.height);
        // A popup repaints its whole image; the main window repaints only the exposed rectangle.
        if (popup) popup->present();
        else putImage(x.dpy, x.win, x.gc, x.visual, x.depth, buffer(), x.image, r);
        break;
      }
      case ButtonPress:
      case ButtonRelease: {
        const XButtonEvent& b = ev.xbutton;
        const Point screen{b.x_root, b.y_root};
        // Root minus window coordinates gives the origin, but only for events of the main window,
        // since popup events are relative to the popup.
        if (w == x.win) x.originCache = {b.x_root - b.x, b.y_root - b.y};
        // Client coordinates are relative to the main window, even for presses on a popup.
        const Point client = screen - x.originCache;
        const bool press = ev.type == ButtonPress;
        // Buttons 4 and 5 scroll vertically and 6 and 7 horizontally; releases are ignored. For
        // example, a press of button 5 gives a delta of -120, not horizontal.
        if (b.button >= 4 && b.button <= 7) {
          if (press) {
            const int delta = (b.button == 4 || b.button == 6) ? 120 : -120;
            dispatchWheel(client, screen, delta, b.button >= 6, stateToFlags(b.state), static_cast<std::uint32_t>(b.time));
          }
          break;
        }
        // X reports the state from before the event, so a press adds the button's flag and a
        // release removes it.
        unsigned flags = stateToFlags(b.state);
        if (press) {
          flags |= buttonFlag(b.button);
          dispatchMouseDown(client, screen, buttonOf(b.button), flags, static_cast<std::uint32_t>(b.time));
        } else {
          flags &= ~buttonFlag(b.button);
          dispatchMouseUp(client, screen, buttonOf(b.button), flags, static_cast<std::uint32_t>(b.time));
        }
        break;
      }
      case MotionNotify: {
        // Only the newest of a run of moves matters; a press or release after them ends the run (moves
        // behind it belong to the drag that follows).
        XEvent next;
        while (XPending(x.dpy) > 0) {
          XPeekEvent(x.dpy, &next);
          if (next.type != MotionNotify || next.xany.window != w) break;
          XNextEvent(x.dpy, &ev);
        }
        const XMotionEvent& m = ev.xmotion;
        const Point screen{m.x_root, m.y_root};
        if (w == x.win) x.originCache = {m.x_root - m.x, m.y_root - m.y};
        dispatchMouseMove(screen - x.originCache, screen, stateToFlags(m.state), static_cast<std::uint32_t>(m.time));
        break;
      }
      case KeyPress:
      case KeyRelease: {
        XKeyEvent& k = ev.xkey;
        char text[16] = {};
        KeySym ks = 0;
        // One byte of the buffer is kept free for the terminator.
        const int n = XLookupString(&k, text, sizeof text - 1, &ks, nullptr);
        const KeySym base = XLookupKeysym(&k, 0);
        // The unshifted keysym keeps the virtual key independent of Shift. Keypad keys use the
        // looked-up keysym, so NumLock chooses between digits and navigation.
        int vk = IsKeypadKey(base) ? keysymToVirtualKey(ks) : keysymToVirtualKey(base);
        if (!vk) vk = keysymToVirtualKey(ks);
        if (!vk) break;
        // X keycodes start at 8; the result is kept to 8 bits.
        unsigned scan = (k.keycode - 8) & 0xFF;
        if (isExtendedKeysym(ks) || isExtendedKeysym(base)) scan |= kKeyExtended;
        int ch = 0;
        // Delete gives no character, and releases give none either.
        if (ev.type == KeyPress && vk != kVkDelete) {
          if (n == 1) ch = static_cast<unsigned char>(text[0]);
          else if ((ks & 0xFF000000UL) == 0x01000000UL) ch = std::max(0, unicodeToCp1252(ks & 0xFFFFFF));
          else if (ks == XK_EuroSign) ch = 0x80;
          else if (ks == XK_ISO_Left_Tab) ch = '\t';  // Shift+Tab types a tab, as on Windows
        }
        dispatchKey(ev.type == KeyPress, vk, scan, ch);
        break;
      }
      case FocusIn:
      case FocusOut:
        // Focus changes caused by grabs, and pointer-detail events, are ignored, so a menu grab
        // does not report a loss of focus.
        if (w == x.win && ev.xfocus.mode == NotifyNormal && ev.xfocus.detail != NotifyPointer)
          dispatchFocus(ev.type == FocusIn);
        break;
      case LeaveNotify:
        // Leave events caused by grabs and ungrabs are ignored.
        if (w == x.win && ev.xcrossing.mode == NotifyNormal) dispatchPointerLeft();
        break;
      case MapNotify:
        if (w == x.win) x.mapped = true;
        break;
      case UnmapNotify:
        if (w == x.win) x.mapped = false;
        break;
      case SelectionRequest:
        answerSelectionRequest(x, ev.xselectionrequest);
        break;
      case SelectionNotify:
        // A reply arriving after the timeout finds fetching cleared and is ignored.
        if (x.fetching && ev.xselection.selection == x.clipboard) {
          x.fetching = false;
          answerClipboard(readSelectionReply(x, ev.xselection));
        }
        break;
      case DestroyNotify:
        if (ev.xdestroywindow.window == x.win) {
          x.gone = true;
          x.mapped = false;
        }
        break;
      default:
        break;
    }
    // Once the window is gone, the remaining events stay unprocessed for this call.
    if (x.gone) break;
  }
}

}  // namespace px::platform
