// Every page loads the router, the root layout and what they import before it can draw anything; split
// into the two dozen chunks the bundler makes by default, that code arrived through the browser's six
// connections in four rounds, each file paying its own interception. Everything the first page imports
// statically goes into one chunk instead: the start page, the root layout, the router, the two command
// sets the start page asks for at once, and what both languages' catalogues share (so that a catalogue is
// one file). With the catalogue of the page's language beside it, the first page's code is six files: one
// round of the browser's connections.

const ROOTS = [
	/\/@sveltejs\/kit\/src\/runtime\/client\/entry\.js$/,
	/\/\.svelte-kit\/generated\/client-optimized\/app\.js$/,
	/\/\.svelte-kit\/generated\/root\.(svelte|js)$/,
	/\/src\/hooks\.client\.ts$/,
	/\/src\/routes\/\+layout\.(svelte|ts)$/,
	/\/src\/routes\/\+page\.(svelte|ts)$/,
	/\/src\/lib\/shell\/sets\/(fs|updater)\.ts$/,
];
const CATALOGUES = [/\/src\/lib\/i18n\/catalogue-it\.ts$/, /\/src\/lib\/i18n\/catalogue-en\.ts$/];

/** The modules `from` reaches through static imports, `from` included. */
function closure(from, getModuleInfo) {
	const seen = new Set();
	const queue = [...from];
	while (queue.length) {
		const m = queue.pop();
		if (seen.has(m)) continue;
		seen.add(m);
		for (const next of getModuleInfo(m)?.importedIds ?? []) queue.push(next);
	}
	return seen;
}

/** The bundler's chunk rule that puts the first page's static imports into a chunk named "boot". */
export function bootChunk() {
	let boot = null;
	return (id, { getModuleIds, getModuleInfo }) => {
		if (!boot) {
			const ids = [...getModuleIds()];
			boot = closure(ids.filter((m) => ROOTS.some((r) => r.test(m))), getModuleInfo);
			const catalogues = CATALOGUES.map((r) => ids.find((m) => r.test(m)));
			if (catalogues.every(Boolean)) {
				const [a, b] = catalogues.map((c) => {
					const reach = closure([c], getModuleInfo);
					reach.delete(c);
					return reach;
				});
				for (const m of a) if (b.has(m)) boot.add(m);
			}
		}
		return boot.has(id) ? 'boot' : undefined;
	};
}
