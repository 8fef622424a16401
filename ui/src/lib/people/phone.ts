// International phone numbers for the profile: the country list, the first split of a stored number
// and the reading of what the user types.
import { getCountries, getCountryCallingCode, parsePhoneNumberFromString, type CountryCode } from 'libphonenumber-js';

const FIRST: CountryCode[] = ['IT', 'SM', 'VA', 'CH', 'DE', 'FR', 'ES', 'GB', 'US'];

export interface PhoneCountry {
	code: CountryCode;
	name: string;
	dial: string;
}

export function phoneCountries(locale: 'it' | 'en'): PhoneCountry[] {
	const names = new Intl.DisplayNames([locale === 'it' ? 'it-IT' : 'en-GB'], { type: 'region' });
	const all = getCountries().map((code) => ({ code, name: names.of(code) ?? code, dial: `+${getCountryCallingCode(code)}` }));
	const first = FIRST.map((c) => all.find((x) => x.code === c)!).filter(Boolean);
	const rest = all.filter((x) => !FIRST.includes(x.code)).sort((a, b) => a.name.localeCompare(b.name, locale));
	return [...first, ...rest];
}

export function splitPhone(value: string): { country: CountryCode; text: string } {
	const parsed = value ? parsePhoneNumberFromString(value) : undefined;
	if (parsed) return { country: parsed.country ?? 'IT', text: parsed.formatNational() };
	return { country: 'IT', text: value.replace(/^\+/, '') };
}

export type PhoneReading =
	| { valid: true; value: string; country?: CountryCode; text?: string }
	| { valid: false };

export function parsePhone(input: string, country: CountryCode): PhoneReading {
	const text = input.trim();
	if (!text) return { valid: true, value: '' };
	const international = text.startsWith('+') || text.startsWith('00');
	const parsed = international
		? parsePhoneNumberFromString(text.startsWith('00') ? `+${text.slice(2)}` : text)
		: parsePhoneNumberFromString(text, country);
	if (!parsed || !parsed.isValid()) return { valid: false };
	if (international && parsed.country && parsed.country !== country) {
		return { valid: true, value: parsed.number, country: parsed.country, text: parsed.formatNational() };
	}
	return { valid: true, value: parsed.number };
}

export function matchCountry(c: PhoneCountry, query: string): boolean {
	const q = query.trim().toLowerCase().replace(/^\+/, '');
	if (!q) return true;
	return c.name.toLowerCase().includes(q) || c.dial.slice(1).startsWith(q) || c.code.toLowerCase() === q;
}

/** The size of a photo shrunk to at most 512 pixels on its longer side. */
export function avatarSize(width: number, height: number): { width: number; height: number } {
	const scale = Math.min(1, 512 / Math.max(width, height));
	return { width: Math.max(1, Math.round(width * scale)), height: Math.max(1, Math.round(height * scale)) };
}

export function acceptedAvatar(file: { name: string; type: string }): boolean {
	return ['image/png', 'image/jpeg', 'image/webp'].includes(file.type) || /\.(png|jpe?g|webp)$/i.test(file.name);
}
