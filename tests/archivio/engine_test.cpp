// The engine against its contract: a real process, real HTTP on loopback, real documents.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "archivio/documents.hpp"
#include "archivio/engine_process.hpp"
#include "support/files.hpp"
#include "support/processes.hpp"

namespace fs = std::filesystem;
using nlohmann::json;
using tavlo::test::EngineProcess;

namespace {

// Gives each test its own folder tree and starts engines on it. An engine held in a local variable
// of the test ends when the test body does, before TearDown deletes the tree under it. Starting a
// second engine on the same root_ is how tests check what survives a restart.
class EngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Process id and test name together keep test processes that run in parallel apart.
    root_ = fs::temp_directory_path() / ("tavlo-engine-" + std::to_string(::getpid()) + "-" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Process ids come round again, so a tree left by an interrupted run could otherwise pass for
    // this test's data.
    fs::remove_all(root_);
    for (auto d : {"data", "runtime", "models", "in"}) fs::create_directories(root_ / d);
  }
  void TearDown() override {
    // The overload with an error code does not throw, so leftovers that cannot be deleted do not
    // fail a test that passed.
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // Tokens count up with the starts: the first engine of a test has "tok-1", the second "tok-2". A
  // failed start is recorded without ending the test and returns an engine whose port is 0, which
  // is why tests assert on the port or on the notebook id next.
  EngineProcess start(const std::vector<std::string>& extra = {}, const std::string& language = "it") {
    std::string error;
    auto e = EngineProcess::start(root_, "tok-" + std::to_string(++starts_), error, extra, language);
    EXPECT_EQ(error, "");
    return e;
  }

  // Waits until every listed document is "ready" or "error"; returns the documents by id.
  std::map<std::string, json> settle(const EngineProcess& e, const std::string& notebook,
                                     const std::set<std::string>& ids, std::chrono::seconds timeout = std::chrono::seconds(120)) {
    // Holds the whole listing, not just the awaited ids, so callers can also look at other
    // documents.
    std::map<std::string, json> docs;
    bool done = tavlo::test::eventually(
        [&] {
          // Each poll starts afresh, so an entry from an earlier answer cannot linger in the
          // result.
          docs.clear();
          auto list = e.get_json("/api/notebooks/" + notebook + "/documents");
          // A failed or unparsable answer counts as not settled yet and is asked for again until
          // the timeout.
          if (!list.is_array()) return false;
          std::size_t settled = 0;
          for (auto& d : list) {
            docs[d["id"]] = d;
            if (ids.count(d["id"]) && (d["status"] == "ready" || d["status"] == "error")) ++settled;
          }
          // Every id must appear in the listing. An empty id, as add_path returns after a failure,
          // matches no document and lets the whole timeout pass.
          return settled == ids.size();
        },
        timeout);
    // Not fatal: the caller still gets the last listing, and its own checks show which document
    // was late.
    EXPECT_TRUE(done) << "documents did not settle";
    return docs;
  }

  // Adds one file by its path and returns the new document's id. The engine has only accepted the
  // file at this point; callers use settle() before they look at its text.
  std::string add_path(const EngineProcess& e, const std::string& notebook, const fs::path& p) {
    auto r = e.call("POST", "/api/notebooks/" + notebook + "/paths", json{{"paths", {p.string()}}}.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    auto j = json::parse(r.body, nullptr, false);
    // The shape is checked before indexing, so a refused path is reported with the engine's answer
    // and gives an empty id.
    if (!j.is_array() || j.size() != 1 || !j[0].contains("document")) {
      ADD_FAILURE() << r.body;
      return {};
    }
    EXPECT_EQ(j[0]["path"], p.string());
    return j[0]["document"]["id"];
  }

  fs::path root_;
  // Number of starts in this test, from which start() makes the token.
  int starts_ = 0;
};

TEST_F(EngineTest, RefusesEveryRequestWithoutItsTokenInItsLanguage) {
  // The first start, so the valid token is "tok-1"; the cases below are built around it.
  auto e = start();
  ASSERT_GT(e.port, 0);
  struct Case {
    const char* method;
    const char* path;
    std::optional<std::string> bearer;
  };
  // Near misses: no token, the right one with a letter more, its beginning, a different word,
  // another case, and the token the next start will have. A comparison by prefix or without regard
  // to case would let one through.
  std::vector<Case> cases = {{"GET", "/api/notebooks", ""},
                             {"GET", "/api/notebooks", "tok-1x"},
                             {"GET", "/api/notebooks", "tok-"},
                             {"GET", "/api/search?mode=keyword&q=a", "wrong"},
                             {"POST", "/api/chat", "TOK-1"},
                             {"GET", "/api/documents/x/file", "tok-2"}};
  for (const auto& c : cases) {
    // The paths include a document that does not exist: the answer must still be 401, so the token
    // is checked before anything is looked up.
    auto r = e.call(c.method, c.path, "{}", c.bearer);
    EXPECT_EQ(r.status, 401) << c.path << " " << *c.bearer;
    EXPECT_EQ(r.body, "non autorizzato");
    EXPECT_EQ(r.headers["content-type"], "text/plain; charset=utf-8");
  }
  // No Authorization header at all, and a scheme other than Bearer.
  EXPECT_EQ(tavlo::test::http_request("GET", e.url("/api/notebooks"), {}).status, 401);
  EXPECT_EQ(tavlo::test::http_request("GET", e.url("/api/notebooks"), {"Authorization: Basic tok-1"}).status, 401);
  // The right token is accepted, so the refusals above do not come from an engine that refuses
  // everybody.
  EXPECT_EQ(e.call("GET", "/api/notebooks").status, 200);
  // Ended before the next start, which uses the same data folder.
  e.close_and_wait();

  // The second start carries "tok-2", which call() sends by default; the "nope" below replaces it
  // for that one request.
  auto en = start({}, "en");
  EXPECT_EQ(en.call("GET", "/api/notebooks", {}, "nope").body, "unauthorized");
  EXPECT_EQ(en.call("GET", "/api/documents/none/text").body, "document not found");
  EXPECT_EQ(en.call("GET", "/api/nothing").status, 404);
}

TEST_F(EngineTest, ListensOnLoopbackAndKeepsOneDefaultNotebookAcrossStarts) {
  auto e = start();
  ASSERT_GT(e.port, 0);
  // Compared as a whole string, so key order and spacing are part of what is checked.
  EXPECT_EQ(e.ready_line, "{\"event\":\"ready\",\"port\":" + std::to_string(e.port) + "}");
  auto list = e.get_json("/api/notebooks");
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.size(), 1u);
  std::string id = list[0]["id"];
  EXPECT_FALSE(id.empty());
  // The second engine may start on this folder only after the first has exited; the exit code
  // shows that it ended by itself.
  auto status = e.close_and_wait();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->code, 0);

  auto again = start();
  auto second = again.get_json("/api/notebooks");
  ASSERT_EQ(second.size(), 1u);
  // The same id means the notebook was read from the data folder. A new default made at each start
  // would also give a list of one, but with another id.
  EXPECT_EQ(second[0]["id"], id);
}

