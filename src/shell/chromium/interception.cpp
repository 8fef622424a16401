// Request interception: the application's pages served from the embedded assets, navigations of each
// window's top frame allowed, filtered or sent to the system's browser, redirects of filtered windows.
#include "shell/chromium/host.hpp"

#include <strings.h>

#include "shell/system_handlers.hpp"
#include "shell/url_text.hpp"

namespace tavlo::shell::chromium {

void ChromiumHost::on_request_paused(const json& p) {
  const std::string id = p.value("requestId", "");
  const json& req = p.contains("request") ? p["request"] : json::object();
  const std::string url = req.value("url", "");
  const bool document = p.value("resourceType", "") == "Document";
  const bool response_stage = p.contains("responseStatusCode") || p.contains("responseErrorReason");
  WinPtr w;
  if (document) w = find_by_target(p.value("frameId", ""));  // a window's top frame has its target's id

  if (response_stage) {
    // Redirects of a filtered window: the next address must pass its filter too (a redirect to a custom
    // scheme never becomes a request of its own).
    int status = p.value("responseStatusCode", 0);
    if (w && w->options.navigation_filter && status >= 300 && status < 400) {
      std::string location;
      for (auto& h : p.value("responseHeaders", json::array()))
        if (h.value("name", "").size() == 8 && strncasecmp(h.value("name", "").c_str(), "location", 8) == 0)
          location = h.value("value", "");
      if (!location.empty()) {
        if (url_scheme(location).empty()) {
          // relative: resolve against the request's origin
          auto o = url_origin(url);
          location = location.front() == '/' ? o + location : url.substr(0, url.rfind('/') + 1) + location;
        }
        asio::post(main_, [this, id, w, location] {
          bool ok = w->options.navigation_filter(location);
          if (ok) cdp_->notify("Fetch.continueRequest", {{"requestId", id}});
          else cdp_->notify("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Aborted"}});
        });
        return;
      }
    }
    cdp_->notify("Fetch.continueRequest", {{"requestId", id}});
    return;
  }

  if (document && w) {
    w->documents.pass([this, p, w] { answer_document(p, w); });
    return;
  }
  if (url_origin(url) == settings_.origin) return serve(id, url, req.value("method", "GET") == "GET");
  cdp_->notify("Fetch.continueRequest", {{"requestId", id}});
}

// A navigation of a window's top frame. Decided on the reader thread unless the window has a filter
// (which runs on the main thread): the main thread may itself be waiting for this page.
void ChromiumHost::answer_document(const json& p, WinPtr w) {
  const std::string id = p.value("requestId", "");
  const std::string url = p["request"].value("url", "");
  auto decide = [this, id, url, w](bool allowed) {
    const bool own = url_origin(url) == settings_.origin;
    if (!allowed) {
      cdp_->notify("Fetch.failRequest", {{"requestId", id}, {"errorReason", "Aborted"}});
      // An application window never leaves the application: other addresses open in the system browser.
      if (!w->options.remote && !w->options.navigation_filter) open_externally(url);
      return;
    }
    if (own) serve(id, url, false);
    else cdp_->notify("Fetch.continueRequest", {{"requestId", id}});
  };
  if (w->options.navigation_filter) {
    asio::post(main_, [w, url, decide] { decide(w->options.navigation_filter(url)); });
    return;
  }
  const bool own = url_origin(url) == settings_.origin;
  decide(w->options.remote ? own || url_scheme(url) == "https" : own);
}

// The file's headers as the page gets them, by either road.
IpcServer::Asset ChromiumHost::asset_reply(std::string_view path) {
  // The policy lists the channel twice: its fetches (http) and the page's socket (ws).
  ServedAsset a = assets_(path, ipc_->origin() + " ws" + ipc_->origin().substr(4));
  IpcServer::Asset out{std::move(a.content_type), {{"Cache-Control", "no-cache"}, {"X-Content-Type-Options", "nosniff"}},
                       std::move(a.body)};
  if (a.csp && !a.csp->empty()) out.headers.emplace_back("Content-Security-Policy", std::move(*a.csp));
  return out;
}

// A page's file request goes on to the command channel's file address instead, which the page never
// sees: the bytes come over loopback HTTP, with no base64 copy through the DevTools pipe. The pages
// themselves are answered inside the DevTools message: a document's policy takes its 'self' from the
// address that answered it, which must stay the application's origin.
void ChromiumHost::serve(const std::string& request_id, const std::string& url, bool by_loopback) {
  const std::string files = ipc_->asset_address();
  if (by_loopback && !files.empty()) {
    cdp_->notify("Fetch.continueRequest", {{"requestId", request_id}, {"url", files + url_path(url, settings_.origin)}});
    return;
  }
  asio::post(runtime_, [this, request_id, url] {
    IpcServer::Asset a = asset_reply(url_path(url, settings_.origin));
    json headers = json::array({{{"name", "Content-Type"}, {"value", a.content_type}}});
    for (auto& [name, value] : a.headers) headers.push_back({{"name", name}, {"value", value}});
    // Cancelled meanwhile (a favicon at shutdown): the browser's refusal is harmless.
    cdp_->notify("Fetch.fulfillRequest", {{"requestId", request_id},
                                          {"responseCode", 200},
                                          {"responseHeaders", std::move(headers)},
                                          {"body", base64(a.body.data(), a.body.size())}});
  });
}
}  // namespace tavlo::shell::chromium
