// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { sanitizeDocx } from './docx';

describe('Word output cleaning', () => {
	it('removes active elements, event attributes and outside addresses, keeping inline images', () => {
		const root = document.createElement('div');
		root.innerHTML = `
			<section class="docx" onclick="steal()">
				<script>steal()</script><iframe srcdoc="<b>x</b>"></iframe><object data="x"></object><embed src="x">
				<link rel="stylesheet" href="https://evil.example/x.css"><meta http-equiv="refresh" content="0"><base href="https://evil.example/">
				<form action="https://evil.example"><input name="a"><button formaction="https://evil.example">b</button><textarea></textarea><select></select></form>
				<p onmouseover="x()" style="color:red">Hello <a href="#_Toc1" onclick="x()">jump</a></p>
				<img src="https://evil.example/pixel.png" srcset="https://evil.example/a.png 2x">
				<img src="data:image/png;base64,AAAA" alt="ok">
				<svg><image href="https://evil.example/i.png" xlink:href="https://evil.example/j.png"></image></svg>
				<video src="https://evil.example/v.mp4"><source src="https://evil.example/s.mp4"></video>
			</section>`;
		sanitizeDocx(root);
		const html = root.innerHTML;
		for (const tag of ['script', 'iframe', 'object', 'embed', 'link', 'meta', 'base', 'form', 'input', 'button', 'textarea', 'select']) {
			expect(root.querySelector(tag), tag).toBeNull();
		}
		expect(html).not.toMatch(/\son[a-z]+=/i);
		expect(html).not.toContain('evil.example');
		expect(root.querySelector('img[alt="ok"]')?.getAttribute('src')).toBe('data:image/png;base64,AAAA');
		expect(root.querySelector('p')?.getAttribute('style')).toBe('color:red');
		expect(root.querySelector('a')?.getAttribute('href')).toBe('#_Toc1');
	});
});
