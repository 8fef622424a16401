// The peer of cdp_eval_bench: the same Runtime.evaluate round trip through playwright-core's CDP session,
// on the browser that the benchmark started. Prints {"median_us":..,"p99_us":..}.
import { createRequire } from 'node:module';
const require = createRequire(process.argv[2] + '/');
const { chromium } = require('playwright-core');

const [, , , endpoint, runsText] = process.argv;
const runs = Number(runsText);
const browser = await chromium.connectOverCDP(endpoint);
const context = browser.contexts()[0];
const page = context.pages()[0] ?? (await context.newPage());
const session = await context.newCDPSession(page);
const params = { expression: '1+1', returnByValue: true };
for (let i = 0; i < 50; i++) await session.send('Runtime.evaluate', params);
const times = [];
for (let i = 0; i < runs; i++) {
  const t0 = process.hrtime.bigint();
  await session.send('Runtime.evaluate', params);
  times.push(Number(process.hrtime.bigint() - t0) / 1000);
}
times.sort((a, b) => a - b);
console.log(JSON.stringify({ median_us: times[Math.floor(runs / 2)], p99_us: times[Math.floor(runs * 0.99)] }));
await session.detach();
// Leaves the browser running: the benchmark ends it.
process.exit(0);
