// What every benchmark prints: each figure beside its peer measured in the same run (in alternating
// rounds), both as the median and the range of their rounds, the ratio ours / peer against its target and
// a verdict; and an exit status that is not zero when any figure misses its target or could not be
// measured. Each figure gives one line for people and one tab-separated line beginning "BENCH\t" that
// `tools/dev bench` gathers into its table:
//   BENCH <program> <figure> <ours median> <peer median> <unit> <ratio> <target> <met|MISS> <ours range>
//         <peer range> <rounds>
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace tavlo::bench {

struct Spread {
  double median = 0, low = 0, high = 0;
};
Spread spread(std::vector<double> xs);
double median(std::vector<double> xs);

// Whether a lower ratio (times, memory) or a higher one (rates) is better.
enum class Better { Lower, Higher };

class Report {
 public:
  explicit Report(std::string program);
  Report(const Report&) = delete;
  Report& operator=(const Report&) = delete;

  // ours and peer: one value per round. Met when median(ours) / median(peer) is at most `target`
  // (Better::Lower) or at least `target` (Better::Higher). Returns whether it was met.
  bool figure(const std::string& name, const std::string& unit, const std::vector<double>& ours,
              const std::vector<double>& peer, Better better, double target);
  // A figure that could not be measured: a miss, with the reason.
  void failed(const std::string& name, const std::string& why);
  // A line for scale, without a verdict.
  void note(const std::string& text);
  bool all_met() const { return misses_ == 0; }
  // Prints the verdict; the program's exit status: 0 when every figure met its target, 1 otherwise.
  int finish();

 private:
  std::string program_;
  int figures_ = 0;
  int misses_ = 0;
};

// `rounds` rounds of each side, alternating which goes first (ours first in even rounds), so that a change
// in the machine's load falls on both alike; `warmup` unmeasured rounds of each come first.
void alternate(int rounds, const std::function<void()>& ours, const std::function<void()>& peer, int warmup = 0);

// The number of rounds: the environment's TAVLO_BENCH_ROUNDS when set (at least 3), else `fallback`.
int rounds(int fallback = 3);

}  // namespace tavlo::bench
