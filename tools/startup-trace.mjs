// Where the page's main thread spends the start-up, from a browser trace taken from the browser's own start
// (bench_startup with BENCH_TRACE=<folder>): the page's marks (navigation, first paint, each largest-paint
// candidate), the main thread's tasks between two of them by kind, and the sampling profiler's time by
// script file and by function over the same stretch.
//
//   node tools/startup-trace.mjs <trace.json> [from-mark] [to-mark]
//   marks: navigation, first-paint (default from), largest (default to: the last largest-paint candidate)
import fs from 'node:fs';

const [file, fromMark = 'first-paint', toMark = 'largest'] = process.argv.slice(2);
if (!file) {
  console.error('usage: node tools/startup-trace.mjs <trace.json> [from-mark] [to-mark]');
  process.exit(2);
}
const raw = JSON.parse(fs.readFileSync(file, 'utf8'));
const events = Array.isArray(raw) ? raw : raw.traceEvents;

// The page's renderer: the main thread of the process that drew the largest paint.
const threads = new Map();
for (const e of events) if (e.ph === 'M' && e.name === 'thread_name') threads.set(`${e.pid}:${e.tid}`, e.args.name);
const lcps = events.filter((e) => e.name === 'largestContentfulPaint::Candidate');
if (!lcps.length) {
  console.error('no largest-paint candidate in the trace');
  process.exit(1);
}
const pid = lcps[lcps.length - 1].pid;
const mainTid = [...threads].find(([k, v]) => k.startsWith(`${pid}:`) && v === 'CrRendererMain')?.[0].split(':')[1];
const onMain = (e) => e.pid === pid && String(e.tid) === mainTid;

const first = (name) => events.filter((e) => e.pid === pid && e.name === name).sort((a, b) => a.ts - b.ts)[0]?.ts;
const marks = {
  navigation: first('navigationStart') ?? first('markAsMainFrame'),
  'first-paint': first('firstPaint') ?? first('firstContentfulPaint'),
  largest: Math.max(...lcps.filter((e) => e.pid === pid).map((e) => e.ts)),
};
const from = marks[fromMark], to = marks[toMark];
if (from == null || to == null) {
  console.error(`no mark ${from == null ? fromMark : toMark} in the trace (${Object.keys(marks).join(', ')})`);
  process.exit(1);
}
const ms = (us) => (us / 1000).toFixed(1);
console.log(`renderer ${pid}: ${Object.entries(marks).map(([k, v]) => `${k} ${v == null ? '?' : ms(v - marks.navigation)}`).join(', ')} ms after navigation`);
for (const e of lcps.filter((e) => e.pid === pid))
  console.log(`  largest-paint candidate at ${ms(e.ts - marks.navigation)} ms: ${e.args?.data?.type ?? ''} ${e.args?.data?.size ?? ''}`);
console.log(`${fromMark} -> ${toMark}: ${ms(to - from)} ms`);

