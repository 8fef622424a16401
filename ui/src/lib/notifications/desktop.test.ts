import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { DesktopNotifications } from './desktop';

class MemoryStorage {
	m = new Map<string, string>();
	getItem(k: string) { return this.m.get(k) ?? null; }
	setItem(k: string, v: string) { this.m.set(k, v); }
}

let storage: MemoryStorage;
let shown: string[];
let focus = { hidden: false, focused: true };

async function fresh() {
	const n = new DesktopNotifications();
	n.shell = { inShell: () => true, isPermissionGranted: async () => true, show: (t: string) => void shown.push(t) };
	return n;
}

beforeEach(() => {
	storage = new MemoryStorage();
	shown = [];
	focus = { hidden: false, focused: true };
	(globalThis as any).localStorage = storage;
	(globalThis as any).document = { get hidden() { return focus.hidden; }, hasFocus: () => focus.focused };
});
afterEach(() => {
	delete (globalThis as any).document;
	delete (globalThis as any).localStorage;
});

describe('desktop notifications', () => {
	it('stay silent while the window is focused and visible, and show when it is not', async () => {
		const n = await fresh();
		await n.send('a', 'b');
		expect(shown).toEqual([]);
		focus.focused = false;
		await n.send('reply', 'b');
		expect(shown).toEqual(['reply']);
	});
	it('do nothing outside the desktop shell', async () => {
		const n = await fresh();
		n.shell.inShell = () => false;
		focus.hidden = true;
		await n.send('a', 'b');
		expect(shown).toEqual([]);
		expect(await n.allowed()).toBe(false);
	});
	it('switched off, stay off after a restart', async () => {
		const n = await fresh();
		n.set(false);
		expect(storage.getItem('tavlo:desktop-notifications')).toBe('off');
		const again = await fresh();
		focus.hidden = true;
		await again.send('a', 'b');
		expect(again.on).toBe(false);
		expect(shown).toEqual([]);
	});
});
