/*
 * Reduces each side's per-round values to a median and range, judges the ratio of the medians
 * against a target, and prints every result twice: once for people, once tab-separated. The counts
 * of figures and misses build up in the report across calls and decide the exit status, so finish
 * has to come after the last figure.
 */
#include "bench_report.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include <fmt/format.h>

namespace tavlo::bench {

// No rounds give NaN rather than zero, which figure then counts as a miss and number prints as
// "-".
Spread spread(std::vector<double> xs) {
  if (xs.empty()) return {NAN, NAN, NAN};
  std::sort(xs.begin(), xs.end());
  const auto n = xs.size();
  // An even count averages the two middle values: 1, 2, 4, 9 gives (2 + 4) / 2 = 3.
  const double mid = n % 2 ? xs[n / 2] : (xs[n / 2 - 1] + xs[n / 2]) / 2;
  return {mid, xs.front(), xs.back()};
}

double median(std::vector<double> xs) { return spread(std::move(xs)).median; }

namespace {

std::string number(double v) {
  if (!std::isfinite(v)) return "-";
  const double a = std::fabs(v);
  if (a >= 1000) return fmt::format("{:.0f}", v);
  if (a >= 100) return fmt::format("{:.1f}", v);
  if (a >= 1) return fmt::format("{:.2f}", v);
  return fmt::format("{:.3f}", v);
}

std::string range(const Spread& s) { return number(s.low) + "-" + number(s.high); }

}  // namespace

Report::Report(std::string program) : program_(std::move(program)) {}

bool Report::figure(const std::string& name, const std::string& unit, const std::vector<double>& ours,
                    const std::vector<double>& peer, Better better, double target) {
  const Spread o = spread(ours), p = spread(peer);
  const double ratio = o.median / p.median;
  // The finite test comes first because a zero peer median gives infinity, which would otherwise
  // pass a Better::Higher target.
  const bool met = std::isfinite(ratio) && (better == Better::Lower ? ratio <= target : ratio >= target);
  ++figures_;
  if (!met) ++misses_;
  const std::string goal = fmt::format("{}{:.2f}", better == Better::Lower ? "<=" : ">=", target);
  std::printf("  %-44s ours %s %s [%s]  peer %s [%s]  ratio %.2f (target %s)  %s\n", name.c_str(), number(o.median).c_str(),
              unit.c_str(), range(o).c_str(), number(p.median).c_str(), range(p).c_str(), ratio, goal.c_str(),
              met ? "met" : "NOT MET");
  std::printf("BENCH\t%s\t%s\t%s\t%s\t%s\t%.2f\t%s\t%s\t%s\t%s\t%zu\n", program_.c_str(), name.c_str(),
              number(o.median).c_str(), number(p.median).c_str(), unit.c_str(), ratio, goal.c_str(), met ? "met" : "MISS",
              range(o).c_str(), range(p).c_str(), std::min(ours.size(), peer.size()));
  std::fflush(stdout);
  return met;
}

void Report::failed(const std::string& name, const std::string& why) {
  ++figures_;
  ++misses_;
  std::printf("  %-44s could not be measured: %s\n", name.c_str(), why.c_str());
  std::printf("BENCH\t%s\t%s\t-\t-\t-\t-\t-\tMISS\t%s\t-\t0\n", program_.c_str(), name.c_str(), why.c_str());
  std::fflush(stdout);
}

void Report::note(const std::string& text) {
  std::printf("  %s\n", text.c_str());
  std::fflush(stdout);
}

int Report::finish() {
  // A run that produced no figure counts as one miss, so it exits with 1 instead of passing on
  // nothing.
  if (figures_ == 0) failed("(no figure)", "nothing was measured");
  std::printf("verdict: %s (%d of %d figures met)\n", misses_ == 0 ? "every target met" : "NOT every target met",
              figures_ - misses_, figures_);
  std::fflush(stdout);
  return misses_ == 0 ? 0 : 1;
}

void alternate(int rounds, const std::function<void()>& ours, const std::function<void()>& peer, int warmup) {
  for (int i = 0; i < warmup; ++i) {
    ours();
    peer();
  }
  for (int i = 0; i < rounds; ++i) {
    if (i % 2 == 0) {
      ours();
      peer();
    } else {
      peer();
      ours();
    }
  }
}

int rounds(int fallback) {
  if (const char* r = std::getenv("TAVLO_BENCH_ROUNDS")) {
    int n = std::atoi(r);
    // Text that is not a number reads as 0 and so falls through to the fallback, like values below
    // 3.
    if (n >= 3) return n;
  }
  return std::max(3, fallback);
}

}  // namespace tavlo::bench
