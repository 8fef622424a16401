import { describe, expect, it } from 'vitest';
import {
	closeTab, endingInstance, figures, isColour, isRefreshKey, newestOnly, placeFor, readTabs, searchCompanies, searchTakesKey, shownTabs,
	tabForKey, tabTooltip, waitingEntries, waitingLong, withSelected, type ConsoleCompany, type ConsoleInstance
} from './model';

const inst = (id: string, module: string, status: ConsoleInstance['status'] = 'active', endsAt: string | null = null, label = ''): ConsoleInstance =>
	({ id, module, label, status, startsAt: null, endsAt });
const company = (id: string, modules: ConsoleInstance[] = [], extra: Partial<ConsoleCompany> = {}): ConsoleCompany =>
	({ id, name: `Company ${id}`, color: null, colorSecondary: null, logo: null, webhook: null, notifyAdmins: null, contacts: [], modules, ...extra });
const key = (k: string, mods: Partial<{ ctrl: boolean; meta: boolean; shift: boolean; alt: boolean }> = {}) =>
	({ key: k, ctrlKey: !!mods.ctrl, metaKey: !!mods.meta, shiftKey: !!mods.shift, altKey: !!mods.alt });

describe('company tabs', () => {
	it.each([
		[null, []],
		['not json', []],
		['{"a":1}', []],
		['["12", 7, null, "15"]', ['12', '15']]
	])('the stored list %j reads as %j', (raw, tabs) => {
		expect(readTabs(raw)).toEqual(tabs);
	});

	it('a selected real company gets a tab at the end; a temporary one or none does not', () => {
		expect(withSelected(['1'], '2')).toEqual(['1', '2']);
		expect(withSelected(['1', '2'], '1')).toEqual(['1', '2']);
		expect(withSelected(['1'], 'tmp-99')).toEqual(['1']);
		expect(withSelected(['1'], null)).toEqual(['1']);
	});

	it('shows only the tabs of companies in the list, in stored order', () => {
		expect(shownTabs(['3', 'gone', '1'], [company('1'), company('3')])).toEqual(['3', '1']);
		expect(shownTabs(['1'], null)).toEqual([]);
	});

	it.each([
		// tabs, closed, selected, select after
		[['1', '2', '3', '4', '5'], '3', '3', '4'],
		[['1', '2', '3'], '3', '3', '2'],
		[['1'], '1', '1', null],
		[['1', '2'], '1', '2', undefined]
	])('closing in %j the tab %s while %s is selected selects %j', (tabs, closed, selected, after) => {
		const r = closeTab(tabs, tabs, closed, selected);
		expect(r.tabs).toEqual(tabs.filter((t) => t !== closed));
		expect(r.select).toBe(after);
	});

	const twelve = Array.from({ length: 12 }, (_, i) => String(i + 1));
	it.each([
		[key('9', { ctrl: true }), '5', '12'],
		[key('9', { meta: true }), null, '12'],
		[key('3', { ctrl: true }), '1', '3'],
		[key('Tab', { ctrl: true }), '12', '1'],
		[key('Tab', { ctrl: true, shift: true }), '1', '12'],
		[key('Tab', { ctrl: true }), null, '1'],
		[key('3', { ctrl: true, shift: true }), '1', null],
		[key('3', { ctrl: true, alt: true }), '1', null],
		[key('3'), '1', null],
		[key('Tab'), '1', null]
	])('with twelve tabs the key %j from %s selects %s', (e, selected, want) => {
		expect(tabForKey(e, twelve, selected)).toBe(want);
	});

	it('a number beyond the tabs selects nothing, and no tab means no key', () => {
		expect(tabForKey(key('4', { ctrl: true }), ['1', '2'], '1')).toBeNull();
		expect(tabForKey(key('Tab', { ctrl: true }), [], null)).toBeNull();
	});

	it('Ctrl+R and Cmd+R refresh; with Shift or Alt they do not', () => {
		expect([key('r', { ctrl: true }), key('R', { meta: true }), key('r', { ctrl: true, shift: true }), key('r', { ctrl: true, alt: true }), key('r')].map(isRefreshKey))
			.toEqual([true, true, false, false, false]);
	});

	it('tooltips name the shortcut of the first nine tabs', () => {
		expect(tabTooltip('Rossi', 0, false)).toBe('Rossi · Ctrl+1');
		expect(tabTooltip('Rossi', 8, true)).toBe('Rossi · ⌘9');
		expect(tabTooltip('Rossi', 9, false)).toBe('Rossi');
	});
});

describe('the place a company opens at', () => {
	// site_feedback comes first in the catalogue but is disabled; quotes comes before progetto
	const c = company('7', [inst('pr-1', 'progetto'), inst('sf-1', 'site_feedback', 'disabled'), inst('q-1', 'quotes'), inst('q-2', 'quotes')]);
	it.each([
		['a stored place whose instance exists', JSON.stringify({ section: 'module:progetto', instance: 'pr-1' }), { section: 'module:progetto', instance: 'pr-1' }],
		['a stored section without instance', JSON.stringify({ section: 'contacts', instance: null }), { section: 'contacts', instance: null }],
		['a stored instance that was removed', JSON.stringify({ section: 'module:x', instance: 'gone' }), { section: 'module:quotes', instance: 'q-1' }],
		['nothing stored', null, { section: 'module:quotes', instance: 'q-1' }],
		['garbage', '{', { section: 'module:quotes', instance: 'q-1' }]
	])('%s', (_, stored, place) => {
		expect(placeFor(c, stored)).toEqual(place);
	});
	it('a company without an instance that is not disabled opens at its identity', () => {
		expect(placeFor(company('8', [inst('x', 'brand', 'disabled')]), null)).toEqual({ section: 'identity', instance: null });
	});
});

