// A tool's JSON-schema arguments as a form, and the form's values back as the tool's arguments.
// Self-contained: schema in, form nodes and arguments out.

export type Json = unknown;
export type Schema = Record<string, any>;

export interface Option {
	value: Json;
	label: string;
}

export type FieldKind =
	| { kind: 'enum'; options: Option[] }
	| { kind: 'date' }
	| { kind: 'datetime' }
	| { kind: 'time' }
	| { kind: 'text'; format: 'plain' | 'long' | 'email' | 'url' | 'password' }
	| { kind: 'number'; integer: boolean; min: number | null; max: number | null }
	| { kind: 'boolean' }
	| { kind: 'multi'; options: Option[] }
	| { kind: 'list'; item: FormNode }
	| { kind: 'object'; props: FormNode[] }
	| { kind: 'json' };

export interface FormNode {
	key: string;
	label: string;
	description: string;
	required: boolean;
	field: FieldKind;
	default: Json;
	schema: Schema;
}

export type Problem = 'required' | 'number' | 'json';
export type Collected = { ok: true; args: Record<string, Json> } | { ok: false; label: string; problem: Problem };

/** How deep one normalisation follows references and combinators. */
const MAX_DEPTH = 8;
/**
 * How many objects and lists a form may nest. A recursive definition (a tree of categories, say) gives a
 * form without end otherwise; below this depth such a member is edited as JSON.
 */
const MAX_NESTING = 6;

export const isPlainObject = (v: unknown): v is Record<string, any> =>
	typeof v === 'object' && v !== null && !Array.isArray(v);

function without(schema: Schema, key: string): Schema {
	const { [key]: _drop, ...rest } = schema;
	return rest;
}

