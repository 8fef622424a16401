import { describe, expect, it } from 'vitest';
import { cellText, isDestructiveTool, MAX_ROWS, missingPromptField, nextInputName, promptForSave, promptNumber, unreadablePromptNumber, rowsOf, searchTools, tableOf, toolTitle, callDuration, runDuration } from './model';

describe('the output table rule', () => {
	it.each([
		['a list of objects', [{ a: 1 }], 1],
		['an object with one such member', { items: [{ a: 1 }, { a: 2 }] }, 2],
		['an object with two members', { items: [{ a: 1 }], more: 1 }, null],
		['a list holding a non-object', [{ a: 1 }, 2], null],
		['an empty list', [], null],
		['a plain sentence', 'hello', null]
	])('%s', (_n, value, count) => {
		expect(rowsOf(value)?.length ?? null).toBe(count);
	});

	it('takes columns from the first 50 rows, at most 12, and shows 500 rows of 1,000', () => {
		const rows: Record<string, unknown>[] = Array.from({ length: 1000 }, (_, i) => (i === 60 ? { late: 1 } : { a: i, b: { x: 1 } }));
		rows[1] = Object.fromEntries(Array.from({ length: 20 }, (_, k) => [`c${k}`, k]));
		const t = tableOf(rows);
		expect(t.columns).toHaveLength(12);
		expect(t.columns.slice(0, 3)).toEqual(['a', 'b', 'c0']);
		expect(t.columns).not.toContain('late');
		expect(t.rows).toHaveLength(MAX_ROWS);
		expect(t.total).toBe(1000);
	});

	it('writes cells: nothing for none, JSON for objects', () => {
		expect([cellText(null), cellText(undefined), cellText({ x: 1 }), cellText([1]), cellText(0), cellText(false)]).toEqual(['', '', '{"x":1}', '[1]', '0', 'false']);
	});
});

describe('tools', () => {
	it('is destructive only when not also read-only', () => {
		expect(isDestructiveTool({ annotations: { destructiveHint: true } })).toBe(true);
		expect(isDestructiveTool({ annotations: { destructiveHint: true, readOnlyHint: true } })).toBe(false);
		expect(isDestructiveTool({})).toBe(false);
	});
	it('titles and searches', () => {
		expect(toolTitle({ name: 'find__open-orders' })).toBe('Find open orders');
		expect(toolTitle({ name: 'x', title: 'Orders' })).toBe('Orders');
		const tools = [{ name: 'a', description: 'Sends an Invoice' }, { name: 'b', title: 'Invoice list' }, { name: 'c' }];
		expect(searchTools(tools, '  invoice ').map((t) => t.name)).toEqual(['a', 'b']);
	});
	it('writes durations', () => {
		expect([callDuration(999), callDuration(1250), runDuration(999), runDuration(12600)]).toEqual(['999 ms', '1.3 s', '999 ms', '13 s']);
	});
});

describe('prompt fields', () => {
	it('a new field takes the smallest unused input_N, so two fields never share a name', () => {
		expect(nextInputName([])).toBe('input_1');
		expect(nextInputName([{ name: 'input_1' }, { name: 'input_2' }])).toBe('input_3');
		// the first of two was removed: counting the fields would give input_2 a second time
		expect(nextInputName([{ name: 'input_2' }])).toBe('input_1');
		expect(nextInputName([{ name: 'input_1' }, { name: 'input_3' }])).toBe('input_2');
	});
	it('saves select options split at commas and labels trimmed', () => {
		const p = promptForSave({ id: 1, name: 'n', title: 't', description: '', visible: true, body: 'b',
			args: [{ name: 'kind', label: '  ', type: 'select', required: true }, { name: 'x', label: ' X ', type: 'text', required: true, options: ['q'] }] }, ['a, b,, c', 'ignored']);
		expect(p.args).toEqual([
			{ name: 'kind', label: 'kind', type: 'select', required: true, options: ['a', 'b', 'c'] },
			{ name: 'x', label: 'X', type: 'text', required: true }
		]);
	});
	it.each([
		['2,5', 2.5],
		['2.5', 2.5],
		[' 12 ', 12],
		['-0,75', -0.75],
		['', null],
		['   ', null],
		['0x10', NaN],
		['abc', NaN],
	] as const)('a number field holding %j reads as %s', (text, n) => {
		expect(promptNumber(text)).toBe(n);
	});
	it('stops at a number field that reads as no number, and only there', () => {
		const fields = [
			{ name: 't', label: 'T', type: 'text' as const, required: false },
			{ name: 'n', label: 'Quanti', type: 'number' as const, required: false },
		];
		expect(unreadablePromptNumber(fields, { t: 'abc', n: promptNumber('abc') })?.label).toBe('Quanti');
		expect(unreadablePromptNumber(fields, { t: 'abc', n: promptNumber('2,5') })).toBeNull();
		expect(unreadablePromptNumber(fields, { t: 'abc', n: promptNumber('') })).toBeNull();
	});
	it('counts a 0 as given and blanks as missing', () => {
		const fields = [{ name: 'n', label: 'N', type: 'number' as const, required: true }, { name: 't', label: 'T', type: 'text' as const, required: true }];
		expect(missingPromptField(fields, { n: 0, t: '   ' })?.name).toBe('t');
		expect(missingPromptField(fields, { n: null, t: 'x' })?.name).toBe('n');
		expect(missingPromptField(fields, { n: 0, t: 'x' })).toBeNull();
	});
});