TEST_F(EngineTest, ExitsWhenStandardInputEnds) {
  auto e = start();
  ASSERT_GT(e.port, 0);
  // Kept apart because the port is tried again after the engine has ended.
  int port = e.port;
  // Connections kept alive after their answers, as the application's client keeps them, hold nothing up;
  // on them, each request shows the token again.
  namespace net = boost::asio;
  net::io_context io;
  net::ip::tcp::socket kept(io), other(io);
  boost::system::error_code ec;
  for (auto* s : {&kept, &other}) {
    s->connect({net::ip::make_address("127.0.0.1"), static_cast<unsigned short>(port)}, ec);
    ASSERT_FALSE(ec) << ec.message();
  }
  // Sends one request on an open connection and returns the first 12 characters of the answer,
  // such as "HTTP/1.1 200". Without a "Connection: close" header the engine may keep the
  // connection for the next request.
  auto ask = [&](net::ip::tcp::socket& kept, const std::string& token) {
    std::string req = "GET /api/notebooks HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer " + token + "\r\n\r\n";
    net::write(kept, net::buffer(req), ec);
    // The whole answer: its head, then as many bytes of body as it announces.
    std::string reply;
    char buf[4096];
    auto read_more = [&] {
      auto n = kept.read_some(net::buffer(buf), ec);
      // After an error nothing is appended, and the false result ends both reading loops.
      reply.append(buf, ec ? 0 : n);
      return !ec;
    };
    while (reply.find("\r\n\r\n") == std::string::npos && read_more()) {
    }
    auto head_end = reply.find("\r\n\r\n");
    auto length_at = reply.find("Content-Length: ");
    // An answer cut short, or one without a length, is returned as it stands, and the comparison
    // at the caller shows it.
    if (head_end == std::string::npos || length_at == std::string::npos) return reply;
    // stoul stops at the carriage return, so the rest of the head after the number does no harm.
    std::size_t length = std::stoul(reply.substr(length_at + 16));
    // The body has to be drained: bytes left in the socket would be taken for the start of the
    // next answer on this connection. The 4 is the blank line that ends the head.
    while (reply.size() < head_end + 4 + length && read_more()) {
    }
    return reply.substr(0, 12);
  };
  EXPECT_EQ(ask(kept, e.token), "HTTP/1.1 200");
  EXPECT_EQ(ask(kept, e.token), "HTTP/1.1 200");
  EXPECT_EQ(ask(other, e.token), "HTTP/1.1 200");
  // This connection has just been answered with the right token, so a 200 here would mean that the
  // engine remembers connections instead of checking requests.
  EXPECT_EQ(ask(other, "wrong"), "HTTP/1.1 401");
  // Both sockets are still open at this point, so an engine that waits for its clients to leave
  // would miss the deadline.
  auto status = e.close_and_wait(std::chrono::seconds(10));
  ASSERT_TRUE(status) << "the engine kept running after its standard input ended";
  EXPECT_EQ(status->code, 0);
  // Status 0 stands for no HTTP answer at all, as expected once nobody listens on the port.
  EXPECT_EQ(tavlo::test::http_request("GET", "http://127.0.0.1:" + std::to_string(port) + "/api/notebooks", {}).status, 0);
}

TEST_F(EngineTest, RefusesABadCommandLine) {
  struct Case {
    std::vector<std::string> args;
    bool token;
  };
  // One mistake per case: a required folder missing, a language not offered, an unknown option, no
  // token in the environment, and an unknown command.
  std::vector<Case> cases = {{{"serve", "--data", "d", "--runtime", "r"}, true},
                             {{"serve", "--language", "de", "--data", "d", "--runtime", "r", "--models", "m"}, true},
                             {{"serve", "--data", "d", "--runtime", "r", "--models", "m", "--bogus"}, true},
                             {{"serve", "--data", "d", "--runtime", "r", "--models", "m"}, false},
                             {{"other"}, true}};
  for (const auto& c : cases) {
    tavlo::platform::ProcessOptions o;
    o.program = TAVLO_ENGINE;
    o.args = c.args;
    // The relative folders "d", "r" and "m" would be created, if at all, inside the test's own
    // tree.
    o.cwd = root_;
    if (c.token) o.env_set["TAVLO_ARCHIVIO_TOKEN"] = "t";
    else o.env_remove.push_back("TAVLO_ARCHIVIO_TOKEN");
    o.in = tavlo::platform::Stdio::Pipe;
    o.out = tavlo::platform::Stdio::Pipe;
    o.err = tavlo::platform::Stdio::Null;
    auto p = tavlo::platform::Process::spawn(o);
    ASSERT_TRUE(p);
    // Nothing here closes the child's input first, so it has to exit because of its arguments and
    // not because its input ended.
    auto status = p->wait_for(std::chrono::seconds(10));
    ASSERT_TRUE(status);
    EXPECT_EQ(status->code, 2) << c.args.back();
  }
}

TEST_F(EngineTest, EveryKindOfDocumentBecomesReadyWithItsText) {
  // The page carries what extraction has to handle: a title, a style and a script whose contents
  // must not become text, and the letter ì written once as a named and once as a numeric entity.
  tavlo::test::LocalPage page(
      "<html><head><title>Pagina di prova</title><style>.x{color:red}</style><script>var nascosto=1;</script></head>"
      "<body><h1>Regolamento</h1><p>Il condominio si riunisce il luned&igrave; &amp; il gioved&#236;.</p></body></html>");
  auto e = start();
  std::string nb = e.notebook();
  ASSERT_FALSE(nb.empty());

  tavlo::test::write_file(root_ / "in/nota.txt", "Promemoria: rinnovare il contratto di locazione.\n");
  tavlo::test::write_file(root_ / "in/appunti.md", "# Appunti\n\nLa **riunione** è spostata a venerdì.\n");
  tavlo::test::write_file(root_ / "in/relazione.pdf",
                          tavlo::test::make_pdf({"Prima pagina: bilancio annuale", "Seconda pagina: fornitore Bianchi"}));
  tavlo::test::make_docx(root_ / "in/lettera.docx", {"Gentile cliente,", "la fattura 17 & 18 è allegata."});
  ASSERT_TRUE(tavlo::test::make_png(root_ / "in/scansione.png", "FATTURA NUMERO 4821"));
  tavlo::test::write_file(root_ / "in/rotto.pdf", "this is not a pdf");

  // `word` is a piece of text that only a successful extraction yields, and an empty `pages` means
  // that page_count must be null.
  struct Case {
    fs::path file;
    std::string kind, word;
    std::optional<int> pages;
  };
  // The PDF's word is on its second page and the DOCX's holds an ampersand, so reading one page
  // only, or leaving XML escapes in place, fails here.
  std::vector<Case> cases = {{"nota.txt", "txt", "locazione", std::nullopt},
                             {"appunti.md", "md", "venerdì", std::nullopt},
                             {"relazione.pdf", "pdf", "Bianchi", 2},
                             {"lettera.docx", "docx", "fattura 17 & 18", std::nullopt},
                             {"scansione.png", "image", "4821", std::nullopt}};
  // Points into `cases`, which therefore must not grow or be reordered from here on.
  std::map<std::string, const Case*> by_id;
  std::set<std::string> ids;
  for (const auto& c : cases) {
    auto id = add_path(e, nb, root_ / "in" / c.file);
    by_id[id] = &c;
    ids.insert(id);
  }
  // Accepted like the others, since its name ends in .pdf; the failure shows only once the content
  // is read.
  auto broken = add_path(e, nb, root_ / "in/rotto.pdf");
  ids.insert(broken);
  auto link = e.call("POST", "/api/notebooks/" + nb + "/links", json{{"url", page.url()}}.dump());
  ASSERT_EQ(link.status, 200) << link.body;
  std::string link_id = json::parse(link.body)["document"]["id"];
  ids.insert(link_id);

  // Seven documents are waited for together: five good files, the broken one and the link.
  auto docs = settle(e, nb, ids);
  for (const auto& [id, c] : by_id) {
    const auto& d = docs[id];
    EXPECT_EQ(d["status"], "ready") << c->file << " " << d.dump();
    EXPECT_EQ(d["kind"], c->kind);
    EXPECT_EQ(d["title"], c->file.string());
    EXPECT_EQ(d["orig_path"], (root_ / "in" / c->file).string());
    if (c->pages) EXPECT_EQ(d["page_count"], *c->pages);
    else EXPECT_TRUE(d["page_count"].is_null());
    for (auto key : {"id", "title", "kind", "status", "error_msg", "page_count", "added_at", "summary", "tags", "orig_path"})
      EXPECT_TRUE(d.contains(key)) << key;
    auto t = e.get_json("/api/documents/" + id + "/text");
    // Looks for a piece of the text and not for equality, as layout and text recognition may add
    // blanks or line breaks.
    EXPECT_NE(t["text"].get<std::string>().find(c->word), std::string::npos) << c->file << ": " << t["text"];
    // The file comes back byte for byte, from the engine's own copy.
    auto f = e.call("GET", "/api/documents/" + id + "/file");
    EXPECT_EQ(f.status, 200);
    EXPECT_EQ(f.body, tavlo::test::slurp(root_ / "in" / c->file)) << c->file;
  }
  EXPECT_EQ(docs[broken]["status"], "error");
  // The broken file ends with its own message while the other six become ready, so one failure
  // does not stop the work.
  EXPECT_EQ(docs[broken]["error_msg"], "PDF non leggibile");

  const auto& l = docs[link_id];
  EXPECT_EQ(l["status"], "ready") << l.dump();
  EXPECT_EQ(l["kind"], "link");
  EXPECT_EQ(l["title"], "Pagina di prova");
  auto lt = e.get_json("/api/documents/" + link_id + "/text")["text"].get<std::string>();
  // Both entity forms and "&amp;" have to come out as the characters they stand for.
  EXPECT_NE(lt.find("Il condominio si riunisce il lunedì & il giovedì."), std::string::npos) << lt;
  // "nascosto" occurs only in the script and "color" only in the style sheet.
  EXPECT_EQ(lt.find("nascosto"), std::string::npos);
  EXPECT_EQ(lt.find("color"), std::string::npos);
  auto viewer = e.get_json("/api/documents/" + link_id + "/viewer");
  EXPECT_EQ(viewer["source"], page.url());
  EXPECT_EQ(viewer["has_file"], false);
  EXPECT_EQ(e.call("GET", "/api/documents/" + link_id + "/file").body, "il documento non ha un file");
}

