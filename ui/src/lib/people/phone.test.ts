import { describe, expect, it } from 'vitest';
import { acceptedAvatar, avatarSize, matchCountry, parsePhone, phoneCountries, splitPhone } from './phone';

describe('phone numbers', () => {
	it('typing 0041 79 123 45 67 with Italy chosen switches to Switzerland in the national form', () => {
		expect(parsePhone('0041 79 123 45 67', 'IT')).toEqual({ valid: true, value: '+41791234567', country: 'CH', text: '079 123 45 67' });
	});
	it('reads a national number in the chosen country, refuses an invalid one, and takes an empty field', () => {
		expect(parsePhone('333 123 4567', 'IT')).toEqual({ valid: true, value: '+393331234567' });
		expect(parsePhone('12', 'IT')).toEqual({ valid: false });
		expect(parsePhone('   ', 'IT')).toEqual({ valid: true, value: '' });
	});
	it('splits a stored number, and keeps an unreadable one as typed', () => {
		expect(splitPhone('+41791234567')).toEqual({ country: 'CH', text: '079 123 45 67' });
		expect(splitPhone('+999')).toEqual({ country: 'IT', text: '999' });
	});
	it('lists Italy and its neighbours first and finds countries by name, prefix or code', () => {
		const list = phoneCountries('it');
		expect(list.slice(0, 4).map((c) => c.code)).toEqual(['IT', 'SM', 'VA', 'CH']);
		const ch = list.find((c) => c.code === 'CH')!;
		expect([matchCountry(ch, 'sviz'), matchCountry(ch, '+41'), matchCountry(ch, 'ch'), matchCountry(ch, '39')]).toEqual([true, true, true, false]);
	});
});

describe('profile photo', () => {
	it.each([
		[4000, 3000, 512, 384],
		[300, 200, 300, 200],
		[5000, 1, 512, 1]
	])('%i × %i becomes %i × %i', (w, h, ew, eh) => expect(avatarSize(w, h)).toEqual({ width: ew, height: eh }));
	it('accepts photo.JPG without a type and refuses a GIF', () => {
		expect(acceptedAvatar({ name: 'photo.JPG', type: '' })).toBe(true);
		expect(acceptedAvatar({ name: 'photo.gif', type: 'image/gif' })).toBe(false);
	});
});

describe('country flags', () => {
	it('every country of the phone field has an image of the flag set', async () => {
		const { flagCodes, flagUrl } = await import('./flags');
		const { phoneCountries } = await import('./phone');
		const codes = flagCodes();
		expect(phoneCountries('it').filter((c) => !codes.has(c.code)).map((c) => c.code)).toEqual([]);
		for (const code of ['IT', 'ch', 'GB']) expect(await flagUrl(code)).toMatch(/^data:image\/svg\+xml|\.svg$/);
		expect(await flagUrl('XX')).toBeUndefined();
	});
});
