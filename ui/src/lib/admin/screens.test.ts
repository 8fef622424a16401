// The console's screens drawn with their texts: the companies' cards (counts, modules in their groups, the
// notice channel) and the search field.
import { afterEach, describe, expect, it } from 'vitest';
import { render } from 'svelte/server';
import { localeStore } from '$lib/i18n';
import CompaniesOverview from './CompaniesOverview.svelte';
import SearchField from './SearchField.svelte';
import type { ConsoleCompany, ConsoleInstance } from './model';

const inst = (id: string, module: string, status: ConsoleInstance['status']): ConsoleInstance => ({ id, module, label: '', status, startsAt: null, endsAt: null });
const rossi: ConsoleCompany = {
	id: '101', name: 'Officina Rossi Srl', color: '#c2410c', colorSecondary: null, logo: null, webhook: null, notifyAdmins: null, contacts: [],
	modules: [inst('a', 'brand', 'active'), inst('b', 'quotes', 'trial'), inst('c', 'progetto', 'paused'), inst('d', 'mcp', 'active')]
};
// the visible text of the drawn markup, spaces as they read
const text = (html: string) => html.replace(/<!--.*?-->/gs, '').replace(/<[^>]+>/g, ' ').replace(/\s+/g, ' ');

describe("a company's card", () => {
	const before = localeStore.locale;
	afterEach(() => localeStore.set(before));

	it.each([
		['it', '3 moduli · 1 in prova · 1 in pausa'],
		['en', '3 modules · 1 trial · 1 paused']
	] as const)('in %s the counts read "%s", a space on each side of the dots', async (locale, line) => {
		await localeStore.set(locale);
		const html = render(CompaniesOverview, { props: { companies: [rossi], onselect: () => {}, oncreate: () => {}, onthread: () => {}, oninstance: () => {} } }).body;
		expect(html.replace(/<!--.*?-->/gs, '')).toContain(line);
	});
});

describe("a company's card: its modules and its notice channel", () => {
	const before = localeStore.locale;
	afterEach(() => localeStore.set(before));
	const draw = (c: ConsoleCompany) =>
		render(CompaniesOverview, { props: { companies: [c], onselect: () => {}, oncreate: () => {}, onthread: () => {}, oninstance: () => {} } }).body.replace(/<!--.*?-->/gs, '');
	// each group of the card: its key, its title and the chips under it (up to the next group)
	const groups = (html: string) =>
		html.split('data-card-group="').slice(1).map((part) => [
			part.slice(0, part.indexOf('"')), />([^<]+)</.exec(part)?.[1], [...part.matchAll(/data-card-chip="([^"]+)"/g)].map((x) => x[1])
		]);

	it('groups the instances that are not off under their groups, an instance of its own group under that one', async () => {
		await localeStore.set('it');
		const html = draw({ ...rossi, modules: [...rossi.modules, inst('e', 'whatsapp', 'disabled'), { ...inst('f', 'automazioni', 'active'), group: 'admin' }] });
		expect(groups(html)).toEqual([
			['sites', 'Progetti web', ['a']],
			['admin', 'Amministrazione', ['b', 'c', 'f']],
			['integrations', 'Integrazioni', ['d']]
		]);
	});

	it.each([
		['https://chat.example/hook', 'webhook', 'Notifiche al webhook'],
		[null, 'telegram', 'Notifiche su Telegram']
	])('with the webhook %s the channel mark is %s, with its tooltip', async (webhook, channel, tip) => {
		await localeStore.set('it');
		const html = draw({ ...rossi, webhook });
		expect(new RegExp(`<span[^>]*title="([^"]*)"[^>]*data-channel="${channel}"`).exec(html)?.[1]).toBe(tip);
	});
});

describe('the search field', () => {
	it('without text shows its shortcut; with text the counts and a clear button', () => {
		const empty = render(SearchField, { props: { value: '', placeholder: 'Cerca', shown: 4, total: 4 } }).body;
		expect(text(empty)).toContain('Ctrl K');
		expect(empty).not.toContain('data-search-clear');
		const typed = render(SearchField, { props: { value: 'neri', placeholder: 'Cerca', shown: 1, total: 4 } }).body;
		expect(text(typed)).toContain('1 / 4');
		expect(typed).toContain('data-search-clear');
		expect(typed).not.toContain('data-search-shortcut');
	});
});
