/*
 * Sifts the DevTools events of a review browser. An event first goes through the network step,
 * which remembers addresses by request id and may answer with a failure record; that record is
 * sent in place of the event. Without a record, the event passes on unchanged if the classifier
 * picks it. The address map and the page-session id each have their own mutex, and neither is held
 * while the callback runs.
 */
#include "iterate/event_filter.hpp"

#include "iterate/web_url.hpp"

namespace tavlo::iterate {
namespace {

constexpr std::size_t kMaxRequests = 500;

const json* member(const json& v, const char* key) {
  if (!v.is_object()) return nullptr;
  auto it = v.find(key);
  return it == v.end() ? nullptr : &*it;
}

std::string text_of(const json* v) { return v && v->is_string() ? v->get<std::string>() : std::string(); }

}  // namespace

std::optional<json> track_network(const json& event, RequestMap& requests) {
  const json* method = member(event, "method");
  if (!method || !method->is_string()) return std::nullopt;
  const auto& m = method->get_ref<const std::string&>();
  if (m.compare(0, 8, "Network.") != 0) return std::nullopt;
  static const json empty = json::object();
  const json* params = member(event, "params");
  if (!params) params = &empty;
  const std::string id = text_of(member(*params, "requestId"));

  if (m == "Network.requestWillBeSent") {
    const json* request = member(*params, "request");
    std::string url = request ? text_of(member(*request, "url")) : std::string();
    if (!is_web_address(url)) return std::nullopt;
    std::lock_guard lock(requests.mu);
    // Bounds the map when requests never report an end. The test runs before the insert, so 501
    // entries can stand until the next request clears them all; a request forgotten this way gives
    // no record if it fails later.
    if (requests.urls.size() > kMaxRequests) requests.urls.clear();
    // A redirect repeats the request id, and the assignment then keeps the newest address.
    requests.urls[id] = cut_query(url);
    return std::nullopt;
  }
  if (m == "Network.responseReceived") {
    const json* response = member(*params, "response");
    if (!response) return std::nullopt;
    const json* status = member(*response, "status");
    std::string url = text_of(member(*response, "url"));
    // A whole number of 400 or more; the protocol sends it as a number that may carry ".0".
    if (!status || !status->is_number()) return std::nullopt;
    std::int64_t code = 0;
    // Unsigned comes first because is_number_integer() is true for unsigned values too. The clamp
    // keeps a value above INT64_MAX from turning negative and slipping under the 400 test.
    if (status->is_number_unsigned()) {
      code = static_cast<std::int64_t>(std::min<std::uint64_t>(status->get<std::uint64_t>(), INT64_MAX));
    } else if (status->is_number_integer()) {
      code = status->get<std::int64_t>();
    } else {
      double d = status->get<double>();
      // 404.0 passes and becomes 404; 404.5 is cut to 404, differs, and gives no record.
      if (d != static_cast<double>(static_cast<std::int64_t>(d))) return std::nullopt;
      code = static_cast<std::int64_t>(d);
    }
    if (code < 400 || !is_web_address(url)) return std::nullopt;
    return json{{"method", "Network.failed"},
                {"params", {{"url", cut_query(url)}, {"status", code}, {"error", ""}}}};
  }
  if (m == "Network.loadingFailed") {
    std::optional<std::string> url;
    {
      std::lock_guard lock(requests.mu);
      // The entry goes before the cancel test below, so canceled requests leave the map as well.
      if (auto it = requests.urls.find(id); it != requests.urls.end()) {
        url = std::move(it->second);
        requests.urls.erase(it);
      }
    }
    if (!url) return std::nullopt;
    const json* canceled = member(*params, "canceled");
    if (canceled && canceled->is_boolean() && canceled->get<bool>()) return std::nullopt;
    const json* error = member(*params, "errorText");
    // Status 0 sets a load that failed apart from an HTTP error, whose status is at least 400.
    return json{{"method", "Network.failed"},
                {"params", {{"url", *url}, {"status", 0}, {"error", error && error->is_string() ? *error : json("failed")}}}};
  }
  if (m == "Network.loadingFinished") {
    std::lock_guard lock(requests.mu);
    requests.urls.erase(id);
  }
  return std::nullopt;
}

bool classify_cdp_event(const json& event, const std::string& page_session) {
  const json* method = member(event, "method");
  if (!method || !method->is_string()) return false;
  const auto& m = method->get_ref<const std::string&>();
  const json* params = member(event, "params");
  if (m == "closed" || m == "Runtime.exceptionThrown") return true;
  if (m == "Page.frameNavigated") {
    const json* frame = params ? member(*params, "frame") : nullptr;
    // Only a child frame has a parentId, so navigations of the top frame pass; an event without a
    // readable frame passes too.
    return !frame || !frame->is_object() || !frame->contains("parentId");
  }
  if (m == "Runtime.bindingCalled") {
    const json* name = params ? member(*params, "name") : nullptr;
    return name && name->is_string() && *name == "__tavloReview";
  }
  if (m == "Runtime.consoleAPICalled") {
    const json* type = params ? member(*params, "type") : nullptr;
    return type && type->is_string() && *type == "error";
  }
  if (m == "Target.detachedFromTarget") {
    const json* sid = params ? member(*params, "sessionId") : nullptr;
    return sid && sid->is_string() && *sid == page_session;
  }
  return false;
}

// The map sits behind a shared pointer: copies of the filter share it, and the class stays
// copyable although a mutex isn't.
ReviewEventFilter::ReviewEventFilter(std::function<void(json)> send, std::shared_ptr<SharedSessionId> session)
    : send_(std::move(send)), session_(std::move(session)), requests_(std::make_shared<RequestMap>()) {}

void ReviewEventFilter::operator()(json event) {
  if (auto record = track_network(event, *requests_)) {
    send_(std::move(*record));
    return;
  }
  bool keep;
  {
    std::lock_guard lock(session_->mu);
    keep = classify_cdp_event(event, session_->id);
  }
  if (keep) send_(std::move(event));
}

}  // namespace tavlo::iterate
