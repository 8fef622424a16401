import { describe, expect, it } from 'vitest';
import { contrastRatio, readableBrandColor } from './brand';
import { renderMarkdown } from './markdown';

describe('readable brand colour', () => {
	it.each([
		[undefined, '#0067dd'],
		['#fff', '#0067dd'],
		['0067dd', '#0067dd'],
		['#1F2937', '#1f2937'],
	])('%s gives %s', (input, expected) => {
		expect(readableBrandColor(input)).toBe(expected);
	});

	it('darkens a light colour step by step until it reads against the page', () => {
		const white = readableBrandColor('#ffffff');
		expect(contrastRatio(white, '#f0f0ee')).toBeGreaterThanOrEqual(4.5);
		// the step before did not reach 4.5
		const factor = parseInt(white.slice(1, 3), 16) / 255;
		const previous = Math.round(255 * (factor + 0.02)).toString(16).padStart(2, '0');
		expect(contrastRatio(`#${previous.repeat(3)}`, '#f0f0ee')).toBeLessThan(4.5);
		expect(white).toMatch(/^#([0-9a-f]{2})\1\1$/);
	});
});

describe('Markdown view', () => {
	it('shows raw HTML as text and keeps only http and https links and images', () => {
		const html = renderMarkdown('<script>alert(1)</script>\n\nsee <b onclick="x">bold</b> [x](javascript:alert(1)) [ok](https://tavlo.studio) ![i](data:image/png;base64,AA) ![j](https://a.b/c.png)');
		expect(html).not.toContain('<script');
		expect(html).toContain('&lt;script&gt;');
		expect(html).toContain('&lt;b onclick=&quot;x&quot;&gt;bold&lt;/b&gt;');
		expect(html).toContain(' x ');
		expect(html).not.toContain('javascript:');
		expect(html).toContain('<a href="https://tavlo.studio"');
		expect(html).not.toContain('data:image');
		expect(html).toContain('<img src="https://a.b/c.png" alt="j">');
	});

	it('renders inline content, line breaks on request, and anything but a text as empty', () => {
		expect(renderMarkdown('**b**', { inline: true })).toBe('<strong>b</strong>');
		expect(renderMarkdown('a\nb', { breaks: true })).toContain('<br>');
		expect(renderMarkdown(42)).toBe('');
	});
});
