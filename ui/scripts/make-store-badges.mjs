// Draws the phone apps' store badges (run once; the results are committed): for each store and language
// an SVG of our own (a black rounded rectangle with a thin grey edge, the store's mark, the store's
// wording on two lines) in static/stores/, and the PNG the interface shows, rendered from that SVG by
// Debian's chromium at four times the largest size on screen (2.5 rem), so it stays sharp.
//
//   cd ui && node scripts/make-store-badges.mjs
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { chromium } from 'playwright-core';
import { siApple } from 'simple-icons';

const ui = join(dirname(fileURLToPath(import.meta.url)), '..');
const stores = join(ui, '..', 'static', 'stores');
const font = readFileSync(join(ui, 'node_modules', '@fontsource-variable', 'geist', 'files', 'geist-latin-wght-normal.woff2')).toString('base64');

// The wording each store gives its badge in the two languages.
const WORDS = {
	appstore: { it: ['Scarica su', 'App Store'], en: ['Download on the', 'App Store'] },
	play: { it: ['DISPONIBILE SU', 'Google Play'], en: ['GET IT ON', 'Google Play'] }
};

// A play triangle of four colours: the mark of the Android store, drawn with our own geometry.
const playMark = `
	<g transform="translate(11 8)">
		<path d="M0 1.2 L13.2 12 L0 22.8 Z" fill="#00c3ff"/>
		<path d="M0 1.2 Q0.2 0 1.6 0.6 L17.6 8.4 L13.2 12 Z" fill="#00e676"/>
		<path d="M0 22.8 Q0.2 24 1.6 23.4 L17.6 15.6 L13.2 12 Z" fill="#ff3d4a"/>
		<path d="M17.6 8.4 L22 10.6 Q24 12 22 13.4 L17.6 15.6 L13.2 12 Z" fill="#ffcd00"/>
	</g>`;
const appleMark = `<g transform="translate(10 7.5) scale(1.05)"><path d="${siApple.path}" fill="#fff"/></g>`;

function badge(store, lang) {
	const [small, big] = WORDS[store][lang];
	const width = store === 'appstore' ? 120 : 135;
	const smallCaps = store === 'play';
	return `<svg xmlns="http://www.w3.org/2000/svg" width="${width}" height="40" viewBox="0 0 ${width} 40" role="img" aria-label="${small} ${big}">
	<rect x="0.5" y="0.5" width="${width - 1}" height="39" rx="6.5" fill="#000" stroke="#a6a6a6"/>
	${store === 'appstore' ? appleMark : playMark}
	<text x="40" y="15.5" fill="#fff" font-family="Geist, 'Helvetica Neue', Arial, sans-serif" font-size="${smallCaps ? 7.2 : 8.4}" font-weight="500" letter-spacing="${smallCaps ? 0.5 : 0.1}">${small}</text>
	<text x="39.5" y="30" fill="#fff" font-family="Geist, 'Helvetica Neue', Arial, sans-serif" font-size="${store === 'appstore' ? 16.5 : 16}" font-weight="600" letter-spacing="-0.2">${big}</text>
</svg>
`;
}

mkdirSync(stores, { recursive: true });
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', headless: true, args: ['--host-resolver-rules=MAP * 127.0.0.1', ...(process.getuid?.() === 0 ? ['--no-sandbox'] : [])] });
try {
	const scale = 4;
	const page = await browser.newPage({ deviceScaleFactor: scale, viewport: { width: 200, height: 60 } });
	for (const store of ['appstore', 'play']) {
		for (const lang of ['it', 'en']) {
			const svg = badge(store, lang);
			writeFileSync(join(stores, `${store}-${lang}.svg`), svg);
			// The font comes with the page, so the PNG does not depend on the fonts of this machine.
			await page.setContent(
				`<style>@font-face{font-family:Geist;src:url(data:font/woff2;base64,${font}) format('woff2');font-weight:100 900}html,body{margin:0;background:transparent}</style>${svg}`
			);
			await page.evaluate(() => document.fonts.ready);
			const box = await page.locator('svg').boundingBox();
			writeFileSync(join(stores, `${store}-${lang}.png`), await page.screenshot({ clip: box, omitBackground: true }));
		}
	}
} finally {
	await browser.close();
}