TEST_F(EngineTest, RefusesPathsAndLinksItMustNotRead) {
  auto e = start();
  std::string nb = e.notebook();
  tavlo::test::write_file(root_ / "in/vero.txt", "testo");
  // The link points to a file that would be accepted under its own name, so the refusal is for the
  // link itself.
  fs::create_symlink(root_ / "in/vero.txt", root_ / "in/collegato.txt");
  // A folder whose name ends in .txt gets past the check of the format and must be stopped by the
  // check of its type.
  fs::create_directories(root_ / "in/cartella.txt");
  struct Case {
    // Held as JSON and not as a string so that a number can be sent too.
    json path;
    std::string error;
  };
  // Several of these lead to a file that exists: the one with "..", and the one with a NUL byte,
  // which a C function would read as ending at "vero.txt". The .exe is never created yet gets the
  // format error, so the format is judged before the file is looked for.
  std::vector<Case> cases = {{"relativo.txt", "percorso non valido"},
                             {"", "percorso non valido"},
                             {(root_ / "in/../in/vero.txt").string(), "percorso non valido"},
                             {std::string((root_ / "in/vero.txt").string()) + std::string("\0x", 2), "percorso non valido"},
                             {(root_ / "in/collegato.txt").string(), "percorso non valido"},
                             {(root_ / "in/cartella.txt").string(), "non è un file"},
                             {(root_ / "in/manca.txt").string(), "file non trovato"},
                             {(root_ / "in/programma.exe").string(), "formato non supportato"},
                             {42, "percorso non valido"}};
  json paths = json::array();
  // All go in one request, which answers 200 with one result per path in the order sent. A bad
  // path therefore does not spoil the rest of a batch.
  for (const auto& c : cases) paths.push_back(c.path);
  auto r = e.call("POST", "/api/notebooks/" + nb + "/paths", json{{"paths", paths}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  auto j = json::parse(r.body);
  ASSERT_EQ(j.size(), cases.size());
  for (std::size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(j[i]["path"], cases[i].path);
    // The default is an empty string, so a result without an error fails the comparison.
    EXPECT_EQ(j[i].value("error", ""), cases[i].error) << cases[i].path;
    EXPECT_FALSE(j[i].contains("document"));
  }
  EXPECT_TRUE(e.get_json("/api/notebooks/" + nb + "/documents").empty());

  // Other schemes, an address without a host, and one with a blank where the host should be.
  for (std::string url : {"file:///etc/passwd", "ftp://127.0.0.1/x", "http://", "javascript:alert(1)", "http:// x",
                          "gopher://127.0.0.1/"}) {
    auto lr = e.call("POST", "/api/notebooks/" + nb + "/links", json{{"url", url}}.dump());
    EXPECT_EQ(lr.status, 400) << url;
    EXPECT_EQ(lr.body, "indirizzo non valido: solo http e https");
  }
  // A body that cannot be parsed refuses the whole request, unlike a bad path inside a well-formed
  // one.
  EXPECT_EQ(e.call("POST", "/api/notebooks/" + nb + "/paths", "not json").status, 400);
  EXPECT_EQ(e.call("POST", "/api/notebooks/nessuno/paths", "{\"paths\":[]}").body, "quaderno non trovato");
  // The engine routes on the raw path: no dot segment and no escape reaches a handler.
  for (std::string p : {"/api/notebooks/../notebooks", "/api/%2e%2e/notebooks", "/api/documents/%2E%2E/file",
                        "/api//notebooks"}) {
    EXPECT_EQ(e.raw_status("GET", p), 404) << p;
  }
}

TEST_F(EngineTest, KeywordSearchIgnoresAccentsAndTakesAnyTextLiterally) {
  auto e = start();
  std::string nb = e.notebook();
  tavlo::test::write_file(root_ / "in/citta.txt", "La città di Perugia è bella. Vedi art. 1..3 del regolamento.");
  tavlo::test::write_file(root_ / "in/altro.txt", "Un testo che parla di altro: mare e montagna.");
  std::set<std::string> ids{add_path(e, nb, root_ / "in/citta.txt"), add_path(e, nb, root_ / "in/altro.txt")};
  settle(e, nb, ids);
  // Percent-encodes the query by bytes, so "à" travels as %C3%A0 and quotes, stars and blanks
  // reach the engine exactly as typed.
  auto search = [&](const std::string& q) {
    std::string enc;
    // Unsigned, because isalnum is undefined for a negative char and %02X would print one with
    // leading Fs.
    for (unsigned char c : q) {
      char buf[4];
      std::snprintf(buf, sizeof buf, "%%%02X", c);
      enc += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(buf);
    }
    auto r = e.call("GET", "/api/search?mode=keyword&notebook_id=" + nb + "&q=" + enc);
    EXPECT_EQ(r.status, 200) << q << ": " << r.body;
    return json::parse(r.body, nullptr, false);
  };
  struct Case {
    std::string query;
    std::size_t hits;
  };
  // Words are joined by "and": "mare" and "città" are in different files, so together they find
  // nothing. Operators count as plain words: in the query with OR, and in the one with NEAR, the
  // documents would have to contain those words. A lone star or blanks hold no word and give an
  // empty list, not an error.
  std::vector<Case> cases = {{"città", 1},           {"citta", 1},          {"CITTÀ", 1},    {"perugia bella", 1},
                             {"art. 1..3", 1},       {"mare", 1},           {"mare città", 0},
                             {"\"città", 1},         {"città\" OR \"mare", 0}, {"NEAR(città", 0},
                             {"*", 0},               {"città*", 1},         {"", 0},         {"   ", 0},
                             {"col:città", 0},       {"-mare", 1},          {"^città", 1}};
  for (const auto& c : cases) {
    auto hits = search(c.query);
    // Asserted first, because a syntax error in the index query would come back as something other
    // than a list.
    ASSERT_TRUE(hits.is_array()) << c.query;
    EXPECT_EQ(hits.size(), c.hits) << "query: " << c.query;
  }
  auto hit = search("citta")[0];
  EXPECT_NE(hit["chunk"]["text"].get<std::string>().find("città di Perugia"), std::string::npos);
  EXPECT_EQ(hit["document_title"], "citta.txt");
  EXPECT_TRUE(ids.count(hit["chunk"]["document_id"]));
  EXPECT_FALSE(hit["snippet"].get<std::string>().empty());
  EXPECT_EQ(e.call("GET", "/api/search?mode=semantic&q=x").status, 400);
}

TEST_F(EngineTest, ChatStreamsDataLinesAnsweredFromPassages) {
  auto e = start();
  std::string nb = e.notebook();
  tavlo::test::write_file(root_ / "in/relazione.pdf",
                          tavlo::test::make_pdf({"Introduzione generale", "Il fornitore Bianchi consegna il lunedi"}));
  settle(e, nb, {add_path(e, nb, root_ / "in/relazione.pdf")});

  // Posts a question and cuts the answer into events, one JSON object per line after the six
  // characters "data: ". The splitting relies on the last line ending in a line break too, which
  // is checked just before.
  auto ask = [&](const json& body) {
    auto r = e.call("POST", "/api/chat", body.dump());
    EXPECT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.headers["content-type"], "text/event-stream; charset=utf-8");
    EXPECT_FALSE(r.body.empty());
    EXPECT_EQ(r.body.back(), '\n');
    std::vector<json> events;
    std::size_t start = 0;
    while (start < r.body.size()) {
      auto nl = r.body.find('\n', start);
      std::string line = r.body.substr(start, nl - start);
      start = nl + 1;
      EXPECT_TRUE(line.starts_with("data: ")) << line;
      EXPECT_EQ(line.find('\r'), std::string::npos);
      events.push_back(json::parse(line.substr(6)));
    }
    return events;
  };
  auto events = ask({{"notebook_id", nb}, {"question", "Quando consegna Bianchi?"}, {"chat_id", nullptr}});
  // The least possible is the sources, one token and the closing event.
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events.front()["type"], "sources");
  ASSERT_EQ(events.front()["sources"].size(), 1u);
  auto src = events.front()["sources"][0];
  EXPECT_EQ(src["document_title"], "relazione.pdf");
  // The supplier is named on the second page only, so the page number has to come from the passage
  // and not from the document's start.
  EXPECT_EQ(src["page_start"], 2);
  std::string answer;
  // Everything between the first and the last event is a piece of the answer, joined here in the
  // order received.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["type"], "token");
    answer += events[i]["text"].get<std::string>();
  }
  EXPECT_EQ(answer.substr(0, answer.find('\n')),
            "Su questo computer non c'è un modello linguistico: ecco i passaggi dell'archivio che rispondono alla "
            "domanda.");
  // The marker in the text must be the one announced with the sources, since that is how a reader
  // gets from a passage to its document.
  EXPECT_NE(answer.find("[" + src["marker"].dump() + "] Il fornitore Bianchi consegna il lunedi"), std::string::npos)
      << answer;
  auto done = events.back();
  EXPECT_EQ(done["type"], "done");
  EXPECT_EQ(done["used_markers"], json::array({src["marker"]}));
  std::string chat = done["chat_id"];
  EXPECT_FALSE(chat.empty());

  // The same conversation goes on under its id; an unknown notebook and an empty question are refused.
  auto next = ask({{"notebook_id", nb}, {"question", "e la montagna?"}, {"chat_id", chat}});
  EXPECT_EQ(next.back()["chat_id"], chat);
  EXPECT_TRUE(next.front()["sources"].empty());
  EXPECT_TRUE(next.back()["used_markers"].empty());
  EXPECT_EQ(e.call("POST", "/api/chat", json{{"notebook_id", "x"}, {"question", "a"}, {"chat_id", nullptr}}.dump()).body,
            "quaderno non trovato");
  EXPECT_EQ(e.call("POST", "/api/chat", json{{"notebook_id", nb}, {"question", " "}, {"chat_id", nullptr}}.dump()).body,
            "domanda vuota");
}

