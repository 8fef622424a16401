// The bar chart's value axis and x labels.

/**
 * The axis top for the largest value m (at least 1): the first of 1, 2, 4, 5, 10 times the power of
 * ten below m that reaches m and divides by the tick count; else the ticks times ⌈m / ticks⌉.
 */
export function axisTop(values: number[], ticks = 4): number {
	const m = Math.max(1, ...values);
	const p = 10 ** Math.floor(Math.log10(m));
	for (const k of [1, 2, 4, 5, 10]) {
		const top = k * p;
		if (top >= m && Number.isInteger(top / ticks)) return top;
	}
	return ticks * Math.ceil(m / ticks);
}

/** The grid lines' values from the top down to 0. */
export function gridValues(top: number, ticks = 4): number[] {
	return Array.from({ length: ticks + 1 }, (_, k) => (top * (ticks - k)) / ticks);
}

export const barGap = (points: number) => (points > 20 ? 3 : 6);

/** The positions that carry an x label: first, middle and last with more than two points. */
export function labelPositions(n: number): number[] {
	if (n <= 2) return Array.from({ length: n }, (_, i) => i);
	return [0, Math.floor((n - 1) / 2), n - 1];
}

/** A bar's height in percent: 1 for 0, else at least 2.5. */
export const barHeight = (value: number, top: number) => (value === 0 ? 1 : Math.max(2.5, (value / top) * 100));
