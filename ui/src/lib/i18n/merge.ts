// Catalogues come in parts, one pair of files per feature (catalogues/<feature>.it.ts and .en.ts),
// each exporting by default a tree of namespaces. The parts are merged deeply; the same key defined
// by two parts is a fault of the build.

export type Text = string | ((...args: never[]) => string);
export interface Tree {
	[key: string]: Text | Tree;
}

function isTree(v: unknown): v is Tree {
	return typeof v === 'object' && v !== null && !Array.isArray(v);
}

export function mergeInto(target: Tree, part: Tree, where: string, prefix = ''): Tree {
	for (const [key, value] of Object.entries(part)) {
		const path = prefix ? `${prefix}.${key}` : key;
		const existing = target[key];
		if (existing === undefined) {
			target[key] = isTree(value) ? mergeInto({}, value, where, path) : value;
		} else if (isTree(existing) && isTree(value)) {
			mergeInto(existing, value, where, path);
		} else {
			throw new Error(`Catalogue key ${path} is defined twice (again in ${where})`);
		}
	}
	return target;
}

export function mergeParts(parts: Record<string, { default: Tree }>): Tree {
	const out: Tree = {};
	for (const name of Object.keys(parts).sort()) mergeInto(out, parts[name].default, name);
	return out;
}

/** Every leaf of a catalogue as "namespace.key" with its kind and, for functions, its arity. */
export function leaves(tree: Tree, prefix = ''): Map<string, string> {
	const out = new Map<string, string>();
	for (const [key, value] of Object.entries(tree)) {
		const path = prefix ? `${prefix}.${key}` : key;
		if (isTree(value)) for (const [k, v] of leaves(value, path)) out.set(k, v);
		else out.set(path, typeof value === 'function' ? `function/${value.length}` : typeof value);
	}
	return out;
}
