// The review event filter, the review address rule and the device-metrics choice, as tables.
#include <gtest/gtest.h>

#include "iterate/commands.hpp"
#include "iterate/event_filter.hpp"
#include "iterate/session.hpp"
#include "iterate/web_url.hpp"

using namespace tavlo;
using namespace tavlo::iterate;

namespace {
json ev(const char* method, json params) { return json{{"method", method}, {"params", std::move(params)}}; }
// The record made for a failed request. It is not a DevTools event: the filter builds it from one,
// so it has just an address, a status and an error text.
json failed(const std::string& url, int status, const std::string& error) {
  return json{{"method", "Network.failed"}, {"params", {{"url", url}, {"status", status}, {"error", error}}}};
}
}  // namespace

TEST(EventFilter, KeepsWhatTheInterfaceActsOn) {
  // The flag says whether the event is passed on. A navigation counts when its frame has no
  // parent, and also when the frame is missing altogether. A detach counts only for the page's own
  // session, "S1". Method names match by case, and a message of the wrong shape is dropped without
  // an exception.
  const std::pair<json, bool> cases[] = {
      {json{{"method", "closed"}}, true},
      {ev("Page.frameNavigated", {{"frame", {{"id", "F"}, {"url", "https://a/"}}}}), true},
      {ev("Page.frameNavigated", {{"frame", {{"id", "F"}, {"parentId", "P"}}}}), false},
      {ev("Page.frameNavigated", json::object()), true},
      {ev("Runtime.bindingCalled", {{"name", "__tavloReview"}, {"payload", "{}"}}), true},
      {ev("Runtime.bindingCalled", {{"name", "other"}}), false},
      {ev("Runtime.exceptionThrown", json::object()), true},
      {ev("Runtime.consoleAPICalled", {{"type", "error"}}), true},
      {ev("Runtime.consoleAPICalled", {{"type", "log"}}), false},
      {ev("Runtime.consoleAPICalled", {{"type", "warning"}}), false},
      {ev("Target.detachedFromTarget", {{"sessionId", "S1"}}), true},
      {ev("Target.detachedFromTarget", {{"sessionId", "S2"}}), false},
      {ev("page.frameNavigated", json::object()), false},
      {json{{"method", 5}}, false},
      {json::array({1}), false},
      {ev("Network.requestWillBeSent", json::object()), false},
  };
  for (const auto& [event, keep] : cases) EXPECT_EQ(classify_cdp_event(event, "S1"), keep) << event.dump();
}

TEST(EventFilter, FailedRequests) {
  // One map serves the whole test, so each step relies on what the steps before it stored or
  // removed.
  RequestMap map;
  auto sent = [](const std::string& id, const std::string& url) {
    return ev("Network.requestWillBeSent", {{"requestId", id}, {"request", {{"url", url}}}});
  };
  auto response = [](json status, const std::string& url) {
    // A response carries its own address, so the map is not needed: "r" was never stored, yet its
    // 404 is reported.
    return ev("Network.responseReceived", {{"requestId", "r"}, {"response", {{"status", status}, {"url", url}}}});
  };
  // The reported address loses its query and fragment, so img.png?x=1#f becomes img.png.
  EXPECT_EQ(track_network(response(404, "https://a.test/img.png?x=1#f"), map), failed("https://a.test/img.png", 404, ""));
  EXPECT_EQ(track_network(response(500.0, "http://localhost/x"), map), failed("http://localhost/x", 500, ""));
  EXPECT_FALSE(track_network(response(399, "https://a.test/"), map));
  // The status must be a whole number: 500.0 passes above, while 404.5 and the text "404" are
  // ignored.
  EXPECT_FALSE(track_network(response(404.5, "https://a.test/"), map));
  EXPECT_FALSE(track_network(response("404", "https://a.test/"), map));
  EXPECT_FALSE(track_network(response(404, "data:text/plain,x"), map));
  EXPECT_FALSE(track_network(response(404, "blob:https://a.test/1"), map));

  EXPECT_FALSE(track_network(sent("1", "https://a.test/p?q#h"), map));
  EXPECT_FALSE(track_network(sent("2", "data:image/png;base64,AA"), map));
  EXPECT_FALSE(track_network(sent("3", "https://a.test/c"), map));
  EXPECT_FALSE(track_network(sent("4", "https://a.test/d"), map));
  // Requests 1, 3 and 4 are stored. The data: address of request 2 is not, so its later failure
  // has nothing to report.
  EXPECT_EQ(map.urls.size(), 3u);
  // A loading failure names only the request id, so the address comes from the map. No response
  // arrived, hence status 0. The entry goes with the report, and a repeated event stays silent.
  EXPECT_EQ(track_network(ev("Network.loadingFailed", {{"requestId", "1"}, {"errorText", "net::ERR_X"}}), map),
            failed("https://a.test/p", 0, "net::ERR_X"));
  EXPECT_FALSE(track_network(ev("Network.loadingFailed", {{"requestId", "1"}}), map));  // forgotten
  EXPECT_FALSE(track_network(ev("Network.loadingFailed", {{"requestId", "2"}}), map));  // never stored
  EXPECT_FALSE(track_network(ev("Network.loadingFailed", {{"requestId", "3"}, {"canceled", true}}), map));
  EXPECT_FALSE(track_network(ev("Network.loadingFailed", {{"requestId", "3"}}), map));  // canceled still forgets
  // Without an error text the record says "failed", so the field is not left empty.
  EXPECT_EQ(track_network(ev("Network.loadingFailed", {{"requestId", "4"}}), map), failed("https://a.test/d", 0, "failed"));
  EXPECT_FALSE(track_network(sent("5", "https://a.test/e"), map));
  EXPECT_FALSE(track_network(ev("Network.loadingFinished", {{"requestId", "5"}}), map));
  // Each way for a request to end removes its entry: a failure, a cancellation or a normal finish.
  // Otherwise a long review would fill the map with settled requests.
  EXPECT_TRUE(map.urls.empty());

  // Bounded: 501 stored, the next one empties the map first.
  for (int i = 0; i < 501; ++i) track_network(sent("k" + std::to_string(i), "https://a.test/" + std::to_string(i)), map);
  // The size is checked before storing, so the map may reach 501 entries. The next request finds
  // more than 500, clears them all and is stored alone.
  EXPECT_EQ(map.urls.size(), 501u);
  track_network(sent("new", "https://a.test/new"), map);
  EXPECT_EQ(map.urls.size(), 1u);
  // Clearing drops requests that are still running, so a failure of one of them goes unreported.
  EXPECT_FALSE(track_network(ev("Network.loadingFailed", {{"requestId", "k3"}}), map));
  // A redirect keeps its id: the newest address is the one reported.
  track_network(sent("new", "https://b.test/moved"), map);
  EXPECT_EQ(track_network(ev("Network.loadingFailed", {{"requestId", "new"}, {"errorText", "e"}}), map),
            failed("https://b.test/moved", 0, "e"));
}

