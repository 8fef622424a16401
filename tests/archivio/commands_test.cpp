// The archive's commands through the dispatcher, with the real engine behind them.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <future>

#include <boost/asio/post.hpp>

#include "archivio/folders.hpp"
#include "archivio/commands.hpp"
#include "main/dispatch.hpp"
#include "support/test_app.hpp"

namespace fs = std::filesystem;
using namespace tavlo;
using tavlo::shell::json;

namespace {

shell::Reply run(test::TestApp& app, const std::string& name, json args) {
  static const auto entries = archivio::archivio_commands();
  const cmd::CommandEntry* entry = nullptr;
  for (const auto& e : entries)
    if (e.name == name) entry = &e;
  EXPECT_NE(entry, nullptr) << name;
  auto done = std::make_shared<std::promise<shell::Reply>>();
  auto fut = done->get_future();
  auto request = test::json_request(name, std::move(args));
  boost::asio::post(app.main_loop(), [&app, entry, request, done]() mutable {
    cmd::run_entry(app, app.state, *entry, std::move(request), [done](shell::Reply r) { done->set_value(std::move(r)); });
  });
  return fut.get();
}

TEST(ArchivioCommands, StartProxyFileAndStopThroughTheDispatcher) {
  test::TempDir dir;
  auto app = test::TestApp::make(dir.path());
  auto data = app->app_data_dir();
  ASSERT_TRUE(data);
  auto archivio = archivio::archivio_dir(*data);

  auto off = run(*app, "archivio_api", {{"method", "GET"}, {"path", "/api/notebooks"}});
  EXPECT_EQ(off.error, "Il motore dell'Archivio è spento");
  EXPECT_EQ(run(*app, "archivio_start", {{"language", "it"}}).error, "Il motore dell'Archivio non è installato");
  auto status = run(*app, "archivio_status", json::object());
  ASSERT_TRUE(status.error.empty()) << status.error;
  EXPECT_TRUE(status.value["version"].is_null());

  fs::create_directories(archivio / "engine/0.2.0");
  fs::copy_file(TAVLO_ENGINE, archivio / "engine/0.2.0" / archivio::kEngineProgram);
  std::ofstream(archivio / "engine/current") << "0.2.0";
  auto started = run(*app, "archivio_start", {{"language", "en"}});
  ASSERT_TRUE(started.error.empty()) << started.error;
  EXPECT_TRUE(started.value.is_null());
  EXPECT_EQ(run(*app, "archivio_status", json::object()).value["running"], true);

  auto notebooks = run(*app, "archivio_api", {{"method", "GET"}, {"path", "/api/notebooks"}, {"body", nullptr}});
  ASSERT_TRUE(notebooks.error.empty()) << notebooks.error;
  EXPECT_EQ(notebooks.value[0]["name"], "Archive");
  EXPECT_EQ(run(*app, "archivio_api", {{"method", "GET"}, {"path", "/api/.%2e/notebooks"}}).error, "percorso non valido");
  EXPECT_EQ(run(*app, "archivio_api", {{"method", "PATCH"}, {"path", "/api/notebooks"}}).error, "metodo non valido");
  EXPECT_EQ(run(*app, "archivio_file", {{"id", "a/b"}}).error, "documento non valido");
  EXPECT_EQ(run(*app, "archivio_file", {{"id", "nope"}}).error, "archivio: 404 Not Found");
  EXPECT_NE(run(*app, "archivio_api", {{"method", 3}, {"path", "/api/notebooks"}}).error, "");

  EXPECT_TRUE(run(*app, "archivio_use_sync", {{"on", true}}).error.empty());
  EXPECT_EQ(run(*app, "archivio_status", json::object()).value["running"], false);
  EXPECT_EQ(run(*app, "archivio_status", json::object()).value["syncOn"], true);
  ASSERT_TRUE(run(*app, "archivio_start", {{"language", "it"}}).error.empty());
  EXPECT_TRUE(run(*app, "archivio_stop", json::object()).error.empty());
  EXPECT_EQ(run(*app, "archivio_api", {{"method", "GET"}, {"path", "/api/notebooks"}}).error,
            "Il motore dell'Archivio è spento");
  EXPECT_TRUE(run(*app, "archivio_remove", {{"data", true}}).error.empty());
  EXPECT_FALSE(fs::exists(archivio / "engine"));
}

}  // namespace
