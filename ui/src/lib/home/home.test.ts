import { describe, expect, it, vi } from 'vitest';
import en from '$lib/i18n/catalogues/client.en';
import it_ from '$lib/i18n/catalogues/client.it';
import { filterModules } from './search';

describe('greeting', () => {
	it.each([
		[11, 'Giulia', 'Good morning, Giulia!', 'Buongiorno, Giulia!'],
		[12, 'Giulia', 'Good afternoon, Giulia!', 'Buongiorno, Giulia!'],
		[13, '', 'Good afternoon!', 'Buon pomeriggio!'],
		[18, 'Giulia', 'Good evening, Giulia!', 'Buonasera, Giulia!']
	])('at %i with %j', (hour, name, english, italian) => {
		expect(en.app.greeting(hour, name)).toBe(english);
		expect(it_.app.greeting(hour, name)).toBe(italian);
	});
});

describe('module search', () => {
	const texts = en.modules as Record<string, { name: string; description: string; cta: string }>;
	const modules = [
		{ id: 'progetto', label: 'Nuovo gestionale' },
		{ id: 'brand', label: '' },
		{ id: 'quotes', label: 'Offerte' }
	];
	it('finds a relabelled instance by its catalogue name, trims and ignores case', () => {
		expect(filterModules(modules, '  QUOTES ', texts).map((m) => m.id)).toEqual(['quotes']);
		expect(filterModules(modules, 'gestionale', texts).map((m) => m.id)).toEqual(['progetto']);
		expect(filterModules(modules, '', texts)).toHaveLength(3);
		expect(filterModules(modules, 'nothing like it', texts)).toEqual([]);
	});
});

// The mark tile pulls in every icon of the catalogue; the drawings are what is checked here.
vi.mock('$lib/modules/ModuleTile.svelte', () => ({ default: () => {} }));

describe('module card illustrations', () => {
	const ids = ['site_feedback', 'site_builder', 'telegram', 'archivio', 'progetto', 'manutenzione', 'conformita', 'analisi', 'automazioni', 'onboarding', 'bandi', 'contenuti', 'brand', 'fatture', 'whatsapp', 'quotes', 'mcp'];
	it('every listed module has a drawing of its own; other ids show the empty area', async () => {
		const { render } = await import('svelte/server');
		const { default: Art } = await import('./ModuleCardArt.svelte');
		const draw = (id: string) => render(Art, { props: { module: { id, instance: `${id}-1`, icon: '', iconUrl: null } as any } }).body.replace(/<!--.*?-->/g, '');
		const drawings = new Map(ids.map((id) => [id, draw(id)]));
		for (const [id, html] of drawings) expect(html, id).toContain(`data-card-art="${id}"`);
		const bodies = new Set([...drawings.values()].map((h) => h.replace(/data-card-art="[^"]*"/, '').replace(/[a-z_]+-1/g, '')));
		expect(bodies.size).toBe(ids.length);
		expect(draw('unknown_module')).not.toContain('data-card-art');
	}, 90_000); // the first render compiles the component and its icons
});
