/*
 * Scans a request's headers in order; the first duplicate wins.
 */
#include "shell/ipc.hpp"

#include <strings.h>

namespace tavlo::shell {

const std::string* Request::header(std::string_view name) const {
  // Without the size check, "x-a" would match "x-ab".
  for (const auto& h : headers)
    if (h.name.size() == name.size() && strncasecmp(h.name.data(), name.data(), name.size()) == 0) return &h.value;
  return nullptr;
}

}  // namespace tavlo::shell
