/*
 * Checks how a request becomes typed handler arguments, and the helpers for raw requests: percent
 * decoding, header text and the body's bytes. The argument tests wrap a small handler with
 * cmd::command, listing keys in the order of the handler's parameters, then run it on a built
 * request with test::invoke and look at the reply. Error texts are compared as whole strings or
 * fixed prefixes, so a change of wording shows up here. The decoding tests call their function
 * directly on tables of input and expected output.
 */
#include <gtest/gtest.h>

#include "command/command.hpp"
#include "support/test_app.hpp"

using namespace tavlo;
using tavlo::shell::json;

namespace {
std::expected<void, std::string> guard_fn(cmd::Call&, bool) { return {}; }
// Returns the id it was given, so a test can read back exactly what the argument reader produced.
std::expected<std::uint32_t, std::string> stop_fn(cmd::Call&, std::uint32_t id) { return id; }
// Turns an empty optional into JSON null, which makes a missing context and a null one comparable
// in the reply.
std::expected<json, std::string> eval_fn(cmd::Call&, std::string e, std::optional<std::int64_t> ctx) {
  return json{{"e", e}, {"ctx", ctx ? json(*ctx) : json(nullptr)}};
}
}  // namespace

// An escape is decoded when two hex digits follow the percent sign; otherwise its characters stay.
// In "a%2Fb%zz%4" the %2F becomes a slash, while %zz and the cut %4 are kept. A plus sign stays a
// plus, unlike in form decoding.
TEST(PercentDecode, Table) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"a%2Fb%zz%4", "a/b%zz%4"}, {"%C3%A9", "\xC3\xA9"}, {"%FF", "\xEF\xBF\xBD"}, {"a+b", "a+b"},
      {"%", "%"},                 {"%4", "%4"},           {"%41%", "A%"},           {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(cmd::percent_decode_lossy(c.in), c.out) << c.in;
}

TEST(ArgReading, ErrorsNameKeyAndCommand) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  auto guard = cmd::command("call_guard", cmd::Runs::Main, {"on"}, &guard_fn);
  auto r = test::invoke(*app, guard, test::json_request("call_guard", json::object()));
  ASSERT_EQ(r.kind, shell::Reply::Kind::Error);
  EXPECT_EQ(r.error, "invalid args `on` for command `call_guard`: command call_guard missing required key on");

  auto stop = cmd::command("claude_stop", cmd::Runs::Main, {"id"}, &stop_fn);
  // Below the range, a fraction, 2^32 (one past the largest u32) and a string of digits: none is
  // wrapped, rounded or converted.
  for (json bad : {json(-1), json(1.5), json(4294967296ull), json("3")}) {
    auto e = test::invoke(*app, stop, test::json_request("claude_stop", {{"id", bad}}));
    EXPECT_EQ(e.kind, shell::Reply::Kind::Error) << bad;
    EXPECT_TRUE(e.error.starts_with("invalid args `id` for command `claude_stop`: ")) << e.error;
  }
  // 2^32 - 1 is the largest u32 and must still pass.
  auto ok = test::invoke(*app, stop, test::json_request("claude_stop", {{"id", 4294967295ull}}));
  EXPECT_EQ(ok.value, 4294967295ull);

  // A bytes payload has no keys to look up, so the cause names the payload kind instead of a
  // missing key.
  auto raw = test::invoke(*app, stop, test::raw_request("claude_stop", {1, 2}, {}));
  EXPECT_EQ(raw.error,
            "invalid args `id` for command `claude_stop`: command claude_stop expected a value for key id but the "
            "IPC call used a bytes payload");
}

TEST(ArgReading, OptionalAcceptsMissingAndNull) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  auto eval = cmd::command("iterate_eval", cmd::Runs::Task, {"expression", "context"}, &eval_fn);
  auto a = test::invoke(*app, eval, test::json_request("iterate_eval", {{"expression", "1"}}));
  auto b = test::invoke(*app, eval, test::json_request("iterate_eval", {{"expression", "1"}, {"context", nullptr}}));
  EXPECT_EQ(a.value, b.value);
  auto c = test::invoke(*app, eval, test::json_request("iterate_eval", {{"expression", "1"}, {"context", -7}}));
  EXPECT_EQ(c.value["ctx"], -7);
}