TEST_F(EngineTest, KeepsEveryAcceptedDocumentThroughAKillMidAdd) {
  // Must be well above the 15 adds awaited below, so that some are still to come when the engine
  // is killed.
  constexpr int kFiles = 60;
  for (int i = 0; i < kFiles; ++i)
    tavlo::test::write_file(root_ / "in" / ("doc" + std::to_string(i) + ".txt"),
                            "documento numero " + std::to_string(i) + " " + std::string(3000, 'x'));
  auto e = start();
  std::string nb = e.notebook();
  // Guards `accepted`, which the adding thread fills while the main thread waits for it to grow.
  std::mutex lock;
  std::condition_variable cv;
  std::map<std::string, int> accepted;
  std::thread adder([&] {
    for (int i = 0; i < kFiles; ++i) {
      auto r = e.call("POST", "/api/notebooks/" + nb + "/paths",
                      json{{"paths", {(root_ / "in" / ("doc" + std::to_string(i) + ".txt")).string()}}}.dump());
      if (r.status != 200) return;  // the engine is gone
      auto j = json::parse(r.body);
      std::lock_guard g(lock);
      // Recorded only after the engine's 200, so the map holds exactly what the engine confirmed.
      // An add whose answer was cut off by the kill is not in it and may or may not survive.
      accepted[j[0]["document"]["id"]] = i;
      cv.notify_all();
    }
  });
  {
    std::unique_lock g(lock);
    // By now some documents are confirmed and others still to be sent; the predicate also covers
    // adds made before the wait began.
    cv.wait(g, [&] { return accepted.size() >= 15; });
  }
  e.child.kill();  // SIGKILL while adds go on and the worker reads
  // After the join nobody else touches `accepted`, so it is read without the lock from here on.
  adder.join();
  ASSERT_TRUE(e.child.wait_for(std::chrono::seconds(10)));
  // If every file had been added before the kill, the test would prove nothing about an
  // interruption, so it stops here.
  ASSERT_LT(accepted.size(), static_cast<std::size_t>(kFiles)) << "the kill came after every add";

  auto again = start();
  std::set<std::string> ids;
  for (auto& [id, _] : accepted) ids.insert(id);
  // Documents the dead engine had accepted but not finished must be taken up again by this one, or
  // they would never settle.
  auto docs = settle(again, nb, ids);
  for (auto& [id, i] : accepted) {
    ASSERT_TRUE(docs.count(id)) << "lost document " << i;
    EXPECT_EQ(docs[id]["status"], "ready");
    auto text = again.get_json("/api/documents/" + id + "/text")["text"].get<std::string>();
    // Equality with the source file also catches a text stored only in part.
    EXPECT_EQ(text, tavlo::test::slurp(root_ / "in" / ("doc" + std::to_string(i) + ".txt"))) << i;
    EXPECT_EQ(again.call("GET", "/api/documents/" + id + "/file").body,
              tavlo::test::slurp(root_ / "in" / ("doc" + std::to_string(i) + ".txt")));
  }
}

