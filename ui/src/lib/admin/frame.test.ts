import { describe, expect, it } from 'vitest';
import { catalogues } from '$lib/i18n/catalogues';
import type { Manifest } from './activation';
import { archiveTags, companyFlag, contentHead, enabledBlocks, moduleEntries, requestChoices, sameAsBefore } from './frame';
import type { ConsoleInstance } from './model';

const inst = (id: string, module: string, status: ConsoleInstance['status'] = 'active', label = ''): ConsoleInstance =>
	({ id, module, label, status, startsAt: null, endsAt: null });

const manifest: Manifest = {
	blocks: [
		{ key: 'docs', type: 'files', title: { it: 'Documenti', en: 'Documents' }, default: { enabled: true, visibility: 'client_write' } },
		{ key: 'notes', type: 'notes', title: { it: 'Note', en: 'Notes' }, default: { enabled: true, visibility: 'admin' } },
		{ key: 'extra', type: 'kanban', title: { it: 'Lavori', en: 'Work' }, default: { enabled: false, visibility: 'client_read' } },
	],
};

describe('the blocks an open instance shows', () => {
	it.each([
		['without a configuration the defaults decide', undefined, [['docs', 'client_write'], ['notes', 'admin']]],
		['the configuration switches a block off and another on, with its own visibility', { blocks: { docs: { enabled: false }, extra: { enabled: true, visibility: 'admin' } } },
			[['notes', 'admin'], ['extra', 'admin']]],
		['a visibility set for a block keeps it on by default', { blocks: { docs: { visibility: 'client_read' } } }, [['docs', 'client_read'], ['notes', 'admin']]],
		['a configuration that is not one counts as none', 'nonsense', [['docs', 'client_write'], ['notes', 'admin']]],
	])('%s', (_, config, want) => {
		expect(enabledBlocks(manifest, config).map((b) => [b.key, b.visibility])).toEqual(want);
	});

	it('each block keeps its type, title and description and nothing of the manifest beside them', () => {
		const [docs] = enabledBlocks({ blocks: [{ ...manifest.blocks![0], description: { it: 'I file', en: 'The files' }, gallery: true }] }, {});
		expect(docs).toEqual({ key: 'docs', type: 'files', title: { it: 'Documenti', en: 'Documents' }, description: { it: 'I file', en: 'The files' }, visibility: 'client_write' });
	});

	it('a module without a manifest has no blocks', () => {
		expect(enabledBlocks(undefined, { blocks: { docs: { enabled: true } } })).toEqual([]);
	});
});

describe('archive tags', () => {
	const company = (archive: ConsoleInstance['status'] | null, name = 'Officina Rossi') => ({ name, modules: archive ? [inst('ar', 'archivio', archive)] : [] });
	it.each([
		['no archive', null, 'Nuovo gestionale', null],
		['an archive that is off', 'disabled', 'Nuovo gestionale', null],
		['a paused archive', 'paused', 'Nuovo gestionale', null],
		['an active archive', 'active', 'Nuovo gestionale', ['Nuovo gestionale', 'Officina Rossi']],
		['an archive on trial, the blank name left out', 'trial', ' ', ['Officina Rossi']],
	] as const)('%s', (_, status, open, want) => {
		expect(archiveTags(company(status), open)).toEqual(want);
	});
});

it('a request may be about the active and trial instances only, by their names', () => {
	const modules = [inst('a', 'quotes', 'active', 'Preventivi'), inst('b', 'brand', 'trial'), inst('c', 'progetto', 'paused'), inst('d', 'fatture', 'disabled')];
	expect(requestChoices({ modules }, (m) => m.label || m.module)).toEqual([
		{ instance: 'a', module: 'quotes', label: 'Preventivi' },
		{ instance: 'b', module: 'brand', label: 'brand' },
	]);
});

