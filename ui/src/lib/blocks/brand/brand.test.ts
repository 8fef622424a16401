import { describe, expect, it } from 'vitest';
import { contrastInk, hexToCmyk, scaleFaces, typeStyleCss, withScheme, googleFontsHref } from './color';

describe('brand colours', () => {
	it.each([
		['#000000', '0 0 0 100'],
		['#ffffff', '0 0 0 0'],
		['#ff0000', '0 100 100 0']
	])('CMYK of %s is %s', (hex, cmyk) => expect(hexToCmyk(hex)).toBe(cmyk));
	it.each([
		['#1c1a17', '#ffffff'],
		['#f0f0ee', 'rgba(28,26,23,0.8)'],
		['#ffffff', 'rgba(28,26,23,0.8)']
	])('ink on %s is %s', (hex, ink) => expect(contrastInk(hex)).toBe(ink));
});

describe('type styles', () => {
	it('cleans the family so it cannot leave its quotes', () => {
		const css = typeStyleCss({ level: 'h1', family: 'Evil"; background: url(x); "\\', size: 48, lineHeight: 1.1, weight: 600, tracking: -2 });
		expect(css).toContain('font-family: "Evil; background: url(x); ", var(--font-sans)');
		expect(css.match(/"/g)).toHaveLength(2);
		expect(css).toContain('letter-spacing: -0.02em');
	});
	it('writes upper case only when set', () => {
		expect(typeStyleCss({ level: 'h6', family: 'A', size: 13, lineHeight: 1.4, weight: 600, tracking: 6, transform: 'uppercase' })).toContain('text-transform: uppercase');
		expect(typeStyleCss({ level: 'body', family: 'A', size: 16, lineHeight: 1.6, weight: 400 })).not.toContain('text-transform');
	});
	it('chooses heading and body faces by role', () => {
		expect(scaleFaces([{ family: 'Fraunces', role: 'Titoli' }, { family: 'Inter', role: 'Testi' }])).toEqual({ heading: 'Fraunces', body: 'Inter' });
		expect(scaleFaces([])).toEqual({ heading: 'Geist', body: 'Geist' });
	});
	it('adds a scheme and builds the style-sheet address', () => {
		expect(withScheme('fonts.google.com/specimen/Fraunces')).toBe('https://fonts.google.com/specimen/Fraunces');
		expect(googleFontsHref('Open Sans')).toBe('https://fonts.googleapis.com/css2?family=Open+Sans:wght@300;400;500;600;700&display=swap');
	});
});
