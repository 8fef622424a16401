import { existsSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync, mkdirSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { JsonFileStore, prettyText, readJsonOrReset, WORKER_FROM, writeJsonAtomic } from './json-file-store';
import { storeTexts } from './store-texts';
import { nodeBackend } from './node-backend';
import type { FileBackend } from './backend';

let root: string;
let fs: FileBackend;
const file = () => join(root, 'stores', 'account.json');

beforeEach(() => {
	root = mkdtempSync(join(tmpdir(), 'tavlo-store-'));
	fs = nodeBackend(root);
	vi.spyOn(console, 'warn').mockImplementation(() => undefined);
	vi.spyOn(console, 'error').mockImplementation(() => undefined);
});
afterEach(() => {
	vi.restoreAllMocks();
	rmSync(root, { recursive: true, force: true });
});

describe('JsonFileStore', () => {
	it('creates the file with an empty object, and two quick saves leave both keys and no .tmp', async () => {
		const store = new JsonFileStore(fs, 'account.json');
		await Promise.all([store.set('x', 1), store.set('y', { deep: [1, 2] })]);
		expect(JSON.parse(readFileSync(file(), 'utf8'))).toEqual({ x: 1, y: { deep: [1, 2] } });
		expect(readFileSync(file(), 'utf8')).toContain('\n  "x": 1');
		expect(readdirSync(join(root, 'stores'))).toEqual(['account.json']);
	});

	it('shares one cache between stores of the same file', async () => {
		const a = new JsonFileStore(fs, 'account.json');
		const b = new JsonFileStore(fs, '/account.json');
		await a.set('company', { id: 'c1' });
		expect(await b.get('company')).toEqual({ id: 'c1' });
	});

	it('hands out copies: changing a value after get or set leaves the store as it was', async () => {
		const store = new JsonFileStore(fs, 'account.json');
		const value = { n: 1 };
		await store.set('k', value);
		value.n = 2;
		const got = await store.get<{ n: number }>('k');
		got!.n = 3;
		expect(await store.get('k')).toEqual({ n: 1 });
	});

	it('removes a key whose value has no JSON form, and del and clear save', async () => {
		const store = new JsonFileStore(fs, 'account.json');
		await store.set('a', 1);
		await store.set('b', 2);
		await store.set('a', undefined);
		expect(JSON.parse(readFileSync(file(), 'utf8'))).toEqual({ b: 2 });
		await store.del('b');
		expect(JSON.parse(readFileSync(file(), 'utf8'))).toEqual({});
		await store.set('c', 3);
		await store.clear();
		expect(JSON.parse(readFileSync(file(), 'utf8'))).toEqual({});
	});

	it('reads a JSON array as an empty object without moving it, and the next save writes an object', async () => {
		mkdirSync(join(root, 'stores'));
		writeFileSync(file(), '[1,2]');
		const store = new JsonFileStore(fs, 'account.json');
		expect(await store.get('x')).toBeUndefined();
		expect(readdirSync(join(root, 'stores'))).toEqual(['account.json']);
		await store.set('x', true);
		expect(JSON.parse(readFileSync(file(), 'utf8'))).toEqual({ x: true });
	});

	it('sets a damaged file aside as .corrupt-<ms> and starts empty', async () => {
		mkdirSync(join(root, 'stores'));
		writeFileSync(file(), '{"token": ');
		const before = Date.now();
		const store = new JsonFileStore(fs, 'account.json');
		expect(await store.get('token')).toBeUndefined();
		const names = readdirSync(join(root, 'stores')).sort();
		expect(names).toHaveLength(2);
		const aside = names.find((n) => n.startsWith('account.json.corrupt-'))!;
		const ms = Number(aside.slice('account.json.corrupt-'.length));
		expect(ms).toBeGreaterThanOrEqual(before);
		expect(readFileSync(join(root, 'stores', aside), 'utf8')).toBe('{"token": ');
		expect(JSON.parse(readFileSync(file(), 'utf8'))).toEqual({});
	});

	it('fails every operation on a file that exists but cannot be read, overwriting nothing', async () => {
		mkdirSync(join(root, 'stores', 'account.json'), { recursive: true }); // a folder: reading fails
		const store = new JsonFileStore(fs, 'account.json');
		await expect(store.get('x')).rejects.toThrow();
		await expect(store.set('x', 1)).rejects.toThrow();
	});

	it('writes the file as JSON.stringify with 2-space indentation would, keys in their order', async () => {
		const value = {
			token: { accessToken: 'a', expiresAt: 1_700_000_000_000, secrets: 'keychain' },
			empty: {},
			none: [],
			list: [1, 'due', { tre: [null, true, false] }, [], {}],
			text: 'riga uno\nriga "due"\tè così ✓',
			n: -0.5e-7,
		};
		const texts = new Map(Object.entries(value).map(([k, v]) => [k, JSON.stringify(v)]));
		expect(prettyText(texts)).toBe(JSON.stringify(value, null, 2));
		expect(prettyText(new Map())).toBe(JSON.stringify({}, null, 2));
		const store = new JsonFileStore(fs, 'account.json');
		for (const [k, v] of Object.entries(value)) await store.set(k, v);
		expect(readFileSync(file(), 'utf8')).toBe(JSON.stringify(value, null, 2));
	});

	it('keeps the keys it never reads as the file had them, through later saves', async () => {
		mkdirSync(join(root, 'stores'));
		const history = Array.from({ length: 2000 }, (_, i) => ({ id: `r-${i}`, at: i, tags: ['uno'] }));
		writeFileSync(file(), JSON.stringify({ history, pendingAuth: { state: 's' } }, null, 2));
		const store = new JsonFileStore(fs, 'account.json');
		expect(await store.get('pendingAuth')).toEqual({ state: 's' });
		await store.set('company', { id: 'c1' });
		await store.del('pendingAuth');
		expect(JSON.parse(readFileSync(file(), 'utf8'))).toEqual({ history, company: { id: 'c1' } });
		expect(await store.get('history')).toEqual(history);
	});

	it('keeps a change in memory when its save fails, and the next save writes it', async () => {
		let failRename = true;
		const flaky: FileBackend = { ...fs, rename: (a, b) => (failRename ? Promise.reject(new Error('disk full')) : fs.rename(a, b)) };
		const store = new JsonFileStore(flaky, 'account.json');
		await expect(store.set('a', 1)).rejects.toThrow('disk full');
		expect(readdirSync(join(root, 'stores'))).toEqual(['account.json']); // the .tmp was removed
		failRename = false;
		await store.set('b', 2);
		expect(JSON.parse(readFileSync(file(), 'utf8'))).toEqual({ a: 1, b: 2 });
	});
});

describe('file helpers', () => {
	it('writeJsonAtomic writes text as is and compact JSON on request', async () => {
		await writeJsonAtomic(fs, 'x\\y//z.json', { a: 1 }, false);
		expect(readFileSync(join(root, 'x', 'y', 'z.json'), 'utf8')).toBe('{"a":1}');
		await writeJsonAtomic(fs, 'x/y/z.json', 'raw text');
		expect(readFileSync(join(root, 'x', 'y', 'z.json'), 'utf8')).toBe('raw text');
	});

	it('readJsonOrReset creates a missing file with the defaults', async () => {
		expect(await readJsonOrReset(fs, 'stores/new.json', { v: 1 })).toEqual({ v: 1 });
		expect(JSON.parse(readFileSync(join(root, 'stores', 'new.json'), 'utf8'))).toEqual({ v: 1 });
	});
});

// A backend whose answers come in rounds, as the command channel's round trips do: every call waits
// for the next round; answers how many rounds an operation took.
function inRounds(inner: FileBackend) {
	let waiting: (() => Promise<void>)[] = [];
	const later =
		<A extends unknown[], R>(fn: (...a: A) => Promise<R>) =>
		(...a: A) =>
			new Promise<R>((resolve, reject) => waiting.push(() => fn(...a).then(resolve, reject)));
	const backend: FileBackend = {
		sep: inner.sep,
		exists: later((p: string) => inner.exists(p)),
		readText: later((p: string) => inner.readText(p)),
		writeText: later((p: string, t: string, o?: { createNew?: boolean }) => inner.writeText(p, t, o)),
		rename: later((a: string, b: string) => inner.rename(a, b)),
		remove: later((p: string) => inner.remove(p)),
		mkdirAll: later((p: string) => inner.mkdirAll(p)),
	};
	async function rounds(op: (fs: FileBackend) => Promise<unknown>): Promise<number> {
		let done = false;
		const result = op(backend).finally(() => (done = true));
		let n = 0;
		for (;;) {
			await new Promise((r) => setImmediate(r));
			if (done) break;
			const batch = waiting;
			waiting = [];
			if (!batch.length) throw new Error('the operation waits on nothing');
			n++;
			await Promise.allSettled(batch.map((answer) => answer()));
		}
		await result;
		return n;
	}
	return rounds;
}

describe('reading a store at start', () => {
	it('takes two round trips on a first start and one when the file is there', async () => {
		const rounds = inRounds(fs);
		expect(await rounds((b) => readJsonOrReset(b, 'stores/account.json', {}))).toBe(2);
		expect(JSON.parse(readFileSync(file(), 'utf8'))).toEqual({});
		writeFileSync(file(), '{"token":1}');
		expect(await rounds((b) => new JsonFileStore(b, 'account.json').get('token'))).toBe(1);
	});

	it("answers a first start's read after one round trip and writes the new file before any later save", async () => {
		const rounds = inRounds(fs);
		let store!: JsonFileStore;
		const first = await rounds(async (b) => {
			store = new JsonFileStore(b, 'account.json');
			return store.get('token');
		});
		expect(first).toBe(1);
		// the creation is still on its way; the save given next lands after it, whole
		await rounds(() => store.set('token', { a: 1 }));
		expect(JSON.parse(readFileSync(file(), 'utf8'))).toEqual({ token: { a: 1 } });
		expect(readdirSync(join(root, 'stores'))).toEqual(['account.json']);
	});

	it("writes a first start's new file even when nothing is saved after the read", async () => {
		const store = new JsonFileStore(fs, 'account.json');
		expect(await store.get('token')).toBeUndefined();
		await expect.poll(() => (existsSync(file()) ? readFileSync(file(), 'utf8') : '')).toBe('{}');
	});
});

// The worker as the browser gives it, run in this process: what the page posts and what comes back.
class FakeWorker {
	static made: FakeWorker[] = [];
	static fails = false;
	onmessage: ((e: { data: unknown }) => void) | null = null;
	onerror: ((e: { message: string }) => void) | null = null;
	posted: { byteLength: number; transferred: boolean }[] = [];
	terminated = false;
	constructor(readonly url: URL) {
		FakeWorker.made.push(this);
	}
	postMessage(buffer: ArrayBuffer, transfer: ArrayBuffer[]) {
		this.posted.push({ byteLength: buffer.byteLength, transferred: transfer.includes(buffer) });
		const text = new TextDecoder().decode(buffer);
		setTimeout(() => {
			if (FakeWorker.fails) this.onerror?.({ message: 'failed to load the worker script' });
			else this.onmessage?.({ data: storeTexts(text) });
		});
	}
	terminate() {
		this.terminated = true;
	}
}

describe('a large store file', () => {
	const large = () => {
		const history = Array.from({ length: 12_000 }, (_, i) => ({ id: `r-${i}`, title: `Voce numero ${i}`, at: i, tags: ['uno', 'due'] }));
		const text = JSON.stringify({ history, pendingAuth: { state: 's' } }, null, 2);
		expect(text.length).toBeGreaterThan(WORKER_FROM);
		return { history, text };
	};
	beforeEach(() => {
		FakeWorker.made = [];
		FakeWorker.fails = false;
		vi.stubGlobal('Worker', FakeWorker);
		mkdirSync(join(root, 'stores'));
	});
	afterEach(() => vi.unstubAllGlobals());

	it('is parsed in a worker that gets its bytes handed over and ends with the read, and its keys stay through saves', async () => {
		const { history, text } = large();
		writeFileSync(file(), text);
		const store = new JsonFileStore(fs, 'account.json');
		expect(await store.get('pendingAuth')).toEqual({ state: 's' });
		expect(FakeWorker.made).toHaveLength(1);
		const [worker] = FakeWorker.made;
		expect(worker.url.pathname).toMatch(/store-texts\.worker\.ts$/);
		expect(worker.posted).toEqual([{ byteLength: Buffer.byteLength(text), transferred: true }]);
		expect(worker.terminated).toBe(true);
		await store.set('company', { id: 'c1' });
		expect(JSON.parse(readFileSync(file(), 'utf8'))).toEqual({ history, pendingAuth: { state: 's' }, company: { id: 'c1' } });
	});

	it('that is damaged is set aside and the store starts empty, as a small one', async () => {
		const damaged = large().text.slice(0, -3);
		writeFileSync(file(), damaged);
		const store = new JsonFileStore(fs, 'account.json');
		expect(await store.get('pendingAuth')).toBeUndefined();
		const aside = readdirSync(join(root, 'stores')).find((n) => n.startsWith('account.json.corrupt-'))!;
		expect(readFileSync(join(root, 'stores', aside), 'utf8')).toBe(damaged);
		expect(JSON.parse(readFileSync(file(), 'utf8'))).toEqual({});
	});

	it('is parsed on the page when the worker fails', async () => {
		const { history, text } = large();
		writeFileSync(file(), text);
		FakeWorker.fails = true;
		const store = new JsonFileStore(fs, 'account.json');
		expect(await store.get('history')).toEqual(history);
		expect(FakeWorker.made).toHaveLength(1);
		expect(FakeWorker.made[0].terminated).toBe(true);
	});

	it('goes to the worker by its size alone: a small file is read on the page, a large JSON array in the worker', async () => {
		writeFileSync(file(), JSON.stringify({ token: { a: 1 } }, null, 2));
		expect(await new JsonFileStore(fs, 'account.json').get('token')).toEqual({ a: 1 });
		const other = nodeBackend(root);
		writeFileSync(file(), `[${'1,'.repeat(WORKER_FROM / 2)}1]`);
		expect(await new JsonFileStore(other, 'account.json').get('token')).toBeUndefined();
		expect(FakeWorker.made).toHaveLength(1); // the array only
		expect(readdirSync(join(root, 'stores'))).toEqual(['account.json']);
	});
});
