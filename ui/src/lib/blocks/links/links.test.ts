import { describe, it, expect } from 'vitest';
import { normalizeLinkUrl, canChangeOwn, sortLinks } from './logic';
import { newestFirst, isEdited } from '../notes/logic';
import { figures, formatHours } from '../automations/logic';
import { kindCounts, monthTitle } from '../report/logic';
import type { Item } from '../items';

describe('normalizeLinkUrl', () => {
	it.each([
		['  example.com/docs  ', 'https://example.com/docs'],
		['https://example.com', 'https://example.com'],
		['HTTP://EXAMPLE.COM/A', 'HTTP://EXAMPLE.COM/A'],
		['localhost:3000/app', 'https://localhost:3000/app'],
		['staging.example.it:8443', 'https://staging.example.it:8443'],
		['http://127.0.0.1:5173/', 'http://127.0.0.1:5173/'],
		['mailto:a@b.example', null],
		['ftp://files.example/x', null],
		['FTP://files.example/x', null],
		['javascript:alert(1)', null],
		['data:text/html,hi', null],
		['custom://host/x', null],
		['https://', null],
		['', null],
		['   ', null],
		['exa mple.com', null]
	])('%j gives %j', (input, expected) => {
		expect(normalizeLinkUrl(input)).toBe(expected);
	});
});

describe('who changes notes and links', () => {
	const mine: Item = { id: 'it-1', data: {}, position: 1, authorCustomerId: 'me' };
	const staffs: Item = { id: 'it-2', data: {}, position: 2, authorCustomerId: 'staff' };
	const pending: Item = { id: 'tmp-1700000000000-1', data: {}, position: 3, authorCustomerId: 'me' };
	it.each([
		['staff, any item', { role: 'admin', canWrite: true, me: 'staff' }, staffs, true],
		['staff, a client item', { role: 'admin', canWrite: true, me: 'staff' }, mine, true],
		['a writer, own item', { role: 'client', canWrite: true, me: 'me' }, mine, true],
		['a writer, staff item', { role: 'client', canWrite: true, me: 'me' }, staffs, false],
		['a reader, own item', { role: 'client', canWrite: false, me: 'me' }, mine, false],
		['no viewer id', { role: 'client', canWrite: true, me: null }, { ...mine, authorCustomerId: null }, false],
		['a pending item, staff', { role: 'admin', canWrite: true, me: 'staff' }, pending, false],
		['a pending item, author', { role: 'client', canWrite: true, me: 'me' }, pending, false]
	])('%s: %s', (_, viewer, it, expected) => {
		expect(canChangeOwn(it, viewer)).toBe(expected);
	});

	it('orders links by position then date, notes newest first, and marks edited notes', () => {
		const a: Item = { id: 'a', data: {}, position: 2, createdAt: 1 };
		const b: Item = { id: 'b', data: {}, position: 1, createdAt: 9 };
		const c: Item = { id: 'c', data: {}, position: 2, createdAt: 0 };
		expect(sortLinks([a, b, c]).map((x) => x.id)).toEqual(['b', 'c', 'a']);
		expect(newestFirst([a, b, c]).map((x) => x.id)).toEqual(['b', 'a', 'c']);
		expect(isEdited({ id: 'x', data: {}, position: 0, createdAt: 5, updatedAt: 6 })).toBe(true);
		expect(isEdited({ id: 'x', data: {}, position: 0, createdAt: 5, updatedAt: 5 })).toBe(false);
	});
});

describe('automation figures and report counts', () => {
	it('sums hours and runs, formats in the interface language', () => {
		const f = figures([
			{ name: 'a', status: 'attiva', runs30d: 1200, errors30d: 0, hoursSavedMonth: 2.25 },
			{ name: 'b', status: 'x', runs30d: 3, errors30d: 1, hoursSavedMonth: 1 },
			{ name: 'c', status: 'in_pausa', runs30d: 0, errors30d: 0 }
		]);
		expect(f).toEqual({ hours: 3.25, runs: 1203, count: 3 });
		expect(formatHours(f.hours, 'en')).toBe('3.3');
		expect(formatHours(f.hours, 'it')).toBe('3,3');
		expect(formatHours(0, 'it')).toBe('—');
	});

	it('counts entries by kind in kind order, unknown kinds as other', () => {
		const e = (kind: string) => ({ id: kind, date: '', kind, title: '', detail: '' });
		expect(kindCounts([e('fix'), e('weird'), e('security'), e('fix'), e('other')])).toEqual([['security', 1], ['fix', 2], ['other', 2]]);
		expect(monthTitle('2026-09', 'en')).toBe('September 2026');
		expect(monthTitle('2026-09', 'it')).toBe('Settembre 2026');
		expect(monthTitle('2026-13', 'it')).toBe('2026-13');
	});
});

import { toRecord, firstFilter, inFilter, ordered, addChoices, predict } from '../questions/logic';

describe('questions', () => {
	const q = (id: string, data: Record<string, unknown>, createdAt = 1, updatedAt = createdAt) => toRecord({ id, data, position: 0, createdAt, updatedAt });
	it('normalises an item with defaults', () => {
		expect(q('a', { question: 42 })).toMatchObject({ question: '42', status: 'open', source: 'team', choices: [], answer: null, replies: [] });
	});
	it('lands staff once on answered, then client-open, then drafts', () => {
		expect(firstFilter([q('a', { status: 'open' }), q('b', { status: 'answered' })], 'admin')).toBe('answered');
		expect(firstFilter([q('a', { status: 'draft' }), q('b', { source: 'client', status: 'open' })], 'admin')).toBe('open');
		expect(firstFilter([q('a', { status: 'draft' })], 'admin')).toBe('drafts');
		expect(firstFilter([q('b', { status: 'answered' })], 'client')).toBe('open');
	});
	it('orders blocking first then oldest, closed newest change first; withdrawn under closed', () => {
		const list = [q('old', {}, 1), q('new', {}, 5), q('block', { blocking: true }, 9)];
		expect(ordered(list, 'open').map((x) => x.id)).toEqual(['block', 'old', 'new']);
		const closed = [q('c1', { status: 'closed' }, 1, 3), q('w', { status: 'withdrawn' }, 1, 8)];
		expect(closed.every((x) => inFilter(x, 'closed'))).toBe(true);
		expect(ordered(closed, 'closed').map((x) => x.id)).toEqual(['w', 'c1']);
	});
	it('adds typed choices without empties or duplicates', () => {
		expect(addChoices(['Sì'], ' Sì \n\nNo\n Forse ')).toEqual(['Sì', 'No', 'Forse']);
	});
	it('keeps the earlier answer when staff answer again', () => {
		const first = { text: 'a', choice: null, at: 'x', by: 'tavlo', files: [] };
		const p = predict(q('c', { source: 'client', answer: first }), 'answer', 'tavlo', { text: 'b' }) as any;
		expect(p.status).toBe('closed');
		expect(p.earlier).toEqual([first]);
		expect(predict(q('d', {}), 'reopen', 'client', { text: '  more  ' })).toMatchObject({ status: 'open', replies: [{ by: 'client', text: 'more' }] });
	});
});
