// The team calendar's month grid and the time ranges it asks for, in the Rome time zone: the grid is
// six weeks from the Monday on or before the month's first day; a range runs from the Rome midnight
// of the first grid day to the Rome midnight after the last.

const rome = new Intl.DateTimeFormat('en-CA', {
	timeZone: 'Europe/Rome', year: 'numeric', month: '2-digit', day: '2-digit', hour: '2-digit', minute: '2-digit', second: '2-digit', hourCycle: 'h23',
});

/** Rome's offset from UTC, in milliseconds, at an instant. */
function romeOffset(ms: number): number {
	const p = Object.fromEntries(rome.formatToParts(new Date(ms)).map((x) => [x.type, x.value]));
	const asUtc = Date.UTC(+p.year, +p.month - 1, +p.day, +p.hour, +p.minute, +p.second);
	return asUtc - Math.floor(ms / 1000) * 1000;
}

/** The instant (ms) of a wall-clock time in Rome on a date given as YYYY-MM-DD. */
export function romeInstant(date: string, hours = 0, minutes = 0): number {
	const [y, m, d] = date.split('-').map(Number);
	const wall = Date.UTC(y, m - 1, d, hours, minutes);
	let at = wall - romeOffset(wall);
	at = wall - romeOffset(at);
	return at;
}

/** The Rome date (YYYY-MM-DD) of an instant in seconds. */
export function romeDay(seconds: number): string {
	const p = Object.fromEntries(rome.formatToParts(new Date(seconds * 1000)).map((x) => [x.type, x.value]));
	return `${p.year}-${p.month}-${p.day}`;
}

const iso = (ms: number) => new Date(ms).toISOString().slice(0, 10);

/** The 42 dates of the grid of the month that `month` (YYYY-MM-DD, any day) falls in. */
export function monthGrid(month: string): string[] {
	const [y, m] = month.split('-').map(Number);
	const first = Date.UTC(y, m - 1, 1);
	const weekday = (new Date(first).getUTCDay() + 6) % 7; // Monday 0 … Sunday 6
	const start = first - weekday * 86_400_000;
	return Array.from({ length: 42 }, (_, i) => iso(start + i * 86_400_000));
}

/** What the grid asks for: from its first day's Rome midnight to the Rome midnight after its last, in seconds. */
export function gridRange(month: string): { from: number; to: number } {
	const days = monthGrid(month);
	const after = iso(Date.parse(`${days[41]}T00:00:00Z`) + 86_400_000);
	return { from: romeInstant(days[0]) / 1000, to: romeInstant(after) / 1000 };
}

/** Moves a month (its first day) by whole months. */
export function shiftMonth(month: string, by: number): string {
	const [y, m] = month.split('-').map(Number);
	return iso(Date.UTC(y, m - 1 + by, 1));
}

/** A length in minutes: "{n} min" below an hour, "{h} h {m} min" when not whole hours, else "{h} h". */
export function formatLength(minutes: number): string {
	if (minutes < 60) return `${minutes} min`;
	const h = Math.floor(minutes / 60);
	const m = minutes % 60;
	return m ? `${h} h ${m} min` : `${h} h`;
}

/** A new event's start and end in seconds, from a Rome day and time; null for an invalid date or time. */
export function eventTimes(day: string, time: string, minutes: number): { startsAt: number; endsAt: number } | null {
	if (!/^\d{4}-\d{2}-\d{2}$/.test(day) || Number.isNaN(Date.parse(`${day}T00:00:00Z`)) || iso(Date.parse(`${day}T00:00:00Z`)) !== day) return null;
	const [hh, mm] = (time || '10:00').split(':').map(Number);
	if (!Number.isInteger(hh) || !Number.isInteger(mm) || hh > 23 || mm > 59 || hh < 0 || mm < 0) return null;
	const startsAt = Math.floor(romeInstant(day, hh, mm) / 1000);
	return { startsAt, endsAt: startsAt + minutes * 60 };
}

/** Entries by their Rome day; a cell shows three and counts the rest. */
export function byDay<T extends { at: number }>(entries: T[]): Map<string, T[]> {
	const out = new Map<string, T[]>();
	for (const e of [...entries].sort((a, b) => a.at - b.at)) {
		const d = romeDay(e.at);
		out.set(d, [...(out.get(d) ?? []), e]);
	}
	return out;
}

export function cellEntries<T>(list: T[] | undefined): { shown: T[]; more: number } {
	const all = list ?? [];
	return { shown: all.slice(0, 3), more: Math.max(0, all.length - 3) };
}
