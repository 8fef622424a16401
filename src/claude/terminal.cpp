// Terminal jobs: a visible terminal that installs the CLI, signs in, or resumes a session, then stays open.
#include <fmt/format.h>

#include "claude/cli.hpp"
#include "claude/commands.hpp"
#include "claude/rules.hpp"

namespace tavlo::claude {

std::expected<void, std::string> claude_open_terminal(cmd::Call&, TerminalJob job) {
  if (auto* resume = std::get_if<TerminalResume>(&job); resume && !terminal_session_ok(resume->session))
    return std::unexpected(std::string("sessione non valida"));
  auto s = settings();
  std::string cli = "claude";
  if (!std::holds_alternative<TerminalInstall>(job))
    if (auto found = find_claude_cli()) cli = sh_single_quote(found->string());
  std::string text;
  if (std::holds_alternative<TerminalInstall>(job)) {
    text = fmt::format("curl --proto '=https' --tlsv1.2 -fsSL {} | bash", sh_single_quote(s.install_shell_script_url));
  } else if (std::holds_alternative<TerminalLogin>(job)) {
    text = cli;
  } else {
    const auto& r = std::get<TerminalResume>(job);
    text = fmt::format("cd -- {}; {} --resume {}", sh_single_quote(r.cwd), cli, r.session);
  }
  // The terminal stays open for the user after the job, as a login shell would.
  std::string script = fmt::format("{}\nexec \"${{SHELL:-/bin/sh}}\"", text);

  std::optional<std::filesystem::path> terminal;
  if (!s.terminal_program.empty()) {
    if (s.terminal_program.front() == '/')
      terminal = s.terminal_program;
    else
      terminal = platform::find_on_path(s.terminal_program, child_path_env() ? child_path_env()->c_str() : "");
  } else {
    auto path = child_path_env().value_or("/usr/bin:/bin");
    terminal = platform::find_on_path("x-terminal-emulator", path.c_str());
    if (!terminal) terminal = platform::find_on_path("xterm", path.c_str());
  }
  if (!terminal) return std::unexpected(fmt::format("PowerShell non si è aperto: {}", "No such file or directory"));

  platform::ProcessOptions o;
  o.program = *terminal;
  o.args = {"-e", "/bin/sh", "-c", script};
  o.in = o.out = o.err = platform::Stdio::Inherit;
  o.new_group = true;  // its own session: it outlives the application and is never stopped with it
  strip_claude_env(o);
  auto p = platform::Process::spawn(o);
  if (!p) return std::unexpected(fmt::format("PowerShell non si è aperto: {}", p.error()));
  // Let go of it at once; the process layer reaps it whenever the user closes it.
  return {};
}

}  // namespace tavlo::claude
