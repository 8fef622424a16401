// Every size the interface writes follows the language: a decimal comma in Italian, a point in English,
// in the files block, the call window's save form and the conversation recorder alike.
import { afterEach, describe, expect, it } from 'vitest';
import { render } from 'svelte/server';
import { localeStore } from '$lib/i18n';
import { formatMegabytes, formatSize } from './kinds';
import { formatBytes } from '$lib/blocks/files/entries';
import SaveForm from '$lib/calls/SaveForm.svelte';

describe('sizes', () => {
	it.each([
		[1_000_000, 'it', {}, '1,0'],
		[1_000_000, 'en', {}, '1.0'],
		[2_621_440, 'it', { per: 1_048_576 }, '2,5'],
		[12_345_678, 'it', { decimals: 0 }, '12'],
		[1_234_567_890, 'en', { decimals: 0 }, '1,235']
	] as const)('%d bytes in %s (%j) read %s megabytes', (bytes, locale, options, text) => {
		expect(formatMegabytes(bytes, locale, options)).toBe(text);
	});

	it.each([
		[1_048_576, 'it', '1,0 MB'],
		[1_572_864, 'en', '1.5 MB'],
		[12_900_000, 'it', '12 MB'],
		[900, 'it', '900 B']
	] as const)("the files block's %d bytes in %s: %s, as every size", (bytes, locale, text) => {
		expect(formatBytes(bytes, locale)).toBe(text);
		expect(formatSize(bytes, locale)).toBe(text);
	});
});

describe("the call window's save form", () => {
	const before = localeStore.locale;
	afterEach(() => localeStore.set(before));
	const recorder = { state: 'stopped', hasVideo: true, videoBytes: 1_000_000, audioBytes: 12_400_000, progress: 0, error: null };

	it.each([
		['it', 'Video e audio · 1,0 MB', 'Solo audio · 12 MB'],
		['en', 'Video and audio · 1.0 MB', 'Audio only · 12 MB']
	] as const)('in %s offers "%s" and "%s"', async (locale, video, audio) => {
		await localeStore.set(locale);
		const html = render(SaveForm, { props: { recorder: recorder as never, placeholder: '', onsave: () => {}, ondownload: () => {}, ondiscard: () => {} } }).body;
		const text = html.replace(/<!--.*?-->/gs, '').replace(/<[^>]+>/g, ' ');
		expect(text).toContain(video);
		expect(text).toContain(audio);
	});
});
