// What the command channel reads of a request, on its own: header values, the headers a preflight may ask
// for, and a body that grows only with what arrives.
#include "shell/ipc/request_parts.hpp"

#include <gtest/gtest.h>

#include <string>

namespace tavlo::shell::ipc {
namespace {

TEST(IpcRequestParts, HeaderValuesAreVisibleTextOrNothing) {
  struct Case {
    std::string value;
    bool visible;
  };
  const Case cases[] = {
      {"", true},
      {"a b\tc", true},
      {"~!%2F+", true},
      {"a\x01" "b", false},
      {"a\x7F", false},
      {"caf\xC3\xA9", false},  // UTF-8 travels percent-encoded
      {"a\rb", false},
      {std::string("a\0b", 3), false},
  };
  for (const auto& c : cases) EXPECT_EQ(visible_text(c.value), c.visible) << testing::PrintToString(c.value);
  // Bytes the parser would refuse the whole request for; the line ends are its own.
  for (int b = 0; b < 256; ++b) {
    const bool expected = (b < 0x20 && b != '\t' && b != '\r' && b != '\n') || b == 0x7F;
    EXPECT_EQ(control_byte(static_cast<unsigned char>(b)), expected) << b;
  }
}

TEST(IpcRequestParts, PreflightMayAskOnlyForOurHeaders) {
  struct Case {
    const char* asked;
    bool allowed;
  };
  const Case cases[] = {
      {"", true},
      {"x-tavlo-token, content-type, x-file-name", true},
      {" Content-Type ,\tX-Max-Side ", true},
      {"x-a,,x-b", true},
      {"authorization", false},
      {"x-a, cookie", false},
      {"content-typex", false},
      {"xfile", false},
  };
  for (const auto& c : cases) EXPECT_EQ(allowed_request_headers(c.asked), c.allowed) << c.asked;
}

// A head that announces a gigabyte gets no gigabyte set aside: the body holds what arrived.
TEST(IpcRequestParts, BodyGrowsWithWhatArrives) {
  http::request_parser<GrowingBody> parser;
  parser.body_limit(1ull << 31);
  const std::string head = "POST /invoke/x HTTP/1.1\r\nHost: h\r\nContent-Length: 1000000000\r\n\r\n";
  beast::error_code ec;
  parser.put(boost::asio::buffer(head), ec);
  ASSERT_FALSE(ec) << ec.message();
  ASSERT_TRUE(parser.is_header_done());
  const std::string part(4096, 'b');
  for (int i = 0; i < 3; ++i) {
    parser.put(boost::asio::buffer(part), ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  const auto& body = parser.get().body();
  EXPECT_EQ(body.size(), 3 * part.size());
  EXPECT_LT(body.capacity(), 1u << 20);
  EXPECT_FALSE(parser.is_done());
}

}  // namespace
}  // namespace tavlo::shell::ipc
