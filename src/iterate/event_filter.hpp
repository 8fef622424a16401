// The review session's event handler: it turns failed requests of the reviewed page into
// {"method":"Network.failed"} records and lets through only the events that the interface acts on.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

#include <nlohmann/json.hpp>

namespace tavlo::iterate {

using json = nlohmann::json;

// The page-session id that the filter compares "Target.detachedFromTarget" with; the start writes it
// once it has attached to the review window.
struct SharedSessionId {
  std::mutex mu;
  std::string id;
};

struct RequestMap {
  std::mutex mu;
  std::unordered_map<std::string, std::string> urls;  // request id -> address without query and fragment
};

// A failed-request record for a network event, when it is one.
std::optional<json> track_network(const json& event, RequestMap& requests);

// Whether the interface gets this event.
bool classify_cdp_event(const json& event, const std::string& page_session);

class ReviewEventFilter {
 public:
  ReviewEventFilter(std::function<void(json)> send, std::shared_ptr<SharedSessionId> session);
  void operator()(json event);

 private:
  std::function<void(json)> send_;
  std::shared_ptr<SharedSessionId> session_;
  std::shared_ptr<RequestMap> requests_;
};

}  // namespace tavlo::iterate
