import { describe, expect, test } from 'vitest';
import { deltaText, easeOutCubic, gradientId, sparkPaths, sparkPoints } from './spark';

describe('sparkline geometry', () => {
	test.each([
		['spread over the width, scaled to the largest', [0, 5, 10], [[0, 29], [50, 16], [100, 3]]],
		['a single value sits at the right edge', [4], [[100, 3]]],
		['all zero: max counts as 1, the line lies at the bottom', [0, 0], [[0, 29], [100, 29]]],
		['values below 1 scale against 1', [0.5], [[100, 16]]]
	])('%s', (_, values, points) => {
		expect(sparkPoints(values)).toEqual(points);
	});

	test('an area only with more than one point; the dot on the last one', () => {
		expect(sparkPaths([3]).area).toBeNull();
		const p = sparkPaths([1, 2, 3]);
		expect(p.area).toMatch(/^M/);
		expect(p.last).toEqual([100, 3]);
		expect(sparkPaths([]).line).toBe('');
	});

	test('gradient names are spark- and six base-36 characters', () => {
		expect(gradientId()).toMatch(/^spark-[0-9a-z]{6}$/);
	});
});

describe('delta badge and easing', () => {
	const f = (n: number) => n.toFixed(1);
	test.each([
		[2, { sign: 'up', text: '+2.0' }],
		[-3.5, { sign: 'down', text: '\u22123.5' }],
		[0, { sign: 'flat', text: '0.0' }]
	])('%s', (v, want) => {
		expect(deltaText(v, f)).toEqual(want);
	});

	test.each([[0, 0], [1, 1], [0.5, 0.875]])('ease(%s) = %s', (t, want) => {
		expect(easeOutCubic(t)).toBeCloseTo(want, 10);
	});
});
