/*
 * Gives tests a usable X display and a host-like window on it. `ensureTestDisplay` uses DISPLAY
 * when it is set. Otherwise it starts Xvfb once for the whole program, learns the display number
 * through a pipe, exports DISPLAY, and lets the static's destructor stop the server at exit.
 * `HostWindow` opens its own connection to that display, maps a top-level window, and then lists
 * the child windows, reads their sizes and grabs their pixels. `runXdotool` drives input through
 * the shell.
 */
#include "support/x11_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <string>

// Last: Xlib's macros (None, True, Status...) would otherwise break the headers above.
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace px::testing {
namespace {

// Each ':'-separated entry of PATH is tried as a directory. Because the loop runs while `start <=
// size`, a trailing empty entry is tried too: for "/a:" the candidates are "/a/tool", then
// "/tool".
bool onPath(const char* tool) {
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  while (start <= p.size()) {
    std::size_t end = p.find(':', start);
    if (end == std::string::npos) end = p.size();
    const std::string candidate = p.substr(start, end - start) + "/" + tool;
    if (access(candidate.c_str(), X_OK) == 0) return true;
    start = end + 1;
  }
  return false;
}

struct Xvfb {
  pid_t pid = -1;
  bool ok = false;
  std::string why;

  Xvfb() {
    // With a display already named, no server is started, `pid` stays -1 and the destructor does
    // nothing.
    if (const char* d = std::getenv("DISPLAY"); d && *d) {
      ok = true;
      return;
    }
    if (!onPath("Xvfb")) {
      why = "Xvfb is not installed (Debian package xvfb)";
      return;
    }
    int fds[2];
    if (pipe(fds) != 0) {
      why = "pipe failed";
      return;
    }
    pid = fork();
    if (pid == 0) {
      // The server goes with the test program even when that crashes.
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      close(fds[0]);
      // Only stdout and stderr go to /dev/null; the pipe's write end stays open for -displayfd.
      const int devnull = open("/dev/null", O_WRONLY);
      if (devnull >= 0) {
        dup2(devnull, 1);
        dup2(devnull, 2);
      }
      const std::string fd = std::to_string(fds[1]);
      // -displayfd lets the server pick a free display number and tell us.
      execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
             static_cast<char*>(nullptr));
      // If exec fails, the write end closes on exit, the parent reads end-of-file and reports
      // "Xvfb did not start".
      _exit(127);
    }
    // The parent closes its copy of the write end so that a child exiting without writing ends the
    // read.
    close(fds[1]);
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    // Reading stops at a newline, at end-of-file, or after 15 s with no data. Example: "1\n" is
    // trimmed to "1" and sets DISPLAY to ":1".
    while (poll(&p, 1, 15000) > 0) {
      char buf[32];
      const ssize_t n = read(fds[0], buf, sizeof buf);
      if (n <= 0) break;
      number.append(buf, static_cast<std::size_t>(n));
      if (number.find('\n') != std::string::npos) break;
    }
    close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) {
      why = "Xvfb did not start";
      return;
    }
    // Setting the process environment means later XOpenDisplay(nullptr) calls and xdotool children
    // use this server.
    setenv("DISPLAY", (":" + number).c_str(), 1);
    ok = true;
  }

  // SIGTERM is followed by waitpid, which reaps the server before the program exits.
  ~Xvfb() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      int status = 0;
      waitpid(pid, &status, 0);
    }
  }
};

}  // namespace

bool ensureTestDisplay(std::string* why) {
  // The function-local static is started once, on the first call, and is shared by every later
  // test.
  static Xvfb server;
  if (!server.ok && why) *why = server.why;
  return server.ok;
}

bool runXdotool(const std::string& args) {
  // `args` reach the shell as written; output is discarded and only exit status 0 counts as
  // success.
  const std::string cmd = "xdotool " + args + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
}

HostWindow::HostWindow(int w, int h) {
  dpy = XOpenDisplay(nullptr);
  // Up to 20 retries 5 ms apart give the server about 100 ms more.
  for (int attempt = 0; !dpy && attempt < 20; ++attempt) {
    usleep(5000);  // the server may still be busy with the previous test's many connections
    dpy = XOpenDisplay(nullptr);
  }
  if (!dpy) return;
  win = XCreateSimpleWindow(dpy, DefaultRootWindow(dpy), 40, 30, w, h, 0, 0, 0x808080);
  XSelectInput(dpy, win, StructureNotifyMask);
  XMapWindow(dpy, win);
  // StructureNotifyMask makes MapNotify arrive, and the loop blocks until it does, so an editor is
  // only embedded into a mapped window.
  for (XEvent ev;;) {
    XNextEvent(dpy, &ev);
    if (ev.type == MapNotify) break;
  }
}

HostWindow::~HostWindow() {
  if (!dpy) return;
  if (win) XDestroyWindow(dpy, win);
  XCloseDisplay(dpy);
}

std::vector<unsigned long> HostWindow::children() {
  // XSync has the server handle every pending request first, so windows a plug-in has just created
  // appear in the list.
  XSync(dpy, False);
  ::Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  std::vector<unsigned long> out;
  // XQueryTree allocates `kids`, so it is freed with XFree whether or not it was copied.
  if (XQueryTree(dpy, win, &root, &parent, &kids, &n) && kids) out.assign(kids, kids + n);
  if (kids) XFree(kids);
  return out;
}

int HostWindow::childCount() {
  ::Window root = 0, parent = 0, *kids = nullptr;
  unsigned n = 0;
  XQueryTree(dpy, win, &root, &parent, &kids, &n);
  if (kids) XFree(kids);
  return static_cast<int>(n);
}

// The attributes start zeroed, so a window that cannot be read gives 0 by 0.
platform::Size HostWindow::sizeOf(unsigned long id) {
  XWindowAttributes a{};
  XGetWindowAttributes(dpy, id, &a);
  return {a.width, a.height};
}

platform::Image HostWindow::grab(unsigned long id, platform::Size s) {
  XSync(dpy, False);
  // On a failed XGetImage the image is returned as constructed.
  XImage* xi = XGetImage(dpy, id, 0, 0, s.width, s.height, AllPlanes, ZPixmap);
  platform::Image out(s.width, s.height);
  if (!xi) return out;
  for (int y = 0; y < s.height; ++y)
    for (int x = 0; x < s.width; ++x)
      out.setPixel(x, y, 0xFF000000u | static_cast<std::uint32_t>(XGetPixel(xi, x, y) & 0xFFFFFF));
  XDestroyImage(xi);
  return out;
}

}  // namespace px::testing
