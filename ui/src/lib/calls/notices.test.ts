import { describe, expect, it } from 'vitest';
import { shownNotice } from './notices';

const missed = (ids: string[], at = 1) => ({ kind: 'missed' as const, ids, at });

describe('the notice line', () => {
	it.each([
		['no notice', [], [], null],
		['the last notice while nobody of it joined', [missed(['9003']), missed(['9004'], 2)], [{ id: '9002' }], missed(['9004'], 2)],
		// Sara did not answer, was rung again and joined: her notice goes
		['nothing once everyone of it joined', [missed(['9004'])], [{ id: '9002' }, { id: '9004' }], null],
		['only those still missing', [missed(['9003', '9004'])], [{ id: '9004' }], missed(['9003'])],
		// an earlier notice does not come back when the last one is gone
		['not an older notice either', [missed(['9003']), missed(['9004'], 2)], [{ id: '9004' }], null],
	] as const)('%s', (_, notices, people, want) => {
		expect(shownNotice(notices, people)).toEqual(want);
	});
});
