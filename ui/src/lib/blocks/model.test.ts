import { describe, expect, it, beforeEach, vi } from 'vitest';
import { BlockLoader, blockBadge, blockBadgeLabel, isUnread, reportBlockError, needsAttention, readSeen, updateSeen, type BlockData } from './model';
import { catalogues } from '$lib/i18n/catalogues';

class MemoryStorage {
	m = new Map<string, string>();
	getItem(k: string) { return this.m.has(k) ? this.m.get(k)! : null; }
	setItem(k: string, v: string) { this.m.set(k, String(v)); }
	removeItem(k: string) { this.m.delete(k); }
}

beforeEach(() => {
	(globalThis as any).localStorage = new MemoryStorage();
});

const data = (type: string, items: any[], block: Record<string, unknown> = {}): BlockData => ({
	block: { key: type, type, ...block },
	items,
	role: 'client',
	me: 'c1',
	canWrite: true
});

describe('block badges and marks', () => {
	it('a form with three questions and one non-blank answer has the badge 2; blanks count as missing', () => {
		const d = data('form', [{ id: 'f', data: { answers: { a: 'yes', b: '   ' } }, position: 1 }], {
			questions: [{ key: 'a' }, { key: 'b' }, { key: 'c' }]
		});
		expect(blockBadge(d, 'client')).toBe(2);
		expect(blockBadge(undefined, 'client')).toBe(0);
		expect(blockBadge(data('files', [{ id: 'x', data: {}, position: 1 }]), 'client')).toBe(0);
	});

	it.each([
		['questions', 'admin', 'it', 2, '2 domande da gestire'],
		['questions', 'client', 'it', 1, '1 domanda ti aspetta'],
		['questions', 'admin', 'en', 1, '1 question to handle'],
		['questions', 'client', 'en', 3, '3 questions wait for you'],
		['form', 'client', 'it', 2, '2 domande senza risposta'],
		['form', 'admin', 'en', 1, '1 question without an answer']
	])('a %s badge for %s in %s with %d is named “%s”', (type, role, locale, n, label) => {
		expect(blockBadgeLabel(type, n, role, catalogues[locale as 'it' | 'en'])).toBe(label);
	});

	it.each([
		[{}, 'client', true],
		[{ status: 'answered' }, 'admin', true],
		[{ status: 'answered' }, 'client', false],
		[{ source: 'client' }, 'admin', true],
		[{ source: 'client' }, 'client', false],
		[{ source: 'client', status: 'answered' }, 'admin', false]
	])('needsAttention(%j, %s) is %s', (q, viewer, expected) => {
		expect(needsAttention(q, viewer as 'admin' | 'client')).toBe(expected);
	});

	it('seen marks: first sight is read, newer items make it unread, a junk value reads as 0', () => {
		const key = 'tavlo:seen:42:inst:files';
		expect(readSeen(key)).toBeNull();
		const d = data('files', [{ id: 'a', data: {}, position: 1, createdAt: 100, updatedAt: 150 }]);
		expect(isUnread(d, false, readSeen(key))).toBe(false); // no mark: never unread
		updateSeen(key, d.items);
		expect(readSeen(key)).toBe(150);
		d.items.push({ id: 'b', data: {}, position: 2, createdAt: 200, updatedAt: 200 });
		expect(isUnread(d, false, readSeen(key))).toBe(true);
		expect(isUnread(d, true, readSeen(key))).toBe(false);
		localStorage.setItem(key, 'junk');
		expect(readSeen(key)).toBe(0);
		updateSeen(key, []);
		expect(readSeen(key)).toBe(0);
	});
});

describe('BlockLoader', () => {
	it('lets only the newest load of a key decide, and never replaces good data by an error', async () => {
		const replies: Array<(v: any) => void> = [];
		const fails: Array<(e: any) => void> = [];
		const loader = new BlockLoader(
			() => new Promise((resolve, reject) => (replies.push(resolve), fails.push(reject)))
		);
		const old = loader.load('k');
		const fresh = loader.load('k');
		replies[1](data('files', [{ id: 'new', data: {}, position: 1 }]));
		replies[0](data('files', [{ id: 'old', data: {}, position: 1 }]));
		expect(await fresh).toBe(true);
		expect(await old).toBe(false);
		expect((loader.data.get('k') as BlockData).items[0].id).toBe('new');
		const failing = loader.load('k');
		fails[2](new Error('down'));
		expect(await failing).toBe(false);
		expect((loader.data.get('k') as BlockData).items[0].id).toBe('new');
	});

	it('drops results of the previous generation and marks a first failure as an error', async () => {
		let reject!: (e: any) => void;
		let resolve!: (v: any) => void;
		const loader = new BlockLoader((key) =>
			new Promise((a, b) => (key === 'bad' ? (reject = b) : (resolve = a)))
		);
		const stale = loader.load('good');
		loader.reset();
		resolve(data('files', []));
		expect(await stale).toBe(false);
		expect(loader.data.has('good')).toBe(false);
		const bad = loader.load('bad');
		reject(new Error('x'));
		await bad;
		expect(loader.data.get('bad')).toEqual({ error: true });
	});
});

describe('a block view that breaks', () => {
	it('is written to the console and sent to the crash reporter with its key, message and stack', () => {
		const sent: unknown[][] = [];
		const log = vi.spyOn(console, 'error').mockImplementation(() => {});
		try {
			const e = new TypeError("Cannot read properties of undefined (reading 'map')");
			reportBlockError('lavori', e, (...a) => sent.push(a));
			expect(log).toHaveBeenCalledWith('block lavori', e);
			expect(sent).toEqual([['web', "block lavori: Cannot read properties of undefined (reading 'map')", e.stack]]);
			reportBlockError('note', 'boom', (...a) => sent.push(a));
			expect(sent[1]).toEqual(['web', 'block note: boom', undefined]);
		} finally {
			log.mockRestore();
		}
	});
});
