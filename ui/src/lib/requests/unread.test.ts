import { describe, expect, it } from 'vitest';
import { UnreadCounter } from './unread';
import type { UnreadSummary } from './api';

function counter(replies: Array<() => Promise<UnreadSummary>>) {
	const notes: string[] = [];
	let clock = 0;
	let hidden = false;
	const c = new UnreadCounter({
		fetch: () => replies.shift()!(),
		notify: (title) => notes.push(title),
		texts: () => ({ fromCompany: (n) => `from ${n}`, newReply: 'new reply', openRequests: 'open' }),
		log: () => {},
		now: () => clock,
		hidden: () => hidden
	});
	c.nameOf = (id) => (id === '1' ? 'Acme' : undefined);
	return { c, notes, tick: (ms: number) => (clock += ms), hide: (h: boolean) => (hidden = h) };
}

const ok = (byCompany: Record<string, number>) => () => Promise.resolve({ byCompany });

describe('unread counter', () => {
	it('never notifies on the first refresh, then once per company whose count rose', async () => {
		const { c, notes } = counter([ok({ '1': 2, '2': 1 }), ok({ '1': 3, '2': 1, '3': 1 }), ok({ '1': 2 })]);
		await c.refresh();
		expect(notes).toEqual([]);
		expect(c.count('1')).toBe(2);
		await c.refresh();
		expect(notes).toEqual(['from Acme', 'new reply']);
		await c.refresh();
		expect(notes).toHaveLength(2);
		expect(c.count('2')).toBe(0);
		expect(c.count('')).toBe(0);
		expect(c.waitingSince('')).toBeUndefined();
	});

	it('applies only the reply of the newest request: a late old reply neither undoes nor repeats', async () => {
		let lateResolve!: (v: UnreadSummary) => void;
		const { c, notes } = counter([
			ok({ '1': 1 }),
			() => new Promise((r) => (lateResolve = r)),
			ok({ '1': 2 })
		]);
		await c.refresh();
		const late = c.refresh();
		await c.refresh();
		expect(notes).toEqual(['from Acme']);
		lateResolve({ byCompany: { '1': 1 } });
		await late;
		expect(c.count('1')).toBe(2);
		expect(notes).toEqual(['from Acme']);
	});

	it('a failed lookup leaves the state and the priming as they were', async () => {
		const { c, notes } = counter([() => Promise.reject(new Error('down')), ok({ '1': 4 })]);
		await c.refresh();
		expect(c.primed).toBe(false);
		await c.refresh();
		expect(notes).toEqual([]);
	});

	it('the focus trigger refreshes at most once per 5 s and not while hidden', async () => {
		const calls: number[] = [];
		const { c, tick, hide } = counter([]);
		(c as any).deps.fetch = async () => (calls.push(1), { byCompany: {} });
		const listeners: Record<string, () => void> = {};
		(globalThis as any).document = { hidden: false, addEventListener: (n: string, f: () => void) => (listeners[n] = f), removeEventListener() {} };
		(globalThis as any).window = { addEventListener: (n: string, f: () => void) => (listeners[n] = f), removeEventListener() {} };
		const stop = c.watch();
		expect(calls).toHaveLength(1);
		tick(3000);
		listeners.focus();
		expect(calls).toHaveLength(1);
		tick(3000);
		hide(true);
		listeners.focus();
		expect(calls).toHaveLength(1);
		hide(false);
		listeners.focus();
		expect(calls).toHaveLength(2);
		stop();
		delete (globalThis as any).document;
		delete (globalThis as any).window;
	});
});
