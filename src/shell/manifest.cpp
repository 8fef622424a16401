/*
 * Fills one read-only description of the application, from its identity and main window to its
 * content policy and updater, mixing literals with build settings; callers share that single
 * object.
 */
#include "shell/manifest.hpp"

#include "shell/build_settings.hpp"

namespace tavlo::shell {

const Manifest& builtin_manifest() {
  // The lambda runs on the first call only, and concurrent first callers wait for it, so the
  // returned reference stays valid until static destruction.
  static const Manifest m = [] {
    Manifest m;
    m.product_name = "Tavlo";
    m.package_name = "tavlo-app";
    m.version = "0.0.53";
    m.description = "Tavlo: l'app dei moduli AI per le aziende clienti";
    m.authors = settings::publisher;
    m.identifier = settings::identifier;

    auto& w = m.main_window;
    w.label = "main";
    w.url = "index.html";
    w.title = "Tavlo";
    w.width = 1200;
    w.height = 660;
    // The minimum equals the starting size, so the window can grow from 1200 by 660 but not shrink
    // below it.
    w.min_width = 1200;
    w.min_height = 660;
    w.resizable = true;
    w.visible = true;
    w.focus = true;
    w.theme = "light";

    const std::string domain = settings::product_domain;
    // Fetch directives not listed, such as manifest-src, fall back to default-src; base-uri and
    // form-action have no such fallback.
    m.csp = {
        {"base-uri", {"'self'"}},
        {"connect-src",
         {"'self'", "ipc:", "http://ipc.localhost", "https://*." + domain,
          std::string("wss://") + settings::api_host, "ws://localhost:8787", "wss://localhost:8787"}},
        {"default-src", {"'self'"}},
        {"font-src", {"'self'", "data:", std::string("https://") + settings::fonts_file_host}},
        {"form-action", {"'self'"}},
        {"frame-src", {"'self'", "blob:", "https:", "http:"}},
        {"img-src", {"'self'", "data:", "blob:", "https:"}},
        {"media-src", {"'self'", "data:", "blob:", "https:"}},
        {"object-src", {"blob:"}},
        {"script-src", {"'self'"}},
        {"style-src", {"'self'", "'unsafe-inline'", std::string("https://") + settings::fonts_css_host}},
    };
    // A hash or nonce in style-src would make browsers ignore 'unsafe-inline' and block inline
    // styles.
    m.csp_keep_as_written = {"style-src"};
    m.deep_link_schemes = {settings::deep_link_scheme};
    m.updater_endpoints = {std::string(settings::release_url) + "/updater.json"};
    m.updater_pubkey = settings::updater_pubkey;
    m.icons = {"icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns", "icons/icon.ico"};
    return m;
  }();
  return m;
}

}  // namespace tavlo::shell
