// axe-core over the screens a road reaches: each scan runs the WCAG 2.1 A and AA rules in the page and in
// every frame of it, and keeps the violations under the name of the screen state. `report()` prints one
// line per state with its nodes by impact (critical, serious, moderate, minor) and every rule that failed,
// and writes the whole findings to `axe.json` in the road's folder; `blocking()` lists the critical and
// serious ones, which fail the road. Moderate and minor ones are printed and kept, not failed.
//
// Two rules are held to more than their tags give. `label-content-name-mismatch` (a name that leaves out
// the control's visible text) is switched on by name, since axe has shipped it outside its WCAG tags, and
// a scan fails when axe did not run it. `aria-prohibited-attr` reports a label on an element whose role
// takes none (a count badge's aria-label on a plain span, which screen readers skip) only as "needs
// review" when the element has text: those nodes are violations here.
import { createRequire } from 'node:module';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';

const require = createRequire(import.meta.url);
const source = readFileSync(require.resolve('axe-core/axe.min.js'), 'utf8');

export const IMPACTS = ['critical', 'serious', 'moderate', 'minor'];
const TAGS = ['wcag2a', 'wcag2aa', 'wcag21a', 'wcag21aa'];
const NAMED = ['label-content-name-mismatch'];
const REVIEW_FAILS = ['aria-prohibited-attr'];

async function inject(frame) {
	const has = await frame.evaluate(() => typeof window.axe === 'object').catch(() => false);
	if (!has) await frame.evaluate(source);
}

export function axeAudit(out) {
	const states = [];

	// Scans what `page` shows now as the state `name`; answers its violations.
	async function scan(page, name) {
		// Every frame gets the engine; axe walks into them from the top document.
		for (const frame of page.frames()) await inject(frame).catch(() => {});
		const result = await page.evaluate(
			([tags, named]) =>
				window.axe.run(document, {
					runOnly: { type: 'tag', values: tags },
					rules: Object.fromEntries(named.map((id) => [id, { enabled: true }])),
					resultTypes: ['violations', 'incomplete'],
					iframes: true
				}),
			[TAGS, NAMED]
		);
		const ran = new Set(['violations', 'passes', 'incomplete', 'inapplicable'].flatMap((k) => result[k].map((r) => r.id)));
		for (const id of NAMED) if (!ran.has(id)) throw new Error(`axe did not run ${id}`);
		const found = [...result.violations, ...result.incomplete.filter((r) => REVIEW_FAILS.includes(r.id)).map((r) => ({ ...r, impact: r.impact ?? 'serious' }))];
		const violations = found.map((v) => ({
			id: v.id,
			impact: v.impact,
			help: v.help,
			nodes: v.nodes.map((n) => ({ target: n.target.flat().join(' '), html: n.html.slice(0, 300), summary: n.failureSummary }))
		}));
		const counts = Object.fromEntries(IMPACTS.map((i) => [i, 0]));
		for (const v of violations) counts[v.impact] += v.nodes.length;
		const lang = await page.evaluate(() => document.documentElement.lang);
		states.push({ name, lang, counts, violations });
		return violations;
	}

	function totals() {
		const all = Object.fromEntries(IMPACTS.map((i) => [i, 0]));
		for (const s of states) for (const i of IMPACTS) all[i] += s.counts[i];
		return all;
	}

	function report() {
		const lines = [`axe: ${states.length} screen states (critical serious moderate minor)`];
		for (const s of states) {
			const rules = s.violations.map((v) => `${v.id}×${v.nodes.length}`).join(' ');
			lines.push(`  ${s.name.padEnd(34)} ${IMPACTS.map((i) => String(s.counts[i]).padStart(3)).join(' ')}  ${rules}`);
		}
		const t = totals();
		lines.push(`  ${'total'.padEnd(34)} ${IMPACTS.map((i) => String(t[i]).padStart(3)).join(' ')}`);
		console.log(lines.join('\n'));
		writeFileSync(join(out, 'axe.json'), JSON.stringify({ totals: t, states }, null, 1));
		return t;
	}

	// The critical and serious findings, one text each: state, rule, the elements.
	function blocking() {
		const found = [];
		for (const s of states)
			for (const v of s.violations)
				if (v.impact === 'critical' || v.impact === 'serious')
					for (const n of v.nodes) found.push(`${s.name}: ${v.id} (${v.impact}) ${n.target}\n    ${n.html}\n    ${n.summary?.split('\n').join('\n    ')}`);
		return found;
	}

	return { scan, report, blocking, states };
}
