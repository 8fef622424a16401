import { afterEach, describe, expect, it } from 'vitest';
import { render } from 'svelte/server';
import Wrench from '@lucide/svelte/icons/wrench';
import { localeStore } from '$lib/i18n';
import { moduleSections, type Section } from '$lib/workspace/sections.svelte';
import ConsoleInstanceNav from './ConsoleInstanceNav.svelte';
import { instanceNav } from './instance-nav';
import type { ConsoleCompany, ConsoleInstance } from './model';

const instance = (id: string, module: string, label = ''): ConsoleInstance => ({ id, module, label, status: 'active', startsAt: null, endsAt: null });
const company = (modules: ConsoleInstance[]): ConsoleCompany => ({
	id: '101', name: 'Officina Rossi Srl', color: null, colorSecondary: null, logo: null, webhook: null, notifyAdmins: null, contacts: [], modules
});
const s = (value: string, more: Partial<Section> = {}): Section => ({ value, label: `Sezione ${value}`, ...more });

describe("the open instance's rows and where they lead", () => {
	it.each([
		['mcp', 'mcp-1', false],
		['site_builder', 'sb-1', true],
		['whatsapp', 'wa-1', false]
	])('%s: the company row closes the instance and keeps the section, the bottom row opens the activations', (module, id, sites) => {
		const nav = instanceNav({ section: `module:${module}`, instance: id }, { module });
		expect(nav.back).toEqual({ section: `module:${module}`, instance: null });
		expect(nav.settings).toEqual({ section: `module:${module}`, instance: null });
		expect(nav.sites).toBe(sites);
	});

	it('an instance reached from another section still leads to its own module at the bottom', () => {
		const nav = instanceNav({ section: 'identity', instance: 'q-1' }, { module: 'quotes' });
		expect(nav.back).toEqual({ section: 'identity', instance: null });
		expect(nav.settings).toEqual({ section: 'module:quotes', instance: null });
	});
});

describe('the sidebar drawn for an open instance', () => {
	const before = localeStore.locale;
	afterEach(() => {
		localeStore.set(before);
		moduleSections.sections = [];
		moduleSections.value = '';
	});
	const draw = (open: ConsoleInstance, sections: Section[], value: string) => {
		moduleSections.sections = sections;
		moduleSections.value = value;
		return render(ConsoleInstanceNav, { props: { company: company([open]), open, name: open.label || 'Strumenti collegati', section: `module:${open.module}`, ongo: () => {} } })
			.body.replace(/<!--.*?-->/g, '');
	};
	// the visible texts in document order, one per row of the sidebar
	const rows = (html: string) => [...html.matchAll(/<(button|p)\b[^>]*>(.*?)<\/\1>/gs)].map((m) => m[2].replace(/<[^>]+>/g, '').trim()).filter(Boolean);
	const entry = (html: string, value: string) => new RegExp(`<button[^>]*data-section="${value}"[^>]*>.*?</button>`, 's').exec(html)?.[0] ?? '';

	it('back to the company, the instance, its groups in their order with their titles (a section without a group is general, the empty group hidden), the activations last', () => {
		localeStore.set('it');
		const html = draw(instance('mcp-1', 'mcp'), [
			s('tools', { icon: Wrench }),
			s('setup', { group: 'admin', badge: 'Solo team' }),
			s('history', { unread: true })
		], 'history');
		expect(rows(html)).toEqual(['Officina Rossi Srl', 'Strumenti collegati', 'Generale', 'Sezione tools', 'Sezione history', 'Solo admin', 'Sezione setup Solo team', 'Attivazioni']);
		expect(html).not.toContain('Solo cliente');
		expect(html).not.toContain('data-site-nav');
		expect(html).toMatch(/data-nav-back-company="101"/);
		expect(html).toMatch(/data-nav-module-settings="mcp"/);
		expect(html).toMatch(/role="group" aria-label="Solo admin" data-section-group="admin"/);
		expect(entry(html, 'tools')).toContain('<svg');
		expect(entry(html, 'history')).toContain('aria-current="page"');
		expect(entry(html, 'tools')).not.toContain('aria-current');
	});

	it.each([
		['a badge, named by its label, wins over the unread mark', { badge: '2', badgeLabel: '2 risposte mancanti', unread: true }, 'badge'],
		['a badge without a label is named by its text', { badge: '3' }, 'badge'],
		['without a badge an unread section shows the dot', { unread: true }, 'unread'],
		['a section with nothing to report shows neither', { unread: false }, 'none']
	] as const)('%s', (_, more, want) => {
		localeStore.set('it');
		const html = entry(draw(instance('pr-1', 'progetto', 'Nuovo gestionale'), [s('files', more)], ''), 'files');
		// what the badge shows, and what a screen reader reads of it: its label as text of its own, the
		// shown text hidden from it; without a label, the shown text
		const badge = /<span([^>]*)data-section-badge[^>]*>([^<]*)</.exec(html);
		const label = /<span class="sr-only" data-badge-label="">([^<]*)</.exec(html)?.[1];
		const read = label ?? (badge && !badge[1].includes('aria-hidden="true"') ? badge[2] : undefined);
		const dot = /<span[^>]*role="img" aria-label="([^"]*)"[^>]*data-section-unread/.exec(html);
		if (want === 'badge') {
			expect(badge?.[2]).toBe(more.badge);
			expect(read).toBe(('badgeLabel' in more && more.badgeLabel) || more.badge);
			expect(badge?.[1].includes('aria-hidden="true"')).toBe(label !== undefined);
			expect(html).not.toMatch(/<span[^>]*aria-label[^>]*data-section-badge/);
			expect(dot).toBeNull();
		} else if (want === 'unread') {
			expect(dot?.[1]).toBe(localeStore.t.blocks.unread);
			expect(badge).toBeNull();
		} else {
			expect(badge).toBeNull();
			expect(dot).toBeNull();
		}
	});

	it("a site builder's sites come between the instance and its sections; the texts follow the language", () => {
		localeStore.set('en');
		const html = draw(instance('sb-1', 'site_builder', 'Siti della officina'), [s('a', { group: 'client' })], '');
		const order = ['data-nav-back-company', 'data-nav-open-instance', 'data-site-nav="sb-1"', 'data-section-group="client"', 'data-nav-module-settings'].map((m) => html.indexOf(m));
		expect(order.every((i) => i >= 0)).toBe(true);
		expect([...order].sort((a, b) => a - b)).toEqual(order);
		expect(rows(html)).toEqual(['Officina Rossi Srl', 'Siti della officina', 'Sites', 'New site', 'Client only', 'Sezione a', localeStore.t.admin.moduleSettings]);
	});
});
