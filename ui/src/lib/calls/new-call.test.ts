import { describe, expect, it } from 'vitest';
import type { Call, CallPerson } from './records';
import { appointmentTime, canSubmit, candidates, sameCompany, joinButton, localDayAndTime, movedTime, newCallAction, ownIdOf, preselected, shownCalls } from './new-call';

const person = (id: string, team = false): CallPerson => ({ id, name: `P${id}`, avatarUrl: null, team });
const call = (over: Partial<Call>): Call => ({
	id: '0f8fad5b-d9cb-469f-a165-70867728950e', company: '101', kind: 'scheduled', mode: 'video', status: 'scheduled',
	createdBy: { id: '9002', name: 'Marco' }, invitees: [], createdAt: 0, ...over,
});
const MIN = 60_000;

describe('the new-call dialog', () => {
	it('takes the own id from the account and leaves the own person out', () => {
		expect(ownIdOf('gid://shop/Customer/9002')).toBe('9002');
		expect(ownIdOf('9002')).toBe('9002');
		expect(ownIdOf(undefined)).toBe('');
		expect(candidates([person('9002', true), person('9001'), person('9005', true)], '9002').map((p) => p.id)).toEqual(['9001', '9005']);
		expect(candidates([person('gid://shop/Customer/9002', true), person('gid://shop/Customer/9001')], '9002').map((p) => p.id)).toEqual(['gid://shop/Customer/9001']);
		expect(sameCompany('gid://shop/Company/101', '101')).toBe(true);
		expect(sameCompany('101', '1010')).toBe(false);
	});

	it.each([
		['two contacts and one staff member: both contacts', [person('1'), person('2'), person('3', true)], ['1', '2']],
		['three contacts: all three', [person('1'), person('2'), person('3')], ['1', '2', '3']],
		['four contacts: nobody', [person('1'), person('2'), person('3'), person('4')], []],
		['staff only: nobody', [person('3', true)], []],
		['nobody', [], []],
	])('preselects %s', (_what, list, ids) => {
		expect(preselected(list)).toEqual(ids);
	});

	it.each([
		['10:00', true],
		['09:30', true],
		['9:30', false],
		['23:59', true],
		['24:00', false],
		['10:60', false],
		['10:0', false],
		['1000', false],
		[' 10:00', false],
	])('an appointment at %s is valid: %s', (time, ok) => {
		expect(appointmentTime('2026-12-18', time) !== null).toBe(ok);
	});

	it('an appointment is the local day and time at second 0; impossible dates give none', () => {
		expect(appointmentTime('2026-12-18', '10:30')).toBe(new Date(2026, 11, 18, 10, 30, 0).getTime() / 1000);
		expect(appointmentTime('2026-02-30', '10:00')).toBeNull();
		expect(appointmentTime('2026-13-01', '10:00')).toBeNull();
		expect(appointmentTime('', '10:00')).toBeNull();
		expect(appointmentTime('18/12/2026', '10:00')).toBeNull();
	});

	it('the move dialog takes "9:30" as 09:30 and reads back a time it prefilled', () => {
		expect(movedTime('2026-12-18', '9:30')).toBe(appointmentTime('2026-12-18', '09:30'));
		expect(movedTime('2026-12-18', '9:3')).toBeNull();
		expect(movedTime('2026-12-18', '25:00')).toBeNull();
		const at = new Date(2026, 0, 5, 7, 5).getTime() / 1000;
		expect(localDayAndTime(at)).toEqual({ day: '2026-01-05', time: '07:05' });
		const { day, time } = localDayAndTime(at);
		expect(movedTime(day, time)).toBe(at);
	});

	it('submits one to three people, not while busy, and later only at a valid time', () => {
		const base = { selected: ['1'], busy: false, when: 'now' as const, day: '', time: '10:00' };
		expect(canSubmit(base)).toBe(true);
		expect(canSubmit({ ...base, selected: [] })).toBe(false);
		expect(canSubmit({ ...base, selected: ['1', '2', '3'] })).toBe(true);
		expect(canSubmit({ ...base, selected: ['1', '2', '3', '4'] })).toBe(false);
		expect(canSubmit({ ...base, busy: true })).toBe(false);
		expect(canSubmit({ ...base, when: 'later' })).toBe(false);
		expect(canSubmit({ ...base, when: 'later', day: '2026-12-18' })).toBe(true);
		expect(canSubmit({ ...base, when: 'later', day: '2026-12-18', time: '9:30' })).toBe(false);
	});
});

describe("a company's list of calls", () => {
	const now = Date.UTC(2026, 11, 16, 12, 0, 0);
	const s = (ms: number) => Math.floor(ms / 1000);

	it('keeps live calls and appointments until three hours after their time, in the server order', () => {
		const calls = [
			call({ id: 'a', scheduledAt: s(now - 2 * 60 * MIN) }),
			call({ id: 'b', scheduledAt: s(now - 181 * MIN) }),
			call({ id: 'c', kind: 'ring', status: 'live', createdAt: s(now - 500 * MIN) }),
			call({ id: 'd', kind: 'ring', status: 'missed', createdAt: s(now) }),
			call({ id: 'e', scheduledAt: s(now + 60 * MIN) }),
		];
		expect(shownCalls(calls, now).map((c) => c.id)).toEqual(['a', 'c', 'e']);
	});

	it('a join button is enabled 14 minutes ahead, disabled 16 minutes ahead, and absent on a live call while a window is open', () => {
		expect(joinButton(call({ scheduledAt: s(now + 14 * MIN) }), false, now)).toEqual({ label: 'join', enabled: true });
		expect(joinButton(call({ scheduledAt: s(now + 16 * MIN) }), false, now)).toEqual({ label: 'join', enabled: false });
		expect(joinButton(call({ scheduledAt: s(now + 16 * MIN) }), true, now)).toEqual({ label: 'join', enabled: false });
		const live = call({ kind: 'ring', status: 'live' });
		expect(joinButton(live, false, now)).toEqual({ label: 'rejoinCall', enabled: true });
		expect(joinButton(live, true, now)).toBeNull();
	});

	it('the new-call button rejoins a live call only while no call window is open', () => {
		const live = call({ kind: 'ring', status: 'live' });
		expect(newCallAction(live, false)).toBe('rejoin');
		expect(newCallAction(live, true)).toBe('call');
		expect(newCallAction(null, false)).toBe('call');
	});
});