TEST(EventFilter, HandlerOrderAndRecords) {
  std::vector<json> out;
  auto sid = std::make_shared<SharedSessionId>();
  // The filter shares the session id with this test instead of copying it, because the id becomes
  // known only after the filter is already receiving events.
  ReviewEventFilter filter([&](json m) { out.push_back(std::move(m)); }, sid);
  json detached = ev("Target.detachedFromTarget", {{"sessionId", "S9"}});
  filter(detached);  // no page session yet
  {
    // The id is guarded by its own mutex, so it must be held for the write.
    std::lock_guard l(sid->mu);
    sid->id = "S9";
  }
  json console = ev("Runtime.consoleAPICalled", {{"type", "error"}, {"args", json::array()}});
  console["sessionId"] = "S9";
  filter(console);
  // Dropped, because only console errors pass.
  filter(ev("Runtime.consoleAPICalled", {{"type", "info"}}));
  filter(ev("Network.responseReceived", {{"response", {{"status", 404}, {"url", "http://127.0.0.1:1/x?y"}}}}));
  filter(detached);
  filter(json{{"method", "closed"}});
  // Six events went in. The detach sent before the id was set and the "info" line are dropped, and
  // the other four keep their order.
  ASSERT_EQ(out.size(), 4u);
  EXPECT_EQ(out[0], console);  // whole, its sessionId included
  EXPECT_EQ(out[1], failed("http://127.0.0.1:1/x", 404, ""));
  EXPECT_EQ(out[2], detached);
  EXPECT_EQ(out[3], (json{{"method", "closed"}}));
}

TEST(ReviewUrl, Rule) {
  // An empty second field means the address is accepted, "Only" that it parses but is not allowed,
  // and "Not" that it does not parse. The host must match as a whole, so localhost.example.com is
  // refused. 127.1 is a short way to write 127.0.0.1. Port 99999 is beyond the highest port,
  // 65535.
  const std::pair<const char*, const char*> cases[] = {
      {"https://example.com/a?b#c", ""},
      {"http://localhost:5173/x", ""},
      {"http://127.0.0.1:8080", ""},
      {"http://[::1]:3000/", ""},
      {"HTTP://LOCALHOST/", ""},
      {"http://127.1/", ""},
      {"  https://example.com  ", ""},
      {"http://192.168.1.2/", "Only"},
      {"http://example.com/", "Only"},
      {"about:blank", "Only"},
      {"file:///etc/passwd", "Only"},
      {"ftp://localhost/", "Only"},
      {"http://localhost.example.com/", "Only"},
      {"localhost", "Not"},
      {"https://", "Not"},
      {"http://exa mple.com/", "Not"},
      {"http://localhost:99999/", "Not"},
      {"", "Not"},
  };
  for (const auto& [url, want] : cases) {
    auto r = check_review_url(url);
    if (!*want) {
      EXPECT_TRUE(r) << url << ": " << r.error();
    } else if (std::string(want) == "Only") {
      ASSERT_FALSE(r) << url;
      // Both refusals quote the address, so the user can see which one was meant.
      EXPECT_EQ(r.error(), std::string("Only https pages open for a review, or http on this computer (localhost), not ") + url);
    } else {
      ASSERT_FALSE(r) << url;
      EXPECT_EQ(r.error(), std::string("Not a web address: ") + url);
    }
  }
}

TEST(DeviceMetrics, Override) {
  // A third number at most one above the asked width counts as a match, and the width is then left
  // alone: 800.5 needs no override at all, and 801 only the mobile flag.
  EXPECT_EQ(device_metrics_override(800, false, 800.5), std::nullopt);
  EXPECT_EQ(device_metrics_override(800, false, 0), std::nullopt);
  EXPECT_EQ(device_metrics_override(800, true, 801),
            (json{{"width", 0}, {"height", 0}, {"deviceScaleFactor", 0}, {"mobile", true}}));
  EXPECT_EQ(device_metrics_override(375, true, 500),
            (json{{"width", 375}, {"height", 0}, {"deviceScaleFactor", 0}, {"mobile", true}}));
  // 376.5 is 1.5 more than 375, beyond that tolerance, so the width is forced even without the
  // mobile flag. A 0 in the other fields leaves them to the browser.
  EXPECT_EQ(device_metrics_override(375, false, 376.5),
            (json{{"width", 375}, {"height", 0}, {"deviceScaleFactor", 0}, {"mobile", false}}));
}
