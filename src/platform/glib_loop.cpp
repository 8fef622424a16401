#include "platform/glib_loop.hpp"

#include <thread>

namespace tavlo::platform {
namespace {

class GlibLoop {
 public:
  GlibLoop() : context_(g_main_context_new()), loop_(g_main_loop_new(context_, FALSE)) {
    std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
    }).detach();
  }
  void invoke(std::function<void()> fn) {
    g_main_context_invoke_full(
        context_, G_PRIORITY_DEFAULT,
        [](gpointer p) -> gboolean {
          (*static_cast<std::function<void()>*>(p))();
          return G_SOURCE_REMOVE;
        },
        new std::function<void()>(std::move(fn)), [](gpointer p) { delete static_cast<std::function<void()>*>(p); });
  }

 private:
  GMainContext* context_;
  GMainLoop* loop_;
};

}  // namespace

void on_glib_loop(std::function<void()> fn) {
  // Never destroyed: the loop serves until the process ends, like GLib's own D-Bus worker, so that no
  // exit waits on a call still in flight.
  static GlibLoop* loop = new GlibLoop();
  loop->invoke(std::move(fn));
}

}  // namespace tavlo::platform
