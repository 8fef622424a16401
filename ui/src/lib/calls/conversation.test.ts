import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';

// A data folder in memory behind the shell's file set, as the desktop shell gives it.
const files = new Map<string, Uint8Array>();
const failing = { append: false };
vi.mock('$lib/shell', () => ({
	isDesktop: () => true,
	loadSet: async () => ({
		BaseDirectory: { AppData: 'appData' },
		mkdir: async () => {},
		writeFile: async (p: string, bytes: Uint8Array, o?: { append?: boolean }) => {
			if (o?.append && failing.append) throw new Error('No space left on device');
			const old = o?.append ? (files.get(p) ?? new Uint8Array()) : new Uint8Array();
			const next = new Uint8Array(old.length + bytes.length);
			next.set(old);
			next.set(bytes, old.length);
			files.set(p, next);
		},
		writeTextFile: async (p: string, text: string) => void files.set(p, new TextEncoder().encode(text)),
		readFile: async (p: string) => files.get(p) ?? new Uint8Array(),
		remove: async (p: string) => void files.delete(p),
	}),
}));

const { ConversationRecording, filesBlockKey, level } = await import('./conversation.svelte');

// A media recorder that hands out the chunks the test gives it.
class FakeRecorder {
	static last: FakeRecorder;
	state = 'inactive';
	mimeType = 'audio/webm;codecs=opus';
	ondataavailable: ((e: { data: Blob }) => void) | null = null;
	onstop: (() => void) | null = null;
	static isTypeSupported = (f: string) => f.startsWith('audio/webm');
	constructor() {
		FakeRecorder.last = this;
	}
	start() { this.state = 'recording'; }
	pause() { this.state = 'paused'; }
	resume() { this.state = 'recording'; }
	stop() {
		this.state = 'inactive';
		queueMicrotask(() => this.onstop?.());
	}
	chunk(text: string) { this.ondataavailable?.({ data: new Blob([text]) }); }
}

const track = { stop: vi.fn() };
const deps = (limit = vi.fn()) => ({ getUserMedia: async () => ({ getTracks: () => [track] }) as unknown as MediaStream, onLimit: limit });
const text = (p: string) => new TextDecoder().decode(files.get(p));
const settle = () => new Promise((r) => setTimeout(r, 0));

beforeEach(() => {
	files.clear();
	failing.append = false;
	vi.stubGlobal('MediaRecorder', FakeRecorder);
});
afterEach(() => {
	vi.unstubAllGlobals();
	vi.useRealTimers();
});

describe('the conversation recorder', () => {
	it('appends every chunk to its file beside a manifest, so that a crash leaves the recording on disk', async () => {
		const rec = new ConversationRecording(deps());
		expect(await rec.start({ company: '102', title: '' })).toBe(true);
		const [manifest] = [...files.keys()].filter((p) => p.endsWith('.json'));
		expect(manifest).toMatch(/^calls\/call-\d+\.json$/);
		const meta = JSON.parse(text(manifest));
		expect(meta).toMatchObject({ callId: '', company: '102', audioType: 'audio/webm;codecs=opus', video: null });
		expect(meta.audio).toBe(manifest.replace(/\.json$/, '.audio.webm'));
		FakeRecorder.last.chunk('one ');
		FakeRecorder.last.chunk('two');
		await settle();
		expect(text(meta.audio)).toBe('one two');
		await rec.stop();
		expect(rec.state).toBe('stopped');
		expect(await (await rec.blob())!.text()).toBe('one two');
		expect(track.stop).toHaveBeenCalled();
		await rec.discard();
		expect([...files.keys()]).toEqual([]);
		expect(rec.state).toBe('idle');
	});

	it('after a failed write keeps the rest in memory, in order behind the file', async () => {
		const rec = new ConversationRecording(deps());
		await rec.start({ company: '102', title: '' });
		FakeRecorder.last.chunk('a');
		await settle();
		failing.append = true;
		FakeRecorder.last.chunk('b');
		failing.append = false;
		FakeRecorder.last.chunk('c');
		await rec.stop();
		expect(await (await rec.blob())!.text()).toBe('abc');
		expect(rec.bytes).toBe(3);
	});

	it('a recording that never got a chunk returns to idle and leaves no file', async () => {
		const rec = new ConversationRecording(deps());
		await rec.start({ company: '102', title: '' });
		await rec.stop();
		expect(rec.state).toBe('idle');
		expect([...files.keys()]).toEqual([]);
	});

	it('a refused microphone starts nothing', async () => {
		const rec = new ConversationRecording({ getUserMedia: () => Promise.reject(new Error('NotAllowedError')), onLimit: vi.fn() });
		expect(await rec.start({ company: '102', title: '' })).toBe(false);
		expect(rec.state).toBe('idle');
		expect(files.size).toBe(0);
	});

	it('the clock leaves out paused time, and three hours stop the recording', async () => {
		vi.useFakeTimers({ toFake: ['setInterval', 'clearInterval', 'Date'] });
		const limit = vi.fn();
		const rec = new ConversationRecording(deps(limit));
		await rec.start({ company: '102', title: '' });
		vi.advanceTimersByTime(60_000);
		rec.pause();
		vi.advanceTimersByTime(30_000);
		expect(rec.elapsed).toBe(60_000);
		rec.resume();
		vi.advanceTimersByTime(10_000);
		expect(rec.elapsed).toBe(70_000);
		FakeRecorder.last.chunk('x');
		vi.advanceTimersByTime(10_800_000 - 70_000);
		expect(limit).toHaveBeenCalledTimes(1);
		vi.useRealTimers();
		await settle();
		await settle();
		expect(rec.state).toBe('stopped');
		expect(rec.elapsed).toBe(10_800_000);
	});
});

describe('the meter and the files block', () => {
	it('a level is four times the root mean square, at most 1', () => {
		expect(level(new Float32Array([0, 0, 0, 0]))).toBe(0);
		expect(level(new Float32Array([0.1, -0.1, 0.1, -0.1]))).toBeCloseTo(0.4);
		expect(level(new Float32Array([0.5, -0.5]))).toBe(1);
	});

	it('picks the first enabled files block of the analysis manifest, else "files"', () => {
		const manifest = { blocks: [{ key: 'notes', type: 'text' }, { key: 'old', type: 'files', default: { enabled: false } }, { key: 'docs', type: 'files' }] };
		expect(filesBlockKey(manifest, null)).toBe('docs');
		expect(filesBlockKey(manifest, { blocks: { old: { enabled: true } } })).toBe('old');
		expect(filesBlockKey(manifest, { blocks: { docs: { enabled: false } } })).toBe('files');
		expect(filesBlockKey(undefined, undefined)).toBe('files');
	});
});
