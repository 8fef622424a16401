import { describe, expect, it } from 'vitest';
import { useDemoServer } from '../../../tests/support/demo-server';
import { createReporter } from './reporter';

const demo = useDemoServer();

function reporter(over: { token?: string | null; now?: () => number; enabled?: boolean } = {}) {
	return createReporter({
		enabled: () => over.enabled ?? true,
		http: (u, i) => fetch(u, i),
		endpoint: `${demo.base}/app/errors`,
		accessToken: async () => over.token ?? null,
		version: async () => '1.2.3',
		os: async () => {
			throw new Error('no os data');
		},
		location: () => ({ pathname: '/app', search: '?company=77' }),
		now: over.now,
	});
}

const errors = () => demo.control('GET', '/__demo/errors');

describe('crash reporter', () => {
	it('sends one message once in ten minutes and at most twenty reports per page load', async () => {
		let now = 1_000_000;
		const r = reporter({ now: () => now });
		for (let i = 0; i < 25; i++) r.reportError('web', 'Error: same');
		await r.settled();
		expect(await errors()).toHaveLength(1);
		now += 11 * 60_000;
		r.reportError('web', 'Error: same');
		for (let i = 0; i < 25; i++) r.reportError('web', `Error: number ${i}`);
		await r.settled();
		expect(await errors()).toHaveLength(20);
	});

	it('drops messages of the ignore list, empty ones, and everything outside the shell', async () => {
		const r = reporter();
		for (const m of ['ResizeObserver loop completed', 'AbortError: x', 'TypeError: Failed to fetch', 'TypeError: Load failed', 'TypeError: NetworkError when attempting', 'Error: tavlo-api answered 401', ''])
			r.reportError('web', m);
		const outside = reporter({ enabled: false });
		outside.reportError('web', 'Error: outside');
		await Promise.all([r.settled(), outside.settled()]);
		expect(await errors()).toEqual([]);
	});

	it('sends the report fields, with a bearer only when there is a session', async () => {
		const a1 = reporter();
		const a2 = reporter({ token: 'tok' });
		a1.reportError('web', 'Error: without', 'at x');
		a2.reportError('web', 'Error: with');
		await Promise.all([a1.settled(), a2.settled()]);
		const [a, b] = (await errors()).sort((x: any, y: any) => x.message.localeCompare(y.message));
		expect(a).toMatchObject({ source: 'web', message: 'Error: with', version: '1.2.3', os: '', route: '/app', company: '77', authorization: true });
		expect(b).toMatchObject({ message: 'Error: without', stack: 'at x', authorization: false });
		const requests = await demo.requests('/app/errors');
		expect(requests.every((q) => !('x-tavlo-modules' in q.headers))).toBe(true);
	});

	it('splits a native crash report into its message line and the stack', async () => {
		const n = reporter();
		n.reportNative('panicked at index out of bounds\nsrc/main.cpp:42 thread main\n#0 frame', 'rust');
		await n.settled();
		expect(await errors()).toMatchObject([
			{ source: 'rust', message: 'panicked at index out of bounds', stack: 'src/main.cpp:42 thread main\n#0 frame' },
		]);
	});

	it('never lets a failed send escape', async () => {
		const r = createReporter({
			enabled: () => true,
			http: async () => {
				throw new TypeError('Failed to fetch');
			},
			endpoint: 'http://127.0.0.1:1/app/errors',
			accessToken: async () => {
				throw new Error('store broken');
			},
			version: async () => '',
			os: async () => '',
			location: () => ({ pathname: '/', search: '' }),
		});
		expect(() => r.reportError('web', 'Error: x')).not.toThrow();
		await r.settled();
	});
});
