import { describe, expect, it } from 'vitest';
import { groupModules, moduleIcon, companyInitial, companyMarkColors, effectiveGroup } from './catalogue';

const inst = (id: string, group = '', icon = '') => ({ id, group, icon });

describe('module catalogue', () => {
	it('falls back to the default group and never yields an empty group, other last', () => {
		const list = [inst('brand', 'nope'), inst('mcp'), inst('progetto', 'other'), inst('site_builder', '')];
		const groups = groupModules(list);
		expect(groups.map((g) => g.group)).toEqual(['sites', 'integrations', 'other']);
		expect(groups[0].modules.map((m) => m.id)).toEqual(['brand', 'site_builder']);
		expect(effectiveGroup(inst('unknown'))).toBe('other');
	});
	it('uses the default icon for names outside the choosable set', () => {
		expect(moduleIcon(inst('brand', '', 'skull'))).toBe('palette');
		expect(moduleIcon(inst('brand', '', 'rocket'))).toBe('rocket');
		expect(moduleIcon(inst('unknown', '', 'skull'))).toBeNull();
	});
});

describe('company mark', () => {
	it.each([
		['3M', '3'],
		['acme', 'A'],
		['Ωmega', 'Ω'],
		['---', '?'],
		['', '?']
	])('initial of %j is %j', (name, initial) => expect(companyInitial(name)).toBe(initial));

	it.each([
		['#FFF', '#ffffff', 'rgba(0,0,0,0.75)'],
		['0067dd', '#0067dd', '#ffffff']
	])('colour %s', (color, bg, fg) => expect(companyMarkColors(color)).toEqual({ bg, fg }));

	it('treats a colour word as no colour', () => expect(companyMarkColors('red')).toBeNull());
});
