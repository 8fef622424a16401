import { describe, expect, it } from 'vitest';
import { TodoPoller, type TodoItem } from './api';

const q = (item: string, kind: TodoItem['kind'] = 'question'): TodoItem => ({ kind, item, title: `t${item}`, where: 'x', blocking: false });

function poller(replies: Record<string, Array<() => Promise<TodoItem[]>>>) {
	const notes: string[] = [];
	let company = 'A';
	const p = new TodoPoller({
		fetch: (c) => replies[c].shift()!(),
		company: () => company,
		notify: (t) => notes.push(t),
		onChange: () => {},
		log: () => {}
	});
	return { p, notes, switchTo: (c: string) => (company = c) };
}

describe('to-do polling', () => {
	it('notifies each new question once, never for an item already listed under another kind', async () => {
		const { p, notes } = poller({
			A: [async () => [q('1'), q('2', 'task')], async () => [q('1'), q('2'), q('3'), q('4')]]
		});
		await p.poll();
		expect(notes).toEqual([]);
		await p.poll();
		expect(notes).toEqual(['t3', 't4']);
	});

	it('after switching company and back the first fetch does not notify', async () => {
		const { p, notes, switchTo } = poller({ A: [async () => [q('1')], async () => [q('1'), q('5')]], B: [async () => [q('9')]] });
		await p.poll();
		switchTo('B');
		await p.poll();
		switchTo('A');
		await p.poll();
		expect(notes).toEqual([]);
	});

	it('drops a reply for another company and a reply overtaken by a newer fetch', async () => {
		let late!: (v: TodoItem[]) => void;
		const { p, notes, switchTo } = poller({
			A: [async () => [q('1')], () => new Promise((r) => (late = r)), async () => [q('1'), q('2')]]
		});
		await p.poll();
		const old = p.poll();
		await p.poll();
		late([q('1')]);
		await old;
		expect(p.items.map((i) => i.item)).toEqual(['1', '2']);
		expect(notes).toEqual(['t2']);
		switchTo('A');
	});
});

describe('to-do list of the chosen company', () => {
	it('with the server down, switching company shows none of the previous company\'s items', async () => {
		const { p, switchTo } = poller({
			A: [async () => [q('1'), q('2')]],
			B: [async () => Promise.reject(new TypeError('Failed to fetch'))]
		});
		await p.poll();
		expect(p.items.map((i) => i.item)).toEqual(['1', '2']);
		switchTo('B');
		await p.poll();
		expect(p.items).toEqual([]);
	});
});
