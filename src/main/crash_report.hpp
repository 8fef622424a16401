// The crash report: "crash-report.txt" in the application data directory holds the last failure of a
// previous run (a handler that threw in a task, an uncaught exception, a fatal signal) until the
// interface takes it with `take_crash_report`.
#pragma once

#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "command/command.hpp"
#include "command/panic.hpp"

namespace tavlo::core {

inline constexpr const char* kCrashReportFile = "crash-report.txt";

// Resolves the application data directory, records the report path (once: a second call keeps the
// first path) and installs the hooks. Without an application data directory nothing is installed.
void install_crash_reporter(shell::App& app);
// The same with the directory given (the hook part of `install_crash_reporter`).
void install_crash_reporter_in(const std::filesystem::path& dir);

// The recorded path, or none before installation.
std::optional<std::filesystem::path> crash_report_path();

// "{message}\nat {location} (thread {thread})\n{backtrace}"
std::string crash_report_text(const cmd::PanicInfo& info);
// Writes the report for `info` (replacing an earlier one) when a path is recorded; never fails.
void write_crash_report(const cmd::PanicInfo& info);

// The report's first 4,000 characters, deleting the file; none when there is no readable UTF-8 report.
std::optional<std::string> take_crash_report_text();

// The command.
std::expected<std::optional<std::string>, std::string> take_crash_report(cmd::Call&);

}  // namespace tavlo::core
