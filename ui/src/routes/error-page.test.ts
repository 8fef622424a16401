// The error page: a reload and the way back to the start for every status; the detail of a failure, never
// for a page that does not exist.
import { afterEach, describe, expect, it, vi } from 'vitest';
import { render } from 'svelte/server';
import { localeStore } from '$lib/i18n';

const shown = vi.hoisted(() => ({ status: 404, error: { message: 'Error: 404' } as { message: string } | null }));
vi.mock('$app/state', () => ({ page: shown }));
vi.mock('$app/navigation', () => ({ goto: async () => {} }));
const { default: ErrorPage } = await import('./+error.svelte');

const drawn = () => render(ErrorPage).body.replace(/<!--.*?-->/gs, '');
const buttons = (html: string) => [...html.matchAll(/<button[^>]*?(data-error-(?:retry|home))[^>]*>([^<]*)<\/button>/g)].map((m) => [m[1], m[2]]);

describe('the error page', () => {
	const before = localeStore.locale;
	afterEach(() => localeStore.set(before));

	it.each([
		['it', 404, [['data-error-retry', 'Riprova'], ['data-error-home', "Torna all'inizio"]]],
		['en', 404, [['data-error-retry', 'Try again'], ['data-error-home', 'Back to the start']]],
		['it', 500, [['data-error-retry', 'Riprova'], ['data-error-home', "Torna all'inizio"]]],
		['en', 500, [['data-error-retry', 'Try again'], ['data-error-home', 'Back to the start']]]
	] as const)('in %s, status %i offers %j', async (locale, status, want) => {
		await localeStore.set(locale);
		shown.status = status;
		shown.error = { message: status === 404 ? 'Error: 404' : 'the view failed' };
		const html = drawn();
		expect(buttons(html)).toEqual(want);
		// the detail is offered for a failure, not for a missing page
		expect(html.includes(locale === 'it' ? 'Dettagli' : 'Details')).toBe(status !== 404);
	});
});