export function normalizeSchema(schema: Schema, root: Schema, depth = 0): Schema {
	if (!isPlainObject(schema)) return {};
	if (depth > MAX_DEPTH) return schema;
	if (typeof schema.$ref === 'string') {
		const parts = schema.$ref.replace(/^#\//, '').split('/');
		let target: unknown = root;
		for (const part of parts) {
			if (!isPlainObject(target)) {
				target = undefined;
				break;
			}
			target = target[part.replace(/~1/g, '/').replace(/~0/g, '~')];
		}
		const rest = without(schema, '$ref');
		if (isPlainObject(target)) return normalizeSchema({ ...target, ...rest }, root, depth + 1);
		return rest;
	}
	for (const key of ['anyOf', 'oneOf'] as const) {
		if (Array.isArray(schema[key])) {
			const kept = schema[key].filter((m: unknown) => isPlainObject(m) && m.type !== 'null');
			if (kept.length > 0) return normalizeSchema({ ...kept[0], ...without(schema, key) }, root, depth + 1);
		}
	}
	if (Array.isArray(schema.allOf)) {
		let out: Schema = without(schema, 'allOf');
		for (const member of schema.allOf) {
			if (!isPlainObject(member)) continue;
			const n = normalizeSchema(member, root, depth + 1);
			const properties = { ...(isPlainObject(out.properties) ? out.properties : {}), ...(isPlainObject(n.properties) ? n.properties : {}) };
			const required = [...(Array.isArray(out.required) ? out.required : []), ...(Array.isArray(n.required) ? n.required : [])];
			out = { ...out, ...n, properties, required };
		}
		return out;
	}
	if (Array.isArray(schema.type)) {
		const first = schema.type.find((t: unknown) => t !== 'null');
		return { ...schema, type: first };
	}
	return schema;
}

export function enumOptions(schema: Schema): Option[] {
	const values: Json[] = Array.isArray(schema.enum) ? schema.enum : [];
	const labels = Array.isArray(schema['x-enum-labels']) ? schema['x-enum-labels'] : Array.isArray(schema.enumNames) ? schema.enumNames : [];
	return values.map((value, i) => ({ value, label: typeof labels[i] === 'string' ? labels[i] : String(value) }));
}

const LONG_WORDS = /\b(text|body|content|message|description|prompt|query|question|testo|messaggio)\b/i;

export function schemaFieldKind(schema: Schema, root: Schema, nesting = 0): FieldKind {
	if (Array.isArray(schema.enum)) return { kind: 'enum', options: enumOptions(schema) };
	if ('const' in schema) return { kind: 'enum', options: [{ value: schema.const, label: String(schema.const) }] };
	switch (schema.type) {
		case 'string': {
			const f = schema.format;
			if (f === 'date') return { kind: 'date' };
			if (f === 'date-time') return { kind: 'datetime' };
			if (f === 'time') return { kind: 'time' };
			if (f === 'email') return { kind: 'text', format: 'email' };
			if (f === 'uri' || f === 'url') return { kind: 'text', format: 'url' };
			if (f === 'password' || schema.writeOnly === true) return { kind: 'text', format: 'password' };
			const long = (typeof schema.maxLength === 'number' && schema.maxLength > 200) ||
				(typeof schema.title === 'string' && LONG_WORDS.test(schema.title));
			return { kind: 'text', format: long ? 'long' : 'plain' };
		}
		case 'integer':
		case 'number': {
			const num = (a: unknown, b: unknown) => (typeof a === 'number' ? a : typeof b === 'number' ? b : null);
			return { kind: 'number', integer: schema.type === 'integer', min: num(schema.minimum, schema.exclusiveMinimum), max: num(schema.maximum, schema.exclusiveMaximum) };
		}
		case 'boolean':
			return { kind: 'boolean' };
		case 'array': {
			const items = normalizeSchema(isPlainObject(schema.items) ? schema.items : {}, root);
			if (Array.isArray(items.enum)) return { kind: 'multi', options: enumOptions(items) };
			if (nesting >= MAX_NESTING) return { kind: 'json' };
			return { kind: 'list', item: makeNode('', items, true, root, nesting + 1) };
		}
		default:
			if (isPlainObject(schema.properties) && nesting < MAX_NESTING) return { kind: 'object', props: nodesOf(schema, root, nesting + 1) };
			return { kind: 'json' };
	}
}

export function humanizeKey(key: string): string {
	const spaced = key
		.replace(/([a-z0-9])([A-Z])/g, '$1 $2')
		.replace(/[_-]+/g, ' ')
		.trim()
		.toLowerCase();
	if (!spaced) return key;
	return spaced.charAt(0).toUpperCase() + spaced.slice(1);
}

function makeNode(key: string, raw: Schema, required: boolean, root: Schema, nesting: number): FormNode {
	const schema = normalizeSchema(isPlainObject(raw) ? raw : {}, root);
	return {
		key,
		label: typeof schema.title === 'string' && schema.title !== '' ? schema.title : humanizeKey(key),
		description: typeof schema.description === 'string' ? schema.description : '',
		required,
		field: schemaFieldKind(schema, root, nesting),
		default: schema.default,
		schema
	};
}

function nodesOf(schema: Schema, root: Schema, nesting: number): FormNode[] {
	const props = isPlainObject(schema.properties) ? schema.properties : {};
	const required = new Set(Array.isArray(schema.required) ? schema.required : []);
	const nodes = Object.keys(props).map((key) => makeNode(key, props[key], required.has(key), root, nesting));
	return [...nodes.filter((n) => n.required), ...nodes.filter((n) => !n.required)];
}

/** The form nodes of a tool's input schema: required ones first, each group in the schema's order. */
export function toolFormFields(inputSchema: unknown): FormNode[] {
	if (!isPlainObject(inputSchema)) return [];
	return nodesOf(normalizeSchema(inputSchema, inputSchema), inputSchema, 0);
}

export function fieldDefault(node: FormNode): Json {
	if (node.default !== undefined) return structuredClone(node.default);
	switch (node.field.kind) {
		case 'boolean':
			return node.required ? false : undefined;
		case 'multi':
		case 'list':
			return [];
		case 'object': {
			const out: Record<string, Json> = {};
			for (const p of node.field.props) out[p.key] = fieldDefault(p);
			return out;
		}
		default:
			return undefined;
	}
}

/** A local date and time ("2025-03-01T14:30") as the same moment in UTC. */
export function localDateTimeToIso(text: string): string {
	const m = /^(\d{4})-(\d{2})-(\d{2})T(\d{2}):(\d{2})(?::(\d{2}))?/.exec(text);
	if (!m) return text;
	const d = new Date(+m[1], +m[2] - 1, +m[3], +m[4], +m[5], m[6] ? +m[6] : 0);
	return Number.isNaN(d.getTime()) ? text : d.toISOString();
}

// A decimal number as people write it: an optional sign, digits with at most one decimal point, an
// optional exponent. `Number` alone would also read "0x10", "0b11", "0o7" and "Infinity".
const DECIMAL = /^[+-]?(\d+\.?\d*|\.\d+)(e[+-]?\d+)?$/i;

/** A number as typed: the first comma is the decimal point; anything but a decimal number is NaN. */
export function readNumber(value: Json): number {
	if (typeof value === 'number') return value;
	const text = String(value).trim().replace(',', '.');
	return DECIMAL.test(text) ? Number(text) : NaN;
}

/**
 * The arrow keys of a number field: one up or down from what is typed (from the lower bound, else 0,
 * when nothing readable is there), kept inside the bounds, written with the language's decimal mark.
 */
export function stepNumber(typed: string, by: 1 | -1, field: { integer: boolean; min: number | null; max: number | null }, locale: string): string {
	const now = readNumber(typed);
	let n = Number.isFinite(now) ? now + by : (field.min ?? 0);
	if (field.integer) n = Math.trunc(n);
	if (field.min !== null && n < field.min) n = field.min;
	if (field.max !== null && n > field.max) n = field.max;
	const out = String(Math.round(n * 1e9) / 1e9);
	return locale === 'it' ? out.replace('.', ',') : out;
}

const EMPTY = Symbol('empty');
type Converted = { value: Json } | { problem: Problem; label: string };

function isEmpty(v: Json): boolean {
	return v === undefined || v === null || v === '' || (Array.isArray(v) && v.length === 0);
}

function convertValue(node: FormNode, value: Json, label = node.label): Converted {
	const f = node.field;
	if (f.kind === 'boolean') return { value: value === undefined ? EMPTY : !!value };
	if (isEmpty(value)) return { value: EMPTY };
	switch (f.kind) {
		case 'number': {
			const n = readNumber(value);
			if (!Number.isFinite(n)) return { problem: 'number', label };
			return { value: f.integer ? Math.trunc(n) : n };
		}
		case 'datetime':
			return { value: typeof value === 'string' ? localDateTimeToIso(value) : value };
		case 'enum': {
			const hit = f.options.find((o) => String(o.value) === String(value));
			return { value: hit ? hit.value : value };
		}
		case 'json':
			if (typeof value !== 'string') return { value };
			try {
				return { value: JSON.parse(value) };
			} catch {
				return { problem: 'json', label };
			}
		case 'list': {
			const out: Json[] = [];
			for (const el of Array.isArray(value) ? value : []) {
				const c = convertValue(f.item, el, label);
				if ('problem' in c) return c;
				if (c.value !== EMPTY) out.push(c.value);
			}
			return { value: out.length ? out : EMPTY };
		}
		case 'object': {
			const c = collectNodes(f.props, isPlainObject(value) ? value : {});
			if (!c.ok) return { problem: c.problem, label: c.label };
			return { value: Object.keys(c.args).length ? c.args : EMPTY };
		}
		default:
			return { value };
	}
}

function collectNodes(nodes: FormNode[], values: Record<string, Json>): Collected {
	const args: Record<string, Json> = {};
	for (const node of nodes) {
		const c = convertValue(node, values[node.key]);
		if ('problem' in c) return { ok: false, label: c.label, problem: c.problem };
		if (c.value === EMPTY) {
			if (node.required) return { ok: false, label: node.label, problem: 'required' };
			continue;
		}
		args[node.key] = c.value;
	}
	return { ok: true, args };
}

/** The tool's arguments from the form's values, or the first problem with the field's label. */
export function collectArgs(nodes: FormNode[], values: Record<string, Json>): Collected {
	return collectNodes(nodes, values);
}
