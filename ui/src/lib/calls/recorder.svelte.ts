// The call recorder: a mono mix of every voice, and a 1280×720 picture of the tiles at 15 fps with the
// mix, each appended to its file under calls/ beside a manifest as the browser hands it over (every ten
// seconds, every two for an mp4 writer), so that a crash loses at most the last ten seconds and the next
// start offers what was left.
import { isDesktop, loadSet } from '$lib/shell';
import {
	CALLS_DIR,
	checkManifest,
	recordingFileName,
	recordingPaths,
	type RecordingManifest,
	type UploadSource,
} from './recording-files';
import { initials } from './format';
import { silentAudioContext } from './media';

export type RecorderState = 'idle' | 'recording' | 'stopped' | 'saving' | 'saved';

export interface SceneTile {
	key: string;
	name: string;
	stream: MediaStream | null;
	video: boolean;
}
export interface Scene {
	tiles: SceneTile[];
	screen: { name: string; stream: MediaStream } | null;
}

export const LIMIT_MS = 10_800_000;
export const FPS = 15;
export const CHUNK_MS = 10_000;
/**
 * How often an mp4 writer is asked for its data. It hands over nothing but its header at the first
 * request, and the browser's timeslices drift late under load: asked every ten seconds, the file on disk
 * was up to twenty seconds behind. Asked every two, a crash still loses less than one chunk.
 */
export const MP4_SLICE_MS = 2_000;
/**
 * The longest time between two key frames of the recorded picture. A writer closes a fragment (mp4) or
 * a cluster (WebM) only at the next key frame, and the browser's encoder otherwise makes one every
 * hundred frames: at 15 fps that is nearly seven seconds, and on a machine too busy to paint every
 * frame twenty or more, so the file on disk lagged a whole chunk or held no picture at all.
 */
export const KEY_FRAME_MS = 2_000;
/** The time between two requests for a recorder's data in a format. */
export const sliceFor = (format: string) => (/^(audio|video)\/mp4/.test(format) ? MP4_SLICE_MS : CHUNK_MS);
const W = 1280;
const H = 720;
const GAP = 12;
const LABEL_FONT = '500 18px system-ui, sans-serif';

/** The part of a vw×vh frame that covers a w×h place, keeping its proportions (its middle). */
export function coverSource(vw: number, vh: number, w: number, h: number) {
	const k = Math.min(vw / w, vh / h);
	return { x: (vw - w * k) / 2, y: (vh - h * k) / 2, w: w * k, h: h * k };
}

/** Where a vw×vh frame lies, whole and centred, in a w×h place, from the place's corner. */
export function fitInside(vw: number, vh: number, w: number, h: number) {
	const k = Math.min(w / vw, h / vh);
	return { x: (w - vw * k) / 2, y: (h - vh * k) / 2, w: vw * k, h: vh * k };
}

const AUDIO_FORMATS = ['audio/mp4', 'audio/webm;codecs=opus', 'audio/webm'];
const VIDEO_FORMATS = ['video/mp4;codecs=avc1,mp4a.40.2', 'video/mp4', 'video/webm;codecs=vp8,opus', 'video/webm'];
const supported = (list: string[]) => list.find((f) => typeof MediaRecorder !== 'undefined' && MediaRecorder.isTypeSupported(f)) ?? '';
/** The first audio format the web view can record; empty leaves the choice to it. */
export const audioFormat = () => supported(AUDIO_FORMATS);

type Fs = typeof import('$lib/shell/sets/fs');
const fsSet = () => (isDesktop() ? loadSet<Fs>('fs') : Promise.resolve(null));

