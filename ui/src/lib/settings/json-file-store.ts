import { normalizePath, parentOf, type FileBackend } from './backend';

type Data = Record<string, unknown>;
/** A value the backend left in the file: read when asked for, kept as the file has it when saving. */
class Unread {}
// The file's values as their JSON texts, by key: a value is parsed only when it is asked for (and a parse is
// the copy a caller gets anyway). Where the backend reads members (the desktop), a large value is not even
// sent to the page until a caller asks for it, so a store holding much that the interface never reads
// costs the page nothing.
type Texts = Map<string, string | Unread>;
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

function isObject(v: unknown): v is Data {
	return typeof v === 'object' && v !== null && !Array.isArray(v);
}

function textsOf(value: unknown): Texts {
	const texts: Texts = new Map();
	if (isObject(value)) for (const key of Object.keys(value)) texts.set(key, JSON.stringify(value[key]));
	return texts;
}

/** The file's text for `texts`: what JSON.stringify of their object with 2-space indentation writes. */
export function prettyText(texts: Map<string, string>): string {
	if (texts.size === 0) return '{}';
	const lines: string[] = [];
	for (const [key, text] of texts) lines.push(`  ${JSON.stringify(key)}: ${memberText(text)}`);
	return `{\n${lines.join(',\n')}\n}`;
}

/** A value's text as it stands one level into the file. */
function memberText(text: string): string {
	return JSON.stringify(JSON.parse(text), null, 2).replaceAll('\n', '\n  ');
}

function hasUnread(texts: Texts): boolean {
	for (const text of texts.values()) if (text instanceof Unread) return true;
	return false;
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

interface ReadOutcome {
	value: unknown;
	/** A missing file's creation with the defaults, still to be made. */
	create?: () => Promise<void>;
}

async function setAside(fs: FileBackend, p: string, defaults: unknown, now: () => number) {
	const aside = `${p}.corrupt-${now()}`;
	await fs.rename(p, aside);
	console.warn(`Unreadable JSON in ${p}, moved to ${aside}`);
	await createWithDefaults(fs, p, defaults);
}

// The store's read where the backend reads members: the values by key, large ones left unread.
async function readMembersOrReset(
	fs: FileBackend & Required<Pick<FileBackend, 'readMembers'>>,
	p: string,
	now: () => number,
): Promise<{ texts: Texts; create?: () => Promise<void> }> {
	const read = await fs.readMembers(p);
	if ('missing' in read)
		return {
			texts: new Map(),
			create: async () => {
				await ensureParent(fs, p);
				await createWithDefaults(fs, p, {});
			},
		};
	if ('invalid' in read) {
		await setAside(fs, p, {}, now);
		return { texts: new Map() };
	}
	const texts: Texts = new Map();
	for (const [key, text] of read.members) texts.set(key, text ?? new Unread());
	return { texts };
}

async function readOrReset(fs: FileBackend, path: string, defaults: unknown, now: () => number): Promise<ReadOutcome> {
	const p = normalizePath(path, fs.sep);
	// The folder, the file and whether the file is there are asked for at once: each is a round trip
	// through the command channel, and the first screen waits for this read (a first start asks all three).
	const folder = ensureParent(fs, p);
	const exists = fs.exists(p).catch(() => true);
	let text: string;
	try {
		text = await fs.readText(p);
	} catch (e) {
		await folder;
		if (await exists) throw e;
		return { value: copy(defaults), create: () => createWithDefaults(fs, p, defaults) };
	}
	await folder;
	try {
		return { value: JSON.parse(text) };
	} catch {
		await setAside(fs, p, defaults, now);
		return { value: copy(defaults) };
	}
}

export async function readJsonOrReset(fs: FileBackend, path: string, defaults: unknown, now = Date.now): Promise<unknown> {
	const read = await readOrReset(fs, path, defaults, now);
	await read.create?.();
	return read.value;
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
				const fs = this.fs;
				const read = fs.readMembers
					? await readMembersOrReset({ ...fs, readMembers: fs.readMembers }, this.path, Date.now)
					: await readOrReset(fs, this.path, {}, Date.now).then((r) => ({ texts: textsOf(r.value), create: r.create }));
				entry.data = read.texts;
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

	// The data as it is when the write starts; values left unread are kept as the file holds them then.
	private save(entry: Entry): Promise<void> {
		const write = entry.saved.then(() => {
			if (this.fs.writeMembers && hasUnread(entry.data)) {
				const members: ([string, string] | [string])[] = [];
				for (const [key, text] of entry.data) members.push(text instanceof Unread ? [key] : [key, memberText(text)]);
				return this.fs.writeMembers(this.path, members);
			}
			return writeJsonAtomic(this.fs, this.path, prettyText(entry.data as Map<string, string>));
		});
		entry.saved = write.catch(() => undefined);
		return write;
	}

	async get<T = unknown>(key: string): Promise<T | undefined> {
		const entry = await this.open();
		let text = entry.data.get(key);
		if (text instanceof Unread) {
			const read = await this.fs.readMember!(this.path, key);
			// A set, del or clear meanwhile decided the value; otherwise it is now held like any other.
			if (entry.data.get(key) === text) {
				if (read === null) entry.data.delete(key);
				else entry.data.set(key, read);
			}
			text = entry.data.get(key);
			if (text instanceof Unread) return undefined;
		}
		return text === undefined ? undefined : (JSON.parse(text) as T);
	}

	/** The value as the file holds it now, past this page's cache (another window may have written it). */
	async peek<T = unknown>(key: string): Promise<T | undefined> {
		if (this.fs.readMember) {
			try {
				const text = await this.fs.readMember(this.path, key);
				return text === null ? undefined : (JSON.parse(text) as T);
			} catch {
				return undefined;
			}
		}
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
