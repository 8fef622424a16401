// @vitest-environment happy-dom
import { afterEach, describe, expect, it, vi } from 'vitest';
import { contextMenuRule, createUpdateAnnouncer, linkTarget, type Update } from './launch';

const REDIRECT = 'shop.484202766105.app://callback';
const ID = '3f2b8c1e-9a4d-4e2f-8b6a-1c2d3e4f5a6b';

describe('launch and deep-link addresses', () => {
	it.each([
		[`${REDIRECT}?code=x&state=y`, { kind: 'sign-in' }],
		['shop.484202766105.app://other-host?code=x', { kind: 'sign-in' }],
		['shop.484202766105.app://callback/extra?code=x', null],
		['https://tavlo.studio/callback?code=x', null],
		[`tavlo://open?call=${ID}`, { kind: 'call', id: ID }],
		[`https://tavlo.studio/join?call=${ID.slice(1)}`, null],
		[`https://tavlo.studio/join?call=${ID.toUpperCase()}`, null],
		['not a url', null],
	])('%s → %j', (raw, target) => {
		expect(linkTarget(raw, REDIRECT)).toEqual(target);
	});
});

describe('hourly update check', () => {
	function update(version: string, install: () => Promise<void>): Update {
		return { version, body: null, downloadAndInstall: install };
	}

	it('announces a version once, and again after its install failed', async () => {
		let fail = true;
		const u = update('2.0.0', async () => {
			if (fail) throw new Error('disk full');
		});
		const announced: [string, () => Promise<void>][] = [];
		const failures: string[] = [];
		let relaunched = 0;
		const a = createUpdateAnnouncer({
			check: async () => u,
			announce: (x, install) => announced.push([x.version, install]),
			installFailed: (_x, e) => failures.push((e as Error).message),
			relaunch: async () => {
				relaunched++;
			},
		});
		await a.tick();
		await a.tick();
		expect(announced.map(([v]) => v)).toEqual(['2.0.0']);
		await announced[0][1]();
		expect(failures).toEqual(['disk full']);
		await a.tick();
		expect(announced).toHaveLength(2);
		fail = false;
		await announced[1][1]();
		expect(relaunched).toBe(1);
	});

	it('waits for the next hour after a failed check', async () => {
		const spy = vi.spyOn(console, 'error').mockImplementation(() => undefined);
		const announce = vi.fn();
		const a = createUpdateAnnouncer({ check: async () => Promise.reject(new Error('offline')), announce, installFailed: vi.fn(), relaunch: vi.fn() });
		await a.tick();
		expect(announce).not.toHaveBeenCalled();
		expect(spy).toHaveBeenCalledWith('Hourly update check failed', expect.any(Error));
	});
});

describe('context-menu rule', () => {
	afterEach(() => {
		delete (window as any).__TAVLO__;
		document.body.innerHTML = '';
		window.getSelection()?.removeAllRanges();
	});

	function rightClick(target: Element) {
		const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
		Object.defineProperty(event, 'target', { value: target });
		contextMenuRule(event);
		return event.defaultPrevented;
	}

	it('opens no menu on plain text inside the shell, but does in fields and on a selection', () => {
		(window as any).__TAVLO__ = { ipc: 'http://127.0.0.1:1', token: 't', label: 'main' };
		document.body.innerHTML = '<p id="p">plain <span id="s">text</span></p><input id="i"><div contenteditable="true"><b id="e">x</b></div><div contenteditable="false" id="n">no</div>';
		const $ = (id: string) => document.getElementById(id)!;
		expect(rightClick($('s'))).toBe(true);
		expect(rightClick($('n'))).toBe(true);
		expect(rightClick($('i'))).toBe(false);
		expect(rightClick($('e'))).toBe(false);
		const range = document.createRange();
		range.selectNodeContents($('p'));
		window.getSelection()!.addRange(range);
		expect(rightClick($('s'))).toBe(false);
	});

	it('leaves the menu alone in a plain browser', () => {
		document.body.innerHTML = '<p id="p">plain</p>';
		expect(rightClick(document.getElementById('p')!)).toBe(false);
	});
});
