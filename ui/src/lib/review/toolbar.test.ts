import { describe, expect, it } from 'vitest';
import { applyFormat, type Format } from './toolbar';

// Cases as [text with the selection between ⟨ and ⟩, format, expected text with the selection between ⟨ and ⟩].
const sel = (marked: string) => {
	const start = marked.indexOf('⟨');
	const end = marked.indexOf('⟩') - 1;
	return { text: marked.replace('⟨', '').replace('⟩', ''), start, end };
};
const show = (r: { text: string; start: number; end: number }) => r.text.slice(0, r.start) + '⟨' + r.text.slice(r.start, r.end) + '⟩' + r.text.slice(r.end);

describe('applyFormat', () => {
	it.each([
		['a ⟨word⟩ b', 'bold', 'a **⟨word⟩** b'],
		['a **⟨word⟩** b', 'bold', 'a ⟨word⟩ b'],
		['a ⟨**word**⟩ b', 'bold', 'a ⟨word⟩ b'],
		['a⟨ word ⟩b', 'bold', 'a **⟨word⟩** b'],
		['ab⟨⟩', 'bold', 'ab**⟨⟩**'],
		['a ⟨word⟩ b', 'italic', 'a _⟨word⟩_ b'],
		['a _⟨word⟩_ b', 'italic', 'a ⟨word⟩ b'],
		['⟨one\n\ntwo⟩', 'list', '⟨- one\n\n- two⟩'],
		['⟨- one\n\n- two⟩', 'list', '⟨one\n\ntwo⟩'],
		['on⟨e\ntw⟩o\nthree', 'list', '⟨- one\n- two⟩\nthree'],
		['⟨one\n⟩two', 'list', '⟨- one⟩\ntwo'],
		['x\n⟨⟩', 'list', 'x\n- ⟨⟩'],
		['⟨⟩', 'link', '[link](⟨https://⟩)'],
		['see ⟨https://a.it/x⟩ now', 'link', 'see [⟨⟩](https://a.it/x) now'],
		['see ⟨the site⟩ now', 'link', 'see [the site](⟨https://⟩) now']
	] as [string, Format, string][])('%s with %s → %s', (input, format, expected) => {
		const s = sel(input);
		const e = sel(expected);
		const r = applyFormat(format, s.text, s.start, s.end);
		expect(show(r)).toBe(show({ text: e.text, start: e.start, end: e.end }));
	});
});