describe('overview', () => {
	const today = '2026-10-20';
	it.each([
		['today', '2026-10-20', true],
		['yesterday', '2026-10-19', false],
		['in 30 days across the clock change', '2026-11-19', true],
		['in 31 days', '2026-11-20', false]
	])('an instance ending %s counts as ending: %s', (_, endsAt, ending) => {
		expect(endingInstance(company('1', [inst('a', 'brand', 'active', endsAt)]), today) !== null).toBe(ending);
	});

	it('the first ending instance is named; paused and disabled ones do not end', () => {
		const c = company('1', [inst('late', 'brand', 'active', '2026-11-09'), inst('soon', 'quotes', 'trial', '2026-10-25'), inst('p', 'mcp', 'paused', '2026-10-21')]);
		expect(endingInstance(c, today)?.id).toBe('soon');
	});

	it('figures count running and trial instances, ending companies and companies without contacts', () => {
		const list = [
			company('1', [inst('a', 'brand'), inst('b', 'quotes', 'trial', '2026-10-22')], { contacts: [{ id: 'c', customerId: 'x', email: 'a@b', name: 'A', avatarUrl: null, role: 'owner', modules: [], weekly: false }] }),
			company('2', [inst('c', 'mcp', 'paused')]),
			company('3')
		];
		const f = figures(list, today);
		expect(f.active).toEqual({ value: 2, companies: 1, tone: 'ok' });
		expect(f.trial).toEqual({ value: 1, tone: 'warn' });
		expect(f.ending).toEqual({ value: 1, tone: 'warn' });
		expect(f.noContacts).toEqual({ value: 2, tone: 'bad' });
		expect(figures([], today).trial.tone).toBe('idle');
	});

	it('search finds a contact by part of the e-mail and an unnamed instance by its module name', () => {
		const list = [
			company('1', [inst('a', 'quotes')], { contacts: [{ id: 'c', customerId: 'x', email: 'luca@officina.example', name: 'Luca', avatarUrl: null, role: 'owner', modules: [], weekly: false }] }),
			company('2', [inst('b', 'mcp', 'active', null, 'Strumenti')])
		];
		const name = (m: ConsoleInstance) => m.label || ({ quotes: 'Preventivi', mcp: 'Strumenti collegati' } as Record<string, string>)[m.module];
		expect(searchCompanies(list, ' OFFICINA.ex ', name).map((c) => c.id)).toEqual(['1']);
		expect(searchCompanies(list, 'preventivi', name).map((c) => c.id)).toEqual(['1']);
		expect(searchCompanies(list, '', name)).toHaveLength(2);
		expect(searchCompanies(list, 'nothing', name)).toEqual([]);
	});

	it('the waiting list is oldest first; more than 24 hours is highlighted', () => {
		const e = waitingEntries(
			[{ thread: 't1', company: '1', companyName: 'A', subject: 'S', waitingSince: 300 }],
			[{ item: 'i1', company: '2', companyName: 'B', kind: 'question', where: 'W', title: 'T', waitingSince: 100, instance: 'an-1' }]
		);
		expect(e.map((x) => [x.key, x.ref])).toEqual([['i-i1', 'item:i1'], ['t-t1', 'thread:t1']]);
		const now = 1_000_000_000_000;
		expect(waitingLong(now / 1000 - 23 * 3600, now)).toBe(false);
		expect(waitingLong(now / 1000 - 25 * 3600, now)).toBe(true);
	});
});

describe('Ctrl+K where the companies search and the command palette are both on screen', () => {
	const away = { mac: false, focused: false, inDialog: false };
	it.each([
		['Ctrl+K with the focus elsewhere: the search', key('k', { ctrl: true }), away, true],
		['Ctrl+Shift+K is neither', key('K', { ctrl: true, shift: true }), away, false],
		['Ctrl+Alt+K is neither', key('k', { ctrl: true, alt: true }), away, false],
		['a plain K is typing', key('k'), away, false],
		['Cmd+K on a Mac: the search', key('k', { meta: true }), { ...away, mac: true }, true],
		['Ctrl+K on a Mac is not the search key', key('k', { ctrl: true }), { ...away, mac: true }, false],
		['Cmd+K elsewhere is not the search key', key('k', { meta: true }), away, false],
		['pressed again in the focused field: on to the palette', key('k', { ctrl: true }), { ...away, focused: true }, false],
		['with the palette open: on to the palette, which closes', key('k', { ctrl: true }), { ...away, inDialog: true }, false]
	] as const)('%s', (_, e, where, taken) => {
		expect(searchTakesKey(e, where)).toBe(taken);
	});
});

describe('answers of several requests of one kind', () => {
	it('only the newest request of a kind applies its answer, whatever order the answers come in', async () => {
		const gate = newestOnly();
		let release!: (v: string) => void;
		const slow = gate.run('todo', () => new Promise<string>((r) => (release = r)));
		const fast = gate.run('todo', async () => 'new');
		const other = gate.run('unread', async () => 'other kind');
		expect(await fast).toBe('new');
		release('old');
		expect(await slow).toBeUndefined();
		expect(await other).toBe('other kind');
	});
});

it.each([['#c2410c', true], ['#C2410C', false], ['c2410c', false], ['#c2410', false], ['red', false], ['#c2410cz', false]])('the colour %s is valid: %s', (v, ok) => {
	expect(isColour(v)).toBe(ok);
});
