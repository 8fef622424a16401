// The small helpers every module shares, each against a table of cases.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <thread>

#include "base/fd.hpp"
#include "base/percent.hpp"
#include "base/text.hpp"
#include "base/utf8.hpp"

using namespace tavlo;

namespace {
const std::string R = "\xEF\xBF\xBD";  // U+FFFD
}

TEST(Utf8Lossy, EachMaximalSubpartBecomesOneReplacement) {
  struct Case {
    std::string in, out;
    bool valid;
  } cases[] = {
      {"", "", true},
      {"plain ascii", "plain ascii", true},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", true},
      {"\xE2\x82", R, false},                       // a cut three-byte sequence: one replacement
      {"\xF0\x9F\x98", R, false},                   // a cut four-byte sequence: one replacement
      {"\xF0\x9F\x98x", R + "x", false},            // ... and what follows it stays
      {"\xE2\x82\xE2\x82\xAC", R + "\xE2\x82\xAC", false},
      {"\x80", R, false},                           // a lone continuation byte
      {"\x80\x80", R + R, false},                   // each lone continuation byte is one
      {"\xC0\xAF", R + R, false},                   // an overlong form: C0 never starts a sequence
      {"\xE0\x80\xAF", R + R + R, false},           // overlong three-byte: E0 needs A0..BF next
      {"\xED\xA0\x80", R + R + R, false},           // a surrogate (U+D800)
      {"\xF4\x90\x80\x80", R + R + R + R, false},   // above U+10FFFF
      {"\xF5\x80", R + R, false},                   // F5 never starts a sequence
      {"\xFF", R, false},
      {std::string("a\0b", 3), std::string("a\0b", 3), true},  // NUL is a character
      {"\xC3", R, false},                           // cut at the end
      {"\xC3\x28", R + "(", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(base::utf8_lossy(c.in), c.out);
    EXPECT_EQ(base::valid_utf8(c.in), c.valid);
    EXPECT_TRUE(base::valid_utf8(base::utf8_lossy(c.in)));
  }
}

TEST(PercentDecode, EscapesWithTwoHexDigitsOnly) {
  struct Case {
    std::string in, bytes, lossy;
  } cases[] = {
      {"", "", ""},
      {"a%2Fb", "a/b", "a/b"},
      {"%41%42", "AB", "AB"},
      {"%4a%4A", "JJ", "JJ"},
      {"a+b", "a+b", "a+b"},             // "+" is not a space here
      {"%", "%", "%"},
      {"%4", "%4", "%4"},
      {"%41%", "A%", "A%"},
      {"%zz%4g", "%zz%4g", "%zz%4g"},
      {"%%41", "%A", "%A"},
      {"%C3%A9", "\xC3\xA9", "\xC3\xA9"},
      {"%FF", "\xFF", R},
      {"%E2%82", "\xE2\x82", R},
      {"%00", std::string("\0", 1), std::string("\0", 1)},
      {"%2e%2E", "..", ".."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    EXPECT_EQ(base::percent_decode(c.in), c.bytes);
    EXPECT_EQ(base::percent_decode_lossy(c.in), c.lossy);
  }
}

TEST(AsciiText, TrimAndFoldOnlyAscii) {
  struct Case {
    std::string in, trimmed, lower;
  } cases[] = {
      {"", "", ""},
      {"  Hello \t", "Hello", "  hello \t"},
      {"\r\n\f\vX-Max-Side\r\n", "X-Max-Side", "\r\n\f\vx-max-side\r\n"},
      {"   ", "", "   "},
      {"\xC3\x89T\xC3\x89", "\xC3\x89T\xC3\x89", "\xC3\x89t\xC3\x89"},  // É stays É
      {"\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0", "\xC2\xA0x\xC2\xA0"},    // no-break space is not ASCII
      {"HTTPS", "HTTPS", "https"},
      {"[@`{", "[@`{", "[@`{"},  // the neighbours of A-Z and a-z do not fold
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::PrintToString(c.in));
    EXPECT_EQ(base::trim_ascii(c.in), c.trimmed);
    EXPECT_EQ(base::ascii_lower(c.in), c.lower);
    EXPECT_TRUE(base::iequals_ascii(c.in, c.lower));
  }
  EXPECT_FALSE(base::iequals_ascii("abc", "abd"));
  EXPECT_FALSE(base::iequals_ascii("abc", "abcd"));
  EXPECT_FALSE(base::iequals_ascii("\xC3\x89", "\xC3\xA9"));
}

namespace {
bool is_open(int fd) { return fcntl(fd, F_GETFD) != -1 || errno != EBADF; }
}  // namespace

TEST(UniqueFd, ClosesWhatItOwnsOnceAndGivesUpWhatItReleases) {
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  const int a = fds[0], b = fds[1];
  {
    base::UniqueFd ra(a);
    base::UniqueFd moved(std::move(ra));
    EXPECT_FALSE(ra);
    EXPECT_EQ(moved.get(), a);
    base::UniqueFd rb(b);
    moved = std::move(rb);  // closes a, holds b
    EXPECT_FALSE(is_open(a));
    EXPECT_TRUE(is_open(b));
    const int kept = moved.release();
    EXPECT_EQ(kept, b);
    EXPECT_FALSE(moved);
  }
  EXPECT_TRUE(is_open(b));  // released: still open after its owner went
  {
    base::UniqueFd rb(b);
    rb.reset(b);  // the same descriptor again: not closed under its own feet
    EXPECT_TRUE(is_open(b));
  }
  EXPECT_FALSE(is_open(b));
}

TEST(WriteAll, WholeBuffersThroughAFullPipeAndTheSystemsError) {
  // Larger than a pipe's buffer: the writes come back short or block until the reader takes bytes.
  struct Case {
    std::size_t size;
  } cases[] = {{0}, {1}, {65536}, {1 << 20}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.size);
    int fds[2];
    ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
    base::UniqueFd in(fds[0]), out(fds[1]);
    std::string data(c.size, '\0');
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
    std::string got;
    std::thread reader([&] {
      char buf[4096];
      for (;;) {
        ssize_t n = read(in.get(), buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
      }
    });
    auto w = base::write_all(out.get(), data);
    out.reset();
    reader.join();
    EXPECT_TRUE(w.has_value());
    EXPECT_EQ(got, data);
  }
  // A socket whose peer has gone: EPIPE, and no SIGPIPE to end the process (it is not ignored here).
  {
    int sv[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sv), 0);
    close(sv[1]);
    base::UniqueFd s(sv[0]);
    auto w = base::write_all(s.get(), std::string_view("x"));
    ASSERT_FALSE(w.has_value());
    EXPECT_EQ(w.error().value(), EPIPE);
  }
  // A pipe whose reader has gone: the system's EPIPE, not a hang.
  signal(SIGPIPE, SIG_IGN);
  int fds[2];
  ASSERT_EQ(pipe2(fds, O_CLOEXEC), 0);
  close(fds[0]);
  base::UniqueFd out(fds[1]);
  auto w = base::write_all(out.get(), std::string_view("x"));
  ASSERT_FALSE(w.has_value());
  EXPECT_EQ(w.error().value(), EPIPE);
  // A descriptor that is not open.
  auto bad = base::write_all(-1, std::string_view("x"));
  ASSERT_FALSE(bad.has_value());
  EXPECT_EQ(bad.error().value(), EBADF);
}
