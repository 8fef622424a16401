// Media elements bound to streams, and the ring tone of an incoming call.

/** Gives a media element its stream (and, for audio, its output device when the web view allows it). */
export function mediaStream(node: HTMLMediaElement, arg: { stream: MediaStream | null | undefined; sinkId?: string }) {
	const apply = ({ stream, sinkId }: typeof arg) => {
		if (node.srcObject !== (stream ?? null)) node.srcObject = stream ?? null;
		const el = node as HTMLMediaElement & { setSinkId?: (id: string) => Promise<void> };
		if (sinkId !== undefined && el.setSinkId) el.setSinkId(sinkId).catch(() => {});
		if (stream) node.play().catch(() => {});
	};
	apply(arg);
	return { update: apply, destroy: () => (node.srcObject = null) };
}

/**
 * An audio context that plays nothing: its graph (level meters, a recording's mix) runs without an
 * output device, so the system mixes no stream of silence for it and the page keeps no output thread
 * for it. A web view without that choice gets an ordinary context.
 */
export function silentAudioContext(): AudioContext {
	try {
		return new AudioContext({ sinkId: { type: 'none' } } as AudioContextOptions);
	} catch {
		return new AudioContext();
	}
}

/** Two short 440 Hz beeps every two seconds until stopped. */
export function startRingTone(): () => void {
	let ctx: AudioContext;
	try {
		ctx = new AudioContext();
	} catch {
		return () => {};
	}
	const beep = (at: number) => {
		const osc = ctx.createOscillator();
		const gain = ctx.createGain();
		osc.frequency.value = 440;
		gain.gain.setValueAtTime(0.0001, at);
		gain.gain.exponentialRampToValueAtTime(0.15, at + 0.02);
		gain.gain.exponentialRampToValueAtTime(0.0001, at + 0.2);
		osc.connect(gain).connect(ctx.destination);
		osc.start(at);
		osc.stop(at + 0.22);
	};
	const pair = () => {
		const t = ctx.currentTime;
		beep(t);
		beep(t + 0.25);
	};
	pair();
	const timer = setInterval(pair, 2000);
	return () => {
		clearInterval(timer);
		void ctx.close().catch(() => {});
	};
}
