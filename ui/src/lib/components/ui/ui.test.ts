import { afterEach, describe, expect, it } from 'vitest';
import { render } from 'svelte/server';
import { localeStore } from '$lib/i18n';
import { Button, buttonVariants } from './button';
import { Spinner } from './spinner';
import { LoadingState } from './loading-state';
import { EmptyState } from './empty-state';
import { CountBadge } from './count-badge';
import { tutorialsStore } from '$lib/tutorials/store.svelte';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
const html = (c: any, props: Record<string, unknown> = {}) => render(c, { props }).body.replace(/<!--.*?-->/g, '');
const label = (body: string) => /role="status" aria-label="([^"]*)"/.exec(body)?.[1];

describe('spinner', () => {
	const before = localeStore.locale;
	afterEach(() => localeStore.set(before));

	it.each([
		['it', 'Caricamento…'],
		['en', 'Loading…']
	] as const)('without a label it speaks the catalogue text in %s', (locale, text) => {
		localeStore.set(locale);
		expect(label(html(Spinner))).toBe(text);
		expect(label(html(LoadingState))).toBe(text);
	}, 60_000);

	it('a given label wins, and a size class replaces the default size', () => {
		localeStore.set('it');
		const body = html(Spinner, { label: 'Invio in corso', class: 'size-6' });
		expect(label(body)).toBe('Invio in corso');
		expect(body).toContain('size-6');
		expect(body).not.toContain('size-4');
	});
});

describe('button', () => {
	it.each([
		[{}, ['bg-primary', 'h-9', 'text-sm']],
		[{ variant: 'outline', size: 'sm' }, ['border', 'bg-background', 'h-8']],
		[{ variant: 'ghost', size: 'icon-xs' }, ['hover:bg-muted', 'size-6']]
	] as const)('variants %j give their classes', (props, classes) => {
		const cls = buttonVariants(props);
		for (const c of classes) expect(cls.split(' ')).toContain(c);
	});

	it('a class of the caller replaces the variant class it conflicts with', () => {
		const body = html(Button, { class: 'justify-start h-7' });
		expect(body).toContain('justify-start');
		expect(body).not.toContain('justify-center');
		expect(body).not.toMatch(/\bh-9\b/);
		expect(body).toMatch(/<button[^>]*type="button"/);
	});

	it('with an address it is a link; disabled, the link has no address and is out of the tab order', () => {
		expect(html(Button, { href: '/app' })).toMatch(/<a[^>]*href="\/app"/);
		const off = html(Button, { href: '/app', disabled: true });
		expect(off).not.toContain('href=');
		expect(off).toContain('aria-disabled="true"');
		expect(off).toContain('tabindex="-1"');
	});
});

describe('empty state', () => {
	const before = localeStore.locale;
	afterEach(() => {
		tutorialsStore.current = null;
		tutorialsStore.manifests = {};
		return localeStore.set(before);
	});
	const video = { mp4: 'v.mp4', poster: 'p.jpg', dir: 'https://media.example/progetto/it' };

	it.each([
		['it', 'Guarda come funziona'],
		['en', 'See how it works']
	] as const)('offers the video of the module on screen, in %s, unless it is compact', async (locale, label) => {
		await localeStore.set(locale);
		tutorialsStore.current = 'progetto';
		tutorialsStore.manifests = { [`progetto:${locale}`]: video };
		const body = html(EmptyState, { text: 'Niente qui.' });
		expect(body).toMatch(/data-tutorial-button="progetto"/);
		expect(body).toContain(label);
		expect(html(EmptyState, { text: 'Niente qui.', compact: true })).not.toContain('data-tutorial-button');
	}, 60_000);

	it('offers nothing when the module on screen has no video', () => {
		tutorialsStore.current = 'progetto';
		expect(html(EmptyState, { text: 'Niente qui.' })).not.toContain('data-tutorial-button');
	});
});

describe('count badge', () => {
	// Screen readers skip an aria-label on a plain span: a badge with a label of its own reads that label
	// as text and hides its shown text from them; one without reads its text.
	it.each([
		['a count with its label', { text: 2, label: '2 richieste da leggere' }, '2', '2 richieste da leggere'],
		['a mark whose label is its text', { text: 'Solo team', label: 'Solo team' }, 'Solo team', null],
		['a count without a label', { text: 3 }, '3', null]
	])('%s', (_, props, shown, label) => {
		const body = html(CountBadge, { ...props, class: 'rounded-full', 'data-nav-badge': '' });
		expect(body).not.toContain('aria-label');
		const badge = /<span class="rounded-full"( aria-hidden="true")? data-nav-badge="">([^<]*)<\/span>/.exec(body);
		expect(badge?.[2]).toBe(shown);
		expect(/<span class="sr-only" data-badge-label="">([^<]*)</.exec(body)?.[1] ?? null).toBe(label);
		expect(!!badge?.[1]).toBe(label !== null);
	});
});
