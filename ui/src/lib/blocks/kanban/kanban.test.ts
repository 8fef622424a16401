import { describe, expect, it } from 'vitest';
import { canEditCard, cardOf, cardChanges, doneColumns, isNew, isOverdue, keyboardMove, markdownToPlain, matches, positionBetween, romeToday, shownColumn } from './logic';

const item = (id: string, data: Record<string, unknown>, extra: Record<string, unknown> = {}) => ({ id, data, position: 1, createdAt: 10, updatedAt: 10, ...extra });

describe('kanban rules', () => {
	it.each([
		[2, 3, 2.5],
		[undefined, 1, 0],
		[undefined, undefined, 1],
		[4, undefined, 5]
	])('positionBetween(%s, %s) = %s', (a, b, p) => expect(positionBetween(a, b)).toBe(p));

	it.each([
		// key, card, want (column and position), from a board of todo [a 1, b 2, c 3], doing [d 5], done []
		['ArrowRight', 'a', { column: 'doing', position: 6 }],
		['ArrowRight', 'd', { column: 'done', position: 1 }],
		['ArrowLeft', 'd', { column: 'todo', position: 4 }],
		['ArrowLeft', 'b', null],
		['ArrowUp', 'b', { column: 'todo', position: 0 }],
		['ArrowUp', 'c', { column: 'todo', position: 1.5 }],
		['ArrowDown', 'a', { column: 'todo', position: 2.5 }],
		['ArrowDown', 'b', { column: 'todo', position: 4 }],
		['ArrowDown', 'c', null],
		['ArrowUp', 'a', null],
		['Enter', 'a', null]
	])('the keyboard moves a card: %s on %s', (key, id, want) => {
		const board: Record<string, ReturnType<typeof cardOf>[]> = {
			todo: [cardOf(item('a', { column: 'todo' }, { position: 1 })), cardOf(item('b', { column: 'todo' }, { position: 2 })), cardOf(item('c', { column: 'todo' }, { position: 3 }))],
			doing: [cardOf(item('d', { column: 'doing' }, { position: 5 }))],
			done: []
		};
		const card = Object.values(board).flat().find((c) => c.id === id)!;
		expect(keyboardMove(key, card, ['todo', 'doing', 'done'], card.column, (col) => board[col])).toEqual(want);
	});

	it('treats the last column as done when none is marked, and never marks its cards overdue', () => {
		const cols = [{ key: 'todo' }, { key: 'doing' }, { key: 'shipped' }];
		const done = doneColumns(cols);
		expect([...done]).toEqual(['shipped']);
		const late = cardOf(item('a', { due: '2020-01-01', column: 'shipped' }));
		expect(isOverdue(late, 'shipped', done, '2026-05-01')).toBe(false);
		expect(isOverdue(late, 'todo', done, '2026-05-01')).toBe(true);
	});

	it('a card due yesterday in Rome is overdue, one due today is not', () => {
		const now = new Date('2026-05-10T22:30:00Z'); // already 11 May in Rome
		const today = romeToday(now);
		expect(today).toBe('2026-05-11');
		const done = new Set<string>();
		expect(isOverdue(cardOf(item('a', { due: '2026-05-10' })), 'todo', done, today)).toBe(true);
		expect(isOverdue(cardOf(item('b', { due: '2026-05-11' })), 'todo', done, today)).toBe(false);
	});

	it('puts a card of an unknown column in the first column', () => {
		expect(shownColumn([{ key: 'a' }, { key: 'b' }], cardOf(item('x', { column: 'gone' })))).toBe('a');
	});

	it('search ignores accents and case and needs every word', () => {
		const c = cardOf(item('a', { title: 'Caffè e Perché', description: 'menù del giorno' }))
		expect(matches(c, 'caffe perche')).toBe(true);
		expect(matches(c, 'MENU')).toBe(true);
		expect(matches(c, 'caffe pizza')).toBe(false);
		expect(matches(c, '  ')).toBe(true);
	});

	it('markdownToPlain strips marks and keeps link text', () => {
		expect(markdownToPlain('# Title\n- [x] **bold** and _it_\n> [site](https://x.y) `code`\n|a|b|\n|---|---|')).toBe('Title bold and it site code a b');
	});

	it('a card the viewer made and nobody edited is never new; -1 marks unread', () => {
		const marks = { base: 0, read: {} as Record<string, number> };
		expect(isNew(cardOf(item('a', {}, { authorCustomerId: 'me' })), marks, 'me')).toBe(false);
		expect(isNew(cardOf(item('b', {}, { authorCustomerId: 'other' })), marks, 'me')).toBe(true);
		expect(isNew(cardOf(item('b', {}, { authorCustomerId: 'other' })), { base: 0, read: { b: 10 } }, 'me')).toBe(false);
		expect(isNew(cardOf(item('a', {}, { authorCustomerId: 'me' })), { base: 99, read: { a: -1 } }, 'me')).toBe(true);
	});

	it('the card dialog sends only what changed', () => {
		const c = cardOf(item('a', { title: 'T', description: '', column: 'todo', due: null }));
		expect(cardChanges(c, { title: ' T ', description: '', column: 'todo', due: '' })).toEqual({});
		expect(cardChanges(c, { title: 'T2', description: '', column: 'todo', due: '2026-01-02' })).toEqual({ title: 'T2', due: '2026-01-02' });
	});
});

describe('who may drag a card', () => {
	const mine = item('a', {}, { authorCustomerId: 'me' });
	const theirs = item('b', {}, { authorCustomerId: 'other' });
	it.each([
		['a client writer without canMoveAll, own card', { role: 'client', me: 'me', canWrite: true }, mine, true],
		['a client writer without canMoveAll, another card', { role: 'client', me: 'me', canWrite: true }, theirs, false],
		['a client writer with canMoveAll', { role: 'client', me: 'me', canWrite: true, canMoveAll: true }, theirs, true],
		['a reader', { role: 'client', me: 'me', canWrite: false, canMoveAll: true }, mine, false],
		['the staff', { role: 'admin', me: 'x', canWrite: false }, theirs, true],
		['nobody, on a pending card', { role: 'admin', me: 'x', canWrite: true }, item('tmp-1', {}), false]
	])('%s', (_, viewer, it_, expected) => expect(canEditCard(it_ as any, viewer)).toBe(expected));
});
