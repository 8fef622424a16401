import { normalizePath, parentOf, type FileBackend } from './backend';
import { isObject, storeTexts } from './store-texts';

// The file's values as their compact JSON texts, by key: a value is parsed only when it is asked for (and a
// parse is the copy a caller gets anyway), so a store holding much that the interface never reads keeps
// about its file's size in memory, not the several times its parsed objects take.
type Texts = Map<string, string>;
interface Entry {
	data: Texts;
	loaded: Promise<void>;
	saved: Promise<void>;
}

const caches = new WeakMap<FileBackend, Map<string, Entry>>();

function cacheOf(fs: FileBackend): Map<string, Entry> {
	let c = caches.get(fs);
	if (!c) caches.set(fs, (c = new Map()));
	return c;
}

function copy<T>(value: T): T | undefined {
	const text = JSON.stringify(value);
	return text === undefined ? undefined : JSON.parse(text);
}

/** The file's text for `texts`: what JSON.stringify of their object with 2-space indentation writes. */
export function prettyText(texts: Texts): string {
	if (texts.size === 0) return '{}';
	const lines: string[] = [];
	for (const [key, text] of texts) lines.push(`  ${JSON.stringify(key)}: ${JSON.stringify(JSON.parse(text), null, 2).replaceAll('\n', '\n  ')}`);
	return `{\n${lines.join(',\n')}\n}`;
}

// Creating the folder with its missing ancestors leaves one that is there as it is: one request through
// the command channel where a test and then a creation took two.
async function ensureParent(fs: FileBackend, path: string) {
	const parent = parentOf(path, fs.sep);
	if (!parent) return;
	try {
		await fs.mkdirAll(parent);
	} catch (e) {
		// the write that follows fails by itself
		console.error(`Could not create the folder ${parent}`, e);
	}
}

export async function writeJsonAtomic(fs: FileBackend, path: string, value: unknown, pretty = true): Promise<void> {
	const target = normalizePath(path, fs.sep);
	const text = typeof value === 'string' ? value : JSON.stringify(value, null, pretty ? 2 : undefined);
	await ensureParent(fs, target);
	const tmp = `${target}.tmp`;
	await fs.writeText(tmp, text);
	try {
		await fs.rename(tmp, target);
	} catch (e) {
		try {
			await fs.remove(tmp);
		} catch {
			// the temporary file is harmless; the rename's error is the one that matters
		}
		throw e;
	}
}

async function createWithDefaults(fs: FileBackend, path: string, defaults: unknown) {
	try {
		await fs.writeText(path, JSON.stringify(defaults, null, 2), { createNew: true });
	} catch {
		console.error(`Could not create ${path} with defaults`);
	}
}

interface ReadOutcome<T> {
	value: T;
	/** A missing file's creation with the defaults, still to be made. */
	create?: () => Promise<void>;
}

/** A file's content as a reader makes it, or null for a text that is not JSON; a failed read throws. */
type Load<T> = (path: string) => Promise<{ value: T } | null>;

async function readOrReset<T>(
	fs: FileBackend,
	path: string,
	defaults: unknown,
	now: () => number,
	load: Load<T>,
	fromDefaults: () => T,
): Promise<ReadOutcome<T>> {
	const p = normalizePath(path, fs.sep);
	// The folder, the file and whether the file is there are asked for at once: each is a round trip
	// through the command channel, and the first screen waits for this read (a first start asks all three).
	const folder = ensureParent(fs, p);
	const exists = fs.exists(p).catch(() => true);
	let loaded: { value: T } | null;
	try {
		loaded = await load(p);
	} catch (e) {
		await folder;
		if (await exists) throw e;
		return { value: fromDefaults(), create: () => createWithDefaults(fs, p, defaults) };
	}
	await folder;
	if (loaded) return loaded;
	const aside = `${p}.corrupt-${now()}`;
	await fs.rename(p, aside);
	console.warn(`Unreadable JSON in ${p}, moved to ${aside}`);
	await createWithDefaults(fs, p, defaults);
	return { value: fromDefaults() };
}

function jsonLoad(fs: FileBackend): Load<unknown> {
	return async (p) => {
		const text = await fs.readText(p);
		try {
			return { value: JSON.parse(text) };
		} catch {
			return null;
		}
	};
}

export async function readJsonOrReset(fs: FileBackend, path: string, defaults: unknown, now = Date.now): Promise<unknown> {
	const read = await readOrReset(fs, path, defaults, now, jsonLoad(fs), () => copy(defaults));
	await read.create?.();
	return read.value;
}

