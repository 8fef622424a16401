import { describe, expect, it } from 'vitest';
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
