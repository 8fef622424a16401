// @vitest-environment happy-dom
import { describe, expect, it } from 'vitest';
import { callAddress, callWindowOptions, parseCallQuery } from './window';

const ID = '4f1c2b7a-9d3e-4c21-8a55-0e6b7d9f1a01';

describe('call window', () => {
	it('opens the incoming prompt small, on top and fixed; a call larger and resizable', () => {
		const incoming = callWindowOptions('/call?id=x', true, null);
		expect(incoming).toMatchObject({ width: 380, height: 240, alwaysOnTop: true, resizable: false, minWidth: 360, minHeight: 220, center: true, focus: true, title: 'Tavlo' });
		expect(callWindowOptions('/call', false, { name: 'Lavoro', store: 's1' })).toMatchObject({ width: 980, height: 660, alwaysOnTop: false, resizable: true, title: 'Tavlo (Lavoro)', dataStoreIdentifier: 's1' });
		expect('dataStoreIdentifier' in incoming).toBe(false);
	});

	it('round-trips its request through the query', () => {
		const q = callAddress({ id: ID, incoming: true, from: 'Marco & Co', company: 'Officina', mode: 'video' });
		expect(parseCallQuery(q.slice('/call'.length))).toEqual({ form: 'incoming', id: ID, from: 'Marco & Co', company: 'Officina', mode: 'video' });
		expect(parseCallQuery(`?id=${ID}&mode=other`)).toMatchObject({ form: 'call', mode: 'audio', from: '', company: '' });
	});

	it.each([
		['?recover=calls/../x.json'],
		['?recover=calls/a/b.json'],
		['?recover=calls%2F..%2Fx.json'],
		['?id=short'],
		[`?id=${ID.toUpperCase()}`],
		[''],
	])('%s opens no call', (search) => {
		expect(parseCallQuery(search)).toBeNull();
	});

	it('a plain manifest name opens the recovery', () => {
		expect(parseCallQuery(`?recover=calls/${ID}-1700000000000.json`)).toEqual({ form: 'recover', path: `calls/${ID}-1700000000000.json` });
	});
});
