#include "support/desktop.hpp"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include <png.h>

// Last: Xlib's macros (None, Bool, Status) would clash with the headers above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace tavlo::test {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The windows a property of the root window lists (XA_WINDOW items), empty when it is missing.
std::vector<Window> root_windows(::Display* d, const char* property) {
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  std::vector<Window> out;
  if (XGetWindowProperty(d, DefaultRootWindow(d), XInternAtom(d, property, False), 0, 4096, False, XA_WINDOW, &type,
                         &format, &count, &after, &data) == Success &&
      data && format == 32) {
    auto* items = reinterpret_cast<unsigned long*>(data);
    out.assign(items, items + count);
  }
  if (data) XFree(data);
  return out;
}

// The window manager is up once it names its check window on the root window.
bool manager_announced(const std::string& display) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  bool up = root_windows(d, "_NET_SUPPORTING_WM_CHECK").size() == 1;
  XCloseDisplay(d);
  return up;
}

// The window manager manages windows: a probe window mapped now shows in its client list. It names its
// check window a moment before it takes windows; a window mapped in between is never managed (its map
// request is dropped), so the probe is mapped again until it is taken.
bool manager_takes_windows(const std::string& display, std::chrono::milliseconds wait) {
  ::Display* d = XOpenDisplay(display.c_str());
  if (!d) return false;
  Window probe = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 10, 10, 0, 0, 0);
  auto listed = [&] {
    auto clients = root_windows(d, "_NET_CLIENT_LIST");
    return std::find(clients.begin(), clients.end(), probe) != clients.end();
  };
  bool taken = false;
  for (const auto until = std::chrono::steady_clock::now() + wait; !taken && std::chrono::steady_clock::now() < until;) {
    XUnmapWindow(d, probe);
    XMapWindow(d, probe);
    XSync(d, False);
    for (int i = 0; i < 10 && !taken; ++i) {
      std::this_thread::sleep_for(20ms);
      taken = listed();
    }
  }
  XDestroyWindow(d, probe);
  XSync(d, False);
  // Gone from the list before anyone counts the desktop's windows.
  for (int i = 0; i < 100 && listed(); ++i) std::this_thread::sleep_for(10ms);
  XCloseDisplay(d);
  return taken;
}

}  // namespace

bool TestDesktop::tools_present() {
  return fs::exists("/usr/bin/Xvfb") && fs::exists("/usr/bin/openbox") && fs::exists("/usr/bin/chromium");
}

TestDesktop::TestDesktop(const std::string& screen) {
  // The X server picks a free display itself and names it on its output: choosing one by looking for
  // sockets races every other test that starts a server at the same moment. Without -noreset the server
  // starts over whenever its last client leaves (each check below is one), and a client that connects
  // meanwhile, the window manager included, is refused.
  platform::ProcessOptions o;
  o.program = "/usr/bin/Xvfb";
  o.args = {"-displayfd", "1", "-noreset", "-screen", "0", screen, "-nolisten", "tcp"};
  o.out = platform::Stdio::Pipe;
  o.err = platform::Stdio::Null;
  auto x = platform::Process::spawn(o);
  if (!x) return;
  xvfb_.emplace(std::move(*x));
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (number.empty() || number.back() != '\n') {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{xvfb_->stdout_fd(), POLLIN, 0};
    if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) <= 0) return;
    char c;
    if (::read(xvfb_->stdout_fd(), &c, 1) != 1) return;
    number += c;
  }
  number.pop_back();
  name_ = ":" + number;
  auto wm = spawn("/usr/bin/openbox", {});
  if (!wm) return;
  wm_.emplace(std::move(*wm));
  bool announced = false;
  const auto until = std::chrono::steady_clock::now() + 30s;
  while (!announced && std::chrono::steady_clock::now() < until) {
    announced = manager_announced(name_);
    if (!announced) std::this_thread::sleep_for(50ms);
  }
  ok_ = announced && manager_takes_windows(name_, std::chrono::duration_cast<std::chrono::milliseconds>(
                                                      until - std::chrono::steady_clock::now()));
  if (const char* old = std::getenv("DISPLAY")) saved_display_ = old;
  ::setenv("DISPLAY", name_.c_str(), 1);
}

TestDesktop::~TestDesktop() {
  if (saved_display_) ::setenv("DISPLAY", saved_display_->c_str(), 1);
  else ::unsetenv("DISPLAY");
  for (auto* p : {&wm_, &xvfb_})
    if (*p) {
      (*p)->kill_tree();
      (void)(*p)->wait();
    }
}

bool TestDesktop::run(const fs::path& program, std::vector<std::string> args, std::chrono::milliseconds limit) {
  auto p = spawn(program, std::move(args));
  if (!p) return false;
  auto st = p->wait_for(limit);
  if (!st) {
    p->kill_tree();
    (void)p->wait();
  }
  return st && st->code == 0;
}

std::expected<platform::Process, std::string> TestDesktop::spawn(const fs::path& program, std::vector<std::string> args) {
  platform::ProcessOptions o;
  o.program = program;
  o.args = std::move(args);
  o.env_set["DISPLAY"] = name_;
  o.out = o.err = platform::Stdio::Null;
  return platform::Process::spawn(o);
}

std::expected<void, std::string> TestDesktop::screenshot(const fs::path& file) const {
  std::unique_ptr<::Display, int (*)(::Display*)> d(XOpenDisplay(name_.c_str()), XCloseDisplay);
  if (!d) return std::unexpected("cannot open display " + name_);
  Window root = DefaultRootWindow(d.get());
  XWindowAttributes at{};
  XGetWindowAttributes(d.get(), root, &at);
  auto destroy = [](XImage* i) { XDestroyImage(i); };
  std::unique_ptr<XImage, decltype(destroy)> img(
      XGetImage(d.get(), root, 0, 0, static_cast<unsigned>(at.width), static_cast<unsigned>(at.height), AllPlanes, ZPixmap),
      destroy);
  if (!img) return std::unexpected(std::string("XGetImage failed"));
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> out(std::fopen(file.c_str(), "wb"), std::fclose);
  if (!out) return std::unexpected("cannot write " + file.string());
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  if (!info) {
    png_destroy_write_struct(&png, nullptr);
    return std::unexpected(std::string("libpng failed"));
  }
  std::vector<unsigned char> row(static_cast<std::size_t>(at.width) * 3);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return std::unexpected(std::string("libpng failed"));
  }
  png_init_io(png, out.get());
  png_set_IHDR(png, info, static_cast<png_uint_32>(at.width), static_cast<png_uint_32>(at.height), 8, PNG_COLOR_TYPE_RGB,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_write_info(png, info);
  for (int y = 0; y < at.height; ++y) {
    for (int x = 0; x < at.width; ++x) {
      unsigned long px = XGetPixel(img.get(), x, y);
      row[x * 3] = static_cast<unsigned char>((px & img->red_mask) >> __builtin_ctzl(img->red_mask));
      row[x * 3 + 1] = static_cast<unsigned char>((px & img->green_mask) >> __builtin_ctzl(img->green_mask));
      row[x * 3 + 2] = static_cast<unsigned char>((px & img->blue_mask) >> __builtin_ctzl(img->blue_mask));
    }
    png_write_row(png, row.data());
  }
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return {};
}

}  // namespace tavlo::test
