// Desktop notifications through the freedesktop notification service on the session bus.
#include <gio/gio.h>

#include <fmt/format.h>

#include "shell/manifest.hpp"
#include "shell/plugins/common.hpp"
#include "shell/plugins/plugins.hpp"

namespace tavlo::shell::plugins {

namespace {

// Serves a command table that shows desktop notifications and answers permission queries. Handlers
// reach the notification service through call(), which takes a session bus connection, makes one
// blocking method call and gives back the reply or an error text. Bus drops the connection
// reference on every return path. No state is kept between commands, so permission is probed
// afresh for each query.
struct Bus {
  GDBusConnection* c = nullptr;
  ~Bus() {
    if (c) g_object_unref(c);
  }
};

// On success the caller owns the returned variant and must unref it. A floating params is used up
// on success and failure alike, so callers never release it; null means no arguments. The wait for
// an answer ends after 5000 ms.
std::expected<GVariant*, std::string> call(const char* method, GVariant* params) {
  GError* err = nullptr;
  Bus bus;
  bus.c = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &err);
  if (!bus.c) {
    // The text is copied because g_clear_error frees the message.
    std::string msg = err ? err->message : "no session bus";
    g_clear_error(&err);
    // Without a connection nothing takes over the floating params, so it is sunk and dropped here.
    if (params) g_variant_unref(g_variant_ref_sink(params));
    return std::unexpected(fmt::format("notifications unavailable: {}", msg));
  }
  GVariant* res = g_dbus_connection_call_sync(bus.c, "org.freedesktop.Notifications", "/org/freedesktop/Notifications",
                                              "org.freedesktop.Notifications", method, params, nullptr,
                                              G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, &err);
  if (!res) {
    std::string msg = err ? err->message : "no answer";
    g_clear_error(&err);
    return std::unexpected(fmt::format("notifications unavailable: {}", msg));
  }
  return res;
}

// A desktop grants notifications to every program; "granted" means a notification service answers.
bool service_present() {
  auto r = call("GetServerInformation", nullptr);
  if (!r) return false;
  g_variant_unref(*r);
  return true;
}

std::expected<std::uint32_t, std::string> notify(const std::string& app_name, const std::string& title,
                                                 const std::string& body, const std::string& icon) {
  GVariantBuilder actions, hints;
  g_variant_builder_init(&actions, G_VARIANT_TYPE("as"));
  g_variant_builder_init(&hints, G_VARIANT_TYPE("a{sv}"));
  // g_variant_new consumes both builders, so they need no clearing; left empty, they send no
  // actions or hints. The 0 replaces no earlier notification, and -1 leaves the expiry to the
  // service.
  auto r = call("Notify", g_variant_new("(susssasa{sv}i)", app_name.c_str(), 0u, icon.c_str(), title.c_str(),
                                        body.c_str(), &actions, &hints, -1));
  if (!r) return std::unexpected(r.error());
  guint32 id = 0;
  g_variant_get(*r, "(u)", &id);
  g_variant_unref(*r);
  return id;
}

// The explicit length makes an embedded NUL fail too, where c_str() would silently cut the text
// short.
bool valid_utf8(const std::string& s) { return g_utf8_validate(s.data(), static_cast<gssize>(s.size()), nullptr); }

class NotificationSet : public TableSet {
 public:
  NotificationSet() : TableSet("notification") {
    auto granted = [](App&, const Request&) { return ok(service_present()); };
    auto state = [](App&, const Request&) { return ok(service_present() ? "granted" : "denied"); };
    on("is_permission_granted", granted, true);
    on("request_permission", state, true);
    on("permission_state", state, true);
    on("check_permissions", state, true);
    auto show = [](App& app, const Request& req) -> std::expected<Reply, std::string> {
      const json& a = args_of(req);
      // Both {"options":{"title":"Hi"}} and {"title":"Hi"} yield the title "Hi".
      const json& o = a.contains("options") && a["options"].is_object() ? a["options"] : a;
      std::string title = o.value("title", std::string());
      std::string body = o.value("body", std::string());
      std::string icon = o.value("icon", std::string());
      if (title.empty()) return std::unexpected(std::string("notify: missing required key title"));
      // D-Bus strings must be UTF-8, so this runs before notify() builds the message; empty body
      // and icon pass.
      if (!valid_utf8(title) || !valid_utf8(body) || !valid_utf8(icon))
        return std::unexpected(std::string("notify: the texts must be UTF-8"));
      auto id = notify(app.manifest().product_name, title, body, icon);
      if (!id) return std::unexpected(id.error());
      return ok();
    };
    on("notify", show, true);
    on("show", show, true);
  }
};

}  // namespace

std::unique_ptr<CommandSet> make_notification_set() { return std::make_unique<NotificationSet>(); }

}  // namespace tavlo::shell::plugins
