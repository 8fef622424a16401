// The child programs that must not outlive the application, stopped one registry after another (each
// step takes only its own lock, and runs even when the one before found nothing).
#include "main/run_events.hpp"

#if defined(TAVLO_WITH_ITERATE) && __has_include("iterate/commands.hpp")
#include "iterate/commands.hpp"
#endif
#ifdef TAVLO_WITH_CLAUDE
#include "claude/runs.hpp"
#endif
#ifdef TAVLO_WITH_PREVIEW
#include "preview/preview_runner.hpp"
#endif

namespace tavlo::core {

void run_exit_cleanup() {
  // 1. The review browser of the current review session.
#if defined(TAVLO_WITH_ITERATE) && __has_include("iterate/commands.hpp")
  iterate::close_review_session();
#endif
  // 2. Every Claude Code run, streamed and deadline.
#ifdef TAVLO_WITH_CLAUDE
  claude::stop_all_claude_runs();
#endif
  // 3. The process tree of every preview.
#ifdef TAVLO_WITH_PREVIEW
  preview::stop_all_previews();
#endif
}

}  // namespace tavlo::core