describe("the content's title and lead", () => {
	const en = catalogues.en;
	it.each([
		['an open instance shows its current section', 'module:progetto', { name: 'Nuovo gestionale' }, { label: 'Work', description: 'What we do' }, ['Work', 'What we do']],
		['an open instance whose view has no section yet shows its name', 'module:progetto', { name: 'Nuovo gestionale' }, null, ['Nuovo gestionale', '']],
		["a section without a description gives no lead", 'module:progetto', { name: 'X' }, { label: 'Files' }, ['Files', '']],
		["a module's activations", 'module:quotes', null, null, [en.modules.quotes.name, en.admin.modulesLead]],
		['the requests', 'messages', null, null, [en.messages.title, en.messages.leadAdmin]],
		['the contacts', 'contacts', null, null, [en.admin.contacts, en.admin.contactsLead]],
		['the brand', 'branding', null, null, [en.admin.branding, en.admin.brandingLead]],
		['the notifications', 'notifications', null, null, [en.admin.notifications, en.admin.notificationsLead]],
		['the identity, without a lead', 'identity', null, null, [en.admin.identity, '']],
	] as const)('%s', (_, section, open, current, [title, lead]) => {
		expect(contentHead(en, section, open, current)).toEqual({ title, lead });
	});
});

describe("a company's module entries", () => {
	it('a module with two activations is one entry counting both; one turned off counts out', () => {
		const { active } = moduleEntries({ modules: [inst('p1', 'progetto'), inst('p2', 'progetto', 'trial')] });
		expect(active.map((e) => [e.module, e.count, e.instances.map((m) => m.id)])).toEqual([['progetto', 2, ['p1', 'p2']]]);
		const off = moduleEntries({ modules: [inst('p1', 'progetto'), inst('p2', 'progetto', 'disabled')] });
		expect(off.active.map((e) => [e.count, e.instances.length])).toEqual([[1, 2]]);
	});

	it('active modules are those with an instance that is not off, in catalogue order; every other known module is inactive', () => {
		const { active, inactive } = moduleEntries({ modules: [inst('b', 'brand', 'paused'), inst('q', 'quotes'), inst('f', 'fatture', 'disabled'), inst('x', 'not_a_module')] });
		expect(active.map((e) => e.module)).toEqual(['quotes', 'brand']);
		expect(inactive.map((e) => e.module)).toContain('fatture');
		expect(inactive.find((e) => e.module === 'fatture')).toMatchObject({ count: 0, instances: [{ id: 'f' }] });
		expect(inactive.map((e) => e.module)).not.toContain('not_a_module');
		expect(active.length + inactive.length).toBe(17);
	});
});

it('a value equal to the last one gives back the last one itself', () => {
	const keep = sameAsBefore<{ key: string }[]>();
	const first = keep([{ key: 'a' }]);
	expect(keep([{ key: 'a' }])).toBe(first);
	const changed = keep([{ key: 'b' }]);
	expect(changed).toEqual([{ key: 'b' }]);
	expect(changed).not.toBe(first);
});

describe("the mark beside a company in the list", () => {
	// A Thursday at 18:00 in Rome: the thirty hours before it are all working hours.
	const now = Date.parse('2026-03-12T17:00:00Z');
	const hoursAgo = (h: number) => now / 1000 - h * 3600;
	it.each([
		['a request waiting 30 working hours shows the clock in place of the dot', hoursAgo(30), 3, { kind: 'waiting', hours: 30 }],
		['a request waiting two hours leaves the dot of the unread ones', hoursAgo(2), 3, { kind: 'unread', count: 3 }],
		['nothing waiting and nothing unread shows nothing', undefined, 0, null],
		['unread requests and none waiting show the dot', undefined, 1, { kind: 'unread', count: 1 }],
	] as const)('%s', (_, since, unread, want) => {
		expect(companyFlag(since, unread, now)).toEqual(want);
	});

	it('a weekend does not count: a request from Friday evening waits few working hours on Monday morning', () => {
		const monday = Date.parse('2026-03-16T07:00:00Z');
		const friday = Date.parse('2026-03-13T17:00:00Z') / 1000;
		expect(companyFlag(friday, 1, monday)).toEqual({ kind: 'unread', count: 1 });
	});
});
