// What every benchmark written for node prints, as bench_report.hpp does for the native ones: each figure
// beside its peer measured in the same run, medians and ranges of the rounds, the ratio ours / peer against
// its target and a verdict, one line for people and one "BENCH\t" line for `tools/dev bench`; and an exit
// status that is not zero on any miss.

export const median = (xs) => spread(xs).median;

export function spread(xs) {
  const s = xs.filter((x) => Number.isFinite(x)).sort((a, b) => a - b);
  if (s.length === 0) return { median: NaN, low: NaN, high: NaN };
  const n = s.length;
  return { median: n % 2 ? s[(n - 1) / 2] : (s[n / 2 - 1] + s[n / 2]) / 2, low: s[0], high: s[n - 1] };
}

const number = (v) => {
  if (!Number.isFinite(v)) return '-';
  const a = Math.abs(v);
  return a >= 1000 ? v.toFixed(0) : a >= 100 ? v.toFixed(1) : a >= 1 ? v.toFixed(2) : v.toFixed(3);
};
const range = (s) => `${number(s.low)}-${number(s.high)}`;

/** The number of rounds: TAVLO_BENCH_ROUNDS when set (at least 3), else `fallback` (at least 3). */
export function rounds(fallback = 3) {
  const n = Number(process.env.TAVLO_BENCH_ROUNDS);
  return Number.isFinite(n) && n >= 3 ? n : Math.max(3, fallback);
}

/**
 * `rounds` rounds of each side, alternating which goes first, after `warmup` unmeasured rounds of each.
 * `ours(i)` and `peer(i)` are awaited one at a time.
 */
export async function alternate(n, ours, peer, warmup = 0) {
  for (let i = 0; i < warmup; i++) {
    await ours(-1);
    await peer(-1);
  }
  for (let i = 0; i < n; i++) {
    if (i % 2 === 0) {
      await ours(i);
      await peer(i);
    } else {
      await peer(i);
      await ours(i);
    }
  }
}

export class Report {
  constructor(program) {
    this.program = program;
    this.figures = 0;
    this.misses = 0;
  }

  /** better: 'lower' (times, memory) or 'higher' (rates). Returns whether the target was met. */
  figure(name, unit, ours, peer, better, target) {
    const o = spread(ours), p = spread(peer);
    const ratio = o.median / p.median;
    const met = Number.isFinite(ratio) && (better === 'lower' ? ratio <= target : ratio >= target);
    this.figures++;
    if (!met) this.misses++;
    const goal = `${better === 'lower' ? '<=' : '>='}${target.toFixed(2)}`;
    console.log(
      `  ${name.padEnd(44)} ours ${number(o.median)} ${unit} [${range(o)}]  peer ${number(p.median)} [${range(p)}]  ` +
        `ratio ${ratio.toFixed(2)} (target ${goal})  ${met ? 'met' : 'NOT MET'}`,
    );
    console.log(
      ['BENCH', this.program, name, number(o.median), number(p.median), unit, ratio.toFixed(2), goal, met ? 'met' : 'MISS',
        range(o), range(p), Math.min(ours.length, peer.length)].join('\t'),
    );
    return met;
  }

  failed(name, why) {
    this.figures++;
    this.misses++;
    console.log(`  ${name.padEnd(44)} could not be measured: ${why}`);
    console.log(['BENCH', this.program, name, '-', '-', '-', '-', '-', 'MISS', String(why).replace(/\s+/g, ' '), '-', 0].join('\t'));
  }

  note(text) {
    console.log(`  ${text}`);
  }

  /** Prints the verdict and returns the exit status. */
  finish() {
    if (this.figures === 0) this.failed('(no figure)', 'nothing was measured');
    console.log(`verdict: ${this.misses === 0 ? 'every target met' : 'NOT every target met'} (${this.figures - this.misses} of ${this.figures} figures met)`);
    return this.misses === 0 ? 0 : 1;
  }
}
