// Geometry of the small charts: sparkline points in a 100 × 32 box and the animation's easing.
import { area, curveMonotoneX, line } from 'd3-shape';

export const SPARK_W = 100;
export const SPARK_H = 32;

/** Each value i of n at (i × 100 / (n − 1), 29 − value / max × 26), max at least 1; x = 100 for one value. */
export function sparkPoints(values: number[]): [number, number][] {
	const max = Math.max(1, ...values);
	const n = values.length;
	return values.map((v, i) => [n === 1 ? SPARK_W : (i * SPARK_W) / (n - 1), 29 - (v / max) * 26]);
}

export function sparkPaths(values: number[]): { line: string; area: string | null; last: [number, number] | null } {
	const pts = sparkPoints(values);
	if (pts.length === 0) return { line: '', area: null, last: null };
	const l = line().curve(curveMonotoneX)(pts) ?? '';
	const a = pts.length > 1 ? (area().curve(curveMonotoneX).y0(SPARK_H)(pts) ?? null) : null;
	return { line: l, area: a, last: pts[pts.length - 1] };
}

export const easeOutCubic = (t: number) => 1 - (1 - t) ** 3;

export function gradientId(): string {
	let s = '';
	for (let i = 0; i < 6; i++) s += Math.floor(Math.random() * 36).toString(36);
	return `spark-${s}`;
}

/** The delta's text: "+" above 0, the minus sign U+2212 below, the plain formatted 0 at 0. */
export function deltaText(value: number, format: (n: number) => string): { sign: 'up' | 'down' | 'flat'; text: string } {
	if (value > 0) return { sign: 'up', text: `+${format(value)}` };
	if (value < 0) return { sign: 'down', text: `\u2212${format(Math.abs(value))}` };
	return { sign: 'flat', text: format(0) };
}
