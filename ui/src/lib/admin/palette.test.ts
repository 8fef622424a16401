import { describe, expect, it, vi } from 'vitest';
import { listed } from '$lib/components/ui/command-palette';
import { catalogues } from '$lib/i18n/catalogues';
import type { Manifest } from './activation';
import type { ConsoleCompany, ConsoleInstance } from './model';
import { consolePaletteItems, type PaletteInput, type PaletteMoves } from './palette';

const en = catalogues.en;
const inst = (id: string, module: string, status: ConsoleInstance['status'] = 'active', label = '', config?: Record<string, unknown>): ConsoleInstance =>
	({ id, module, label, status, startsAt: null, endsAt: null, config });
const company = (id: string, name: string, modules: ConsoleInstance[]): ConsoleCompany =>
	({ id, name, color: '#c2410c', colorSecondary: null, logo: null, webhook: null, notifyAdmins: null, contacts: [], modules });

const manifests: Record<string, Manifest> = {
	progetto: {
		blocks: [
			{ key: 'docs', type: 'files', title: { it: 'Documenti', en: 'Documents' }, default: { enabled: true } },
			{ key: 'work', type: 'kanban', title: { it: 'Lavori', en: 'Work' }, default: { enabled: false } },
		],
	},
};
const rossi = company('101', 'Officina Rossi', [
	inst('pr-1', 'progetto', 'active', 'Nuovo gestionale', { blocks: { work: { enabled: true } } }),
	inst('q-1', 'quotes', 'trial'),
	inst('ft-1', 'fatture', 'disabled'),
]);
const neri = company('104', 'Panificio Neri', [inst('pr-4', 'progetto', 'active', 'Sito vetrina')]);

function build(over: Partial<PaletteInput> = {}) {
	const moves = Object.fromEntries(
		['tab', 'section', 'instance', 'company', 'refresh', 'write', 'viewAs', 'today', 'calendar', 'all', 'newCompany'].map((k) => [k, vi.fn()])
	) as unknown as { [K in keyof PaletteMoves]: PaletteMoves[K] & ReturnType<typeof vi.fn> };
	const items = consolePaletteItems({
		t: en, companies: [rossi, neri], company: null, open: null, sections: [], manifests, mac: false,
		nameOf: (m) => m.label || en.modules[m.module]?.name || m.module, pick: (p) => (p as { en?: string } | undefined)?.en,
		moves, ...over,
	});
	const byId = (id: string) => items.find((i) => i.id === id)!;
	return { items, moves, byId, ids: items.map((i) => i.id) };
}

describe('the console palette without a company', () => {
	it("lists every company's running instances with their company's mark, their blocks while typing, the companies and the actions", () => {
		const { items, ids } = build();
		expect(ids).toEqual([
			'module:101:pr-1', 'block:101:pr-1:docs', 'block:101:pr-1:work', 'module:101:q-1', 'module:104:pr-4', 'block:104:pr-4:docs',
			'company:101', 'company:104',
			'action:refresh', 'action:today', 'action:calendar', 'action:all', 'action:new',
		]);
		expect(listed(items, '').map((g) => g.group)).toEqual([en.palette.modules, en.palette.companies, en.palette.actions]);
		expect(listed(items, 'w').map((g) => g.group)).toEqual([en.palette.modules, en.palette.sections, en.palette.companies, en.palette.actions]);
	});

	it('an instance item carries the module and company names as keywords and both marks; a block item is named after its instance', () => {
		const { byId } = build();
		expect(byId('module:101:q-1')).toMatchObject({
			label: en.modules.quotes.name, keywords: [en.modules.quotes.name, 'Officina Rossi'],
			moduleMark: { module: 'quotes' }, mark: { name: 'Officina Rossi', color: '#c2410c' },
		});
		expect(byId('block:101:pr-1:work')).toMatchObject({ label: 'Nuovo gestionale › Work', searchOnly: true, group: en.palette.sections });
	});

	it('choosing items runs the moves, a block item opening its instance at the block', () => {
		const { byId, moves } = build();
		byId('block:104:pr-4:docs').run();
		expect(moves.instance).toHaveBeenCalledWith('104', 'pr-4', 'docs');
		byId('module:101:q-1').run();
		expect(moves.instance).toHaveBeenLastCalledWith('101', 'q-1');
		byId('company:104').run();
		expect(moves.company).toHaveBeenCalledWith('104');
	});

	it.each([[true, '⌘R'], [false, 'Ctrl+R']])('on a Mac (%s) the refresh is hinted %s', (mac, hint) => {
		expect(build({ mac }).byId('action:refresh').hint).toBe(hint);
	});
});

describe('the console palette with a company', () => {
	it("lists the company's sections, its own instances without company marks, the other companies and the company's actions", () => {
		const { items, ids, byId } = build({ company: rossi });
		expect(ids).toEqual([
			'section:messages', 'section:contacts', 'section:branding', 'section:notifications', 'section:identity',
			'module:101:pr-1', 'block:101:pr-1:docs', 'block:101:pr-1:work', 'module:101:q-1',
			'company:104',
			'action:refresh', 'action:messages', 'action:contact', 'action:view-as', 'action:today', 'action:calendar', 'action:all', 'action:new',
		]);
		expect(byId('section:messages').group).toBe('Officina Rossi');
		expect(byId('module:101:pr-1').mark).toBeUndefined();
		expect(byId('company:104').group).toBe(en.palette.otherCompanies);
		expect(['action:messages', 'action:contact', 'action:view-as'].map((id) => byId(id).hint)).toEqual(['Officina Rossi', 'Officina Rossi', 'Officina Rossi']);
		expect(listed(items, '')[0].items.map((i) => i.label)).toEqual([en.messages.title, en.admin.contacts, en.admin.branding, en.admin.notifications, en.admin.identity]);
	});

	it("with an instance open, its view's sections come first and its blocks are not offered; writing is about it", () => {
		const open = rossi.modules[0];
		const { ids, byId, moves } = build({ company: rossi, open, sections: [{ value: 'docs', label: 'Documents' }, { value: 'work', label: 'Work' }] });
		expect(ids.slice(0, 2)).toEqual(['tab:docs', 'tab:work']);
		expect(byId('tab:work').group).toBe('Nuovo gestionale');
		expect(ids.filter((id) => id.startsWith('block:'))).toEqual([]);
		expect(byId('action:write-about')).toMatchObject({ label: en.messages.writeAboutAdmin, hint: 'Nuovo gestionale' });
		byId('tab:work').run();
		expect(moves.tab).toHaveBeenCalledWith('work');
		byId('action:write-about').run();
		expect(moves.write).toHaveBeenCalledWith(open);
		byId('action:messages').run();
		expect(moves.write).toHaveBeenLastCalledWith(null);
		byId('action:contact').run();
		expect(moves.section).toHaveBeenCalledWith('contacts');
	});

	it('every id is unique', () => {
		const { ids } = build({ company: rossi, open: rossi.modules[0], sections: [{ value: 'messages', label: 'x' }] });
		expect(new Set(ids).size).toBe(ids.length);
	});
});
