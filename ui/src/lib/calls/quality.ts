// The call's connection quality from a statistics sample, and who is speaking from the meters' levels.

export type Quality = 'good' | 'fair' | 'poor' | 'unknown';

export interface StatsSample {
	/** seconds, or undefined when no round trip is known */
	rtt?: number;
	/** packets lost and received since the previous sample */
	lost: number;
	received: number;
	/**
	 * pulled tracks that were there for the whole sample and brought nothing in it (a voice no packet, a
	 * camera no decoded frame): media that should arrive and does not, whatever the round trip says
	 */
	silent?: number;
}

export function connectionQuality({ rtt, lost, received, silent = 0 }: StatsSample): Quality {
	if (silent > 0) return 'poor';
	if (rtt === undefined && received === 0) return 'unknown';
	const loss = lost + received === 0 ? 0 : lost / (lost + received);
	const r = rtt ?? 0;
	if (r < 0.3 && loss < 0.02) return 'good';
	if (r < 0.6 && loss < 0.08) return 'fair';
	return 'poor';
}

/** Totals of one getStats report: the round trip and the sums over every inbound RTP stream. */
export function readStats(report: Iterable<Record<string, unknown>>): {
	rtt?: number;
	lost: number;
	received: number;
	audioPackets: number;
	/**
	 * what each media line brought so far: packets of a voice, decoded frames of a picture (packets
	 * that decode to nothing leave a picture frozen)
	 */
	byMid: Record<string, number>;
} {
	let pairRtt: number | undefined;
	let remoteRtt: number | undefined;
	let lost = 0;
	let received = 0;
	let audioPackets = 0;
	const byMid: Record<string, number> = {};
	for (const s of report) {
		if (s.type === 'candidate-pair' && s.state === 'succeeded' && typeof s.currentRoundTripTime === 'number') pairRtt ??= s.currentRoundTripTime;
		else if (s.type === 'remote-inbound-rtp' && typeof s.roundTripTime === 'number') remoteRtt ??= s.roundTripTime;
		else if (s.type === 'inbound-rtp') {
			lost += Math.max(0, Number(s.packetsLost ?? 0));
			received += Number(s.packetsReceived ?? 0);
			if (s.kind === 'audio') audioPackets += Number(s.packetsReceived ?? 0);
			if (typeof s.mid === 'string') byMid[s.mid] = (byMid[s.mid] ?? 0) + Number((s.kind === 'video' ? s.framesDecoded : s.packetsReceived) ?? 0);
		}
	}
	return { rtt: pairRtt ?? remoteRtt, lost, received, audioPackets, byMid };
}

/**
 * The media lines that should have brought something between two samples and brought nothing. `before`
 * maps each line pulled at the first sample to what it had brought then (0 before its first packet or
 * frame); `now` holds what each line brought so far at the second; `pulled` the lines pulled at the second.
 */
export function silentLines(before: Record<string, number> | null, now: Record<string, number>, pulled: Iterable<string>): number {
	if (!before) return 0;
	let n = 0;
	for (const mid of pulled) if (mid in before && (now[mid] ?? 0) <= before[mid]) n++;
	return n;
}

export const LOUD = 0.04;
export const SPEAKING_HOLD_MS = 600;

/** Root mean square of 8-bit time-domain samples around 128. */
export function level(samples: ArrayLike<number>): number {
	let sum = 0;
	for (let i = 0; i < samples.length; i++) {
		const v = (samples[i] - 128) / 128;
		sum += v * v;
	}
	return samples.length ? Math.sqrt(sum / samples.length) : 0;
}

/**
 * One tick of speaking detection: `loudAt` keeps, per person, the last time one of their sources was
 * loud; the result is the people who speak now.
 */
export function speakingTick(
	levels: { person: string; level: number; muted: boolean }[],
	loudAt: Map<string, number>,
	now: number,
): Record<string, true> {
	for (const l of levels) if (!l.muted && l.level >= LOUD) loudAt.set(l.person, now);
	const out: Record<string, true> = {};
	for (const [person, at] of loudAt) if (now - at < SPEAKING_HOLD_MS) out[person] = true;
	return out;
}

export function sameSpeaking(a: Record<string, boolean>, b: Record<string, boolean>): boolean {
	const ka = Object.keys(a).filter((k) => a[k]);
	const kb = Object.keys(b).filter((k) => b[k]);
	return ka.length === kb.length && ka.every((k) => b[k]);
}