/** Where each tile goes on the 1280×720 picture. */
export function layout(n: number, withScreen: boolean): { x: number; y: number; w: number; h: number }[] {
	if (withScreen) {
		const h = Math.min(150, (H - GAP * (n + 1)) / Math.max(1, n));
		return Array.from({ length: n }, (_, i) => ({ x: 1008, y: GAP + i * (h + GAP), w: 260, h }));
	}
	const count = Math.max(1, n);
	const c = count <= 1 ? 1 : 2;
	const r = Math.ceil(count / c);
	const w = (W - GAP * (c + 1)) / c;
	const h = (H - GAP * (r + 1)) / r;
	return Array.from({ length: n }, (_, i) => ({ x: GAP + (i % c) * (w + GAP), y: GAP + Math.floor(i / c) * (h + GAP), w, h }));
}

export class CallRecorder {
	state = $state<RecorderState>('idle');
	startedAt = $state.raw<Date | null>(null);
	error = $state<string | null>(null);
	audioBytes = $state(0);
	videoBytes = $state(0);
	progress = $state(0);
	meta = $state.raw<RecordingManifest | null>(null);

	private ctx: AudioContext | null = null;
	private dest: MediaStreamAudioDestinationNode | null = null;
	private sources = new Map<string, { track: MediaStreamTrack; node: MediaStreamAudioSourceNode }>();
	private audioRec: MediaRecorder | null = null;
	private videoRec: MediaRecorder | null = null;
	audioType = '';
	videoType = '';
	private audioChunks: Blob[] = [];
	private videoChunks: Blob[] = [];
	private audioBlob: Blob | null = null;
	private paths: { manifest: string; audio: string; video: string } | null = null;
	private writes: Promise<void> = Promise.resolve();
	private canvas: HTMLCanvasElement | null = null;
	private ctx2d: CanvasRenderingContext2D | null = null;
	private labels = new Map<string, HTMLCanvasElement>();
	private faces = new Map<string, HTMLCanvasElement>();
	/** the places the background was last filled around, and the still tiles painted in them */
	private paintedPlaces = '';
	private paintedStill = new Map<string, string>();
	private paint: ReturnType<typeof setTimeout> | null = null;
	private frames: CanvasCaptureMediaStreamTrack | null = null;
	private videos = new Map<string, HTMLVideoElement>();
	private limit: ReturnType<typeof setTimeout> | null = null;
	private stopped: Promise<void> = Promise.resolve();
	private scene: () => Scene = () => ({ tiles: [], screen: null });

	get hasVideo() {
		return this.videoBytes > 0;
	}

	async start(meta: { callId: string; company: string; title: string }, tracks: { key: string; track: MediaStreamTrack }[], scene: () => Scene) {
		if (this.state !== 'idle') return;
		this.state = 'recording';
		this.scene = scene;
		this.error = null;
		this.ctx = silentAudioContext();
		if (this.ctx.state === 'suspended') void this.ctx.resume();
		this.dest = this.ctx.createMediaStreamDestination();
		this.dest.channelCount = 1;
		this.sync(tracks);
		const startedAt = new Date();
		this.startedAt = startedAt;
		this.audioBytes = this.videoBytes = 0;
		this.audioChunks = [];
		this.videoChunks = [];
		this.audioBlob = null;
		this.writes = Promise.resolve();
		this.audioType = supported(AUDIO_FORMATS);
		this.videoType = supported(VIDEO_FORMATS);
		this.meta = { ...meta, startedAt: startedAt.getTime(), audioType: this.audioType, videoType: this.videoType, audio: '', video: null };
		await this.prepareFiles(startedAt.getTime());

		const recorders: Promise<void>[] = [];
		const audioRec = new MediaRecorder(this.dest.stream, { ...(this.audioType ? { mimeType: this.audioType } : {}), audioBitsPerSecond: 32_000 });
		this.audioType = audioRec.mimeType || this.audioType;
		recorders.push(this.run(audioRec, 'audio'));
		this.audioRec = audioRec;
		try {
			this.canvas = document.createElement('canvas');
			this.canvas.width = W;
			this.canvas.height = H;
			this.ctx2d = this.canvas.getContext('2d', { alpha: false });
			this.paintedPlaces = '';
			// Each paint hands the recorder exactly one frame. A capture paced by its own 15 fps clock keeps
			// only the paints that follow one of its ticks, and on a busy machine that lost most of them.
			const picture = this.canvas.captureStream(0);
			this.frames = (picture.getVideoTracks()[0] as CanvasCaptureMediaStreamTrack | undefined) ?? null;
			this.paintLoop();
			const stream = new MediaStream([...picture.getVideoTracks(), ...this.dest.stream.getAudioTracks()]);
			const videoRec = new MediaRecorder(stream, { ...(this.videoType ? { mimeType: this.videoType } : {}), videoBitsPerSecond: 1_000_000, audioBitsPerSecond: 64_000, videoKeyFrameIntervalDuration: KEY_FRAME_MS } as MediaRecorderOptions);
			this.videoType = videoRec.mimeType || this.videoType;
			recorders.push(this.run(videoRec, 'video'));
			this.videoRec = videoRec;
		} catch (e) {
			console.warn('Recorder: audio only', e);
		}
		// the actual formats go into the manifest, so that recovery types the files as they are
		if (this.meta) this.meta = { ...this.meta, audioType: this.audioType, videoType: this.videoType };
		if (this.paths) void this.writeManifest();
		this.stopped = Promise.all(recorders).then(() => this.finish());
		this.limit = setTimeout(() => void this.stop(), LIMIT_MS);
	}

