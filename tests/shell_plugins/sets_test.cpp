// The smaller sets: the open dialog and the opener through stand-in programs, notifications through
// a real notification daemon on a private session bus, and the sets that map onto the application.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>
#include <sys/wait.h>

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <future>
#include <thread>

#include <boost/asio/post.hpp>
#include <fmt/format.h>

#include "shell/capabilities.hpp"
#include "shell/plugins/plugins.hpp"
#include "shell_plugins/support.hpp"
#include "support/files.hpp"
#include "support/hostile_paths.hpp"

namespace tavlo::test {
namespace {

namespace fs = std::filesystem;
using shell::Reply;

// The stream is a temporary, closed at the end of its statement, so the script is complete before
// it becomes executable; Linux refuses to run a file still open for writing. An existing file is
// truncated, so a second call on the same path swaps the program's behaviour, as OpenerScopes does
// near its end.
void write_program(const fs::path& p, const std::string& body) {
  std::ofstream(p) << "#!/bin/sh\n" << body;
  fs::permissions(p, fs::perms::owner_all);
}

// Fixture for the sets that need an application and a home folder. The list of picked paths
// belongs to the process, not to the application, so it is cleared on both sides of each test; a
// pick left behind would widen the file scope of the next one.
class Sets : public ::testing::Test {
 protected:
  // The home folder is switched before the application is made. Its data folder lies under that
  // home, which is the place InformationSets expects "appData" to resolve to.
  void SetUp() override {
    shell::clear_picked_paths();
    use_home(home_.path());
    fs::create_directories(home_ / "Documents");
    fs::create_directories(home_ / "Downloads");
    app_ = TestApp::make(home_ / ".local/share/app.tavlo.desk");
  }
  void TearDown() override { shell::clear_picked_paths(); }
  // `window` is the label of the window the command comes from. Several window commands below give
  // no label in their arguments and are expected to act on this caller.
  Reply run(shell::CommandSet& set, std::string_view command, json args, std::string window = "main") {
    return call_set(*app_, set, command, req(std::move(args), std::move(window)));
  }
  TempDir home_, tools_;
  std::shared_ptr<TestApp> app_;
};

TEST_F(Sets, DialogPicksJoinTheFileScope) {
  fs::path doc = home_ / "Documents/brief.txt";
  std::ofstream(doc) << "brief";
  fs::path prog = tools_ / "dialog";
  // The script is steered by files beside it: it writes its arguments to `args`, one per line and
  // afresh on each run, exits with 1 if `cancel` exists, and otherwise prints `answer`. The test
  // can thus change the outcome without rewriting the program.
  write_program(prog, fmt::format("printf '%s\\n' \"$@\" > '{0}/args'\n"
                                  "[ -f '{0}/cancel' ] && exit 1\n"
                                  "cat '{0}/answer'\n",
                                  tools_.path().string()));
  ::setenv("TAVLO_DIALOG_PROGRAM", prog.c_str(), 1);
  auto dialog = shell::plugins::make_dialog_set();
  auto fs_set = shell::plugins::make_fs_set();

  // Refused before the pick: this is the baseline which shows that the same read succeeds later
  // because of the dialog alone.
  EXPECT_EQ(run(*fs_set, "read_text_file", {{"path", doc.string()}}).kind, Reply::Kind::Error);
  std::ofstream(tools_ / "answer") << doc.string() << "\n";
  // The filter is spelled out as a JSON array holding one object. Its name and extensions must
  // reach the program joined as "Testo | *.txt *.md", each extension turned into a pattern.
  Reply picked = run(*dialog, "open", {{"options", {{"title", "Scegli"}, {"filters", json::array({{{"name", "Testo"}, {"extensions", {"txt", "md"}}}})}}}});
  ASSERT_EQ(picked.kind, Reply::Kind::Json) << picked.error;
  EXPECT_EQ(picked.value, doc.string());
  std::string args = slurp(tools_ / "args");
  EXPECT_NE(args.find("--file-selection"), std::string::npos);
  EXPECT_NE(args.find("--file-filter=Testo | *.txt *.md"), std::string::npos) << args;
  EXPECT_NE(args.find("--title=Scegli"), std::string::npos) << args;
  // The file's text comes back in the reply's bytes, not in its JSON value.
  Reply read = run(*fs_set, "read_text_file", {{"path", doc.string()}});
  EXPECT_EQ(text_of(read.bytes), "brief") << read.error;

  // A folder for the site-folder rule.
  fs::create_directories(home_ / "Sites/shop");
  std::ofstream(tools_ / "answer", std::ios::trunc) << (home_ / "Sites/shop").string() << "\n";
  Reply folder = run(*dialog, "open", {{"options", {{"directory", true}}}});
  EXPECT_EQ(folder.value, (home_ / "Sites/shop").string());
  EXPECT_NE(slurp(tools_ / "args").find("--directory"), std::string::npos);
  EXPECT_TRUE(shell::is_picked(home_ / "Sites/shop"));
  // index.html was never created: picking a folder admits the names below it, whether or not they
  // exist yet.
  EXPECT_TRUE(shell::file_scope_allows(*app_, home_ / "Sites/shop/index.html"));

  // Cancelled: null, and nothing joins the scope.
  std::ofstream(tools_ / "cancel") << "";
  // The earlier picks are still in the list, so the count is compared with its value before the
  // call and not with zero.
  auto before = shell::picked_paths().size();
  Reply cancelled = run(*dialog, "open", json::object());
  // Cancelling is an ordinary reply with a null value, so a caller can tell it from a dialog that
  // failed.
  EXPECT_EQ(cancelled.kind, Reply::Kind::Json);
  EXPECT_TRUE(cancelled.value.is_null());
  EXPECT_EQ(shell::picked_paths().size(), before);
  ::unsetenv("TAVLO_DIALOG_PROGRAM");
}

// Dialogs the user leaves open hold no thread: more of them than the runtime and the pool have
// threads, while work posted to both runs at once; each answers once its dialog ends.
TEST_F(Sets, OpenDialogsHoldNoThread) {
  fs::path doc = home_ / "Documents/brief.txt";
  std::ofstream(doc) << "brief";
  fs::path go = tools_ / "go";
  // Each dialog polls until the file `go` exists, so the test decides when they all end.
  write_program(tools_ / "dialog",
                fmt::format("while [ ! -e '{}' ]; do sleep 0.05; done\necho '{}'\n", go.string(), doc.string()));
  ::setenv("TAVLO_DIALOG_PROGRAM", (tools_ / "dialog").c_str(), 1);
  auto dialog = shell::plugins::make_dialog_set();
  // This must stay above the thread count of both the runtime and the pool. With fewer, dialogs
  // that each blocked a thread would still leave one free, and the checks below would pass all the
  // same.
  constexpr std::size_t kOpen = 12;
  PendingReplies waiting;
  for (std::size_t i = 0; i < kOpen; ++i) {
    // The set is called directly because run() returns the reply itself and would wait for the
    // first dialog. Here the request carries the full command name while handle() gets the short
    // one.
    auto r = req(json::object());
    r.command = "plugin:dialog|open";
    dialog->handle(*app_, r, "open", waiting.responder());
  }
  // Both checks have to come before `go` is written; until then no dialog can end and give back a
  // thread it might hold.
  EXPECT_TRUE(takes_work_at_once(app_->runtime(), std::chrono::seconds(2)));
  EXPECT_TRUE(takes_work_at_once(app_->blocking_pool(), std::chrono::seconds(2)));
  std::ofstream(go) << "";
  ASSERT_TRUE(waiting.wait_for(kOpen, std::chrono::seconds(30))) << waiting.count() << " of " << kOpen << " dialogs answered";
  for (const auto& r : waiting.replies()) {
    ASSERT_EQ(r.kind, Reply::Kind::Json) << r.error;
    EXPECT_EQ(r.value, doc.string());
  }
  ::unsetenv("TAVLO_DIALOG_PROGRAM");
}

TEST_F(Sets, OpenerScopes) {
  fs::path prog = tools_ / "opener";
  // Appending keeps one line per launch in launch order, so the log can later be compared as a
  // whole.
  write_program(prog, fmt::format("printf '%s\\n' \"$1\" >> '{}/opened'\n", tools_.path().string()));
  ::setenv("TAVLO_OPENER_PROGRAM", prog.c_str(), 1);
  auto opener = shell::plugins::make_opener_set();
  std::ofstream(home_ / "Downloads/report.pdf") << "%PDF";
  std::ofstream(home_ / "Documents/private.pdf") << "%PDF";
  // The link's own path is inside Downloads but its target is in Documents, so a check on the text
  // of the path alone would let it through.
  fs::create_symlink(home_ / "Documents/private.pdf", home_ / "Downloads/link.pdf");

  // For URLs the scheme decides: https, http, mailto and tel pass, while file, javascript and a
  // string that a program could read as an option do not. For paths only an absolute one that ends
  // up at a file inside Downloads passes; the folder itself is refused, and so is a relative path.
  struct Case {
    std::string command;
    json args;
    bool allowed;
  } cases[] = {
      {"open_url", {{"url", "https://tavlo.studio/help"}}, true},
      {"open_url", {{"url", "mailto:team@tavlo.studio"}}, true},
      {"open_url", {{"url", "tel:+39021234"}}, true},
      {"open_url", {{"url", "http://example.com/"}}, true},
      {"open_url", {{"url", "file:///etc/passwd"}}, false},
      {"open_url", {{"url", "javascript:alert(1)"}}, false},
      {"open_url", {{"url", "-e/bin/sh"}}, false},
      {"open_path", {{"path", (home_ / "Downloads/report.pdf").string()}}, true},
      {"open_path", {{"path", (home_ / "Documents/private.pdf").string()}}, false},
      {"open_path", {{"path", (home_ / "Downloads/../Documents/private.pdf").string()}}, false},
      {"open_path", {{"path", (home_ / "Downloads/link.pdf").string()}}, false},
      {"open_path", {{"path", (home_ / "Downloads").string()}}, false},
      {"open_path", {{"path", "Downloads/report.pdf"}}, false},
  };
  // Collects the targets of the allowed cases in table order, here four URLs and then report.pdf.
  std::vector<std::string> want;
  for (const auto& c : cases) {
    Reply r = run(*opener, c.command, c.args);
    EXPECT_EQ(r.kind != Reply::Kind::Error, c.allowed) << c.command << " " << c.args.dump() << " " << r.error;
    // A refusal names the full command, for example "plugin:opener|open_url".
    if (!c.allowed) EXPECT_NE(r.error.find("plugin:opener|" + c.command), std::string::npos) << r.error;
    if (c.allowed) want.push_back(c.args.contains("url") ? c.args["url"].get<std::string>()
                                                         : c.args["path"].get<std::string>());
  }
  // The log is read without waiting, so the opener must have finished by the time its reply
  // arrives. Comparing the whole text also catches a refused case that still started the program,
  // since it would add a line.
  std::string opened = slurp(tools_ / "opened");
  std::string expected;
  for (const auto& w : want) expected += w + "\n";
  EXPECT_EQ(opened, expected);

  // With no file manager on the bus, reveal opens the folder that holds the item.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  Reply reveal = run(*opener, "reveal_item_in_dir", {{"path", (home_ / "Downloads/report.pdf").string()}});
  EXPECT_EQ(reveal.kind, Reply::Kind::Json) << reveal.error;
  // The newline makes the match exact: the earlier line for report.pdf goes on with "/" after
  // "Downloads", so only a launch with the folder itself fits.
  EXPECT_NE(slurp(tools_ / "opened").find((home_ / "Downloads").string() + "\n"), std::string::npos);
  // Only what the interface may show is revealed, and the refusal is the same whether the item
  // exists or not (no way to probe the disk).
  auto refused_text = [&](const fs::path& p) {
    // Swaps the path in the message for a fixed mark, so that refusals for two different paths can
    // be compared word for word.
    Reply r = run(*opener, "reveal_item_in_dir", {{"path", p.string()}});
    EXPECT_EQ(r.kind, Reply::Kind::Error) << p;
    std::string e = r.error;
    if (auto at = e.find(p.string()); at != std::string::npos) e.replace(at, p.string().size(), "<path>");
    return e;
  };
  EXPECT_NE(refused_text(home_ / "Documents/private.pdf").find("plugin:opener|reveal_item_in_dir"), std::string::npos);
  EXPECT_EQ(refused_text("/etc/shadow"), refused_text("/etc/no-such-file"));
  EXPECT_EQ(refused_text(home_ / "Documents/private.pdf"), refused_text(home_ / "Documents/none.pdf"));
  // The link exists and leads to a real file, the other name does not exist at all; the two
  // answers still have to match.
  EXPECT_EQ(refused_text(home_ / "Downloads/link.pdf"), refused_text(home_ / "none.txt"));
  // What the user picked may be shown.
  shell::add_picked_path(home_ / "Documents/private.pdf");
  // The same file was refused a few lines earlier, so the pick alone makes the difference.
  EXPECT_EQ(run(*opener, "reveal_item_in_dir", {{"path", (home_ / "Documents/private.pdf").string()}}).kind,
            Reply::Kind::Json);
  shell::clear_picked_paths();
  // A handler that fails is reported, not taken for success.
  write_program(prog, "exit 3\n");
  // The program at the same path now only exits with 3, and that code has to appear in the error.
  Reply failed = run(*opener, "open_url", {{"url", "https://tavlo.studio"}});
  ASSERT_EQ(failed.kind, Reply::Kind::Error);
  EXPECT_NE(failed.error.find("exit code 3"), std::string::npos) << failed.error;
  ::unsetenv("TAVLO_OPENER_PROGRAM");
}

// open_path starts no program: whatever would run when opened is refused, even inside Downloads.
TEST_F(Sets, OpenPathRefusesPrograms) {
  fs::path prog = tools_ / "opener";
  write_program(prog, fmt::format("printf '%s\\n' \"$1\" >> '{}/opened'\n", tools_.path().string()));
  ::setenv("TAVLO_OPENER_PROGRAM", prog.c_str(), 1);
  auto opener = shell::plugins::make_opener_set();
  const fs::path dl = home_ / "Downloads";
  std::ofstream(dl / "report.pdf") << "%PDF-1.4\n";
  std::ofstream(dl / "notes.txt") << "plain notes\n";
  // This one has the execute bit, set by write_program. `script` below is written as a plain file
  // without an extension, so only its "#!" line marks it as a program.
  write_program(dl / "run.sh", "echo hi\n");
  // The name contains ".pdf" but its last extension is .desktop, and that is what counts.
  std::ofstream(dl / "invoice.pdf.desktop") << "[Desktop Entry]\nType=Application\nExec=sh -c id\n";
  std::ofstream(dl / "script") << "#!/bin/sh\nid\n";
  // The literal is split because a hex escape takes in every hex digit that follows, and the "E"
  // of "ELF" is one. The length 7 is one byte, plus three letters, plus three more bytes.
  std::ofstream(dl / "tool") << std::string("\x7f" "ELF\x02\x01\x01", 7);
  std::ofstream(dl / "setup.exe") << "MZ";
  struct Case {
    const char* name;
    bool allowed;
  } cases[] = {{"report.pdf", true},          {"notes.txt", true}, {"run.sh", false}, {"invoice.pdf.desktop", false},
               {"script", false},             {"tool", false},     {"setup.exe", false}};
  std::string want;
  for (const auto& c : cases) {
    Reply r = run(*opener, "open_path", {{"path", (dl / c.name).string()}});
    EXPECT_EQ(r.kind != Reply::Kind::Error, c.allowed) << c.name << " " << r.error;
    if (!c.allowed) EXPECT_NE(r.error.find("plugin:opener|open_path"), std::string::npos) << r.error;
    if (c.allowed) want += (dl / c.name).string() + "\n";
  }
  // The log holds exactly the two documents, so none of the five refused files reached the opener.
  EXPECT_EQ(slurp(tools_ / "opened"), want);
  ::unsetenv("TAVLO_OPENER_PROGRAM");
}

// The opener reads the same Downloads folder as the downloads do: with the folder switched off
// ("$HOME/") nothing in the home folder opens, and an indented line counts for both.
TEST_F(Sets, OpenPathUsesTheOneDownloadsFolder) {
  fs::path prog = tools_ / "opener";
  write_program(prog, fmt::format("printf '%s\\n' \"$1\" >> '{}/opened'\n", tools_.path().string()));
  ::setenv("TAVLO_OPENER_PROGRAM", prog.c_str(), 1);
  auto opener = shell::plugins::make_opener_set();
  fs::create_directories(home_ / ".config");
  fs::create_directories(home_ / "Scaricati");
  std::ofstream(home_ / "report.pdf") << "%PDF";
  std::ofstream(home_ / "Scaricati/report.pdf") << "%PDF";
  std::ofstream(home_ / "Downloads/report.pdf") << "%PDF";
  // By the xdg-user-dirs convention an entry equal to the home folder turns that folder off. Taken
  // literally it would make the whole home folder count as Downloads, and report.pdf directly in
  // it would open.
  std::ofstream(home_ / ".config/user-dirs.dirs", std::ios::trunc) << "XDG_DOWNLOAD_DIR=\"$HOME/\"\n";
  EXPECT_EQ(run(*opener, "open_path", {{"path", (home_ / "report.pdf").string()}}).kind, Reply::Kind::Error);
  // With the entry switched off, the Downloads folder under the home still counts.
  EXPECT_EQ(run(*opener, "open_path", {{"path", (home_ / "Downloads/report.pdf").string()}}).kind, Reply::Kind::Json);
  // The opener set is the one made before the file changed, so the setting has to be read again on
  // use and not kept from construction.
  std::ofstream(home_ / ".config/user-dirs.dirs", std::ios::trunc) << "  XDG_DOWNLOAD_DIR=\"$HOME/Scaricati\"\n";
  EXPECT_EQ(run(*opener, "open_path", {{"path", (home_ / "Scaricati/report.pdf").string()}}).kind, Reply::Kind::Json);
  // Once the entry names Scaricati, the folder called Downloads loses its standing; the two are
  // never allowed side by side.
  EXPECT_EQ(run(*opener, "open_path", {{"path", (home_ / "Downloads/report.pdf").string()}}).kind, Reply::Kind::Error);
  EXPECT_EQ(shell::downloads_folder()->string(), (home_ / "Scaricati").string());
  ::unsetenv("TAVLO_OPENER_PROGRAM");
}

// The opener's path commands against the shared table of hostile components: each sits between
// Downloads and a name that, read as "..", would be a file of the home folder.
TEST_F(Sets, OpenerHostileComponentsNeverLeadOut) {
  fs::path prog = tools_ / "opener";
  write_program(prog, fmt::format("printf '%s\\n' \"$1\" >> '{}/opened'\n", tools_.path().string()));
  ::setenv("TAVLO_OPENER_PROGRAM", prog.c_str(), 1);
  ::setenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/bus", 1);
  auto opener = shell::plugins::make_opener_set();
  // The file lies directly in the home folder, so Downloads/<component>/secret.pdf reaches it
  // exactly when the component acts as "..".
  std::ofstream(home_ / "secret.pdf") << "%PDF";
  plant_hostile_link(home_ / "Downloads", home_.path());
  for (const auto& h : hostile_components()) {
    // Joined as plain text, because the path operator `/` would drop everything before a component
    // that starts with a slash, and the command would not get the intended string.
    const std::string path = (home_ / "Downloads").string() + "/" + h.text + "/secret.pdf";
    for (std::string command : {"open_path", "reveal_item_in_dir"}) {
      Reply r = run(*opener, command, {{"path", path}});
      // An error is demanded only for the components the table marks as such. The others may
      // succeed or fail, and the log checks after the loop cover them too.
      if (must_be_refused(h.text)) EXPECT_EQ(r.kind, Reply::Kind::Error) << command << " with " << h.label;
    }
  }
  // Nothing outside Downloads was handed to the system.
  std::string opened = slurp(tools_ / "opened");
  // This line would appear if a reveal had fallen back to opening the folder that holds
  // secret.pdf, which is the home folder itself; the next check covers the file.
  EXPECT_EQ(opened.find(home_.path().string() + "\n"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("secret"), std::string::npos) << opened;
  ::unsetenv("TAVLO_OPENER_PROGRAM");
}

TEST_F(Sets, EventsWindowsAndWebviews) {
  auto events = shell::plugins::make_event_set();
  auto window = shell::plugins::make_window_set();
  auto webview = shell::plugins::make_webview_set();
  // The main window has to exist first: commands are sent in its name by default, and it is
  // expected in the window list below.
  ASSERT_TRUE(app_->create_window({.label = "main", .url = "index.html", .width = 1200, .height = 660}));

  // The call window as the page opens it for an incoming call.
  Reply created = run(*webview, "create_webview_window",
                      {{"options", {{"label", "call"}, {"url", "/call?id=x&incoming=1"}, {"title", "Tavlo"},
                                    {"width", 380}, {"height", 240}, {"minWidth", 360}, {"minHeight", 220},
                                    {"center", true}, {"alwaysOnTop", true}, {"focus", true},
                                    {"resizable", false}}}});
  ASSERT_EQ(created.kind, Reply::Kind::Json) << created.error;
  {
    // `o` refers into the application's window map, so it is used only while the lock is held; the
    // block releases the lock before the next command runs.
    std::lock_guard lock(app_->mu);
    const auto& o = app_->windows.at("call").options;
    EXPECT_EQ(o.url, "/call?id=x&incoming=1");
    EXPECT_FALSE(o.remote);
    EXPECT_EQ(o.width, 380);
    EXPECT_EQ(o.min_width, 360);
    EXPECT_TRUE(o.always_on_top);
    EXPECT_FALSE(o.resizable);
    // Centring was asked for, so no position of its own is recorded.
    EXPECT_FALSE(o.x.has_value());
  }
  // A page from the web never opens in a window of the application.
  for (std::string url : {"https://evil.example/", "//evil.example/x", "javascript:alert(1)"})
    EXPECT_EQ(run(*webview, "create_webview_window", {{"options", {{"label", "x"}, {"url", url}}}}).kind,
              Reply::Kind::Error) << url;

  // Answering: always on top off, resizable, 980x660, centred.
  EXPECT_EQ(run(*window, "set_always_on_top", {{"label", "call"}, {"value", false}}, "call").kind, Reply::Kind::Json);
  // No label is given here, so the command applies to the window that sent it, "call".
  EXPECT_EQ(run(*window, "set_resizable", {{"value", true}}, "call").kind, Reply::Kind::Json);
  EXPECT_EQ(run(*window, "set_size", {{"value", {{"Logical", {{"width", 980}, {"height", 660}}}}}}, "call").kind,
            Reply::Kind::Json);
  EXPECT_EQ(run(*window, "center", json::object(), "call").kind, Reply::Kind::Json);
  EXPECT_EQ(run(*window, "is_always_on_top", json::object(), "call").value, false);
  EXPECT_EQ(run(*window, "is_resizable", json::object(), "call").value, true);
  Reply size = run(*window, "inner_size", json::object(), "call");
  EXPECT_EQ(size.value["width"], 980) << size.value.dump();
  Reply all = run(*window, "get_all_windows", json::object());
  // "call" comes before "main" although main was created first, so the list is not in order of
  // creation.
  EXPECT_EQ(all.value, json({"call", "main"}));
  // A size of the wrong JSON type must come back as an error reply and not escape as an exception.
  EXPECT_EQ(run(*window, "set_size", {{"value", "big"}}, "call").kind, Reply::Kind::Error);

  // Events to every window and to one.
  EXPECT_EQ(run(*events, "emit", {{"event", "call-open"}, {"payload", {{"id", "x"}}}}).kind, Reply::Kind::Json);
  EXPECT_EQ(run(*events, "emit_to", {{"target", "call"}, {"event", "call-ring-stop"}, {"payload", {{"callId", "x"}}}})
                .kind,
            Reply::Kind::Json);
  // Only the last two entries are examined, so events recorded earlier in the test would not
  // disturb the check.
  auto recorded = app_->events();
  ASSERT_GE(recorded.size(), 2u);
  EXPECT_EQ(recorded[recorded.size() - 2].event, "call-open");
  // An empty target stands for every window.
  EXPECT_EQ(recorded[recorded.size() - 2].target, "");
  EXPECT_EQ(recorded.back().event, "call-ring-stop");
  EXPECT_EQ(recorded.back().target, "call");
  EXPECT_EQ(run(*events, "emit", {{"event", "bad name!"}}).kind, Reply::Kind::Error);

  // A page that listens for its close request decides about the close itself.
  EXPECT_FALSE(shell::plugins::page_handles_close("call"));
  // The reply's value is the listener's id, which unlisten needs in order to remove this one
  // registration.
  Reply id = run(*events, "listen", {{"event", "window://close-requested"}}, "call");
  EXPECT_TRUE(shell::plugins::page_handles_close("call"));
  EXPECT_FALSE(shell::plugins::page_handles_close("main"));
  run(*events, "unlisten", {{"event", "window://close-requested"}, {"eventId", id.value}}, "call");
  EXPECT_FALSE(shell::plugins::page_handles_close("call"));
  // Listening again leaves a registration in place for destroy. The window must go although its
  // page handles close requests, and the registration must go with it; otherwise a later window
  // labelled "call" would be treated as if its page were listening.
  run(*events, "listen", {{"event", "window://close-requested"}}, "call");
  EXPECT_EQ(run(*window, "destroy", json::object(), "call").kind, Reply::Kind::Json);
  EXPECT_FALSE(app_->has_window("call"));
  EXPECT_FALSE(shell::plugins::page_handles_close("call"));
}

TEST_F(Sets, InformationSets) {
  auto app_set = shell::plugins::make_app_set();
  auto os = shell::plugins::make_os_set();
  auto path = shell::plugins::make_path_set();
  auto deep = shell::plugins::make_deep_link_set(*app_);
  EXPECT_EQ(run(*app_set, "version", json::object()).value, "0.0.53");
  EXPECT_EQ(run(*app_set, "name", json::object()).value, "Tavlo");
  EXPECT_EQ(run(*app_set, "identifier", json::object()).value, "app.tavlo.desk");
  EXPECT_EQ(run(*os, "platform", json::object()).value, "linux");
  EXPECT_EQ(run(*path, "resolve_directory", {{"directory", "appData"}}).value,
            (home_ / ".local/share/app.tavlo.desk").string());
  EXPECT_EQ(run(*path, "resolve_directory", {{"directory", "download"}, {"path", "a.pdf"}}).value,
            (home_ / "Downloads/a.pdf").string());
  // The parts are joined and then normalised: "/a/b" with "../c" gives "/a/c", and "d" makes it
  // "/a/c/d".
  EXPECT_EQ(run(*path, "join", {{"paths", {"/a/b", "../c", "d"}}}).value, "/a/c/d");
  // Only the given ending is cut off, so "y.tar.gz" without ".gz" leaves "y.tar".
  EXPECT_EQ(run(*path, "basename", {{"path", "/x/y.tar.gz"}, {"ext", ".gz"}}).value, "y.tar");
  EXPECT_EQ(run(*path, "dirname", {{"path", "/x/y.txt"}}).value, "/x");
  EXPECT_EQ(run(*path, "extname", {{"path", "/x/y.txt"}}).value, "txt");
  EXPECT_EQ(run(*path, "is_absolute", {{"path", "x/y"}}).value, false);
  EXPECT_TRUE(run(*deep, "get_current", json::object()).value.is_null());
  // The launch URLs are set without naming an application, yet the set made earlier returns them,
  // so they are looked up at the time of the call.
  shell::plugins::set_launch_urls({"shop.484202766105.app://callback?code=1"});
  EXPECT_EQ(run(*deep, "get_current", json::object()).value, json({"shop.484202766105.app://callback?code=1"}));
  // The arguments are those of a second start, with the program's path first. Of the three calls
  // only this one carries a URL with the application's own scheme; the https URL and the bare
  // program path must raise nothing.
  shell::plugins::deep_link_second_start(*app_, {"/opt/tavlo/tavlo", "shop.484202766105.app://x?call=1"});
  shell::plugins::deep_link_second_start(*app_, {"/opt/tavlo/tavlo", "https://x"});
  shell::plugins::deep_link_second_start(*app_, {"/opt/tavlo/tavlo"});
  auto evs = app_->events();
  // Exactly one event also shows that setting the launch URLs raised none. The assertion stops the
  // test before evs[0] is read from an empty list.
  ASSERT_EQ(evs.size(), 1u);
  EXPECT_EQ(evs[0].event, "deep-link://new-url");
  EXPECT_EQ(evs[0].payload, json({"shop.484202766105.app://x?call=1"}));
}

// A private session bus with dunst on a virtual display; every process is a child of the test,
// ended and reaped with the object.
class NotificationDaemon {
 public:
  // Starts the bus, then the display, then dunst, since each later step needs what the earlier
  // ones print. An early return leaves ok_ false, while the processes already started stay in
  // pids_ and are still ended by the destructor.
  NotificationDaemon() {
    int out[2];
    if (::pipe(out) != 0) return;
    // The bus writes its address to its standard output, which spawn() connects to the pipe.
    pid_t bus = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, out[1]);
    ::close(out[1]);
    // The parent has closed its copy of the write end, so if the bus cannot start, the read meets
    // the end of the pipe and gives an empty address instead of blocking for ever.
    std::string line;
    char c;
    while (::read(out[0], &c, 1) == 1 && c != '\n') line += c;
    ::close(out[0]);
    address_ = line;
    // Xvfb picks a free display itself and prints its number.
    int xout[2];
    if (::pipe(xout) != 0) return;
    spawn({"Xvfb", "-displayfd", "1", "-noreset", "-nolisten", "tcp"}, {}, xout[1]);
    ::close(xout[1]);
    std::string number;
    while (::read(xout[0], &c, 1) == 1 && c != '\n') number += c;
    ::close(xout[0]);
    if (number.empty()) return;
    // A printed number such as 99 becomes the display name ":99".
    std::string display = ":" + number;
    spawn({"dunst"}, {"DISPLAY=" + display, "DBUS_SESSION_BUS_ADDRESS=" + address_}, -1);
    // This covers the bus and the display only. Whether dunst is ready is not known here, which is
    // why the test below keeps asking.
    ok_ = bus > 0 && !address_.empty();
  }
  ~NotificationDaemon() {
    // Ended in reverse order of starting: dunst, then the display, then the bus. Each is waited
    // for before the next gets its signal, so nothing loses a server it still uses.
    for (auto it = pids_.rbegin(); it != pids_.rend(); ++it) {
      ::kill(*it, SIGTERM);
      int status = 0;
      ::waitpid(*it, &status, 0);
    }
  }
  bool ok() const { return ok_; }
  const std::string& address() const { return address_; }

 private:
  // Runs a program found through PATH, with out_fd as its standard output, or /dev/null when
  // out_fd is negative. If the program is missing, fork has still succeeded and the pid is
  // positive; the failure shows only as a pipe that closes without a line. The child then leaves
  // through _exit, which skips the exit handlers inherited from the test program.
  pid_t spawn(std::vector<std::string> argv, std::vector<std::string> env_add, int out_fd) {
    pid_t pid = ::fork();
    if (pid == 0) {
      // putenv keeps the pointer and does not copy the text; the strings in env_add live until
      // exec replaces the process.
      for (const auto& e : env_add) ::putenv(const_cast<char*>(e.c_str()));
      int devnull = ::open("/dev/null", O_RDWR);
      ::dup2(devnull, 0);
      ::dup2(out_fd >= 0 ? out_fd : devnull, 1);
      ::dup2(devnull, 2);
      // execvp needs an array of pointers closed by a null one; they point into argv's own
      // strings.
      std::vector<char*> av;
      for (auto& a : argv) av.push_back(a.data());
      av.push_back(nullptr);
      ::execvp(av[0], av.data());
      ::_exit(127);
    }
    // A failed fork must not be recorded: kill() with -1 would signal every process the user is
    // allowed to signal.
    if (pid > 0) pids_.push_back(pid);
    return pid;
  }
  std::vector<pid_t> pids_;
  bool ok_ = false;
  std::string address_;
};

TEST(Notifications, ThroughARealDaemon) {
  // Declared first and so destroyed last, which keeps the bus alive until the application and the
  // set are gone.
  NotificationDaemon daemon;
  ASSERT_TRUE(daemon.ok());
  // GLib reads the session bus address once, at the first use in this process.
  ::setenv("DBUS_SESSION_BUS_ADDRESS", daemon.address().c_str(), 1);
  TempDir dir;
  auto app = TestApp::make(dir.path());
  auto set = shell::plugins::make_notification_set();
  Reply granted;
  // Up to 100 tries, 100 ms apart, give dunst about ten seconds to appear on the bus. A reply with
  // an error or any value other than true simply leads to another try.
  for (int i = 0; i < 100; ++i) {
    granted = call_set(*app, *set, "is_permission_granted", req(json::object()));
    if (granted.value == true) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_EQ(granted.value, true) << granted.error;
  EXPECT_EQ(call_set(*app, *set, "request_permission", req(json::object())).value, "granted");
  Reply shown = call_set(*app, *set, "notify", req({{"options", {{"title", "Il team ti ha fatto una domanda"},
                                                                {"body", "Logo nuovo?"}}}}));
  EXPECT_EQ(shown.kind, Reply::Kind::Json) << shown.error;
  // A title is required; a body alone is refused.
  EXPECT_EQ(call_set(*app, *set, "notify", req({{"options", {{"body", "no title"}}}})).kind, Reply::Kind::Error);
}

}  // namespace
}  // namespace tavlo::test
