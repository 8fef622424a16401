import { describe, expect, it } from 'vitest';
import { coverSource, fitInside, layout } from './recorder.svelte';

describe("the recorded picture's geometry", () => {
	// a covering video shows the middle of its frame in its place's proportions, a fitting one (a
	// shared screen) all of its frame, centred; neither stretches the picture
	it.each([
		['a 4:3 camera in a tall place', 640, 480, 622, 696, { x: 105.5, y: 0, w: 429, h: 480 }],
		['a 16:9 camera in a wide place', 1280, 720, 1256, 350, { x: 0, y: 181.7, w: 1280, h: 356.7 }],
		['a frame of the place\'s proportions', 1256, 696, 1256, 696, { x: 0, y: 0, w: 1256, h: 696 }],
	])('cover: %s', (_, vw, vh, w, h, want) => {
		const s = coverSource(vw, vh, w, h);
		for (const k of ['x', 'y', 'w', 'h'] as const) expect(s[k]).toBeCloseTo(want[k], 0);
		expect(s.w / s.h).toBeCloseTo(w / h, 3);
		expect(s.x + s.w).toBeLessThanOrEqual(vw + 1e-9);
		expect(s.y + s.h).toBeLessThanOrEqual(vh + 1e-9);
	});

	it.each([
		['a 16:9 screen in the screen place', 1280, 720, 984, 696, { x: 0, y: 71.25, w: 984, h: 553.5 }],
		['a tall window in the screen place', 600, 900, 984, 696, { x: 260, y: 0, w: 464, h: 696 }],
	])('fit: %s', (_, vw, vh, w, h, want) => {
		const d = fitInside(vw, vh, w, h);
		for (const k of ['x', 'y', 'w', 'h'] as const) expect(d[k]).toBeCloseTo(want[k], 1);
		expect(d.w / d.h).toBeCloseTo(vw / vh, 3);
	});

	it('places the tiles inside the picture without overlap', () => {
		for (const [n, screen] of [[1, false], [2, false], [4, false], [3, true]] as const) {
			const ps = layout(n, screen);
			for (const p of ps) expect(p.x >= 0 && p.y >= 0 && p.x + p.w <= 1280 && p.y + p.h <= 720).toBe(true);
			for (let i = 0; i < ps.length; i++)
				for (let j = i + 1; j < ps.length; j++) {
					const [a, b] = [ps[i], ps[j]];
					expect(a.x + a.w <= b.x || b.x + b.w <= a.x || a.y + a.h <= b.y || b.y + b.h <= a.y).toBe(true);
				}
		}
	});
});