TEST_F(EngineTest, TagsAndRemovalChangeTheDocument) {
  auto e = start();
  std::string nb = e.notebook();
  tavlo::test::write_file(root_ / "in/a.txt", "contratto di fornitura");
  auto id = add_path(e, nb, root_ / "in/a.txt");
  settle(e, nb, {id});
  // Tags and summary go in one request, and are then read back both from the listing and from the
  // text.
  auto r = e.call("POST", "/api/documents/" + id + "/tags", json{{"tags", {"contratti", "fornitori"}}, {"summary", "Un contratto."}}.dump());
  ASSERT_EQ(r.status, 200) << r.body;
  auto d = e.get_json("/api/notebooks/" + nb + "/documents")[0];
  EXPECT_EQ(d["tags"], json::array({"contratti", "fornitori"}));
  EXPECT_EQ(d["summary"], "Un contratto.");
  EXPECT_EQ(e.get_json("/api/documents/" + id + "/text")["summary"], "Un contratto.");
  EXPECT_EQ(e.get_json("/api/documents/" + id + "/text")["tags"], json::array({"contratti", "fornitori"}));
  // A tag that is not a string refuses the request.
  EXPECT_EQ(e.call("POST", "/api/documents/" + id + "/tags", json{{"tags", {1}}}.dump()).status, 400);
  EXPECT_EQ(e.call("DELETE", "/api/documents/" + id).status, 200);
  EXPECT_TRUE(e.get_json("/api/notebooks/" + nb + "/documents").empty());
  // The search index must forget the document too, not just the listing. No notebook is given, so
  // the search is not narrowed to one.
  EXPECT_EQ(e.get_json("/api/search?mode=keyword&q=contratto").size(), 0u);
  // A second removal finds nothing, so it is told apart from the first.
  EXPECT_EQ(e.call("DELETE", "/api/documents/" + id).status, 404);
}

}  // namespace

namespace {

// The engine's MCP mode as the CLI starts it: JSON-RPC lines over its standard input and output.
struct McpSession {
  tavlo::platform::Process child;
  // Bytes read from the child but not yet returned; one read may bring more than one line, or part
  // of one.
  std::string pending;
  int next_id = 1;

  static McpSession start(int port, const std::string& token, const std::vector<std::string>& extra = {}) {
    tavlo::platform::ProcessOptions o;
    o.program = TAVLO_ENGINE;
    o.args = {"mcp", "--port", std::to_string(port)};
    o.args.insert(o.args.end(), extra.begin(), extra.end());
    o.env_set["TAVLO_ARCHIVIO_TOKEN"] = token;
    o.in = tavlo::platform::Stdio::Pipe;
    o.out = tavlo::platform::Stdio::Pipe;
    auto spawned = tavlo::platform::Process::spawn(o);
    EXPECT_TRUE(spawned) << spawned.error();
    // The destructor rules out an implicit move constructor, so the session is built in the
    // caller's variable directly from this temporary. A named local could not be returned in the
    // same way.
    return McpSession{std::move(*spawned)};
  }
  // The end of its input is what tells the child to finish. The wait has no limit, so a child that
  // ignored it would hang the test.
  ~McpSession() {
    if (child.pid() > 0 && !child.reaped()) {
      child.close_stdin();
      child.wait();
    }
  }
  // Returns the next line as JSON: a null value after the deadline or when the child's output
  // ends, a discarded one if the line is not JSON.
  json line(std::chrono::seconds within = std::chrono::seconds(30)) {
    auto deadline = std::chrono::steady_clock::now() + within;
    while (pending.find('\n') == std::string::npos) {
      // Computed anew in each round, so output that trickles in cannot stretch the wait past the
      // deadline.
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0) return json();
      pollfd p{child.stdout_fd(), POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) continue;
      char buf[4096];
      ssize_t n = ::read(child.stdout_fd(), buf, sizeof buf);
      if (n <= 0) return json();
      pending.append(buf, static_cast<std::size_t>(n));
    }
    auto nl = pending.find('\n');
    json j = json::parse(pending.substr(0, nl), nullptr, false);
    // What follows the line stays for the next call.
    pending.erase(0, nl + 1);
    return j;
  }
  // Sends one request and takes the next line as its answer, which the id then confirms. Requests
  // are never overlapped, so order is enough to match them.
  json call(const std::string& method, json params = json::object()) {
    const int id = next_id++;
    EXPECT_TRUE(child.write_stdin(json{{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}.dump() + "\n"));
    json r = line();
    EXPECT_EQ(r["id"], id) << r.dump();
    return r;
  }
  // The text of the first content item; it expects a result and not a protocol error.
  std::string tool(const std::string& name, json args = json::object()) {
    json r = call("tools/call", {{"name", name}, {"arguments", args}});
    return r["result"]["content"][0]["text"].get<std::string>();
  }
};

}  // namespace

TEST_F(EngineTest, McpModeSearchesTheRunningEngineAndAnonymisesWithTheConversationsMap) {
  auto e = start();
  std::string nb = e.notebook();
  tavlo::test::write_file(root_ / "in/offerta.pdf",
                          tavlo::test::make_pdf({"Offerta al Progetto Orione", "Referente Ing. Carlo Neri, carlo@acme.it"}));
  settle(e, nb, {add_path(e, nb, root_ / "in/offerta.pdf")});

  auto plain = McpSession::start(e.port, e.token);
  auto init = plain.call("initialize", {{"protocolVersion", "2025-06-18"}, {"capabilities", json::object()},
                                        {"clientInfo", {{"name", "t"}, {"version", "1"}}}});
  EXPECT_EQ(init["result"]["protocolVersion"], "2025-06-18");
  // A notification has no id and gets no answer. It is written directly, because call() would wait
  // for a line that never comes.
  ASSERT_TRUE(plain.child.write_stdin(R"({"jsonrpc":"2.0","method":"notifications/initialized"})" "\n"));
  auto list = plain.call("tools/list");
  std::set<std::string> names;
  for (const auto& t : list["result"]["tools"]) names.insert(t["name"]);
  // Compared as a whole set, so an extra tool fails as well as a missing one.
  EXPECT_EQ(names, (std::set<std::string>{"cerca_archivio", "elenco_documenti"}));
  const std::string found = plain.tool("cerca_archivio", {{"query", "Orione"}});
  EXPECT_NE(found.find("[offerta.pdf, p. 1]"), std::string::npos) << found;
  EXPECT_NE(found.find("Progetto Orione"), std::string::npos) << found;
  EXPECT_NE(plain.tool("elenco_documenti").find("offerta.pdf"), std::string::npos);
  // -32601 is JSON-RPC's code for an unknown method.
  EXPECT_EQ(plain.call("nope")["error"]["code"], -32601);

  // Anonymised: the terms file and an earlier map whose numbering goes on.
  tavlo::test::write_file(root_ / "c.terms", "Progetto Orione");
  // The earlier map already uses number 3 for a person, so the next one found must become 4;
  // starting at 1 again could give one token two meanings over a conversation.
  tavlo::test::write_file(root_ / "c.json", R"({"entries":[{"token":"[PERSONA_3]","real":"Mario Bianchi"}]})");
  // Made readable by others on purpose, for the check of the permissions at the end.
  fs::permissions(root_ / "c.json", fs::perms::owner_read | fs::perms::owner_write | fs::perms::others_read);
  auto hidden = McpSession::start(e.port, e.token, {"--anon-map", (root_ / "c.json").string(), "--anon-terms",
                                                    (root_ / "c.terms").string()});
  hidden.call("initialize", {{"protocolVersion", "2025-06-18"}});
  std::string text;
  // One search for each page, so that both the listed term and the personal data come through the
  // same session.
  for (const char* page : {"Orione", "Neri"}) text += hidden.tool("cerca_archivio", {{"query", page}});
  EXPECT_EQ(text.find("Orione"), std::string::npos) << text;
  EXPECT_EQ(text.find("Carlo"), std::string::npos) << text;
  EXPECT_EQ(text.find("acme.it"), std::string::npos) << text;
  // Number 1, because the earlier map holds no token of this kind: each kind has its own count.
  EXPECT_NE(text.find("[RISERVATO_1]"), std::string::npos) << text;
  EXPECT_NE(text.find("[PERSONA_4]"), std::string::npos) << text;
  // The map is read while the session is still running, so new entries must be on disk by the time
  // the answer arrives.
  json map = json::parse(tavlo::test::slurp(root_ / "c.json"));
  std::map<std::string, std::string> entries;
  for (const auto& x : map["entries"]) entries[x["token"]] = x["real"];
  EXPECT_EQ(entries["[PERSONA_3]"], "Mario Bianchi");
  EXPECT_EQ(entries["[RISERVATO_1]"], "Progetto Orione");
  EXPECT_EQ(entries["[PERSONA_4]"], "Ing. Carlo Neri");
  EXPECT_EQ(entries["[EMAIL_1]"], "carlo@acme.it");
  // No temporary file may stay behind, as it would hold the same real names.
  EXPECT_FALSE(fs::exists(root_ / "c.json.tmp"));
  // The map holds the real names: the user's alone, also when the one before was readable by others.
  EXPECT_EQ(static_cast<unsigned>(fs::status(root_ / "c.json").permissions()) & 0777u, 0600u);

  // A wrong token: the engine refuses, and the tool says so as an error result.
  auto wrong = McpSession::start(e.port, "not-the-token");
  // Starting and initialising are not checked here; the refusal is expected at the first tool
  // call, which has to reach the engine.
  wrong.call("initialize");
  auto refused = wrong.call("tools/call", {{"name", "cerca_archivio"}, {"arguments", {{"query", "x"}}}});
  EXPECT_EQ(refused["result"]["isError"], true);
}

