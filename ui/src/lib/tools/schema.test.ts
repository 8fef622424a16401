import { describe, expect, it } from 'vitest';
import { collectArgs, fieldDefault, humanizeKey, readNumber, stepNumber, toolFormFields, localDateTimeToIso, type FormNode } from './schema';

const one = (schema: object, required = true): FormNode =>
	toolFormFields({ type: 'object', properties: { x: schema }, required: required ? ['x'] : [] })[0];

describe('schema to form', () => {
	const cases: [string, object, object][] = [
		['string or null is plain text', { anyOf: [{ type: 'string' }, { type: 'null' }] }, { kind: 'text', format: 'plain' }],
		['integer or null is an integer field', { type: ['integer', 'null'], minimum: 1 }, { kind: 'number', integer: true, min: 1, max: null }],
		['exclusive bounds count', { type: 'number', exclusiveMaximum: 9 }, { kind: 'number', integer: false, min: null, max: 9 }],
		['date', { type: 'string', format: 'date' }, { kind: 'date' }],
		['date-time', { type: 'string', format: 'date-time' }, { kind: 'datetime' }],
		['time', { type: 'string', format: 'time' }, { kind: 'time' }],
		['email', { type: 'string', format: 'email' }, { kind: 'text', format: 'email' }],
		['uri', { type: 'string', format: 'uri' }, { kind: 'text', format: 'url' }],
		['writeOnly is a password', { type: 'string', writeOnly: true }, { kind: 'text', format: 'password' }],
		['long by length', { type: 'string', maxLength: 201 }, { kind: 'text', format: 'long' }],
		['long by a whole word of the title', { type: 'string', title: 'Message body' }, { kind: 'text', format: 'long' }],
		['no long for a part of a word', { type: 'string', title: 'Contextual' }, { kind: 'text', format: 'plain' }],
		['boolean', { type: 'boolean' }, { kind: 'boolean' }],
		['no type and no properties is JSON', {}, { kind: 'json' }],
		['const is one option', { const: 'eu' }, { kind: 'enum', options: [{ value: 'eu', label: 'eu' }] }],
		['enum labels from x-enum-labels, then enumNames', { enum: ['a', 'b'], 'x-enum-labels': ['A'], enumNames: ['x', 'B'] },
			{ kind: 'enum', options: [{ value: 'a', label: 'A' }, { value: 'b', label: 'b' }] }],
		['array of enums is multi', { type: 'array', items: { enum: [1, 2] } }, { kind: 'multi', options: [{ value: 1, label: '1' }, { value: 2, label: '2' }] }]
	];
	it.each(cases)('%s', (_name, schema, field) => {
		expect(one(schema).field).toMatchObject(field);
	});

	it('follows $ref into $defs and overlays the other members', () => {
		const fields = toolFormFields({
			type: 'object',
			properties: { ship: { $ref: '#/$defs/Address', title: 'Ship to' } },
			required: ['ship'],
			$defs: { Address: { type: 'object', properties: { city: { type: 'string' }, zipCode: { type: 'string' } }, required: ['zipCode'] } }
		});
		expect(fields[0].label).toBe('Ship to');
		expect(fields[0].field.kind).toBe('object');
		const props = (fields[0].field as any).props as FormNode[];
		expect(props.map((p) => [p.key, p.label, p.required])).toEqual([['zipCode', 'Zip code', true], ['city', 'City', false]]);
	});

	it('a $ref that leads nowhere is dropped, and a looping chain stops as JSON', () => {
		expect(one({ $ref: '#/$defs/Missing' }).field.kind).toBe('json');
		const looping = toolFormFields({ type: 'object', properties: { x: { $ref: '#/$defs/A' } }, $defs: { A: { $ref: '#/$defs/B' }, B: { $ref: '#/$defs/A' } } });
		expect(looping[0].field.kind).toBe('json');
	});

	it('a recursive definition gives a finite form', () => {
		const tree = { type: 'object', properties: { root: { $ref: '#/$defs/Node' } },
			$defs: { Node: { type: 'object', properties: { name: { type: 'string' }, children: { type: 'array', items: { $ref: '#/$defs/Node' } } } } } };
		let node: FormNode | undefined = toolFormFields(tree)[0];
		let depth = 0;
		while (node && (node.field.kind === 'object' || node.field.kind === 'list')) {
			node = node.field.kind === 'object' ? node.field.props.find((p) => p.key === 'children') : node.field.item;
			depth++;
		}
		expect(depth).toBeLessThan(20);
		expect(node?.field.kind).toBe('json');
	});

	it('allOf merges properties and required lists', () => {
		const f = one({ allOf: [{ type: 'object', properties: { a: { type: 'string' } }, required: ['a'] }, { properties: { b: { type: 'integer' } }, required: ['b'] }] });
		expect((f.field as any).props.map((p: FormNode) => [p.key, p.required, p.field.kind])).toEqual([['a', true, 'text'], ['b', true, 'number']]);
	});

	it('puts required fields first, each group in schema order', () => {
		const f = toolFormFields({ type: 'object', properties: { a: { type: 'string' }, b: { type: 'string' }, c: { type: 'string' } }, required: ['c', 'b'] });
		expect(f.map((n) => n.key)).toEqual(['b', 'c', 'a']);
	});
});

describe('humanizeKey', () => {
	it.each([
		['customerId', 'Customer id'], ['max_results', 'Max results'], ['page2Token', 'Page2 token'],
		['--a__b', 'A b'], ['URL', 'Url'], ['___', '___'], ['', '']
	])('%s → %s', (key, text) => expect(humanizeKey(key)).toBe(text));
});