// The main thread's tasks in the stretch, and what ran inside them, by name (time clipped to the stretch).
const complete = events.filter((e) => onMain(e) && e.ph === 'X' && e.dur != null && e.ts < to && e.ts + e.dur > from);
const clip = (e) => Math.min(to, e.ts + e.dur) - Math.max(from, e.ts);
const tasks = complete.filter((e) => e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask');
const busy = tasks.reduce((s, e) => s + clip(e), 0);
console.log(`main thread busy ${ms(busy)} ms in ${tasks.length} tasks, idle ${ms(to - from - busy)} ms`);
const byName = new Map();
for (const e of complete) {
  if (e.name === 'RunTask' || e.name === 'ThreadControllerImpl::RunTask') continue;
  byName.set(e.name, (byName.get(e.name) ?? 0) + clip(e));
}
console.log('  inside the tasks (nested times overlap):');
for (const [name, us] of [...byName].sort((a, b) => b[1] - a[1]).slice(0, 18)) console.log(`    ${ms(us).padStart(7)} ms  ${name}`);
console.log('  tasks of 2 ms or more:');
for (const t of tasks.filter((e) => clip(e) >= 2000).sort((a, b) => a.ts - b.ts)) {
  const inner = complete
    .filter((e) => e !== t && e.ts >= t.ts && e.ts + e.dur <= t.ts + t.dur && e.name !== 'RunTask')
    .sort((a, b) => b.dur - a.dur)[0];
  const what = inner ? `${inner.name} ${inner.args?.data?.url ?? inner.args?.data?.functionName ?? inner.args?.data?.type ?? ''}` : '';
  console.log(`    at ${ms(t.ts - marks.navigation).padStart(7)}  ${ms(clip(t)).padStart(6)} ms  ${what.slice(0, 110)}`);
}

// The sampling profiler of the page's main thread: self time by script file and by function in the stretch.
const profiles = new Map();
for (const e of events) {
  if (e.pid !== pid) continue;
  if (e.name === 'Profile') profiles.set(e.id, { start: e.args.data.startTime, nodes: new Map(), samples: [], deltas: [], tid: e.tid });
  if (e.name === 'ProfileChunk') {
    const p = profiles.get(e.id);
    if (!p) continue;
    const cpu = e.args.data.cpuProfile ?? {};
    for (const n of cpu.nodes ?? []) p.nodes.set(n.id, n);
    p.samples.push(...(cpu.samples ?? []));
    p.deltas.push(...(e.args.data.timeDeltas ?? []));
  }
}
const byUrl = new Map(), byFn = new Map(), total = new Map();
let sampled = 0;
for (const p of profiles.values()) {
  if (String(p.tid) !== mainTid) continue;
  let t = p.start;
  for (let i = 0; i < p.samples.length; i++) {
    t += p.deltas[i] ?? 0;
    const next = t + (p.deltas[i + 1] ?? 0);
    if (t < from || t >= to) continue;
    const node = p.nodes.get(p.samples[i]);
    if (!node) continue;
    const cf = node.callFrame;
    const dt = Math.max(0, Math.min(next, to) - t);
    sampled += dt;
    const url = cf.url ? cf.url.replace(/^.*\/_app\/immutable\//, '') : `(${cf.functionName || 'program'})`;
    byUrl.set(url, (byUrl.get(url) ?? 0) + dt);
    const fn = `${cf.functionName || '(anonymous)'} ${cf.url ? `${url}:${cf.lineNumber + 1}:${cf.columnNumber + 1}` : ''}`;
    byFn.set(fn, (byFn.get(fn) ?? 0) + dt);
    // Time with the function anywhere on the stack, once per sample.
    const seen = new Set();
    for (let n = node; n; n = p.nodes.get(n.parent)) {
      const c = n.callFrame;
      if (!c.url) continue;
      const key = `${c.functionName || '(anonymous)'} ${c.url.replace(/^.*\/_app\/immutable\//, '')}:${c.lineNumber + 1}:${c.columnNumber + 1}`;
      if (seen.has(key)) continue;
      seen.add(key);
      total.set(key, (total.get(key) ?? 0) + dt);
    }
  }
}
console.log(`sampled ${ms(sampled)} ms of the main thread; self time by script:`);
for (const [u, us] of [...byUrl].sort((a, b) => b[1] - a[1]).slice(0, 12)) console.log(`    ${ms(us).padStart(7)} ms  ${u}`);
console.log('  by function:');
for (const [f, us] of [...byFn].sort((a, b) => b[1] - a[1]).slice(0, 20)) console.log(`    ${ms(us).padStart(7)} ms  ${f.slice(0, 120)}`);
console.log('  by function with what it called:');
for (const [f, us] of [...total].sort((a, b) => b[1] - a[1]).slice(0, 30)) console.log(`    ${ms(us).padStart(7)} ms  ${f.slice(0, 120)}`);
