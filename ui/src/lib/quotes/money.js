// The money arithmetic of quotes, shared by the interface and the demo server (plain JavaScript, so
// both load the one copy).
//
// Amounts are computed on exact decimals: a price or quantity is read from its shortest decimal text
// (1.005 is 1005/1000, not the binary 1.00499...), discounts and VAT rates become basis points, and
// only the final cents are rounded, halves toward positive infinity. So 1 × 1.005 € is 1.01 €, and the
// editor, the list, the statistics and the PDF never differ by a cent.

const pow10 = (/** @type {number} */ k) => 10n ** BigInt(k);

/**
 * The exact decimal a finite number prints as: value = n / 10^scale.
 * @param {number} x
 * @returns {{ n: bigint, scale: number }}
 */
function dec(x) {
	if (!Number.isFinite(x)) return { n: 0n, scale: 0 };
	const [mant, expText] = x.toString().split('e');
	const exp = expText ? Number(expText) : 0;
	const neg = mant.startsWith('-');
	const [int, frac = ''] = (neg ? mant.slice(1) : mant).split('.');
	let n = BigInt(int + frac);
	let scale = frac.length - exp;
	if (scale < 0) {
		n *= pow10(-scale);
		scale = 0;
	}
	return { n: neg ? -n : n, scale };
}

/**
 * Integer division rounding to the nearest, halves toward positive infinity (d > 0).
 * @param {bigint} num
 * @param {bigint} d
 */
function roundDiv(num, d) {
	const twice = 2n * num + d;
	const q = twice / (2n * d);
	// BigInt division truncates toward zero; floor it for negative numerators
	return twice < 0n && twice % (2n * d) !== 0n ? q - 1n : q;
}

/** A percentage (decimals allowed) in basis points, rounded. @param {number} percent */
function basisPoints(percent) {
	const d = dec(percent);
	return roundDiv(d.n * 100n, pow10(d.scale));
}

/** Rounds half up at the given decimals, exactly. @param {number} x @param {number} [decimals] */
export function roundHalfUp(x, decimals = 0) {
	const d = dec(x);
	if (d.scale <= decimals) return x;
	return Number(roundDiv(d.n, pow10(d.scale - decimals))) / 10 ** decimals;
}

/**
 * The net unit price of a product under a price list: the net one, else the gross one without VAT
 * at four decimals; null when the list has neither.
 * @param {{ prices?: Record<string, number | null> | null }} product
 * @param {string} field
 * @param {number} vat
 * @returns {number | null}
 */
export function netPrice(product, field, vat) {
	const list = field.slice(-1);
	const prices = product.prices ?? {};
	const net = prices[`net${list}`];
	if (typeof net === 'number' && Number.isFinite(net)) return net;
	const gross = prices[`gross${list}`];
	if (typeof gross !== 'number' || !Number.isFinite(gross)) return null;
	const g = dec(gross);
	return Number(roundDiv(g.n * 10000n * 10000n, pow10(g.scale) * (10000n + basisPoints(vat)))) / 10000;
}

/**
 * A line's amount in cents: qty × price × (1 − discount ÷ 100), rounded once.
 * @param {{ qty: number, price: number, discount: number }} line
 */
export function lineCents(line) {
	const q = dec(Number(line.qty) || 0);
	const p = dec(Number(line.price) || 0);
	const off = basisPoints(Number(line.discount) || 0);
	return Number(roundDiv(q.n * p.n * (10000n - off) * 100n, pow10(q.scale + p.scale) * 10000n));
}

/**
 * Net, VAT per rate (on the sum of the rounded line amounts, never per line, ascending by rate),
 * tax and total, all in cents.
 * @param {{ qty: number, price: number, discount: number, vat: number }[]} lines
 * @returns {{ net: number, vats: { rate: number, base: number, tax: number }[], tax: number, total: number }}
 */
export function quoteTotals(lines) {
	/** @type {Map<number, number>} */
	const bases = new Map();
	let net = 0;
	for (const line of lines) {
		const cents = lineCents(line);
		const rate = Number(line.vat) || 0;
		net += cents;
		bases.set(rate, (bases.get(rate) ?? 0) + cents);
	}
	const vats = [...bases.entries()]
		.sort((a, b) => a[0] - b[0])
		.map(([rate, base]) => ({ rate, base, tax: Number(roundDiv(BigInt(base) * basisPoints(rate), 10000n)) }));
	const tax = vats.reduce((s, v) => s + v.tax, 0);
	return { net, vats, tax, total: net + tax };
}
