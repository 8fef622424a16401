// GLib's asynchronous calls (D-Bus, the proxy resolver) without a thread that waits: one thread runs a
// GLib main context of its own, every such call is started there with that context as its
// thread-default, and so its completion runs there too and hands its result to a waiting coroutine
// (await.hpp). The thread never blocks on a peer; it only dispatches.
#pragma once

#include <gio/gio.h>

#include <functional>
#include <memory>

namespace tavlo::platform {

// Runs `fn` on the GLib loop's thread (started on first use), in its thread-default context.
void on_glib_loop(std::function<void()> fn);

// A GCancellable shared between the call it was given to and the wait that may cancel it.
struct CancellableUnref {
  void operator()(GCancellable* c) const { g_object_unref(c); }
};
using Cancellable = std::shared_ptr<GCancellable>;
inline Cancellable make_cancellable() { return Cancellable(g_cancellable_new(), CancellableUnref{}); }

// Cancels the call that holds `c`, on the loop's thread (the call's own completion then runs with a
// "cancelled" error and finds its wait gone).
inline void cancel_on_glib_loop(Cancellable c) {
  on_glib_loop([c = std::move(c)] { g_cancellable_cancel(c.get()); });
}

}  // namespace tavlo::platform
