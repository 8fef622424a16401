// @vitest-environment happy-dom
import { afterEach, describe, expect, it } from 'vitest';
import { roving, rovingTarget } from './roving';

describe('rovingTarget', () => {
	it.each([
		// key, from, count, options, to
		['ArrowRight', 0, 3, { wrap: true }, 1],
		['ArrowRight', 2, 3, { wrap: true }, 0],
		['ArrowLeft', 0, 3, { wrap: true }, 2],
		['ArrowLeft', 0, 3, {}, 0],
		['ArrowDown', 1, 3, {}, null],
		['ArrowDown', 1, 3, { orientation: 'vertical' }, 2],
		['Home', 2, 3, {}, 0],
		['End', 0, 3, {}, 2],
		['Enter', 0, 3, {}, null],
		// a grid of weeks: a week down, a day left across the row's start, the row's ends, its last edge
		['ArrowDown', 3, 42, { orientation: 'grid', columns: 7 }, 10],
		['ArrowUp', 3, 42, { orientation: 'grid', columns: 7 }, 0],
		['ArrowLeft', 7, 42, { orientation: 'grid', columns: 7 }, 6],
		['Home', 10, 42, { orientation: 'grid', columns: 7 }, 7],
		['End', 10, 42, { orientation: 'grid', columns: 7 }, 13],
		['ArrowDown', 40, 42, { orientation: 'grid', columns: 7 }, 41],
		['ArrowRight', 0, 0, {}, null],
		// one line walked with either pair of arrows, as a radio group is
		['ArrowDown', 1, 3, { orientation: 'both', wrap: true }, 2],
		['ArrowUp', 0, 3, { orientation: 'both', wrap: true }, 2],
		['ArrowRight', 2, 3, { orientation: 'both', wrap: true }, 0],
		['ArrowLeft', 1, 3, { orientation: 'both' }, 0]
	] as const)('%s from %i of %i (%j) reaches %s', (key, at, count, o, to) => {
		expect(rovingTarget(key, at, count, o)).toBe(to);
	});
});

describe('roving', () => {
	let root: HTMLElement;
	afterEach(() => root?.remove());

	function tablist(selected: number) {
		root = document.createElement('div');
		root.setAttribute('role', 'tablist');
		root.innerHTML = ['a', 'b', 'c'].map((n, i) => `<button role="tab" aria-selected="${i === selected}">${n}</button>`).join('');
		document.body.append(root);
		const clicks: string[] = [];
		for (const b of root.querySelectorAll('button')) b.addEventListener('click', () => clicks.push(b.textContent!));
		return { tabs: [...root.querySelectorAll<HTMLElement>('[role=tab]')], clicks };
	}
	const stops = (tabs: HTMLElement[]) => tabs.map((t) => t.getAttribute('tabindex'));
	const press = (el: HTMLElement, key: string, extra: KeyboardEventInit = {}) =>
		el.dispatchEvent(new KeyboardEvent('keydown', { key, bubbles: true, cancelable: true, ...extra }));

	it('gives the selected tab the one Tab stop, and the arrows move the focus and the stop', () => {
		const { tabs, clicks } = tablist(1);
		const action = roving(root, { selector: '[role=tab]', wrap: true });
		expect(stops(tabs)).toEqual(['-1', '0', '-1']);
		tabs[1].focus();
		press(tabs[1], 'ArrowRight');
		expect(document.activeElement).toBe(tabs[2]);
		expect(stops(tabs)).toEqual(['-1', '-1', '0']);
		press(tabs[2], 'ArrowRight');
		expect(document.activeElement).toBe(tabs[0]);
		// without activation the arrows select nothing
		expect(clicks).toEqual([]);
		action.destroy();
	});

	it('activates what the arrows reach when asked to, and leaves modified keys alone', () => {
		const { tabs, clicks } = tablist(0);
		const action = roving(root, { selector: '[role=tab]', activate: true });
		tabs[0].focus();
		press(tabs[0], 'End');
		expect(clicks).toEqual(['c']);
		const ctrl = new KeyboardEvent('keydown', { key: 'ArrowLeft', ctrlKey: true, bubbles: true, cancelable: true });
		tabs[2].dispatchEvent(ctrl);
		expect(ctrl.defaultPrevented).toBe(false);
		expect(document.activeElement).toBe(tabs[2]);
		action.destroy();
	});

	it('a radio group: the checked radio is the Tab stop, and the arrows check the next one', () => {
		root = document.createElement('div');
		root.setAttribute('role', 'radiogroup');
		root.innerHTML = ['x', 'y', 'z'].map((n, i) => `<button role="radio" aria-checked="${i === 2}">${n}</button>`).join('');
		document.body.append(root);
		const radios = [...root.querySelectorAll<HTMLElement>('[role=radio]')];
		const clicks: string[] = [];
		for (const r of radios) r.addEventListener('click', () => clicks.push(r.textContent!));
		const action = roving(root, { selector: '[role=radio]', orientation: 'both', wrap: true, activate: true });
		expect(stops(radios)).toEqual(['-1', '-1', '0']);
		radios[2].focus();
		press(radios[2], 'ArrowDown');
		expect(document.activeElement).toBe(radios[0]);
		press(radios[0], 'ArrowRight');
		expect(clicks).toEqual(['x', 'y']);
		action.destroy();
	});

	it('moves the Tab stop to a newly selected item once the focus has left the widget', async () => {
		const { tabs } = tablist(0);
		const action = roving(root, { selector: '[role=tab]' });
		tabs[0].setAttribute('aria-selected', 'false');
		tabs[2].setAttribute('aria-selected', 'true');
		await new Promise((r) => setTimeout(r, 0)); // the observer's turn
		expect(stops(tabs)).toEqual(['-1', '-1', '0']);
		action.destroy();
	});
});