	private run(rec: MediaRecorder, kind: 'audio' | 'video'): Promise<void> {
		return new Promise((resolve) => {
			rec.ondataavailable = (e) => {
				if (!e.data.size) return;
				if (kind === 'audio') this.audioBytes += e.data.size;
				else this.videoBytes += e.data.size;
				this.store(kind, e.data);
			};
			rec.onstop = () => resolve();
			rec.start(sliceFor(rec.mimeType || (kind === 'audio' ? this.audioType : this.videoType)));
		});
	}

	private async prepareFiles(startedAt: number) {
		const fs = await fsSet();
		if (!fs || !this.meta) return;
		try {
			await fs.mkdir(CALLS_DIR, { baseDir: fs.BaseDirectory.AppData, recursive: true }).catch(() => {});
			const p = recordingPaths(this.meta.callId, startedAt, this.audioType, this.videoType);
			await fs.writeFile(p.audio, new Uint8Array(), { baseDir: fs.BaseDirectory.AppData });
			await fs.writeFile(p.video, new Uint8Array(), { baseDir: fs.BaseDirectory.AppData });
			this.meta = { ...this.meta, audio: p.audio, video: p.video };
			await fs.writeTextFile(p.manifest, JSON.stringify(this.meta), { baseDir: fs.BaseDirectory.AppData });
			this.paths = p;
		} catch (e) {
			console.warn('Recorder: no disk, recording in memory', e);
		}
	}

	private async writeManifest() {
		const fs = await fsSet();
		if (!fs || !this.paths || !this.meta) return;
		await fs.writeTextFile(this.paths.manifest, JSON.stringify(this.meta), { baseDir: fs.BaseDirectory.AppData }).catch(() => {});
	}

	private store(kind: 'audio' | 'video', chunk: Blob) {
		const path = this.paths?.[kind];
		if (!path) {
			(kind === 'audio' ? this.audioChunks : this.videoChunks).push(chunk);
			return;
		}
		this.writes = this.writes.then(async () => {
			try {
				const fs = (await fsSet())!;
				await fs.writeFile(path, new Uint8Array(await chunk.arrayBuffer()), { baseDir: fs.BaseDirectory.AppData, append: true });
			} catch (e) {
				console.warn('Recorder: a chunk was not written', e);
				this.error = 'disk';
			}
		});
	}

