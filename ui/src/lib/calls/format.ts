// How calls show their times and durations in the interface's language.
const tag = (locale: string) => (locale === 'it' ? 'it-IT' : 'en-GB');

export const hourMinute = (seconds: number, locale: string) =>
	new Intl.DateTimeFormat(tag(locale), { hour: '2-digit', minute: '2-digit' }).format(new Date(seconds * 1000));

export const whenShort = (seconds: number, locale: string) =>
	new Intl.DateTimeFormat(tag(locale), { weekday: 'short', day: 'numeric', month: 'short', hour: '2-digit', minute: '2-digit' }).format(
		new Date(seconds * 1000),
	);

/** "h:mm:ss" from one hour on, "mm:ss" below. */
export function formatDuration(ms: number): string {
	const total = Math.max(0, Math.floor(ms / 1000));
	const h = Math.floor(total / 3600);
	const m = Math.floor((total % 3600) / 60);
	const s = total % 60;
	const two = (n: number) => String(n).padStart(2, '0');
	return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${two(m)}:${two(s)}`;
}

/** The first letters of the first two words, upper case; "?" when there are none. */
export function initials(name: string): string {
	const letters = name
		.trim()
		.split(/\s+/)
		.filter(Boolean)
		.slice(0, 2)
		.map((w) => [...w][0]?.toUpperCase() ?? '')
		.join('');
	return letters || '?';
}
