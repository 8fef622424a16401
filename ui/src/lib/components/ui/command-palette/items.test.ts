import { describe, expect, it } from 'vitest';
import { isPaletteKey, listed, searchValue, type PaletteItem } from './items';

const item = (id: string, group: string, extra: Partial<PaletteItem> = {}): PaletteItem => ({ id, group, label: id, run: () => {}, ...extra });

describe('command palette', () => {
	const items = [item('home', 'Vai a'), item('module:a', 'Moduli'), item('block:a:x', 'Sezioni', { searchOnly: true }), item('messages', 'Vai a')];

	it('hides search-only items until the search has a non-blank character', () => {
		expect(listed(items, '').flatMap((g) => g.items.map((i) => i.id))).toEqual(['home', 'messages', 'module:a']);
		expect(listed(items, '   ').flatMap((g) => g.items.map((i) => i.id))).not.toContain('block:a:x');
		expect(listed(items, 'l').flatMap((g) => g.items.map((i) => i.id))).toContain('block:a:x');
	});

	it('groups in the order of each group first item, items in their order', () => {
		expect(listed(items, 'x').map((g) => [g.group, g.items.map((i) => i.id)])).toEqual([
			['Vai a', ['home', 'messages']],
			['Moduli', ['module:a']],
			['Sezioni', ['block:a:x']]
		]);
	});

	it.each([
		[{ hint: 'Rossi' }, 'x Rossi id'],
		[{ mark: { name: 'Neri' } }, 'x Neri id'],
		[{}, 'x  id']
	])('the search value of %j is %j', (extra, value) => {
		expect(searchValue(item('id', 'g', { label: 'x', ...extra }))).toBe(value);
	});

	it.each([
		[{ key: 'k', ctrlKey: true }, true],
		[{ key: 'K', metaKey: true }, true],
		[{ key: 'k', ctrlKey: true, shiftKey: true }, false],
		[{ key: 'k', ctrlKey: true, altKey: true }, false],
		[{ key: 'k' }, false]
	])('the key %j toggles the palette: %s', (e, yes) => {
		expect(isPaletteKey({ ctrlKey: false, metaKey: false, shiftKey: false, altKey: false, ...e })).toBe(yes);
	});
});
