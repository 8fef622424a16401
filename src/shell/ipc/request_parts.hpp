// What the command channel reads of a request on its HTTP path and on a page's socket alike: the body
// that grows with what arrives, the checks of header values and of the headers a preflight asks for, and
// the CORS headers of its answers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>
#include <string>
#include <string_view>

#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "shell/ipc.hpp"

namespace tavlo::shell::ipc {

namespace beast = boost::beast;
namespace http = beast::http;

using Body = http::vector_body<std::uint8_t>;
using HttpResponse = http::response<Body>;

// A request body that grows with what arrives: nothing is set aside for a length the peer announces.
struct GrowingBody {
  using value_type = Bytes;
  static std::uint64_t size(const value_type& v) { return v.size(); }
  class reader {
   public:
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type& body) : body_(body) {}
    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
    template <class ConstBufferSequence>
    std::size_t put(const ConstBufferSequence& buffers, beast::error_code& ec) {
      std::size_t n = 0;
      try {
        for (auto b : beast::buffers_range_ref(buffers)) {
          auto p = static_cast<const std::uint8_t*>(b.data());
          body_.insert(body_.end(), p, p + b.size());
          n += b.size();
        }
        ec = {};
      } catch (const std::bad_alloc&) {
        ec = http::error::body_limit;
      }
      return n;
    }
    void finish(beast::error_code& ec) { ec = {}; }

   private:
    value_type& body_;
  };
  using writer = Body::writer;
};
using HttpRequest = http::request<GrowingBody>;

constexpr std::size_t kHeaderLimit = 64 << 10;

// A byte that a header value may not hold (beyond a tab, 0x20..0x7E and the line ends): the parser
// would refuse the whole request, so it becomes a byte that marks the value as not visible text, and
// such a value reaches handlers as empty.
bool control_byte(unsigned char c);

// A header value that handlers get as it arrived: tabs and 0x20..0x7E only.
bool visible_text(std::string_view v);

// Only headers the page may send: content-type, the token and our x- parameters.
bool allowed_request_headers(std::string_view list);

template <class Response>
void add_cors(Response& res, const std::string& origin) {
  res.set(http::field::access_control_allow_origin, origin);
  res.set(http::field::vary, "Origin");
}

}  // namespace tavlo::shell::ipc
