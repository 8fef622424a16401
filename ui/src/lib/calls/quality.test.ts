import { describe, expect, it } from 'vitest';
import { connectionQuality, level, readStats, silentLines, speakingTick } from './quality';

describe('connection quality', () => {
	it.each([
		[{ lost: 0, received: 0 }, 'unknown'],
		[{ rtt: 0.05, lost: 0, received: 0 }, 'good'],
		[{ rtt: 0.299, lost: 1, received: 99 }, 'good'],
		[{ rtt: 0.3, lost: 0, received: 100 }, 'fair'],
		[{ rtt: 0.1, lost: 2, received: 98 }, 'fair'],
		[{ rtt: 0.59, lost: 7, received: 93 }, 'fair'],
		[{ rtt: 0.6, lost: 0, received: 100 }, 'poor'],
		[{ rtt: 0.1, lost: 8, received: 92 }, 'poor'],
		[{ lost: 0, received: 50 }, 'good'],
		// a quick round trip says nothing about media that does not come
		[{ rtt: 0.01, lost: 0, received: 0, silent: 1 }, 'poor'],
		[{ rtt: 0.01, lost: 0, received: 400, silent: 2 }, 'poor'],
		[{ rtt: 0.01, lost: 0, received: 400, silent: 0 }, 'good'],
	] as const)('%j is %s', (sample, want) => {
		expect(connectionQuality(sample)).toBe(want);
	});

	it('reads the succeeded pair before the remote report and sums inbound streams', () => {
		const r = readStats([
			{ type: 'candidate-pair', state: 'in-progress', currentRoundTripTime: 9 },
			{ type: 'remote-inbound-rtp', roundTripTime: 0.4 },
			{ type: 'candidate-pair', state: 'succeeded', currentRoundTripTime: 0.02 },
			{ type: 'inbound-rtp', kind: 'audio', packetsLost: 3, packetsReceived: 100 },
			{ type: 'inbound-rtp', kind: 'video', packetsLost: -1, packetsReceived: 50 },
		]);
		expect(r).toEqual({ rtt: 0.02, lost: 3, received: 150, audioPackets: 100, byMid: {} });
		expect(readStats([{ type: 'inbound-rtp', kind: 'audio', mid: '3', packetsReceived: 7 }]).byMid).toEqual({ '3': 7 });
		// a picture counts its decoded frames: packets that never decode leave it frozen
		expect(readStats([{ type: 'inbound-rtp', kind: 'video', mid: '4', packetsReceived: 300, framesDecoded: 12 }]).byMid).toEqual({ '4': 12 });
		expect(readStats([{ type: 'inbound-rtp', kind: 'video', mid: '4', packetsReceived: 300 }]).byMid).toEqual({ '4': 0 });
		expect(readStats([{ type: 'remote-inbound-rtp', roundTripTime: 0.4 }]).rtt).toBe(0.4);
	});
});

describe('silent media lines', () => {
	it('counts the lines pulled over the whole sample that brought nothing', () => {
		const before = { '2': 100, '3': 40, '5': 0 };
		// line 2 grew, line 3 stood still, line 5 never brought a packet, line 4 was not pulled yet
		expect(silentLines(before, { '2': 150, '3': 40 }, ['2', '3', '4', '5'])).toBe(2);
		// a line that is no longer pulled is not waited for; a first sample knows nothing yet
		expect(silentLines(before, { '2': 150, '3': 40 }, ['2'])).toBe(0);
		expect(silentLines(null, { '2': 0 }, ['2'])).toBe(0);
		// a line whose statistics went away counts as silent
		expect(silentLines(before, {}, ['2'])).toBe(1);
	});
});

describe('speaking', () => {
	it('measures the root mean square around 128', () => {
		expect(level(new Uint8Array(512).fill(128))).toBe(0);
		expect(level(Uint8Array.from({ length: 512 }, (_, i) => (i % 2 ? 192 : 64)))).toBeCloseTo(0.5);
	});

	it('a loud source makes its person speak for 600 ms; a muted one never does', () => {
		const loudAt = new Map<string, number>();
		expect(speakingTick([{ person: 'a', level: 0.04, muted: false }, { person: 'b', level: 0.9, muted: true }], loudAt, 1000)).toEqual({ a: true });
		expect(speakingTick([{ person: 'a', level: 0.01, muted: false }], loudAt, 1599)).toEqual({ a: true });
		expect(speakingTick([{ person: 'a', level: 0.01, muted: false }], loudAt, 1600)).toEqual({});
		expect(speakingTick([{ person: 'b', level: 0.039, muted: false }], loudAt, 1700)).toEqual({});
	});
});
