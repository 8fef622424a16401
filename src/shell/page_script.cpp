#include "shell/page_script.hpp"

#include <fmt/format.h>

#include "shell/url_text.hpp"

extern "C" const char tavlo_page_script_text[];

namespace tavlo::shell {

std::string_view page_script_source() { return tavlo_page_script_text; }

std::string page_script(const std::string& origin, const std::string& ipc, const std::string& token,
                        const std::string& label, const std::string& title) {
  std::string cfg = token.empty() ? std::string("null")
                                  : fmt::format("Object.freeze({{ipc:{},token:{},label:{}}})", js_string(ipc),
                                                js_string(token), js_string(label));
  // The file holds one function expression; its last line may be a comment, hence the line break.
  return fmt::format("({}\n)({}, {}, {});", page_script_source(), js_string(origin), cfg, js_string(title));
}

}  // namespace tavlo::shell
