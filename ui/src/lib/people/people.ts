// Per-company cache of people, giving every person an avatar in conversations, cards and lists.

import { getJson, sendJson, clientFetch } from '$lib/workspace/http';
import { path } from '$lib/utils/path';

export interface Person {
	id: string;
	name: string;
	avatarUrl: string | null;
	team: boolean;
}

export interface Profile {
	firstName: string;
	lastName: string;
	phone: string;
	email: string;
	avatarUrl: string | null;
	[k: string]: unknown;
}

export const ACCEPTED_AVATAR_TYPES = ['image/png', 'image/jpeg', 'image/webp'];

export const profileApi = {
	get: () => getJson<Profile>('/profile'),
	update: (fields: Partial<Profile> & Record<string, unknown>) => sendJson<Profile>('PATCH', '/profile', fields),
	setAvatar: async (image: Blob) => {
		const r = await clientFetch('/profile/avatar', {
			method: 'PUT',
			headers: { 'Content-Type': image.type },
			body: image
		});
		return (await r.json()) as { avatarUrl: string | null };
	},
	removeAvatar: () => sendJson<{ avatarUrl: string | null }>('DELETE', '/profile/avatar')
};

let lastLocale: string | null = null;

/** Reports the interface language once per change; a failed report is sent again next time. */
export async function syncProfileLocale(language: string, update = profileApi.update): Promise<void> {
	if (language === lastLocale) return;
	lastLocale = language;
	try {
		await update({ locale: language });
	} catch {
		if (lastLocale === language) lastLocale = null;
	}
}

const cache = new Map<string, Person[]>();
const loading = new Set<string>();
const listeners = new Set<() => void>();

export function onPeopleChange(fn: () => void): () => void {
	listeners.add(fn);
	return () => listeners.delete(fn);
}

export async function loadPeople(company: string, fetchPeople = (c: string) => getJson<{ people: unknown }>(path`/people/${c}`)) {
	if (cache.has(company) || loading.has(company) || !/^\d+$/.test(company)) return;
	loading.add(company);
	let people: Person[] = [];
	try {
		const reply = await fetchPeople(company);
		if (Array.isArray(reply?.people)) people = reply.people as Person[];
	} catch {
		/* initials instead of photos for this company */
	}
	cache.set(company, people);
	loading.delete(company);
	for (const fn of listeners) fn();
}

function trailingDigits(id: string | null | undefined): string {
	return (id ?? '').match(/(\d+)$/)?.[1] ?? '';
}

export function findPerson(people: Person[], id?: string | null, name?: string | null): Person | undefined {
	const digits = trailingDigits(id);
	// Equal digit runs, so 123 never matches 1123.
	if (digits) return people.find((p) => trailingDigits(String(p.id)) === digits);
	if (name) return people.find((p) => p.team && p.name === name);
	return undefined;
}

export function personAvatar(company: string, id?: string | null, name?: string | null): string | null {
	void loadPeople(company);
	const people = cache.get(company);
	if (!people) return null;
	return findPerson(people, id, name)?.avatarUrl ?? null;
}

export const ownAvatar = { url: null as string | null, loaded: false };

export function setOwnAvatar(url: string | null) {
	ownAvatar.url = url;
	ownAvatar.loaded = true;
	cache.clear();
	for (const fn of listeners) fn();
}

export function initials(name: string | null | undefined): string {
	const words = (name ?? '')
		.replace(/[^\p{L} ]/gu, ' ')
		.split(' ')
		.filter(Boolean);
	if (words.length === 0) return '#';
	const first = words[0][0];
	const last = words.length > 1 ? words[words.length - 1][0] : '';
	return (first + last).toUpperCase();
}