// From this size on a store's file is parsed in a worker of its own: parsing a file into objects takes
// several times its size, and the page's heap would keep that room long after the objects are gone.
export const WORKER_FROM = 1 << 20;

function textsInWorker(bytes: Uint8Array): Promise<[string, string][] | null> {
	return new Promise((resolve, reject) => {
		const worker = new Worker(new URL('./store-texts.worker.ts', import.meta.url), { type: 'module' });
		worker.onmessage = (event: MessageEvent<[string, string][] | null>) => {
			worker.terminate();
			resolve(event.data);
		};
		worker.onerror = (event) => {
			worker.terminate();
			reject(new Error(event.message || 'the settings reader stopped'));
		};
		const whole = bytes.byteOffset === 0 && bytes.byteLength === bytes.buffer.byteLength;
		const buffer = (whole ? bytes.buffer : bytes.slice().buffer) as ArrayBuffer;
		worker.postMessage(buffer, [buffer]);
	});
}

// The store's texts of a file: read as bytes where the backend can, so that a large file goes to the
// worker without ever being a text of the page's.
function textsLoad(fs: FileBackend): Load<Texts> {
	const of = (pairs: [string, string][] | null) => (pairs ? { value: new Map(pairs) } : null);
	return async (p) => {
		if (!fs.readBytes || typeof Worker === 'undefined') return of(storeTexts(await fs.readText(p)));
		const bytes = await fs.readBytes(p);
		if (bytes.byteLength < WORKER_FROM) return of(storeTexts(new TextDecoder().decode(bytes)));
		try {
			return of(await textsInWorker(bytes));
		} catch (e) {
			console.warn(`The settings reader could not parse ${p}; parsing it here`, e);
			return of(storeTexts(await fs.readText(p)));
		}
	};
}

/** A small key-value map kept in one JSON file under "stores/" of the application data folder. */
export class JsonFileStore {
	readonly path: string;
	private readonly fs: FileBackend;

	constructor(fs: FileBackend, name: string) {
		this.fs = fs;
		this.path = normalizePath(`stores/${name}`, fs.sep);
	}

	private async open(): Promise<Entry> {
		const cache = cacheOf(this.fs);
		const existing = cache.get(this.path);
		if (existing) {
			await existing.loaded;
			return existing;
		}
		const entry: Entry = { data: new Map(), loaded: Promise.resolve(), saved: Promise.resolve() };
		cache.set(this.path, entry);
		entry.loaded = (async () => {
			try {
				const read = await readOrReset(this.fs, this.path, {}, Date.now, textsLoad(this.fs), () => new Map());
				entry.data = read.value;
				// The new file is written at the head of the save queue rather than before the first answer: on
				// a first start the first screen waits for that answer, and every later save of the file still
				// comes after the creation.
				if (read.create) entry.saved = read.create();
			} catch (e) {
				cache.delete(this.path);
				throw e;
			}
		})();
		await entry.loaded;
		return entry;
	}

	private save(entry: Entry): Promise<void> {
		const write = entry.saved.then(() => writeJsonAtomic(this.fs, this.path, prettyText(entry.data)));
		entry.saved = write.catch(() => undefined);
		return write;
	}

	async get<T = unknown>(key: string): Promise<T | undefined> {
		const entry = await this.open();
		const text = entry.data.get(key);
		return text === undefined ? undefined : (JSON.parse(text) as T);
	}

	/** The value as the file holds it now, past this page's cache (another window may have written it). */
	async peek<T = unknown>(key: string): Promise<T | undefined> {
		try {
			const value = JSON.parse(await this.fs.readText(this.path));
			return isObject(value) && key in value ? (value[key] as T) : undefined;
		} catch {
			return undefined;
		}
	}

	async set<T>(key: string, value: T): Promise<T> {
		const entry = await this.open();
		const text = JSON.stringify(value);
		if (text === undefined) entry.data.delete(key);
		else entry.data.set(key, text);
		await this.save(entry);
		return value;
	}

	async del(key: string): Promise<void> {
		const entry = await this.open();
		entry.data.delete(key);
		await this.save(entry);
	}

	async clear(): Promise<void> {
		const entry = await this.open();
		entry.data = new Map();
		await this.save(entry);
	}
}

/** Forgets the cached files of a backend (tests start each case from the disk). */
export function dropStoreCache(fs: FileBackend) {
	caches.delete(fs);
}
