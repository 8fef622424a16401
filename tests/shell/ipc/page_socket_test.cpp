// A page's socket on the command channel, as a plain WebSocket client on 127.0.0.1.
#include "shell/ipc/fixture.hpp"

#include <optional>

namespace tavlo::shell::ipc_test {
namespace {

// Calls over the page's socket: Origin at the handshake, the token first, then JSON and raw calls;
// a small reply is not held up behind a large one.
TEST_F(IpcServerTest, PageSocketCarriesCallsWithoutHeadOfLineBlocking) {
  EXPECT_FALSE(PageSocketClient(server->port(), "https://evil.example").open());
  EXPECT_FALSE(PageSocketClient(server->port(), "").open());
  {
    PageSocketClient bad(server->port(), kOrigin);
    ASSERT_TRUE(bad.open());
    bad.text(std::string(64, 'c'));  // not a token
    bad.text(R"({"id":1,"cmd":"echo","args":{}})");
    EXPECT_TRUE(bad.next().contains("closed"));
  }
  EXPECT_EQ(calls.load(), 0);

  PageSocketClient ws(server->port(), kOrigin);
  ASSERT_TRUE(ws.open());
  ws.text(token);
  // A 32 MiB raw call echoed back, then a small call: the small reply arrives before the big one ends.
  std::string big(32 << 20, 'q');
  ws.text(R"({"id":7,"cmd":"save_download","headers":{"x-file-name":"a\u0001b","x-n":"1"},"raw":)" + std::to_string(big.size()) + "}");
  for (std::size_t at = 0; at < big.size(); at += 256 << 10) ws.bytes(7, std::string_view(big).substr(at, 256 << 10));
  auto head = ws.next();
  ASSERT_EQ(head["id"], 7) << head.dump();
  EXPECT_EQ(head["raw"], big.size());
  ws.text(R"({"id":8,"cmd":"echo","args":{"v":1}})");
  std::size_t got = 0;
  bool small_first = false;
  for (int i = 0; i < 400 && (got < big.size() || !small_first); ++i) {
    auto m = ws.next();
    if (m.contains("bin")) {
      EXPECT_EQ(m["bin"], 7);
      got += m["size"].get<std::size_t>();
    } else if (m.value("id", 0) == 8) {
      EXPECT_EQ(m["ok"], json({{"v", 1}}));
      small_first = got < big.size();
      if (!small_first) break;
    } else {
      ADD_FAILURE() << m.dump();
      break;
    }
  }
  EXPECT_TRUE(small_first);
  EXPECT_EQ(got, big.size());
  {
    std::lock_guard lock(mu);
    ASSERT_FALSE(seen.empty());
    auto& raw = seen[seen.size() - 2];
    EXPECT_EQ(raw.window, "main");
    EXPECT_EQ(*raw.header("x-file-name"), "");  // not visible text: empty
    EXPECT_EQ(*raw.header("x-n"), "1");
  }
  // A raw call over its command's ceiling is refused on its announcement.
  ws.text(R"({"id":9,"cmd":"optimize_image","raw":)" + std::to_string((50ull << 20) + 1) + "}");
  auto refused = ws.next();
  EXPECT_EQ(refused["id"], 9);
  EXPECT_EQ(refused["err"], "the request body is too large");
  // Errors come back as texts.
  ws.text(R"({"id":10,"cmd":"fail","args":{}})");
  EXPECT_EQ(ws.next()["err"], "it went wrong");
}

// The channels a socket's call names send their messages back on that socket, in batches (lines of text
// as binary messages of the channel's lines), in the order they were sent and before the reply given after
// them; a fetch's call has no socket to send them on.
TEST_F(IpcServerTest, PageSocketCarriesTheChannelsOfItsCalls) {
  auto fetched = http_request("POST", url("chan"), {"x-tavlo-token: " + token, "content-type: application/json"}, "{}");
  EXPECT_NE(fetched.body.find("no socket"), std::string::npos) << fetched.body;

  PageSocketClient ws(server->port(), kOrigin);
  ASSERT_TRUE(ws.open());
  ws.text(token);
  constexpr int kSent = 11, kBeforeReply = 9;
  for (int round = 0; round < 20; ++round) {
    ws.text(R"({"id":)" + std::to_string(round + 1) + R"(,"cmd":"chan","args":{}})");
    std::vector<json> got;
    bool replied = false;
    auto take = [&](const json& message) {
      // Every message sent before the reply arrives before it.
      if (message["i"].get<int>() < kBeforeReply) EXPECT_FALSE(replied) << message.dump();
      got.push_back(message);
    };
    while (got.size() < kSent || !replied) {
      auto m = ws.next();
      ASSERT_FALSE(m.contains("closed")) << m.dump();
      if (m.contains("c")) {
        for (auto& item : m["c"]) {
          ASSERT_EQ(item[0], kChannelId) << m.dump();
          take(item[1]);
        }
      } else if (m.contains("bin")) {
        // Id 0, the channel id in 8 bytes, then the lines, each ended by a line feed.
        ASSERT_EQ(m["bin"], 0) << m.dump();
        std::string data = m["data"];
        ASSERT_GE(data.size(), 8u);
        std::uint64_t id = 0;
        for (int i = 0; i < 8; ++i) id = (id << 8) | std::uint8_t(data[i]);
        ASSERT_EQ(id, kChannelId);
        std::string_view lines = std::string_view(data).substr(8);
        ASSERT_FALSE(lines.empty());
        ASSERT_EQ(lines.back(), '\n') << data;
        for (auto nl = lines.find('\n'); nl != std::string_view::npos; nl = lines.find('\n')) {
          take(json::parse(lines.substr(0, nl)));
          lines.remove_prefix(nl + 1);
        }
      } else {
        ASSERT_EQ(m["id"], round + 1) << m.dump();
        EXPECT_EQ(m["ok"], "sent");
        replied = true;
      }
    }
    ASSERT_TRUE(replied);
    ASSERT_EQ(got.size(), std::size_t(kSent));
    for (int i = 0; i < kSent; ++i) EXPECT_EQ(got[i]["i"], i) << json(got).dump();
  }
}

// Channel lines wait for the page: at most 1 MiB of them is on its way unacknowledged ({"got": bytes}),
// the rest (and the reply queued after them) is held and joined into larger messages; acknowledgements
// let everything through, in order.
TEST_F(IpcServerTest, PageSocketHoldsChannelLinesUntilThePageTakesThem) {
  PageSocketClient ws(server->port(), kOrigin);
  ASSERT_TRUE(ws.open());
  ws.text(token);
  ws.text(R"({"id":1,"cmd":"lines","args":{}})");
  std::size_t got = 0, messages = 0;
  int next_line = 0;
  std::optional<json> reply;
  auto take = [&](const json& m) {
    if (!m.contains("bin")) {
      reply = m;
      return;
    }
    ASSERT_EQ(m["bin"], 0) << m.dump().substr(0, 200);
    std::string data = m["data"];
    std::string_view lines = std::string_view(data).substr(8);
    got += lines.size();
    ++messages;
    for (auto nl = lines.find('\n'); nl != std::string_view::npos; nl = lines.find('\n')) {
      ASSERT_EQ(lines.substr(0, lines.find('.')), std::to_string(next_line)) << "line " << next_line;
      ++next_line;
      lines.remove_prefix(nl + 1);
    }
    ASSERT_TRUE(lines.empty());
  };
  while (got < (1u << 20)) {
    auto m = ws.next();
    ASSERT_FALSE(m.contains("closed")) << m.dump();
    take(m);
    if (HasFatalFailure()) return;
  }
  // Nothing more comes until the page has said what it took.
  EXPECT_FALSE(ws.readable_within(300));
  EXPECT_FALSE(reply.has_value());
  const std::size_t before = got;
  ws.text(R"({"got":)" + std::to_string(got) + "}");
  std::size_t acked = got;
  while (!reply) {
    auto m = ws.next();
    ASSERT_FALSE(m.contains("closed")) << m.dump();
    take(m);
    if (HasFatalFailure()) return;
    if (got - acked >= (256u << 10)) {
      ws.text(R"({"got":)" + std::to_string(got - acked) + "}");
      acked = got;
    }
  }
  EXPECT_GE(got, 4u << 20);
  EXPECT_EQ((*reply)["id"], 1);
  EXPECT_EQ((*reply)["ok"], next_line);
  // What waited went in messages larger than the pieces it was handed in.
  EXPECT_LT(messages, std::size_t(64)) << before;
}

}  // namespace
}  // namespace tavlo::shell::ipc_test
