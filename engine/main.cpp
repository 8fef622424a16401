// tavlo-archivio: the document archive's engine. It indexes documents and answers questions about them,
// serving a small HTTP API on 127.0.0.1 to the application that started it.
#include <cstdio>
#include <cstdlib>
#include <malloc.h>
#include <unistd.h>
#include <string>
#include <string_view>

#include <curl/curl.h>

#include "engine.hpp"
#include "mcp.hpp"

namespace {

int usage(const char* why) {
  std::fprintf(stderr,
               "tavlo-archivio: %s\n"
               "usage: tavlo-archivio serve --language it|en --data DIR --runtime DIR --models DIR\n"
               "                            [--audio DIR] [--chat-model FILE] [--sync DIR]\n"
               "       tavlo-archivio mcp --port N [--anon-map FILE --anon-terms FILE]\n"
               "The bearer token comes from TAVLO_ARCHIVIO_TOKEN.\n",
               why);
  return 2;
}

// The MCP mode: a server over standard input and output that searches the engine running on --port.
int mcp(int argc, char** argv) {
  tavlo::engine::McpOptions o;
  for (int i = 2; i < argc; ++i) {
    std::string_view a = argv[i];
    if (i + 1 >= argc || !*argv[i + 1]) return usage("an option lacks its value");
    const char* v = argv[++i];
    if (a == "--port") {
      int p = std::atoi(v);
      if (p <= 0 || p > 65535) return usage("the port is a number from 1 to 65535");
      o.port = static_cast<std::uint16_t>(p);
    } else if (a == "--anon-map") {
      o.anon_map = v;
    } else if (a == "--anon-terms") {
      o.anon_terms = v;
    } else {
      return usage("unknown option");
    }
  }
  if (!o.port) return usage("--port is needed");
  if (o.anon_map.has_value() != o.anon_terms.has_value()) return usage("--anon-map and --anon-terms go together");
  const char* token = std::getenv("TAVLO_ARCHIVIO_TOKEN");
  if (!token || !*token) return usage("TAVLO_ARCHIVIO_TOKEN is not set");
  o.token = token;
  ::unsetenv("TAVLO_ARCHIVIO_TOKEN");
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int rc = tavlo::engine::serve_mcp(o);
  curl_global_cleanup();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  using tavlo::engine::Options;
  // Text recognition runs one thread per page read (the engine reads several documents side by side):
  // tesseract's OpenMP threads, which read their limit before main, would otherwise spin against each
  // other and make a page take many times as long on a busy computer. The engine starts itself again,
  // the same process, with that limit.
  if (!std::getenv("OMP_THREAD_LIMIT")) {
    ::setenv("OMP_THREAD_LIMIT", "1", 1);
    ::execv("/proc/self/exe", argv);
  }
  if (argc < 2) return usage("no command");
  std::string_view command = argv[1];
  if (command == "mcp") return mcp(argc, argv);
  if (command != "serve") return usage("unknown command");
  Options o;
  bool have_data = false, have_runtime = false, have_models = false;
  for (int i = 2; i < argc; ++i) {
    std::string_view a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--language" || a == "--data" || a == "--runtime" || a == "--models" || a == "--audio" ||
        a == "--chat-model" || a == "--sync") {
      v = value();
      if (!v || !*v) return usage("an option lacks its value");
    } else {
      return usage("unknown option");
    }
    if (a == "--language") {
      o.language = v;
      if (o.language != "it" && o.language != "en") return usage("the language is it or en");
    } else if (a == "--data") {
      o.data = v;
      have_data = true;
    } else if (a == "--runtime") {
      o.runtime = v;
      have_runtime = true;
    } else if (a == "--models") {
      o.models = v;
      have_models = true;
    } else if (a == "--audio") {
      o.audio = v;
    } else if (a == "--chat-model") {
      o.chat_model = v;
    } else if (a == "--sync") {
      o.sync = v;
    }
  }
  if (!have_data || !have_runtime || !have_models) return usage("--data, --runtime and --models are needed");
  const char* token = std::getenv("TAVLO_ARCHIVIO_TOKEN");
  if (!token || !*token) return usage("TAVLO_ARCHIVIO_TOKEN is not set");
  std::string kept(token);
  ::unsetenv("TAVLO_ARCHIVIO_TOKEN");  // the programs the engine starts never see it
  // Answers of a few hundred kilobytes (a page of the list) are made on one thread and freed on another
  // many times a second: with the allocator's defaults each one came from fresh pages of the kernel and
  // went back to it after use, and touching the new pages cost more than writing the answer. Blocks up to
  // 4 MiB stay in the heap, and a heap keeps up to 8 MiB free before it gives memory back.
  ::mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
  ::mallopt(M_TRIM_THRESHOLD, 8 * 1024 * 1024);
  curl_global_init(CURL_GLOBAL_DEFAULT);
  int rc = tavlo::engine::serve(o, kept);
  curl_global_cleanup();
  return rc;
}
