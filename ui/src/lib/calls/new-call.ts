// The rules of the console's new-call dialog and of a company's list of calls: who is preselected,
// which times are valid, what each row and button offers.
import { canJoin, isLive, stillListed, type Call, type CallPerson } from './records';

/** A call holds at most four people: the caller and three more. */
export const MAX_INVITEES = 3;

/** The own person id: the part of the account's global id after its last "/". */
export function ownIdOf(customerId: string | null | undefined): string {
	const s = String(customerId ?? '');
	return s.slice(s.lastIndexOf('/') + 1);
}

/** Everyone but the own person (people may carry the numeric id or the account's global id). */
export function candidates(people: readonly CallPerson[], ownId: string): CallPerson[] {
	return people.filter((p) => ownIdOf(String(p.id)) !== ownId);
}

/** Whether two company ids name the same company: the numeric key or a global id ending in it. */
export const sameCompany = (a: string, b: string) => ownIdOf(a) === ownIdOf(b);

/** One to three contacts (not staff) are all preselected; more, or none, preselects nobody. */
export function preselected(list: readonly CallPerson[]): string[] {
	const contacts = list.filter((p) => !p.team);
	return contacts.length >= 1 && contacts.length <= MAX_INVITEES ? contacts.map((p) => String(p.id)) : [];
}

const DAY = /^(\d{4})-(\d{2})-(\d{2})$/;

/** Local day and time at second 0 as whole seconds since the epoch; an impossible date or time gives null. */
function localSeconds(day: string, hour: number, minute: number): number | null {
	const d = DAY.exec(day);
	if (!d || hour > 23 || minute > 59) return null;
	const [y, m, dd] = [Number(d[1]), Number(d[2]), Number(d[3])];
	const at = new Date(y, m - 1, dd, hour, minute, 0, 0);
	if (at.getFullYear() !== y || at.getMonth() !== m - 1 || at.getDate() !== dd || at.getHours() !== hour || at.getMinutes() !== minute)
		return null;
	return Math.floor(at.getTime() / 1000);
}

/** The new-call dialog's appointment: a day and exactly "HH:MM". */
export function appointmentTime(day: string, time: string): number | null {
	const t = /^(\d{2}):(\d{2})$/.exec(time);
	return t ? localSeconds(day, Number(t[1]), Number(t[2])) : null;
}

/** The move dialog also takes a one-digit hour ("9:30" is 09:30). */
export function movedTime(day: string, time: string): number | null {
	const t = /^(\d{1,2}):(\d{2})$/.exec(time.trim());
	return t ? localSeconds(day, Number(t[1]), Number(t[2])) : null;
}

/** The local day (YYYY-MM-DD) and time (HH:MM) of a time in seconds, for the move dialog. */
export function localDayAndTime(seconds: number): { day: string; time: string } {
	const d = new Date(seconds * 1000);
	const two = (n: number) => String(n).padStart(2, '0');
	return { day: `${d.getFullYear()}-${two(d.getMonth() + 1)}-${two(d.getDate())}`, time: `${two(d.getHours())}:${two(d.getMinutes())}` };
}

export interface DialogChoice {
	selected: readonly string[];
	busy: boolean;
	when: 'now' | 'later';
	day: string;
	time: string;
}

export function canSubmit(c: DialogChoice): boolean {
	if (c.busy || c.selected.length < 1 || c.selected.length > MAX_INVITEES) return false;
	return c.when === 'now' || appointmentTime(c.day, c.time) !== null;
}

/** The company's calls worth showing: live ones, and appointments until three hours after their time. */
export function shownCalls(calls: readonly Call[], now: number): Call[] {
	return calls.filter((c) => stillListed(c, now));
}

/** A row's join button: none for a live call while a call window is open. */
export function joinButton(c: Call, windowOpen: boolean, now: number): { label: 'rejoinCall' | 'join'; enabled: boolean } | null {
	if (isLive(c) && windowOpen) return null;
	return { label: isLive(c) ? 'rejoinCall' : 'join', enabled: canJoin(c, now) };
}

/** The new-call button rejoins the company's live call, unless a call window is already open. */
export function newCallAction(live: Call | null, windowOpen: boolean): 'rejoin' | 'call' {
	return live && !windowOpen ? 'rejoin' : 'call';
}
