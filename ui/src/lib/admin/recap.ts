// The daily recap's notification rule: which pushed recap (evening "sera" or morning "mattina") is
// new enough to notify, and the notification's texts.

export const RECAP_NOTIFIED_KEY = 'tavlo:daily-recap-notified';

export interface RecapItem {
	key: string;
	action: string;
	detail?: string;
	client?: string;
	company?: { id: string; name: string };
	done: boolean;
	behind: boolean;
}

export interface Recap {
	label?: string;
	items: RecapItem[];
	evening?: { done: { client?: string; text: string }[]; left: { key: string; client?: string; action: string }[] };
	agenda?: { client?: string; title: string; when: string }[];
	pushed: { sera: number | null; mattina: number | null };
}

export const openItems = (r: Pick<Recap, 'items'>) => r.items.filter((i) => !i.done && !i.behind);

/** The stored push time: missing or unreadable counts as 0. */
export function readNotified(raw: string | null): number {
	const n = Number(raw);
	return raw !== null && Number.isFinite(n) ? n : 0;
}

/**
 * The push to notify: of the pushes later than the stored one, at most 3 hours old and at most a
 * minute ahead (clock skew), the latest; null when none.
 */
export function pushToNotify(pushed: Recap['pushed'], stored: number, nowSeconds: number): { kind: 'sera' | 'mattina'; at: number } | null {
	let best: { kind: 'sera' | 'mattina'; at: number } | null = null;
	for (const kind of ['sera', 'mattina'] as const) {
		const at = pushed?.[kind];
		if (typeof at !== 'number' || at <= stored) continue;
		if (nowSeconds - at > 10_800 || at - nowSeconds > 60) continue;
		if (!best || at > best.at) best = { kind, at };
	}
	return best;
}

export interface RecapTexts {
	notifyEvening: string;
	notifyEveningBody: (done: number, left: number) => string;
	notifyMorning: (n: number) => string;
	notifyMorningEmpty: string;
}

export function recapNotification(kind: 'sera' | 'mattina', recap: Recap, t: RecapTexts): { title: string; body?: string } {
	if (kind === 'sera') {
		const done = recap.evening ? recap.evening.done.length : recap.items.filter((i) => i.done).length;
		const left = recap.evening ? recap.evening.left.length : recap.items.filter((i) => !i.done).length;
		return { title: t.notifyEvening, body: t.notifyEveningBody(done, left) };
	}
	const open = openItems(recap);
	if (open.length === 0) return { title: t.notifyMorningEmpty };
	return {
		title: t.notifyMorning(open.length),
		body: open.slice(0, 3).map((i) => (i.client ? `${i.client}: ${i.action}` : i.action)).join('\n'),
	};
}