namespace {

TEST_F(EngineTest, ListsDocumentsInPagesInTheOrderTheyWereAdded) {
  auto e = start();
  std::string nb = e.notebook();
  json paths = json::array();
  // Seven files in a single request. The order is that of the request, and the listing is read
  // without waiting for their texts.
  for (int i = 0; i < 7; ++i) {
    tavlo::test::write_file(root_ / ("in/d" + std::to_string(i) + ".txt"), "documento " + std::to_string(i));
    paths.push_back((root_ / ("in/d" + std::to_string(i) + ".txt")).string());
  }
  ASSERT_EQ(e.call("POST", "/api/notebooks/" + nb + "/paths", json{{"paths", paths}}.dump()).status, 200);
  auto titles = [&](const std::string& query) {
    std::vector<std::string> out;
    for (const auto& d : e.get_json("/api/notebooks/" + nb + "/documents" + query)) out.push_back(d["title"]);
    return out;
  };
  using V = std::vector<std::string>;
  // The complete list in the order added; the pages below are cut from it.
  const V all = {"d0.txt", "d1.txt", "d2.txt", "d3.txt", "d4.txt", "d5.txt", "d6.txt"};
  struct Case {
    std::string query;
    V titles;
  };
  // An offset equal to the count gives an empty page, not an error. The ends of the range are bent
  // and not refused: a limit of 0 still gives one document, and 5000 gives all seven.
  for (const auto& c : std::vector<Case>{{"", all},
                                          {"?limit=3", {"d0.txt", "d1.txt", "d2.txt"}},
                                          {"?limit=3&offset=3", {"d3.txt", "d4.txt", "d5.txt"}},
                                          {"?offset=6&limit=3", {"d6.txt"}},
                                          {"?limit=3&offset=7", {}},
                                          {"?offset=5", {"d5.txt", "d6.txt"}},
                                          {"?limit=0", {"d0.txt"}},
                                          {"?limit=5000", all}})
    EXPECT_EQ(titles(c.query), c.titles) << c.query;
  // Refused are an empty value, letters, trailing letters after a number, negatives, and a number
  // of twenty digits that does not fit in 64 bits.
  for (const char* bad : {"?limit=", "?limit=x", "?limit=-1", "?offset=3x", "?offset=-2", "?limit=99999999999999999999"})
    EXPECT_EQ(e.call("GET", "/api/notebooks/" + nb + "/documents" + bad).status, 400) << bad;
}

}  // namespace

namespace {

// A raw loopback connection to the engine that a test writes to as it pleases.
int connect_to(int port) {
  // Close-on-exec keeps the socket out of processes started later, where a copy would hold the
  // connection open. The caller owns the descriptor returned and has to close it.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<std::uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    ::close(fd);
    return -1;
  }
  return fd;
}

// A process's peak resident memory in KiB, from /proc.
long peak_kib(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  // VmHWM is the high-water mark and never falls as memory is given back, so a short peak between
  // two readings still shows. stol skips the blanks and stops before the unit.
  for (std::string line; std::getline(in, line);)
    if (line.starts_with("VmHWM:")) return std::stol(line.substr(6));
  // The process is gone or has no such line.
  return -1;
}

// Searches as the documents screen does, its answer's document ids.
std::set<std::string> found(const EngineProcess& e, const std::string& nb, const std::string& q) {
  std::string enc;
  // Bytes and not characters are encoded, so "à" goes out as %C3%A0.
  for (unsigned char c : q) {
    char buf[4];
    std::snprintf(buf, sizeof buf, "%%%02X", c);
    enc += std::isalnum(c) ? std::string(1, static_cast<char>(c)) : std::string(buf);
  }
  std::set<std::string> out;
  auto hits = e.get_json("/api/search?mode=keyword&notebook_id=" + nb + "&q=" + enc);
  // An answer that is not a list gives an empty set. Several hits in one document count once.
  if (hits.is_array())
    for (const auto& h : hits) out.insert(h["chunk"]["document_id"].get<std::string>());
  return out;
}

}  // namespace