	sync(tracks: { key: string; track: MediaStreamTrack }[]) {
		if (!this.ctx || !this.dest) return;
		const keys = new Set(tracks.map((t) => t.key));
		for (const [key, s] of this.sources)
			if (!keys.has(key)) {
				s.node.disconnect();
				this.sources.delete(key);
			}
		for (const { key, track } of tracks) {
			const old = this.sources.get(key);
			if (old?.track === track) continue;
			old?.node.disconnect();
			try {
				const node = this.ctx.createMediaStreamSource(new MediaStream([track]));
				node.connect(this.dest);
				this.sources.set(key, { track, node });
			} catch (e) {
				console.warn('Recorder: a voice could not join the mix', e);
			}
		}
	}

	private videoOf(stream: MediaStream): HTMLVideoElement {
		let v = this.videos.get(stream.id);
		if (!v) {
			v = document.createElement('video');
			v.muted = true;
			v.playsInline = true;
			v.srcObject = stream;
			void v.play().catch(() => {});
			this.videos.set(stream.id, v);
		}
		return v;
	}

	/**
	 * Paints at FPS, and on a machine too busy for that, never more than half of the page's time: a
	 * paint every 1/FPS s that itself takes longer (drawing the videos took 20-115 ms each under load)
	 * left the page's main thread no moment for the call's signalling, its sockets and its controls,
	 * whose answers then came after their deadlines. The next paint waits at least as long as this one
	 * took.
	 */
	private paintLoop() {
		const t0 = performance.now();
		this.draw();
		const took = performance.now() - t0;
		if (!this.canvas) return;
		this.paint = setTimeout(() => this.paintLoop(), Math.max(1000 / FPS - took, took));
	}

	/**
	 * One paint of the picture. Software canvases (a web view without a GPU) paint on the page's main
	 * thread, so a paint does only what changed: a covering video is drawn from the part of its frame
	 * that fills its place (no clip, no state saved and restored), the background between the places is
	 * filled only when the places change, a tile without video is drawn again only when its name or place
	 * changes, and the name labels and initials are drawn once into small canvases of their own (text
	 * is shaped and measured once, not fifteen times a second). The canvas is opaque, so nothing is
	 * blended with what lies below it.
	 */
	private draw() {
		const c = this.ctx2d;
		if (!c) return;
		const scene = this.scene();
		const used = new Set<string>();
		const boxes: { x: number; y: number; w: number; h: number; name: string; stream: MediaStream | null; video: boolean; fit: boolean }[] = [];
		if (scene.screen) boxes.push({ x: GAP, y: GAP, w: 984, h: 696, name: scene.screen.name, stream: scene.screen.stream, video: true, fit: true });
		const places = layout(scene.tiles.length, !!scene.screen);
		scene.tiles.forEach((t, i) => boxes.push({ ...places[i], name: t.name, stream: t.stream, video: t.video, fit: false }));
		const placesKey = boxes.map((b) => `${b.x},${b.y},${b.w},${b.h}`).join(';');
		if (placesKey !== this.paintedPlaces) {
			c.fillStyle = '#0a0a0a';
			c.fillRect(0, 0, W, H);
			this.paintedPlaces = placesKey;
			this.paintedStill.clear();
		}
		const still = new Map<string, string>();
		for (const b of boxes) {
			const el = b.video && b.stream ? this.videoOf(b.stream) : null;
			if (b.stream) used.add(b.stream.id);
			const place = `${b.x},${b.y}`;
			if (el && el.videoWidth > 0) {
				if (b.fit) {
					c.fillStyle = '#1c1c1c';
					c.fillRect(b.x, b.y, b.w, b.h);
					const d = fitInside(el.videoWidth, el.videoHeight, b.w, b.h);
					c.drawImage(el, b.x + d.x, b.y + d.y, d.w, d.h);
				} else {
					const s = coverSource(el.videoWidth, el.videoHeight, b.w, b.h);
					c.drawImage(el, s.x, s.y, s.w, s.h, b.x, b.y, b.w, b.h);
				}
			} else {
				// a still tile stays as painted until its name or place changes
				const id = `${b.name}\t${b.w}x${b.h}`;
				still.set(place, id);
				if (this.paintedStill.get(place) === id) continue;
				c.fillStyle = '#1c1c1c';
				c.fillRect(b.x, b.y, b.w, b.h);
				const face = this.face(b.name, Math.min(b.w, b.h));
				c.drawImage(face, b.x + (b.w - face.width) / 2, b.y + (b.h - face.height) / 2);
			}
			c.drawImage(this.label(b.name), b.x + 8, b.y + b.h - 36);
		}
		this.paintedStill = still;
		for (const [id, v] of this.videos)
			if (!used.has(id)) {
				v.srcObject = null;
				this.videos.delete(id);
			}
		this.frames?.requestFrame();
	}

