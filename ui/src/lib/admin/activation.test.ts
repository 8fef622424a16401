import { describe, expect, it } from 'vitest';
import {
	activationFields, blockConfigFromManifest, faviconSite, formFromInstance, isChanged, newQuestion, offersAnother, type Manifest
} from './activation';
import type { ConsoleInstance } from './model';

const CATALOGUE = 'Segnalazioni e lavori sul sito.';
const manifest: Manifest = {
	blocks: [
		{ key: 'info', type: 'info', default: { enabled: true, visibility: 'client_read' }, fields: [{ key: 'sites', type: 'links' }] },
		{ key: 'notes', type: 'notes', default: { enabled: false, visibility: 'admin' } },
		{ key: 'form', type: 'form', default: { enabled: true, visibility: 'client_write' } }
	]
};
const instance = (over: Partial<ConsoleInstance> = {}): ConsoleInstance => ({
	id: 'sf-1', module: 'site_feedback', label: 'Sito vetrina', description: '', icon: '', iconUrl: null, group: '', status: 'active',
	startsAt: '2026-09-01', endsAt: null, notes: '', config: { blocks: { info: { enabled: true, visibility: 'client_read', values: { sites: [{ label: 'Sito', url: 'https://a.example/' }] }, questions: [] } } }, ...over
});
const ctx = (draft = false, m: Manifest | null = manifest) => ({ catalogueDescription: CATALOGUE, manifest: m, draft });
const NOON = Date.parse('2026-12-16T23:30:00Z');

describe('block configuration from the manifest', () => {
	it('takes what the configuration holds and the manifest defaults for the rest, as copies', () => {
		const stored = { blocks: { notes: { enabled: true, visibility: 'client_write', values: { a: { b: 1 } }, questions: [{ key: 'q1', label: 'Perché?', long: false }] } } };
		const c = blockConfigFromManifest(manifest, stored);
		expect(c.blocks.info).toEqual({ enabled: true, visibility: 'client_read', values: {}, questions: [] });
		expect(c.blocks.notes).toMatchObject({ enabled: true, visibility: 'client_write' });
		expect(c.blocks.form.enabled).toBe(true);
		c.blocks.notes.values.a = 'changed';
		c.blocks.notes.questions[0].label = 'changed';
		expect(stored.blocks.notes.values.a).toEqual({ b: 1 });
		expect(stored.blocks.notes.questions[0].label).toBe('Perché?');
	});

	it.each([
		['no configuration', undefined],
		['a configuration that is not an object', 'nope'],
		['blocks that are a list', { blocks: [] }],
		['an entry of the wrong kind', { blocks: { notes: 7 } }]
	])('reads %s as the defaults', (_, config) => {
		const c = blockConfigFromManifest(manifest, config);
		expect(c.blocks.notes).toEqual({ enabled: false, visibility: 'admin', values: {}, questions: [] });
		expect(Object.keys(c.blocks)).toEqual(['info', 'notes', 'form']);
	});
});

