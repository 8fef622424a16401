// The conversation recorder of the console: the microphone alone, appended every ten seconds to a
// file under calls/ beside a manifest (as a call recording is), so that leaving the page, a failed save
// or a crash loses at most the last chunk, and the next start offers what was left.
import { isDesktop, loadSet } from '$lib/shell';
import { audioFormat, LIMIT_MS, sliceFor } from './recorder.svelte';
import { CALLS_DIR, recordingPaths, type RecordingManifest } from './recording-files';
import { silentAudioContext } from './media';

export type ConversationState = 'idle' | 'recording' | 'paused' | 'stopped' | 'saving';

type Fs = typeof import('$lib/shell/sets/fs');
const fsSet = () => (isDesktop() ? loadSet<Fs>('fs') : Promise.resolve(null));

export const BARS = 48;
const METER_MS = 90;

/** One meter value: the root mean square of the samples times four, at most 1. */
export function level(samples: Float32Array): number {
	let sum = 0;
	for (const v of samples) sum += v * v;
	return Math.min(1, Math.sqrt(sum / Math.max(1, samples.length)) * 4);
}

export interface ConversationDeps {
	getUserMedia: (c: MediaStreamConstraints) => Promise<MediaStream>;
	/** called once the three-hour limit stopped the recording */
	onLimit: () => void;
}

export class ConversationRecording {
	state = $state<ConversationState>('idle');
	startedAt = $state.raw<Date | null>(null);
	elapsed = $state(0);
	bytes = $state(0);
	levels = $state<number[]>(Array(BARS).fill(0));
	type = '';

	private stream: MediaStream | null = null;
	private rec: MediaRecorder | null = null;
	private ctx: AudioContext | null = null;
	private chunks: Blob[] = [];
	private paths: { manifest: string; audio: string } | null = null;
	private writes: Promise<void> = Promise.resolve();
	private diskFailed = false;
	private stopped: Promise<void> = Promise.resolve();
	private clock: ReturnType<typeof setInterval> | null = null;
	private frame = 0;
	private runningSince = 0;
	private before = 0;

	constructor(private deps: ConversationDeps) {}

