import { describe, expect, it } from 'vitest';
import {
	CompanyForm, IMAGE_FORM_START, imageSaveable, imageSettingsOf, memberChoices, pendingContact, roleModules, typedColour, withModule, type CompanyFields
} from './company-form.svelte';
import type { ConsoleInstance } from './model';

const server = (name: string, more: Partial<CompanyFields> = {}): CompanyFields => ({ name, color: '#c2410c', webhook: '', ...more });

describe('the company form beside the server', () => {
	it('takes the server values of a company it shows for the first time, and again for another company', () => {
		const f = new CompanyForm();
		f.follow('101', server('Officina Rossi Srl'));
		expect(f.values.name).toBe('Officina Rossi Srl');
		f.values.name = 'typed';
		f.follow('102', server('Studio Bianchi'));
		expect(f.values.name).toBe('Studio Bianchi');
	});

	it('a field left as loaded follows the server; a field the user changed stays as typed', () => {
		const f = new CompanyForm();
		f.follow('101', server('Officina Rossi Srl'));
		f.values.webhook = 'https://hooks.example.test/x';
		f.follow('101', server('Officina Rossi SpA', { color: '#1d4ed8' }));
		expect(f.values).toEqual({ name: 'Officina Rossi SpA', color: '#1d4ed8', webhook: 'https://hooks.example.test/x' });
	});

	it('while the name is being saved, a reload with the old name keeps the name sent; refused, the typed name stays once', () => {
		const f = new CompanyForm();
		f.follow('101', server('Officina Rossi Srl'));
		f.values.name = 'Officina Rossi SpA';
		f.sending('name', f.values.name);
		// the change shown at once in the list, then a reload that still carries the old name
		f.follow('101', server('Officina Rossi SpA'));
		f.follow('101', server('Officina Rossi Srl'));
		expect(f.values.name).toBe('Officina Rossi SpA');
		// refused: the list is put back, the field keeps what was typed
		f.refused('name');
		f.follow('101', server('Officina Rossi Srl'));
		expect(f.values.name).toBe('Officina Rossi SpA');
		// once only: a later reload of a name the user left alone since is taken
		f.follow('101', server('Officina Rossi Srl'));
		expect(f.values.name).toBe('Officina Rossi SpA');
		f.values.name = 'Officina Rossi Srl';
		f.follow('101', server('Officina Rossi Group'));
		expect(f.values.name).toBe('Officina Rossi Group');
	});

	it('after a save the field takes the server form of what was sent; while it runs the sent text stays', () => {
		const f = new CompanyForm();
		f.follow('101', server('Officina Rossi Srl'));
		f.values.webhook = ' https://hooks.example.test/rossi ';
		f.sending('webhook', f.values.webhook);
		f.follow('101', server('Officina Rossi Srl', { webhook: 'https://hooks.example.test/rossi' }));
		expect(f.values.webhook).toBe(' https://hooks.example.test/rossi ');
		f.sent('webhook');
		f.follow('101', server('Officina Rossi Srl', { webhook: 'https://hooks.example.test/rossi' }));
		expect(f.values.webhook).toBe('https://hooks.example.test/rossi');
		// from then on it follows the server like any field left alone
		f.follow('101', server('Officina Rossi Srl', { webhook: '' }));
		expect(f.values.webhook).toBe('');
	});
});

describe('the colour field', () => {
	it.each([
		['#1D4ED8', false, '#1d4ed8'],
		['  #c2410c ', false, '#c2410c'],
		['#fff', false, undefined],
		['red', false, undefined],
		['#12345g', false, undefined],
		['', false, undefined],
		['', true, null],
		['   ', true, null],
		['red', true, undefined]
	] as const)('%j (none allowed: %s) gives %s', (text, none, value) => {
		expect(typedColour(text, none)).toBe(value);
	});
});

describe('the image settings form', () => {
	const stored = { enabled: true, maxSide: 2000, quality: 82 };
	it.each([
		['the stored values', IMAGE_FORM_START, false],
		['another side', { enabled: true, maxSide: '2400', quality: '82' }, true],
		['switched off', { enabled: false, maxSide: '2000', quality: '82' }, true],
		['quality 39', { enabled: true, maxSide: '2000', quality: '39' }, false],
		['quality 101', { enabled: true, maxSide: '2000', quality: '101' }, false],
		['longest side 8001', { enabled: true, maxSide: '8001', quality: '82' }, false],
		['longest side 255', { enabled: true, maxSide: '255', quality: '82' }, false],
		['a fraction', { enabled: true, maxSide: '2000.5', quality: '82' }, false],
		['empty', { enabled: true, maxSide: '', quality: '82' }, false],
		['the edges', { enabled: true, maxSide: '8000', quality: '40' }, true]
	] as const)('%s: saving offered %s', (_, form, offered) => {
		expect(imageSaveable(form, stored)).toBe(offered);
	});

	it('sends numbers, and nothing can be saved before the stored settings are known', () => {
		expect(imageSettingsOf({ enabled: true, maxSide: ' 256 ', quality: '100' })).toEqual({ enabled: true, maxSide: 256, quality: 100 });
		expect(imageSaveable({ enabled: false, maxSide: '2000', quality: '82' }, null)).toBe(false);
	});
});

describe('contacts', () => {
	const inst = (id: string, status: ConsoleInstance['status'], label = ''): ConsoleInstance => ({ id, module: 'progetto', label, status, startsAt: null, endsAt: null });

	it("a member's checkboxes list only the active and trial activations", () => {
		const company = { modules: [inst('a', 'active', 'Sito'), inst('b', 'trial'), inst('c', 'paused', 'Vecchio'), inst('d', 'disabled', 'Spento')] };
		expect(memberChoices(company, (m) => m.label || 'Progetto')).toEqual([{ id: 'a', label: 'Sito' }, { id: 'b', label: 'Progetto' }]);
	});

	it('switching a member to owner sends no modules; a checkbox adds or takes one away', () => {
		expect(roleModules('owner', { modules: ['a'] })).toEqual([]);
		expect(roleModules('member', { modules: ['a'] })).toEqual(['a']);
		expect(withModule(['a'], 'b', true)).toEqual(['a', 'b']);
		expect(withModule(['a', 'b'], 'a', false)).toEqual(['b']);
		expect(withModule(['a'], 'a', true)).toEqual(['a']);
	});

	it('a contact being added shows at once, without a customer id', () => {
		expect(pendingContact('anna@example.it', 1700000000000)).toMatchObject({ id: 'tmp-1700000000000', customerId: '', name: '', email: 'anna@example.it' });
	});
});