	/** A name's label (a dark box, the name in white), drawn once. */
	private label(name: string): HTMLCanvasElement {
		let l = this.labels.get(name);
		if (l) return l;
		const text = name.length > 40 ? `${name.slice(0, 39)}…` : name;
		l = document.createElement('canvas');
		const g = l.getContext('2d')!;
		g.font = LABEL_FONT;
		l.width = Math.ceil(g.measureText(text).width) + 16;
		l.height = 28;
		// a canvas's size change clears its settings
		g.font = LABEL_FONT;
		g.fillStyle = 'rgba(0,0,0,0.6)';
		g.fillRect(0, 0, l.width, l.height);
		g.fillStyle = '#ffffff';
		g.fillText(text, 8, 20);
		this.labels.set(name, l);
		return l;
	}

	/** The initials of a person without video in a disc, for a tile whose shorter side is m, drawn once. */
	private face(name: string, m: number): HTMLCanvasElement {
		const key = `${name}\t${m}`;
		let f = this.faces.get(key);
		if (f) return f;
		const r = m / 6;
		f = document.createElement('canvas');
		f.width = f.height = Math.ceil(r * 2);
		const g = f.getContext('2d')!;
		g.fillStyle = '#3a3a3a';
		g.beginPath();
		g.arc(r, r, r, 0, Math.PI * 2);
		g.fill();
		g.fillStyle = '#ffffff';
		g.font = `600 ${Math.round(m / 8)}px system-ui, sans-serif`;
		g.textAlign = 'center';
		g.textBaseline = 'middle';
		g.fillText(initials(name), r, r);
		this.faces.set(key, f);
		return f;
	}

	/** Stops both recorders and waits until every chunk is on disk. */
	async stop() {
		if (this.state !== 'recording') return this.stopped;
		for (const r of [this.audioRec, this.videoRec]) if (r && r.state !== 'inactive') r.stop();
		await this.stopped;
	}

	private async finish() {
		await this.writes;
		if (!this.paths && this.audioChunks.length) this.audioBlob = new Blob(this.audioChunks, { type: this.audioType || 'audio/webm' });
		this.audioChunks = [];
		if (this.limit) clearTimeout(this.limit);
		if (this.paint) clearTimeout(this.paint);
		this.paint = null;
		for (const s of this.sources.values()) s.node.disconnect();
		this.sources.clear();
		for (const v of this.videos.values()) v.srcObject = null;
		this.videos.clear();
		void this.ctx?.close().catch(() => {});
		this.ctx = null;
		this.dest = null;
		this.audioRec = this.videoRec = null;
		this.canvas = null;
		this.ctx2d = null;
		this.labels.clear();
		this.faces.clear();
		this.frames = null;
		this.state = this.audioBytes + this.videoBytes > 0 ? 'stopped' : 'idle';
	}

	/** The recording's file of a kind for a download: never read whole, only its path or blob. */
	filePath(kind: 'audio' | 'video'): string | null {
		return kind === 'audio' ? this.paths?.audio ?? null : this.paths?.video ?? null;
	}