// Callers without the token announce bodies of 16 MiB and send them: the engine answers each from its
// head and holds none of what they send.
TEST_F(EngineTest, ReadsNoBodyOfARequestWithoutTheToken) {
  auto e = start();
  ASSERT_GT(e.port, 0);
  // Read once the engine is up, so its start-up cost is not counted in the growth.
  const long before = peak_kib(e.child.pid());
  // Together the callers announce 768 MiB, twelve times the growth allowed at the end, so bodies
  // held in memory could not go unnoticed.
  constexpr int kCallers = 48;
  constexpr std::size_t kBody = 16 << 20;
  std::vector<int> fds;
  const std::string head = "POST /api/notebooks/x/paths HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\n"
                           "Content-Length: " + std::to_string(kBody) + "\r\n\r\n";
  for (int i = 0; i < kCallers; ++i) {
    int fd = connect_to(e.port);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    ::fcntl(fd, F_SETFL, O_NONBLOCK);
    fds.push_back(fd);
  }
  // Each sends its body for as long as the engine takes it, at most 20 s in all.
  const std::string chunk(1 << 20, '[');
  std::vector<std::size_t> sent(kCallers, 0);
  std::vector<bool> open(kCallers, true);
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  // `live` is counted again in each round: it begins above zero just to enter the loop, which ends
  // when no caller can send more or time is up.
  for (int live = kCallers; live > 0 && std::chrono::steady_clock::now() < deadline;) {
    live = 0;
    for (int i = 0; i < kCallers; ++i) {
      if (!open[i]) continue;
      // MSG_NOSIGNAL turns a write to a connection the engine has closed into an error; the signal
      // would otherwise end the whole test program.
      ssize_t n = ::send(fds[i], chunk.data(), std::min(chunk.size(), kBody - sent[i]), MSG_NOSIGNAL);
      if (n > 0) sent[i] += static_cast<std::size_t>(n);
      // EAGAIN only means that the socket's buffer is full, and that caller tries again next
      // round. Any other error means the engine has hung up.
      if ((n < 0 && errno != EAGAIN) || sent[i] >= kBody) open[i] = false;
      else ++live;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // Every caller got its refusal.
  for (int fd : fds) {
    ::fcntl(fd, F_SETFL, 0);
    // With blocking restored, a missing answer fails after five seconds and does not hang the
    // test.
    timeval tv{5, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    char reply[64] = {0};
    // One byte is left over, so the zeroed array always ends the text for the string_view below.
    ssize_t n = ::recv(fd, reply, sizeof reply - 1, 0);
    EXPECT_GT(n, 12);
    EXPECT_TRUE(std::string_view(reply).starts_with("HTTP/1.1 401")) << reply;
    ::close(fd);
  }
  const long after = peak_kib(e.child.pid());
  // Both figures are in KiB, so the limit is 64 MiB.
  EXPECT_LT(after - before, 64 * 1024) << "the engine's peak memory grew from " << before << " KiB to " << after << " KiB";
  EXPECT_EQ(e.call("GET", "/api/notebooks").status, 200);
}

// With a desktop's 1,024 descriptors, 1,300 connections that begin a request and never finish it leave the
// engine answering a real request at once; they are closed, oldest first, as new ones come.
TEST_F(EngineTest, AnswersARealRequestWhileHalfRequestsWithoutTheTokenPileUp) {
  // The test itself needs more than 1,300 descriptors, above the usual soft limit, so it raises
  // its own and puts it back at the end.
  rlimit own{};
  ::getrlimit(RLIMIT_NOFILE, &own);
  ASSERT_GE(own.rlim_max, 2048u) << "the test needs descriptors of its own";
  rlimit more = own;
  more.rlim_cur = std::min<rlim_t>(own.rlim_max, 4096);
  ::setrlimit(RLIMIT_NOFILE, &more);
  std::string error;
  // The engine would inherit the raised limit, so prlimit sets 1024 for it and then runs it in its
  // place. The "--" ends prlimit's own options, and the engine's program and arguments follow it.
  auto e = EngineProcess::start(root_, "tok-fd", error, {}, "it", {"/usr/bin/prlimit", "--nofile=1024:1024", "--"});
  ASSERT_EQ(error, "");
  std::vector<int> fds;
  for (int i = 0; i < 1300; ++i) {
    int fd = connect_to(e.port);
    // A refused connection ends the loop early, and the count checked below then shows it.
    if (fd < 0) break;
    // The blank line that ends a head is left out, so the engine cannot treat this as a whole
    // request.
    const std::string half = "GET /api/notebooks HTTP/1.1\r\nHost: 127.0.0.1\r\n";
    (void)::write(fd, half.data(), half.size());
    fds.push_back(fd);
  }
  EXPECT_EQ(fds.size(), 1300u);
  // Gives the engine a moment to take in the connections before the measurement begins.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  auto t0 = std::chrono::steady_clock::now();
  auto r = e.call("GET", "/api/notebooks");
  auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - t0);
  EXPECT_EQ(r.status, 200) << r.body;
  EXPECT_LT(took.count(), 3000) << "the real request waited " << took.count() << " ms";
  // Most of the half requests have been closed by the engine: they read their end.
  int closed = 0;
  for (int fd : fds) {
    pollfd p{fd, POLLIN, 0};
    // A timeout of 0 only asks for the present state. These requests are incomplete, so a readable
    // socket is taken as one the engine has finished with.
    if (::poll(&p, 1, 0) == 1) ++closed;
    ::close(fd);
  }
  // At most 64 of the 1,300 may still be open, that is, at least 1,236 must be closed.
  EXPECT_GE(closed, 1300 - 64);
  ::setrlimit(RLIMIT_NOFILE, &own);
}

// The data folder is the user's alone: folders 0700 and files 0600, also those an earlier engine left open.
TEST_F(EngineTest, KeepsItsDataFolderToTheUser) {
  // Opened to 0755, with a log at 0644, before the engine starts: it has to tighten what it finds
  // and not just create new files correctly.
  fs::permissions(root_ / "data", fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                      fs::perms::others_read | fs::perms::others_exec);
  tavlo::test::write_file(root_ / "data/engine.log", "");
  fs::permissions(root_ / "data/engine.log", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                                                 fs::perms::others_read);
  auto e = start();
  std::string nb = e.notebook();
  tavlo::test::write_file(root_ / "in/nota.txt", "testo");
  settle(e, nb, {add_path(e, nb, root_ / "in/nota.txt")});
  auto mode = [](const fs::path& p) { return static_cast<unsigned>(fs::status(p).permissions()) & 0777u; };
  std::vector<fs::path> folders = {root_ / "data", root_ / "data/files", root_ / "data/index"};
  // The -wal and -shm files exist while SQLite has the database open in that mode, so the checks
  // are made with the engine still running.
  std::vector<fs::path> files = {root_ / "data/archivio.db", root_ / "data/archivio.db-wal", root_ / "data/archivio.db-shm",
                                 root_ / "data/engine.log", root_ / "data/engine.lock"};
  // The names in these two folders are chosen by the engine, so they are listed after a document
  // has settled.
  for (const auto& f : fs::directory_iterator(root_ / "data/files")) files.push_back(f.path());
  for (const auto& f : fs::directory_iterator(root_ / "data/index")) files.push_back(f.path());
  for (const auto& d : folders) EXPECT_EQ(mode(d), 0700u) << d;
  for (const auto& f : files) {
    // Asserted first, because the permissions of a missing file mean nothing.
    ASSERT_TRUE(fs::exists(f)) << f;
    EXPECT_EQ(mode(f), 0600u) << f;
  }
}

// Search as a document archive's users expect it: the word found from its first three letters as it is
// typed, stemmed forms in both languages, accents ignored, quoted phrases kept, the file name searchable.
TEST_F(EngineTest, SearchFindsAsYouTypeWithStemsPhrasesAndFileNames) {
  struct Language {
    std::string code;
    std::vector<std::pair<std::string, std::string>> files;  // name, text
    std::vector<std::pair<std::string, std::string>> finds;  // query, the file it finds
    std::vector<std::string> misses;
  };
  // The queries differ from the stored words on purpose: "contratti" must find "contratto", and
  // "trimestre fatt" ends in an unfinished word. Among the misses, the phrase has the right words
  // in the wrong order, and "contratto riunione" takes its words from two different files.
  std::vector<Language> languages = {
      {"it",
       {{"contratto_manutenzione.txt", "Il contratto di manutenzione annuale dell'impianto termico."},
        {"fatture 2024.txt", "Elenco delle fatture emesse nel trimestre: qualità verificata."},
        {"verbale.txt", "Verbale della riunione del consiglio."}},
       {{"contratti", "contratto_manutenzione.txt"}, {"fattura", "fatture 2024.txt"}, {"qualita", "fatture 2024.txt"},
        {"QUALITÀ", "fatture 2024.txt"}, {"impianto", "contratto_manutenzione.txt"},
        {"\"manutenzione annuale\"", "contratto_manutenzione.txt"}, {"manut*", "contratto_manutenzione.txt"},
        {"trimestre fatt", "fatture 2024.txt"}, {"2024", "fatture 2024.txt"}, {"consiglio verbale", "verbale.txt"}},
       {"\"annuale manutenzione\"", "contratto riunione"}},
      {"en",
       {{"invoices.txt", "The invoices were paid by the accounting department."},
        {"maintenance plan.txt", "Running the yearly maintenance of the heating systems."}},
       {{"invoice", "invoices.txt"}, {"invoicing", "invoices.txt"}, {"system", "maintenance plan.txt"},
        {"run", "maintenance plan.txt"}, {"plan", "maintenance plan.txt"}, {"\"yearly maintenance\"", "maintenance plan.txt"}},
       {"\"maintenance yearly\""}},
  };
  for (const auto& lang : languages) {
    SCOPED_TRACE(lang.code);
    // Each language begins with an empty archive, so nothing indexed for the other one can answer.
    // The engine of the round before has been closed by then.
    fs::remove_all(root_ / "data");
    fs::create_directories(root_ / "data");
    auto e = start({}, lang.code);
    std::string nb = e.notebook();
    std::map<std::string, std::string> id_of;
    std::set<std::string> ids;
    for (const auto& [name, text] : lang.files) {
      tavlo::test::write_file(root_ / "in" / name, text);
      // The id is kept by name for the checks and also put in the set that settle() waits for.
      ids.insert(id_of[name] = add_path(e, nb, root_ / "in" / name));
    }
    settle(e, nb, ids);
    // Every prefix of three letters or more of every word finds its document.
    for (const auto& [name, text] : lang.files) {
      std::string word;
      // The added blank closes the last word, which would otherwise not be tried when the text
      // ends in a letter. Letters outside ASCII end a word here, so "qualità" is tried as far as
      // "qualit".
      for (char ch : text + " ") {
        if (std::isalpha(static_cast<unsigned char>(ch))) {
          word += ch;
          continue;
        }
        // "annual", for instance, is tried as "ann", "annu", "annua" and "annual"; words of one or
        // two letters are not tried at all.
        for (std::size_t n = 3; n <= word.size(); ++n)
          EXPECT_TRUE(found(e, nb, word.substr(0, n)).count(id_of[name])) << word.substr(0, n) << " in " << name;
        word.clear();
      }
    }
    for (const auto& [q, name] : lang.finds) EXPECT_TRUE(found(e, nb, q).count(id_of[name])) << q;
    for (const auto& q : lang.misses) EXPECT_TRUE(found(e, nb, q).empty()) << q;
    e.close_and_wait();
  }
}

// A scanned PDF (pages that are pictures) is read by OCR in the engine's language, page by page, and found.
TEST_F(EngineTest, ReadsTheTextOfAScannedPdf) {
  auto e = start();
  std::string nb = e.notebook();
  // The words exist only as pixels, so a match below cannot come from a text layer.
  tavlo::test::write_file(root_ / "in/scansione.pdf",
                          tavlo::test::make_scanned_pdf({"CONTRATTO DI MANUTENZIONE", "FATTURA NUMERO 4821"}));
  auto id = add_path(e, nb, root_ / "in/scansione.pdf");
  auto docs = settle(e, nb, {id});
  ASSERT_EQ(docs[id]["status"], "ready") << docs[id].dump();
  EXPECT_EQ(docs[id]["page_count"], 2);
  const std::string text = e.get_json("/api/documents/" + id + "/text")["text"];
  EXPECT_NE(text.find("MANUTENZIONE"), std::string::npos) << text;
  EXPECT_NE(text.find("4821"), std::string::npos) << text;
  EXPECT_TRUE(found(e, nb, "manutenzione").count(id));
  // The number is printed on the second page alone, so the hit must carry that page and not just
  // the document.
  auto hits = e.get_json("/api/search?mode=keyword&q=4821&notebook_id=" + nb);
  ASSERT_EQ(hits.size(), 1u);
  EXPECT_EQ(hits[0]["chunk"]["page"], 2);
}

// A scanned page that cannot be read (here: no text recognition data where tesseract looks) fails its
// document with the page's number, in the engine's language; the document stays listed with that error.
TEST_F(EngineTest, AScannedPageThatCannotBeReadGivesItsDocumentsErrorInTheEnginesLanguage) {
  // Left empty, so tesseract finds no language data in it.
  fs::create_directories(root_ / "no-tessdata");
  tavlo::test::write_file(root_ / "in/scansione.pdf", tavlo::test::make_scanned_pdf({"FATTURA NUMERO 4821"}));
  struct Case {
    std::string language, error;
  };
  for (const Case& c : {Case{"it", "pagina 1 non leggibile"}, Case{"en", "page 1 unreadable"}}) {
    SCOPED_TRACE(c.language);
    // The engine of the round before was stopped when its variable went out of scope, so its
    // folder can be wiped.
    fs::remove_all(root_ / "data");
    fs::create_directories(root_ / "data");
    std::string error;
    // env sets the variable for the engine alone and then runs it, leaving the environment of the
    // test unchanged.
    auto e = EngineProcess::start(root_, "tok-" + c.language, error, {}, c.language,
                                  {"/usr/bin/env", "TESSDATA_PREFIX=" + (root_ / "no-tessdata").string()});
    ASSERT_EQ(error, "");
    std::string nb = e.notebook();
    auto id = add_path(e, nb, root_ / "in/scansione.pdf");
    auto docs = settle(e, nb, {id});
    EXPECT_EQ(docs[id]["status"], "error") << docs[id].dump();
    EXPECT_EQ(docs[id]["error_msg"], c.error);
  }
}

// Every text the engine sends is in the language it runs in, a document's error stored by an engine that
// spoke the other one included.
TEST_F(EngineTest, SpeaksItsLanguageAlsoForErrorsStoredInTheOther) {
  tavlo::test::write_file(root_ / "in/rotto.pdf", "this is not a pdf");
  // Outlives the first engine, because the second must find the same document under the same id.
  std::string id;
  {
    auto en = start({}, "en");
    std::string nb = en.notebook();
    id = add_path(en, nb, root_ / "in/rotto.pdf");
    auto docs = settle(en, nb, {id});
    EXPECT_EQ(docs[id]["error_msg"], "unreadable PDF");
    auto r = en.call("POST", "/api/notebooks/" + nb + "/paths", json{{"paths", {(root_ / "in/programma.exe").string()}}}.dump());
    EXPECT_EQ(json::parse(r.body)[0]["error"], "unsupported format");
    // The folder has to be released before the Italian engine opens it.
    en.close_and_wait();
  }
  auto it = start({}, "it");
  std::string nb = it.notebook();
  // The document is already in error, so this need not read it again; what is checked is the
  // language of the stored message.
  auto docs = settle(it, nb, {id});
  EXPECT_EQ(docs[id]["error_msg"], "PDF non leggibile");
  auto r = it.call("POST", "/api/notebooks/" + nb + "/paths", json{{"paths", {(root_ / "in/programma.exe").string()}}}.dump());
  EXPECT_EQ(json::parse(r.body)[0]["error"], "formato non supportato");
  // A link that cannot be reached says why in Italian, not in the HTTP client's English.
  auto link = it.call("POST", "/api/notebooks/" + nb + "/links", json{{"url", "http://127.0.0.1:9/pagina"}}.dump());
  std::string link_id = json::parse(link.body)["document"]["id"];
  EXPECT_EQ(settle(it, nb, {link_id})[link_id]["error_msg"], "collegamento non raggiungibile: connessione rifiutata");
}
