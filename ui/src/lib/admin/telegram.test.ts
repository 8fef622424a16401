import { describe, expect, it } from 'vitest';
import { TelegramCard, noticeChange, noticeChoice, webhookValue, POLL_MS, type TelegramPorts, type TelegramState } from './telegram.svelte';

// A clock and a timer moved by hand, and a server whose answers the case sets.
function fixture(start = Date.UTC(2026, 11, 16, 10, 0, 0)) {
	let now = start;
	let timers: { fn: () => void; ms: number; next: number }[] = [];
	const calls: string[] = [];
	let answer: TelegramState = { bot: 'tavlo_team_bot', linked: false, admins: [] };
	let failState = false;
	const ports: TelegramPorts = {
		state: async () => {
			calls.push('state');
			if (failState) throw new Error('down');
			return structuredClone(answer);
		},
		link: async () => {
			calls.push('link');
			return { url: 'https://t.me/tavlo_team_bot?start=c0de', code: 'c0de', expiresAt: Math.floor(now / 1000) + 10 };
		},
		unlink: async () => void calls.push('unlink'),
		test: async () => void calls.push('test'),
		open: async (url) => void calls.push(`open ${url}`),
		now: () => now,
		every: (fn, ms) => {
			const t = { fn, ms, next: now + ms };
			timers.push(t);
			return () => (timers = timers.filter((x) => x !== t));
		},
	};
	const settle = () => new Promise((r) => setTimeout(r, 0));
	return {
		ports,
		calls,
		set answer(a: TelegramState) { answer = a; },
		set failState(f: boolean) { failState = f; },
		timers: () => timers,
		async advance(ms: number) {
			const end = now + ms;
			for (;;) {
				const due = timers.filter((t) => t.next <= end).sort((a, b) => a.next - b.next)[0];
				if (!due) break;
				now = due.next;
				due.next += due.ms;
				due.fn();
				await settle();
			}
			now = end;
		},
	};
}

describe('the notices choice', () => {
	const admins = [{ customerId: 'c-1', name: 'Marco' }, { customerId: 'c-2', name: 'Sara' }];
	it.each([
		['null means everyone', null, 'all'],
		['a linked admin is chosen', 'c-2', 'c-2'],
		['an admin who is no longer linked shows as everyone', 'c-9', 'all'],
	])('%s', (_, stored, want) => expect(noticeChoice(admins, stored)).toBe(want));
	it('saves null for everyone and the customer id otherwise', () => {
		expect(noticeChange('all')).toEqual({ notifyAdmins: null });
		expect(noticeChange('c-1')).toEqual({ notifyAdmins: 'c-1' });
	});
	it.each([['  https://hooks.example/x  ', 'https://hooks.example/x'], ['   ', null], ['', null]])('webhook %j is saved as %j', (text, want) =>
		expect(webhookValue(text)).toBe(want));
});

describe('linking Telegram', () => {
	it('opens the link, asks every 3 s and stops once linked, telling it once', async () => {
		const f = fixture();
		const card = new TelegramCard(f.ports);
		await card.load();
		let told = 0;
		await card.link(() => told++);
		expect(f.calls).toEqual(['state', 'link', 'open https://t.me/tavlo_team_bot?start=c0de']);
		expect(card.pending?.code).toBe('c0de');
		await f.advance(POLL_MS);
		expect(f.calls.filter((c) => c === 'state')).toHaveLength(2);
		f.answer = { bot: 'tavlo_team_bot', linked: true, admins: [{ customerId: 'c-1', name: 'Marco' }] };
		await f.advance(POLL_MS);
		expect(told).toBe(1);
		expect(card.pending).toBeNull();
		expect(card.state?.linked).toBe(true);
		expect(f.timers()).toHaveLength(0);
		await f.advance(5 * POLL_MS);
		expect(f.calls.filter((c) => c === 'state')).toHaveLength(3);
	});

	it('stops at the link expiry even when it was never confirmed', async () => {
		const f = fixture();
		const card = new TelegramCard(f.ports);
		await card.link(() => { throw new Error('never linked'); });
		await f.advance(60_000);
		// expiry 10 s after the link: asks at 3, 6 and 9 s, and the tick at 12 s ends the poll
		expect(f.calls.filter((c) => c === 'state')).toHaveLength(3);
		expect(f.timers()).toHaveLength(0);
		expect(card.pending).toBeNull();
	});

	it('a failed question keeps the poll; the editor going away ends it', async () => {
		const f = fixture();
		const card = new TelegramCard(f.ports);
		f.failState = true;
		await card.link(() => {});
		await f.advance(POLL_MS);
		expect(f.timers()).toHaveLength(1);
		card.destroy();
		expect(f.timers()).toHaveLength(0);
	});

	it('a state that cannot be loaded leaves the card loading', async () => {
		const f = fixture();
		f.failState = true;
		const card = new TelegramCard(f.ports);
		await card.load();
		expect(card.state).toBeNull();
	});

	it('unlinking asks the state again', async () => {
		const f = fixture();
		const card = new TelegramCard(f.ports);
		await card.unlink();
		expect(f.calls).toEqual(['unlink', 'state']);
		expect(card.busy).toBe(false);
	});
});