describe('reading numbers and dates', () => {
	it.each([
		['2,5', 2.5], ['  7 ', 7], ['-0,25', -0.25], [',5', 0.5], ['3.', 3], ['1e3', 1000], ['1,5,5', NaN], ['abc', NaN], ['', NaN], [3, 3],
		// read as a decimal number: no other base, no words
		['0x10', NaN], ['0b11', NaN], ['0o7', NaN], ['Infinity', NaN], ['1 000', NaN], ['12abc', NaN]
	])('%s reads as %s', (text, n) => {
		expect(readNumber(text)).toBe(n);
	});

	it.each([
		['2,5', 1, { integer: false, min: null, max: null }, 'it', '3,5'],
		['2.5', -1, { integer: false, min: null, max: null }, 'en', '1.5'],
		['', 1, { integer: true, min: 1, max: 100 }, 'it', '1'],
		['100', 1, { integer: true, min: 1, max: 100 }, 'it', '100'],
		['0,1', 1, { integer: false, min: null, max: null }, 'it', '1,1']
	] as const)('the arrow keys step %s by %s', (typed, by, field, locale, out) => {
		expect(stepNumber(typed, by, field, locale)).toBe(out);
	});

	it('a datetime in a zone one hour ahead of UTC is sent an hour earlier', () => {
		const before = process.env.TZ;
		process.env.TZ = 'Europe/Rome';
		try {
			expect(localDateTimeToIso('2025-03-01T14:30')).toBe('2025-03-01T13:30:00.000Z');
		} finally {
			if (before === undefined) delete process.env.TZ;
			else process.env.TZ = before;
		}
	});

	it('a local date and time becomes the same moment in UTC', () => {
		// The test's zone is fixed by the run (TZ), so the expected text is made the same way the form's is not.
		const local = new Date(2025, 2, 1, 14, 30);
		expect(localDateTimeToIso('2025-03-01T14:30')).toBe(local.toISOString());
		expect(localDateTimeToIso('2025-03-01T14:30')).toMatch(/^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:00\.000Z$/);
	});
});

describe('collectArgs', () => {
	const tool = {
		type: 'object',
		properties: {
			name: { type: 'string' },
			flag: { type: 'boolean' },
			must: { type: 'boolean' },
			qty: { type: 'integer' },
			price: { type: 'number' },
			size: { enum: [1, 2, 3] },
			tags: { type: 'array', items: { type: 'string' } },
			raw: {},
			when: { type: 'string', format: 'date-time' }
		},
		required: ['name', 'must']
	};
	const nodes = toolFormFields(tool);
	const values = (over: Record<string, unknown>) => ({ ...Object.fromEntries(nodes.map((n) => [n.key, fieldDefault(n)])), name: 'x', ...over });

	it('leaves untouched optional checkboxes out and sends a required one as false', () => {
		expect(collectArgs(nodes, values({}))).toEqual({ ok: true, args: { name: 'x', must: false } });
	});
	it('reads decimal commas and drops the fraction of integers', () => {
		expect(collectArgs(nodes, values({ qty: '2,5', price: '2,5' }))).toMatchObject({ ok: true, args: { qty: 2, price: 2.5 } });
	});
	it('sends the enum option itself, so numbers stay numbers', () => {
		expect(collectArgs(nodes, values({ size: '2' }))).toMatchObject({ args: { size: 2 } });
	});
	it('skips blank list elements', () => {
		expect(collectArgs(nodes, values({ tags: ['a', '', 'c'] }))).toMatchObject({ args: { tags: ['a', 'c'] } });
		expect(collectArgs(nodes, values({ tags: [''] })).ok && 'tags' in (collectArgs(nodes, values({ tags: [''] })) as any).args).toBe(false);
	});
	it('sends a datetime as UTC', () => {
		expect(collectArgs(nodes, values({ when: '2025-03-01T14:30' }))).toMatchObject({ args: { when: new Date(2025, 2, 1, 14, 30).toISOString() } });
	});
	it.each([
		[{ name: '' }, { label: 'Name', problem: 'required' }],
		[{ name: null }, { label: 'Name', problem: 'required' }],
		[{ qty: 'abc' }, { label: 'Qty', problem: 'number' }],
		[{ raw: '{' }, { label: 'Raw', problem: 'json' }]
	])('stops at a problem: %j', (over, failure) => {
		expect(collectArgs(nodes, values(over))).toEqual({ ok: false, ...failure });
	});
	it('names the list for a problem of an element, and passes nested problems up', () => {
		const n = toolFormFields({ type: 'object', properties: {
			counts: { type: 'array', items: { type: 'number' } },
			box: { type: 'object', properties: { w: { type: 'number' } }, required: ['w'] }
		} });
		expect(collectArgs(n, { counts: ['1', 'x'] })).toEqual({ ok: false, label: 'Counts', problem: 'number' });
		expect(collectArgs(n, { box: { w: '' } })).toEqual({ ok: false, label: 'W', problem: 'required' });
		expect(collectArgs(n, { box: { w: '3' } })).toEqual({ ok: true, args: { box: { w: 3 } } });
	});
	it('copies defaults deeply', () => {
		const n = one({ type: 'object', default: { a: [1] }, properties: { a: { type: 'array' } } });
		const d = fieldDefault(n) as any;
		d.a.push(2);
		expect(n.default).toEqual({ a: [1] });
	});
});
