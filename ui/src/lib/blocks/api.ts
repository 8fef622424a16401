// Client for the block endpoints of the API server and the small endpoints beside them.

import { clientFetch, getJson, sendJson, jsonBody, isConflict } from '$lib/workspace/http';
import { path, query, lastSegment } from '$lib/utils/path';
import type { BlockData } from './model';
import type { Item } from './items';
import type { TeamPublicKey } from './credentials/vault';
import { errorMessage } from '$lib/utils/error';

export { jsonBody, isConflict, lastSegment };

export interface ImageSettings {
	enabled: boolean;
	maxSide: number;
	quality: number;
}

const base = (c: string, i: string, b: string) => path`/blocks/${c}/${i}/${b}`;

async function bytes(p: string): Promise<Blob> {
	const r = await clientFetch(p);
	return r.blob();
}

export const blocksApi = {
	get: (c: string, i: string, b: string) => getJson<BlockData>(base(c, i, b)),
	create: (c: string, i: string, b: string, data: unknown, position?: number) =>
		sendJson<Item>('POST', base(c, i, b) + '/items', position === undefined ? { data } : { data, position }),
	update: (c: string, i: string, b: string, id: string, patch: Record<string, unknown>) =>
		sendJson<any>('PATCH', base(c, i, b) + path`/items/${id}`, patch),
	notify: (c: string, i: string, b: string, body?: unknown) =>
		sendJson<any>('POST', base(c, i, b) + '/notify', body),
	automations: (c: string, i: string, b: string) => getJson<any>(path`/automations/${c}/${i}/${b}`),
	remove: async (c: string, i: string, b: string, id: string) => {
		await clientFetch(base(c, i, b) + path`/items/${id}`, { method: 'DELETE' });
	},
	attach: async (c: string, i: string, b: string, id: string, n: string, data: Blob | BufferSource, type = 'image/png') => {
		const body = data instanceof Blob ? data : new Blob([data], { type });
		await clientFetch(base(c, i, b) + path`/items/${id}/attachments/${n}`, {
			method: 'PUT',
			headers: { 'Content-Type': type },
			body
		});
	},
	teamKey: async () => {
		try {
			return await getJson<{ id: string; publicKey: TeamPublicKey }>('/team-key');
		} catch (error) {
			if (error instanceof Error && error.message.includes('non ha ancora attivato')) return null;
			throw error;
		}
	},
	uploadAnswerFile: async (c: string, i: string, b: string, id: string, file: File, deps: OptimizeDeps) => {
		const ready = await optimizeForUpload(c, file, false, deps);
		const r = await clientFetch(base(c, i, b) + path`/items/${id}/answer-files` + query([['name', ready.name]]), {
			method: 'PUT',
			headers: { 'Content-Type': ready.type || 'application/octet-stream' },
			body: ready
		});
		return (await r.json()) as { id: string; name: string; block: string };
	},
	conventions: (type: string) => getJson<{ version: string; markdown: string }>(path`/conventions/${type}`),
	brandMarkdown: (c: string, i: string) => bytes(path`/brand/${c}/${i}` + '/brand.md'),
	comment: (c: string, i: string, b: string, id: string, text: string) =>
		sendJson<Item>('POST', base(c, i, b) + path`/items/${id}/comments`, { text }),
	upload: async (c: string, i: string, b: string, file: File, folder: string | null = null, teamOnly = false, original = false) => {
		const pairs: [string, string][] = [['name', file.name]];
		if (folder) pairs.push(['folder', folder]);
		if (teamOnly) pairs.push(['team_only', '1']);
		if (original) pairs.push(['original', '1']);
		const r = await clientFetch(base(c, i, b) + '/files' + query(pairs), {
			method: 'PUT',
			headers: { 'Content-Type': file.type || 'application/octet-stream' },
			body: file
		});
		return (await r.json()) as Item;
	},
	replace: async (c: string, i: string, b: string, id: string, file: File, keepVersion = false, original = false) => {
		const pairs: [string, string][] = [['name', file.name]];
		if (keepVersion) pairs.push(['keep_version', '1']);
		if (original) pairs.push(['original', '1']);
		const r = await clientFetch(base(c, i, b) + path`/items/${id}/file` + query(pairs), {
			method: 'PUT',
			headers: { 'Content-Type': file.type || 'application/octet-stream' },
			body: file
		});
		return r.json();
	},
	imageSettings: (c: string) => getJson<ImageSettings>(path`/companies/${c}/image-settings`),
	setImageSettings: (c: string, settings: ImageSettings) => sendJson<ImageSettings>('PUT', path`/companies/${c}/image-settings`, settings),
	noticePrefs: () => getJson<{ emails: boolean; weekly: boolean }>('/notices/prefs'),
	setNoticePrefs: (emails: boolean) => sendJson('PUT', '/notices/prefs', { emails }),
	setWeeklyDigest: (weekly: boolean) => sendJson('PUT', '/notices/prefs', { weekly }),
	download: (c: string, i: string, b: string, id: string, v?: number) =>
		bytes(base(c, i, b) + path`/items/${id}/file` + (v === undefined ? '' : query([['v', String(v)]]))),
	attachmentBytes: (c: string, i: string, b: string, id: string, n: string) =>
		bytes(base(c, i, b) + path`/items/${id}/attachments/${n}`),
	attachmentUrl: async (c: string, i: string, b: string, id: string, n: string) =>
		URL.createObjectURL(await bytes(base(c, i, b) + path`/items/${id}/attachments/${n}`))
};

// Image preparation before uploads.

const settingsCache = new Map<string, Promise<ImageSettings>>();

export function imageSettingsFor(c: string): Promise<ImageSettings> {
	let p = settingsCache.get(c);
	if (!p) {
		p = blocksApi.imageSettings(c);
		settingsCache.set(c, p);
		p.catch(() => {
			if (settingsCache.get(c) === p) settingsCache.delete(c);
		});
	}
	return p;
}

export function forgetImageSettings(c: string) {
	settingsCache.delete(c);
}

const IMAGE_EXT = /\.(png|jpe?g|jfif|bmp|tiff?|webp)$/i;
const IMAGE_TYPES = ['image/png', 'image/jpeg', 'image/bmp', 'image/tiff', 'image/webp'];

export function isUploadImage(file: { name: string; type: string }): boolean {
	return IMAGE_EXT.test(file.name) || IMAGE_TYPES.includes(file.type);
}

export function webpName(name: string): string {
	const dot = name.lastIndexOf('.');
	const stem = dot >= 0 ? name.slice(0, dot) : name;
	return (stem || 'immagine') + '.webp';
}

export interface OptimizeDeps {
	inShell: () => boolean;
	optimize: (bytes: ArrayBuffer, maxSide: number, quality: number) => Promise<ArrayBuffer>;
	failedText: (detail: string) => string;
}

export async function optimizeForUpload(c: string, file: File, keepOriginal: boolean, deps: OptimizeDeps): Promise<File> {
	if (keepOriginal || !deps.inShell() || !isUploadImage(file)) return file;
	const settings = await imageSettingsFor(c);
	if (!settings.enabled) return file;
	let out: ArrayBuffer;
	try {
		out = await deps.optimize(await file.arrayBuffer(), settings.maxSide, settings.quality);
	} catch (error) {
		const cause = errorMessage(error);
		throw new Error(deps.failedText(`${file.name}, ${cause}`));
	}
	if (/\.webp$/i.test(file.name) && out.byteLength === file.size) return file;
	return new File([out], webpName(file.name), { type: 'image/webp', lastModified: file.lastModified });
}
