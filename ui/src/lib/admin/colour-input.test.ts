// The colour field as drawn: the system's colour picker under its swatch, the "no colour" button where
// none is allowed, and in the brand settings the note naming the darker colour the app uses instead.
import { afterEach, describe, expect, it } from 'vitest';
import { render } from 'svelte/server';
import { localeStore } from '$lib/i18n';
import ColourInput from './ColourInput.svelte';
import CompanyEditor from './CompanyEditor.svelte';
import type { ConsoleCompany } from './model';

const drawn = (html: string) => html.replace(/<!--.*?-->/gs, '');
// The opening tag that carries `marker` (an attribute as written), and one attribute of a tag.
const tag = (html: string, marker: string) => new RegExp(`<[a-z]+(?=[^>]*\\s${marker}[\\s=>/])[^>]*>`).exec(html)?.[0] ?? '';
const attr = (t: string, name: string) => new RegExp(`\\s${name}="([^"]*)"`).exec(t)?.[1];

describe('the colour field', () => {
	const before = localeStore.locale;
	afterEach(() => localeStore.set(before));

	it.each([
		// value, none allowed, the picker offers, the swatch, the "no colour" button, the field's placeholder
		['#0f766e', true, '#0f766e', '#0f766e', true, 'Nessun colore'],
		[null, true, '#ffffff', 'none', false, 'Nessun colore'],
		['#0f766e', false, '#0f766e', '#0f766e', false, '#000000'],
		[null, false, '#ffffff', 'none', false, '#000000']
	] as const)('%s (none allowed: %s): the picker offers %s', async (value, allowNone, offers, swatch, noneButton, placeholder) => {
		await localeStore.set('it');
		const html = drawn(render(ColourInput, { props: { id: 'c', label: 'Colore', value, allowNone, onchange: () => {} } }).body);
		expect(tag(html, 'data-colour-picker')).toMatch(/\stype="color"/);
		expect(attr(tag(html, 'data-colour-picker'), 'value')).toBe(offers);
		expect(attr(tag(html, 'data-swatch'), 'data-swatch')).toBe(swatch);
		expect(html.includes('data-no-colour')).toBe(noneButton);
		if (noneButton) expect(html).toMatch(/<button[^>]*data-no-colour[^>]*>Nessun colore<\/button>/);
		expect(attr(tag(html, 'data-field'), 'placeholder')).toBe(placeholder);
		// the text field shows the colour as it stands, drawn in capitals, in a monospaced face
		expect(attr(tag(html, 'data-field'), 'value') ?? '').toBe(value ?? '');
		expect(attr(tag(html, 'data-field'), 'class')).toMatch(/\bfont-mono\b.*\buppercase\b/);
	});

	it('is labelled, the picker too, for assistive technology', () => {
		const html = drawn(render(ColourInput, { props: { id: 'c', label: 'Colore del brand', value: null, onchange: () => {} } }).body);
		expect(html).toMatch(/<label for="c">Colore del brand<\/label>/);
		expect(attr(tag(html, 'data-colour-picker'), 'aria-label')).toBe('Colore del brand');
	});
});

describe('the brand colour in the company settings', () => {
	const before = localeStore.locale;
	afterEach(() => localeStore.set(before));
	const company = (color: string | null): ConsoleCompany => ({
		id: '103', name: 'Ferramenta Galli', color, colorSecondary: null, logo: null, webhook: null, notifyAdmins: null, contacts: [], modules: []
	});
	const branding = (color: string | null) =>
		drawn(render(CompanyEditor, { props: { section: 'branding', company: company(color), apply: () => () => {}, reload: async () => {}, oninstance: () => {} } }).body);

	it.each([
		['it', "Con questo colore il testo bianco dei bottoni non si leggeva bene: l'app usa #756D00, la stessa tinta più scura."],
		['en', "White button text didn't read well on this colour: the app uses #756D00, the same hue darker."]
	] as const)('in %s a yellow white text does not read on is named with the darker colour used', async (locale, note) => {
		await localeStore.set(locale);
		const html = branding('#ffee00');
		expect(/<p[^>]*data-colour-adjusted[^>]*>([^<]*)<\/p>/.exec(html)?.[1]).toBe(note);
		expect(attr(tag(html, 'data-brand-preview'), 'data-brand-preview')).toBe('#756d00');
		// the company's colour is offered by the picker, and the company colour cannot be none
		expect(attr(tag(html, 'data-colour-picker'), 'value')).toBe('#ffee00');
		expect(html).not.toContain('data-no-colour');
	});

	it.each([['#0f766e'], [null]])('%s needs no darker colour: no note', async (color) => {
		await localeStore.set('it');
		expect(branding(color)).not.toContain('data-colour-adjusted');
	});
});
