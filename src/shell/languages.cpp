// The user's languages from the locale variables, as a system web view would take them.
#include <algorithm>
#include <cctype>
#include <string_view>

#include <fmt/format.h>

#include "shell/host.hpp"

namespace tavlo::shell {

namespace {

// "it_IT.UTF-8@euro" -> "it-IT"; "" when the value names no language.
std::string language_tag(std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  auto bar = locale.find('_');
  auto lang = locale.substr(0, bar), region = bar == std::string_view::npos ? std::string_view() : locale.substr(bar + 1);
  auto all = [](std::string_view v, int (*is)(int)) {
    return std::ranges::all_of(v, [is](char c) { return is(static_cast<unsigned char>(c)) != 0; });
  };
  if (lang.size() < 2 || lang.size() > 3 || !all(lang, ::islower)) return {};
  if (bar == std::string_view::npos) return std::string(lang);
  if (!((region.size() == 2 && all(region, ::isupper)) || (region.size() == 3 && all(region, ::isdigit)))) return {};
  return fmt::format("{}-{}", lang, region);
}

}  // namespace

std::vector<std::string> desktop_languages(const std::function<const char*(const char*)>& env) {
  std::vector<std::string> out;
  for (const char* name : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* value = env(name);
    std::string_view rest = value ? value : "";
    while (!rest.empty()) {
      auto colon = rest.find(':');
      auto tag = language_tag(rest.substr(0, colon));
      rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
      if (tag.empty()) continue;
      // Each region's language also stands alone, after it.
      for (auto t : {tag, tag.substr(0, tag.find('-'))})
        if (std::ranges::find(out, t) == out.end()) out.push_back(t);
    }
    if (!out.empty()) break;
  }
  return out;
}

}  // namespace tavlo::shell
