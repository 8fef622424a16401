// A small libcurl client for the host tests: one request, its status, headers and body.
#pragma once

#include <curl/curl.h>

#include <map>
#include <string>
#include <vector>

namespace tavlo::test {

// Sends one blocking request through libcurl and gathers the reply in an HttpResult. Two callbacks
// fill the body and the header map while the transfer runs, and the status is read only once it
// has succeeded. A failed or timed-out transfer therefore leaves status 0, perhaps beside headers
// or body that had already arrived.
struct HttpResult {
  long status = 0;
  std::map<std::string, std::string> headers;  // names lowercased
  std::string body;
};

inline HttpResult http_request(const std::string& method, const std::string& url,
                               const std::vector<std::string>& headers, const std::string& body = {},
                               long timeout_s = 20) {
  HttpResult out;
  CURL* c = curl_easy_init();
  curl_slist* list = nullptr;
  for (auto& h : headers) list = curl_slist_append(list, h.c_str());
  // An empty value removes the header, so libcurl does not hold back a larger body waiting for
  // "100 Continue".
  list = curl_slist_append(list, "Expect:");
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
  curl_easy_setopt(c, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(c, CURLOPT_TIMEOUT, timeout_s);
  if (method == "POST") {
    // libcurl keeps this pointer without copying: body must outlive the transfer. The explicit
    // size lets it contain zero bytes.
    curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
  }
  // The plus yields a plain function pointer, which the variadic curl_easy_setopt needs.
  auto write = +[](char* p, size_t s, size_t n, void* u) -> size_t {
    static_cast<std::string*>(u)->append(p, s * n);
    return s * n;
  };
  auto header = +[](char* p, size_t s, size_t n, void* u) -> size_t {
    std::string line(p, s * n);
    // "X-A: b\r\n" is stored as x-a with value b; a repeated name keeps its last value, and a line
    // without a colon, such as the status line, is skipped.
    auto colon = line.find(':');
    if (colon != std::string::npos) {
      std::string name = line.substr(0, colon);
      for (auto& ch : name) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
      std::string value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ')) value.erase(value.begin());
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n')) value.pop_back();
      (*static_cast<std::map<std::string, std::string>*>(u))[name] = value;
    }
    return s * n;
  };
  curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, write);
  curl_easy_setopt(c, CURLOPT_WRITEDATA, &out.body);
  curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, header);
  curl_easy_setopt(c, CURLOPT_HEADERDATA, &out.headers);
  if (curl_easy_perform(c) == CURLE_OK) curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &out.status);
  curl_slist_free_all(list);
  curl_easy_cleanup(c);
  return out;
}

}  // namespace tavlo::test
