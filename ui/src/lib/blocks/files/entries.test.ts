import { describe, expect, it } from 'vitest';
import { cleanEntryName, archiveAccepts, canMoveTo, fileEntry, folderPath, shownParent, splitBySize, MAX_UPLOAD_BYTES, type FolderEntry } from './entries';

const folder = (id: string, parent: string | null) => fileEntry({ id, data: { kind: 'folder', name: id, parent }, position: 1 }) as FolderEntry;
const file = (id: string, folder: string | null) => fileEntry({ id, data: { name: `${id}.pdf`, folder }, position: 1 });
const tree = new Map([folder('a', null), folder('b', 'a'), folder('c', 'b')].map((f) => [f.id, f]));

describe('files and folders', () => {
	it('a folder never moves into itself or below itself, nor where it already is', () => {
		const a = tree.get('a')!;
		expect(canMoveTo(tree, a, 'a')).toBe(false);
		expect(canMoveTo(tree, a, 'c')).toBe(false);
		expect(canMoveTo(tree, a, null)).toBe(false);
		expect(canMoveTo(tree, tree.get('c')!, null)).toBe(true);
		expect(folderPath(tree, 'c').map((f) => f.id)).toEqual(['a', 'b', 'c']);
	});

	it('lists entries whose folder is missing at the top level', () => {
		const orphan = file('x', 'deleted-folder');
		expect(shownParent(tree, orphan)).toBeNull();
		expect(canMoveTo(tree, orphan, null)).toBe(false);
		expect(shownParent(tree, file('y', 'b'))).toBe('b');
	});

	it('a folder loop stops after at most 100 steps', () => {
		const loop = new Map([folder('p', 'q'), folder('q', 'p')].map((f) => [f.id, f]));
		expect(folderPath(loop, 'p').length).toBe(100);
	});

	it('accepts exactly 50 MiB and refuses one byte more', () => {
		const { ok, tooBig } = splitBySize([{ size: MAX_UPLOAD_BYTES }, { size: MAX_UPLOAD_BYTES + 1 }]);
		expect([ok.length, tooBig.length]).toEqual([1, 1]);
	});

	it('reads absent fields as the defaults and keeps only numbered versions, newest first', () => {
		const f = fileEntry({ id: 'f', data: { versions: [{ v: 1 }, { v: 'x' }, { v: 3 }] }, position: 1 });
		expect(f).toMatchObject({ kind: 'file', name: 'file', folder: null, size: 0, type: '' });
		expect(f.kind === 'file' && f.versions.map((v) => v.v)).toEqual([3, 1]);
	});

	it.each([['Report.PDF', true], ['note.rtf', false], ['voice.m4a', true], ['noext', false]])('the archive takes %s: %s', (name, ok) =>
		expect(archiveAccepts(name)).toBe(ok)
	);
});

describe('typed folder and file names', () => {
	it.each([
		['  Preventivi   2026 ', 'Preventivi 2026', false],
		['Foto\t\tcantiere', 'Foto cantiere', false],
		['Lavori / Bagno', 'Lavori / Bagno', true],
		['a/b', 'a/b', true]
	])('%j is kept as %j (slash refused: %s)', (typed, name, slash) => {
		expect(cleanEntryName(typed)).toEqual({ name, slash });
	});
});
