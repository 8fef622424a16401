// Working-hours clock behind the "waiting for" marks of the requests.

const HOUR = 3_600_000;
const LOOK_AHEAD_HOURS = 336;
const romeWeekday = new Intl.DateTimeFormat('en-GB', { timeZone: 'Europe/Rome', weekday: 'short' });

function isWeekendInRome(ms: number): boolean {
	const day = romeWeekday.format(new Date(ms));
	return day === 'Sat' || day === 'Sun';
}

/** Working hours (Monday to Friday, Rome time, nights included) from an epoch-seconds time to now. */
export function businessHoursSince(time: number, now: number = Date.now()): number {
	const start = time * 1000;
	if (!(now > start)) return 0;
	const limit = Math.min(now, start + LOOK_AHEAD_HOURS * HOUR);
	let sum = 0;
	for (let t = start; t < limit; t += HOUR) {
		const step = Math.min(HOUR, limit - t);
		if (!isWeekendInRome(t)) sum += step / HOUR;
	}
	return Math.min(sum, 240);
}

export function waitingTooLong(time: number | null | undefined, now: number = Date.now()): boolean {
	if (time === null || time === undefined) return false;
	return businessHoursSince(time, now) >= 24;
}

const romeDate = new Intl.DateTimeFormat('en-CA', { timeZone: 'Europe/Rome', year: 'numeric', month: '2-digit', day: '2-digit' });

/** Today's date (YYYY-MM-DD) in Rome, the date that due dates, calendars and overviews count from. */
export function romeToday(now: Date = new Date()): string {
	return romeDate.format(now);
}
