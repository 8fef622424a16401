// The arguments every review browser started by a test gets: headless, nothing leaves the machine.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

namespace tavlo::test {

inline std::vector<std::string> chromium_test_args(bool headless = true) {
  std::vector<std::string> a = {
      "--host-resolver-rules=MAP * 127.0.0.1", "--proxy-server=http://127.0.0.1:9",
      "--disable-background-networking",
      "--disable-component-update",            "--disable-sync",
      "--disable-domain-reliability",          "--disable-dev-shm-usage",
  };
  if (headless) a.push_back("--headless");
  if (::geteuid() == 0) {
    a.push_back("--no-sandbox");
    a.push_back("--test-type");
  }
  return a;
}

}  // namespace tavlo::test