	/** Starts recording; false when the microphone was refused. */
	async start(meta: { company: string; title: string }): Promise<boolean> {
		if (this.state !== 'idle') return false;
		let stream: MediaStream;
		try {
			stream = await this.deps.getUserMedia({ audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true, autoGainControl: true } });
		} catch {
			return false;
		}
		this.stream = stream;
		const chosen = audioFormat();
		const rec = new MediaRecorder(stream, { ...(chosen ? { mimeType: chosen } : {}), audioBitsPerSecond: 32_000 });
		this.type = rec.mimeType || chosen;
		const startedAt = new Date();
		this.startedAt = startedAt;
		this.bytes = 0;
		this.chunks = [];
		this.writes = Promise.resolve();
		this.diskFailed = false;
		this.before = 0;
		this.runningSince = Date.now();
		this.elapsed = 0;
		this.state = 'recording';
		await this.prepareFiles({ callId: '', company: meta.company, title: meta.title, startedAt: startedAt.getTime(), audioType: this.type, videoType: '', audio: '', video: null });
		this.stopped = new Promise<void>((resolve) => {
			rec.ondataavailable = (e) => {
				if (!e.data.size) return;
				this.bytes += e.data.size;
				this.store(e.data);
			};
			rec.onstop = () => resolve();
		}).then(() => this.finish());
		rec.start(sliceFor(this.type));
		this.rec = rec;
		this.startMeter(stream);
		this.clock = setInterval(() => this.tick(), 500);
		return true;
	}

	private async prepareFiles(meta: RecordingManifest) {
		const fs = await fsSet();
		if (!fs) return;
		try {
			await fs.mkdir(CALLS_DIR, { baseDir: fs.BaseDirectory.AppData, recursive: true }).catch(() => {});
			const p = recordingPaths('', meta.startedAt, this.type, '');
			await fs.writeFile(p.audio, new Uint8Array(), { baseDir: fs.BaseDirectory.AppData });
			await fs.writeTextFile(p.manifest, JSON.stringify({ ...meta, audio: p.audio }), { baseDir: fs.BaseDirectory.AppData });
			this.paths = { manifest: p.manifest, audio: p.audio };
		} catch (e) {
			console.warn('Conversation recorder: no disk, recording in memory', e);
		}
	}

	private store(chunk: Blob) {
		const path = this.paths?.audio;
		if (!path) {
			this.chunks.push(chunk);
			return;
		}
		this.writes = this.writes.then(async () => {
			// after a failed write every later chunk stays in memory too, so that file then memory is the
			// recording in order
			if (this.diskFailed) return void this.chunks.push(chunk);
			try {
				const fs = (await fsSet())!;
				await fs.writeFile(path, new Uint8Array(await chunk.arrayBuffer()), { baseDir: fs.BaseDirectory.AppData, append: true });
			} catch (e) {
				console.warn('Conversation recorder: a chunk was not written', e);
				this.diskFailed = true;
				this.chunks.push(chunk);
			}
		});
	}

	private startMeter(stream: MediaStream) {
		try {
			this.ctx = silentAudioContext();
			const analyser = this.ctx.createAnalyser();
			analyser.fftSize = 512;
			this.ctx.createMediaStreamSource(stream).connect(analyser);
			const samples = new Float32Array(analyser.fftSize);
			let last = 0;
			const loop = (now: number) => {
				if (!this.ctx) return;
				if (now - last >= METER_MS) {
					last = now;
					analyser.getFloatTimeDomainData(samples);
					const v = this.state === 'paused' ? 0 : level(samples);
					this.levels = [...this.levels.slice(1), v];
				}
				this.frame = requestAnimationFrame(loop);
			};
			this.frame = requestAnimationFrame(loop);
		} catch (e) {
			console.warn('Conversation recorder: no level meter', e);
		}
	}

	private tick() {
		this.elapsed = this.before + (this.state === 'recording' ? Date.now() - this.runningSince : 0);
		if (this.elapsed >= LIMIT_MS && (this.state === 'recording' || this.state === 'paused')) {
			this.elapsed = LIMIT_MS;
			void this.stop();
			this.deps.onLimit();
		}
	}

	pause() {
		if (this.state !== 'recording' || !this.rec) return;
		this.rec.pause();
		this.before += Date.now() - this.runningSince;
		this.state = 'paused';
		this.tick();
	}

	resume() {
		if (this.state !== 'paused' || !this.rec) return;
		this.rec.resume();
		this.runningSince = Date.now();
		this.state = 'recording';
	}

	/** Stops the recording and waits until every chunk is written. */
	async stop() {
		if (this.state !== 'recording' && this.state !== 'paused') return this.stopped;
		// the clock stops at once: the recorder's last chunk may take a moment
		if (this.clock) clearInterval(this.clock);
		this.clock = null;
		if (this.state === 'recording') this.before += Date.now() - this.runningSince;
		this.before = Math.min(this.before, LIMIT_MS);
		this.elapsed = this.before;
		this.runningSince = Date.now();
		if (this.rec && this.rec.state !== 'inactive') this.rec.stop();
		await this.stopped;
	}

	private async finish() {
		await this.writes;
		if (this.clock) clearInterval(this.clock);
		this.clock = null;
		globalThis.cancelAnimationFrame?.(this.frame);
		void this.ctx?.close().catch(() => {});
		this.ctx = null;
		for (const t of this.stream?.getTracks() ?? []) t.stop();
		this.stream = null;
		this.rec = null;
		this.elapsed = this.before;
		this.levels = Array(BARS).fill(0);
		if (this.bytes > 0) this.state = 'stopped';
		else {
			await this.clear();
			this.state = 'idle';
		}
	}

	/** The whole recording as one file (32 kbit/s: small even after three hours). */
	async blob(): Promise<Blob | null> {
		const type = (this.type || 'audio/webm').split(';')[0];
		const parts: BlobPart[] = [];
		const fs = this.paths ? await fsSet() : null;
		if (fs && this.paths) parts.push((await fs.readFile(this.paths.audio, { baseDir: fs.BaseDirectory.AppData })) as BlobPart);
		parts.push(...this.chunks);
		const b = new Blob(parts, { type });
		return b.size ? b : null;
	}

	/** Forgets the recording: files and memory. */
	async clear() {
		this.chunks = [];
		const fs = await fsSet();
		if (fs && this.paths)
			for (const p of [this.paths.audio, this.paths.manifest]) await fs.remove(p, { baseDir: fs.BaseDirectory.AppData }).catch(() => {});
		this.paths = null;
		this.bytes = 0;
	}

	async discard() {
		await this.stop();
		await this.clear();
		this.elapsed = 0;
		this.startedAt = null;
		this.state = 'idle';
	}

	/** Lets go of the microphone and the meter without touching what was recorded. */
	release() {
		if (this.clock) clearInterval(this.clock);
		globalThis.cancelAnimationFrame?.(this.frame);
		void this.ctx?.close().catch(() => {});
		this.ctx = null;
		for (const t of this.stream?.getTracks() ?? []) t.stop();
	}
}

interface BlockDescriptor {
	key: string;
	type: string;
	default?: { enabled?: boolean };
	enabled?: boolean;
}

/** The files block of an analysis instance: the first enabled block of type "files", else "files". */
export function filesBlockKey(manifest: unknown, config: unknown): string {
	const blocks = ((manifest as { blocks?: BlockDescriptor[] } | null)?.blocks ?? []) as BlockDescriptor[];
	const own = ((config as { blocks?: Record<string, { enabled?: boolean }> } | null)?.blocks ?? {}) as Record<string, { enabled?: boolean }>;
	const enabled = (b: BlockDescriptor) => own[b.key]?.enabled ?? b.default?.enabled ?? b.enabled ?? true;
	return blocks.find((b) => b.type === 'files' && enabled(b))?.key ?? 'files';
}