	fileName(kind: 'audio' | 'video', subject: string, fallback: string, locale: string) {
		return recordingFileName(subject, this.startedAt ?? new Date(), kind === 'audio' ? this.audioType : this.videoType, kind, fallback, locale);
	}

	/** The in-memory data of a recording that had no disk. */
	memoryBlob(kind: 'audio' | 'video'): Blob | null {
		if (kind === 'audio') return this.audioBlob;
		return this.videoChunks.length ? new Blob(this.videoChunks, { type: this.videoType.split(';')[0] || 'video/webm' }) : null;
	}

	/** The video read part by part from disk (or from memory without a disk). */
	async videoSource(): Promise<UploadSource | null> {
		const path = this.paths?.video;
		if (!path) {
			const blob = this.memoryBlob('video');
			return blob ? { size: blob.size, read: async (o, l) => new Uint8Array(await blob.slice(o, o + l).arrayBuffer()) } : null;
		}
		const fs = (await fsSet())!;
		const size = (await fs.stat(path, { baseDir: fs.BaseDirectory.AppData })).size;
		return {
			size,
			read: async (offset, length) => {
				const h = await fs.open(path, { baseDir: fs.BaseDirectory.AppData, read: true });
				try {
					await h.seek(offset);
					const out = new Uint8Array(length);
					let at = 0;
					while (at < length) {
						const got = await h.read(length - at);
						if (!got.length) break;
						out.set(got, at);
						at += got.length;
					}
					return at === length ? out : out.slice(0, at);
				} finally {
					await h.close().catch(() => {});
				}
			},
		};
	}

	/** The audio file whole (it is small: 32 kbit/s), typed with its format. */
	async audioFile(): Promise<Blob | null> {
		if (this.audioBlob) return this.audioBlob.size ? this.audioBlob : null;
		const path = this.paths?.audio;
		if (!path) return null;
		const fs = (await fsSet())!;
		const bytes = await fs.readFile(path, { baseDir: fs.BaseDirectory.AppData });
		return bytes.length ? new Blob([bytes as BlobPart], { type: (this.audioType || 'audio/mp4').split(';')[0] }) : null;
	}

	async clear() {
		this.audioBlob = null;
		this.videoChunks = [];
		this.audioChunks = [];
		const fs = await fsSet();
		if (fs && this.paths)
			for (const p of [this.paths.video, this.paths.audio, this.paths.manifest]) await fs.remove(p, { baseDir: fs.BaseDirectory.AppData }).catch(() => {});
		this.paths = null;
		this.audioBytes = this.videoBytes = 0;
	}

	async discard() {
		await this.clear();
		this.state = 'idle';
	}

	reset() {
		if (this.state === 'saved') this.state = 'idle';
	}

	markSaved() {
		this.state = 'saved';
	}

	/** A recorder rebuilt from a manifest a previous run left; null when nothing is left to save. */
	static async recover(path: string): Promise<CallRecorder | null> {
		const fs = await fsSet();
		if (!fs) return null;
		try {
			const meta = checkManifest(path, JSON.parse(await fs.readTextFile(path, { baseDir: fs.BaseDirectory.AppData })));
			if (!meta) return null;
			const r = new CallRecorder();
			r.meta = meta;
			r.startedAt = new Date(meta.startedAt);
			r.audioType = meta.audioType;
			r.videoType = meta.videoType;
			r.paths = { manifest: path, audio: meta.audio, video: meta.video ?? '' };
			const size = async (p: string) => (p ? await fs.stat(p, { baseDir: fs.BaseDirectory.AppData }).then((s) => s.size).catch(() => 0) : 0);
			r.audioBytes = await size(meta.audio);
			r.videoBytes = await size(meta.video ?? '');
			if (r.audioBytes + r.videoBytes === 0) {
				await r.clear();
				return null;
			}
			r.state = 'stopped';
			return r;
		} catch {
			return null;
		}
	}
}
