import { moduleName, type ModuleInstance } from '$lib/modules/catalogue';

/** Instances whose display name or catalogue name holds the trimmed, lower-cased text. */
export function filterModules<T extends Pick<ModuleInstance, 'id' | 'label'>>(modules: T[], query: string, texts: Record<string, { name: string; description: string; cta: string }>): T[] {
	const q = query.trim().toLowerCase();
	if (!q) return modules;
	return modules.filter((m) => `${moduleName(m, texts)} ${texts[m.id]?.name ?? ''}`.toLowerCase().includes(q));
}