// Null stands for "missing" only where a key is optional: a required key holding null is a value of
// the wrong type, and its cause is the reader's type message.
TEST(ArgReading, RequiredKeyHoldingNullIsATypeError) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  auto guard = cmd::command("call_guard", cmd::Runs::Main, {"on"}, &guard_fn);
  auto stop = cmd::command("claude_stop", cmd::Runs::Main, {"id"}, &stop_fn);
  auto eval = cmd::command("iterate_eval", cmd::Runs::Task, {"expression", "context"}, &eval_fn);
  // The rows point at the entries above, which must outlive the table. In the last row both keys
  // are null, yet the error names expression, because a null context is allowed.
  struct Case { const cmd::CommandEntry* command; const char* name; json body; std::string error; } cases[] = {
      {&guard, "call_guard", {{"on", nullptr}},
       "invalid args `on` for command `call_guard`: invalid type: null, expected a boolean"},
      {&stop, "claude_stop", {{"id", nullptr}}, "invalid args `id` for command `claude_stop`: invalid value: null, expected u32"},
      {&eval, "iterate_eval", {{"expression", nullptr}, {"context", nullptr}},
       "invalid args `expression` for command `iterate_eval`: invalid type: null, expected a string"},
  };
  for (auto& c : cases) {
    auto r = test::invoke(*app, *c.command, test::json_request(c.name, c.body));
    ASSERT_EQ(r.kind, shell::Reply::Kind::Error) << c.name;
    EXPECT_EQ(r.error, c.error);
    EXPECT_EQ(r.error.find("missing required key"), std::string::npos) << r.error;
  }
}

// Escapes become bytes first and the result is then read as UTF-8. In "%%41" the first percent
// sign has no hex pair after it and stays, then %41 gives A.
TEST(PercentDecode, InvalidUtf8BecomesReplacement) {
  struct Case { const char* in; const char* out; } cases[] = {
      {"r%C3%A9sum%C3%A9.pdf", "r\xC3\xA9sum\xC3\xA9.pdf"},
      {"100%.txt", "100%.txt"},
      {"%c3%a9", "\xC3\xA9"},                        // lower-case digits
      {"%C3", "\xEF\xBF\xBD"},                       // cut sequence
      {"%C3%28", "\xEF\xBF\xBD("},                   // bad continuation: one replacement, then the byte
      {"%E2%82", "\xEF\xBF\xBD"},                    // truncated three-byte sequence is one replacement
      {"%ED%A0%80", "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD"},  // a surrogate is not UTF-8
      {"%2", "%2"}, {"%%41", "%A"}, {"%G1", "%G1"},
  };
  for (auto& c : cases) EXPECT_EQ(cmd::percent_decode_lossy(c.in), c.out) << c.in;
}

// One byte outside printable ASCII and tab empties the whole value; it is not just dropped. A
// missing header reads as empty too, so callers cannot tell the two apart.
TEST(HeaderText, OnlyPrintableAsciiAndTab) {
  auto req = test::raw_request("save_download", {}, {{"x-file-name", "a\tb c~"}, {"x-bad", "caf\xC3\xA9"},
                                                     {"x-del", "a\x7F"}, {"x-ctl", "a\x1F"}});
  EXPECT_EQ(cmd::header_text(req, "X-File-Name"), "a\tb c~");  // names match without regard to case
  EXPECT_EQ(cmd::header_text(req, "x-bad"), "");
  EXPECT_EQ(cmd::header_text(req, "x-del"), "");
  EXPECT_EQ(cmd::header_text(req, "x-ctl"), "");
  EXPECT_EQ(cmd::header_text(req, "x-missing"), "");
}

// A caller may pass its own refusal text in place of the default. Zero bytes still count as a
// body, so an empty file can be saved.
TEST(RawBody, JsonBodyIsRefusedEmptyBytesAreABody) {
  auto json_req = test::json_request("save_download", {{"x", 1}});
  EXPECT_EQ(cmd::raw_body(json_req).error(), "expected the file's bytes");
  EXPECT_EQ(cmd::raw_body(json_req, "serve il contenuto dell'immagine").error(), "serve il contenuto dell'immagine");
  auto empty = test::raw_request("save_download", {}, {});
  ASSERT_TRUE(cmd::raw_body(empty).has_value());
  EXPECT_TRUE((*cmd::raw_body(empty))->empty());
}