describe('the form and what a save sends', () => {
	it('a missing activation gives empty texts, the catalogue description, "disabled", or "active" for a draft', () => {
		expect(formFromInstance(null, ctx())).toMatchObject({ label: '', description: CATALOGUE, status: 'disabled', startsAt: '', notes: '' });
		expect(formFromInstance(null, ctx(true)).status).toBe('active');
		expect(formFromInstance(null, ctx(false, null)).config).toBeNull();
	});

	it('a description equal to the catalogue one is sent empty; another is sent as typed', () => {
		const f = formFromInstance(instance(), ctx());
		expect(f.description).toBe(CATALOGUE);
		expect(activationFields(f, { ...ctx(), isNew: false, now: NOON }).description).toBe('');
		expect(activationFields({ ...f, description: 'Il sito nuovo.' }, { ...ctx(), isNew: false, now: NOON }).description).toBe('Il sito nuovo.');
	});

	it.each([
		['active', true, '', '2026-12-16'],
		['trial', true, '', '2026-12-16'],
		['disabled', true, '', null],
		['active', true, '2027-01-10', '2027-01-10'],
		['active', false, '', null]
	] as const)('a %s activation (new: %s, start "%s") starts on %s', (status, isNew, startsAt, expected) => {
		const f = { ...formFromInstance(isNew ? null : instance({ startsAt: null }), ctx()), status, startsAt };
		expect(activationFields(f, { ...ctx(), isNew, now: NOON }).startsAt).toBe(expected);
	});

	it('trims the name, keeps it within 80 characters, sends no end as null and the configuration only with blocks', () => {
		const f = { ...formFromInstance(instance(), ctx()), label: `  ${'x'.repeat(90)} `, endsAt: '' };
		const sent = activationFields(f, { ...ctx(), isNew: false, now: NOON });
		expect(sent.label).toHaveLength(80);
		expect(sent.endsAt).toBeNull();
		expect(sent.config?.blocks.info.values).toEqual({ sites: [{ label: 'Sito', url: 'https://a.example/' }] });
		expect('config' in activationFields(formFromInstance(null, ctx(false, null)), { ...ctx(false, null), isNew: true, now: NOON })).toBe(false);
	});

	it('a block switched off keeps its values in what is saved', () => {
		const f = formFromInstance(instance(), ctx());
		f.config!.blocks.info.enabled = false;
		const sent = activationFields(f, { ...ctx(), isNew: false, now: NOON });
		expect(sent.config?.blocks.info).toMatchObject({ enabled: false, values: { sites: [{ url: 'https://a.example/' }] } });
	});
});

describe('changed', () => {
	it('a stored activation as it is is unchanged; missing values count as empty and "disabled"', () => {
		expect(isChanged(formFromInstance(instance(), ctx()), instance(), ctx())).toBe(false);
		const bare = { id: 'x', module: 'site_feedback', label: '', status: undefined, startsAt: null, endsAt: null } as unknown as ConsoleInstance;
		expect(isChanged(formFromInstance(bare, ctx(false, null)), bare, ctx(false, null))).toBe(false);
	});

	it.each([
		['the name', { label: 'Shop' }],
		['the description', { description: 'Altro.' }],
		['the icon', { icon: 'globe' }],
		['the group', { group: 'admin' }],
		['the status', { status: 'paused' as const }],
		['the start', { startsAt: '2026-10-01' }],
		['the end', { endsAt: '2027-01-31' }],
		['the notes', { notes: 'Rinnovo.' }]
	])('a change of %s counts', (_, change) => {
		expect(isChanged({ ...formFromInstance(instance(), ctx()), ...change }, instance(), ctx())).toBe(true);
	});

	it('a change in the blocks counts, and a draft is changed from the start', () => {
		const f = formFromInstance(instance(), ctx());
		f.config!.blocks.form.questions.push(newQuestion(() => '1234567890ab'));
		expect(isChanged(f, instance(), ctx())).toBe(true);
		expect(f.config!.blocks.form.questions[0]).toEqual({ key: '12345678', label: '', long: false });
		expect(isChanged(formFromInstance(null, ctx(true)), null, ctx(true))).toBe(true);
		expect(isChanged(formFromInstance(null, ctx()), null, ctx())).toBe(false);
	});
});

describe('the section and the logo', () => {
	it.each([
		['site_builder', 1, false],
		['site_feedback', 1, true],
		['whatsapp', 2, true],
		['quotes', 0, false]
	] as const)('%s with %i activations offers another: %s', (module, n, expected) => {
		expect(offersAnother(module, n)).toBe(expected);
	});

	it("offers the site's icon only with a first site address in the info block", () => {
		expect(faviconSite(manifest, instance().config)).toBe('https://a.example/');
		expect(faviconSite(manifest, { blocks: { info: { values: { sites: [{ label: 'x', url: '  ' }] } } } })).toBeNull();
		expect(faviconSite(manifest, { blocks: { info: { values: { sites: [] } } } })).toBeNull();
		expect(faviconSite(manifest, {})).toBeNull();
	});
});
