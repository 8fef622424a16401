import { describe, expect, it } from 'vitest';
import { findPerson, initials, loadPeople, personAvatar } from './people';

const people = [
	{ id: 'gid://x/Customer/1123', name: 'Other', avatarUrl: 'o.png', team: false },
	{ id: '123', name: 'Ada', avatarUrl: 'a.png', team: false },
	{ id: 'staff-x', name: 'Marta', avatarUrl: 'm.png', team: true }
];

describe('people and avatars', () => {
	it('matches equal trailing digit runs only', () => {
		expect(findPerson(people, 'gid://shopify/Customer/123')?.name).toBe('Ada');
		expect(findPerson(people, '23')).toBeUndefined();
		expect(findPerson(people, null, 'Marta')?.avatarUrl).toBe('m.png');
		expect(findPerson(people, null, 'Ada')).toBeUndefined(); // by name only team members
	});

	it.each([
		["Anna-Maria de' Rossi", 'AR'],
		['3D Studio', 'DS'],
		['ada', 'A'],
		['', '#'],
		['42', '#']
	])('initials of %j are %j', (name, expected) => expect(initials(name)).toBe(expected));

	it('never looks up a company key with letters, and answers after the load', async () => {
		let asked = 0;
		await loadPeople('12a', async () => (asked++, { people }));
		expect(asked).toBe(0);
		await loadPeople('77', async () => (asked++, { people }));
		await loadPeople('77', async () => (asked++, { people }));
		expect(asked).toBe(1);
		expect(personAvatar('77', 'u/123')).toBe('a.png');
	});
});
