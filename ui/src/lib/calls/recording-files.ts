// Names and checks of call recordings: the files under calls/ with their manifest, the name a saved
// recording gets, and the video's upload in parts.
import { CALL_ID, RECOVER_PATH } from './records';

export const CALLS_DIR = 'calls';

export interface RecordingManifest {
	callId: string;
	company: string;
	title: string;
	startedAt: number;
	audioType: string;
	videoType: string;
	audio: string;
	video: string | null;
}

export function recordingBase(callId: string, startedAt: number): string {
	return `${callId.length === 36 && CALL_ID.test(callId) ? callId : 'call'}-${startedAt}`;
}

export const audioFileSuffix = (format: string) => `.audio.${format.startsWith('audio/mp4') ? 'm4a' : 'webm'}`;
export const videoFileSuffix = (format: string) => `.${format.startsWith('video/mp4') ? 'mp4' : 'webm'}`;

export function recordingPaths(callId: string, startedAt: number, audioType: string, videoType: string) {
	const base = `${CALLS_DIR}/${recordingBase(callId, startedAt)}`;
	return { manifest: `${base}.json`, audio: `${base}${audioFileSuffix(audioType)}`, video: `${base}${videoFileSuffix(videoType)}` };
}

/**
 * A manifest read back at the next start, or null. It may name only its own base name with the known
 * suffixes inside calls/: anything else (another folder, another name, a step out) is refused.
 */
export function checkManifest(path: string, value: unknown): RecordingManifest | null {
	if (!RECOVER_PATH.test(path) || !value || typeof value !== 'object') return null;
	const m = value as Record<string, unknown>;
	const base = path.slice(0, -'.json'.length);
	const text = (k: string) => (typeof m[k] === 'string' ? (m[k] as string) : '');
	const audio = text('audio');
	const video = typeof m.video === 'string' ? m.video : null;
	if (audio && audio !== `${base}.audio.m4a` && audio !== `${base}.audio.webm`) return null;
	if (video !== null && video !== `${base}.mp4` && video !== `${base}.webm`) return null;
	if (typeof m.startedAt !== 'number' || !Number.isFinite(m.startedAt)) return null;
	return { callId: text('callId'), company: text('company'), title: text('title'), startedAt: m.startedAt, audioType: text('audioType'), videoType: text('videoType'), audio, video };
}

/** The name of a saved recording: subject, date, time and the format's extension. */
export function recordingFileName(subject: string, startedAt: Date, format: string, kind: 'audio' | 'video', fallback: string, locale: string): string {
	// eslint-disable-next-line no-control-regex
	let s = subject.replace(/[\\/\u0000-\u001f\u007f]/g, ' ').replace(/\s+/g, ' ').trim().slice(0, 120).trim();
	if (!s) s = fallback;
	const tag = locale === 'it' ? 'it-IT' : 'en-GB';
	const date = new Intl.DateTimeFormat(tag, { day: 'numeric', month: 'short', year: 'numeric' }).format(startedAt).replace(/\.$/, '');
	const time = `${startedAt.getHours()}.${String(startedAt.getMinutes()).padStart(2, '0')}`;
	const ext =
		kind === 'audio'
			? format.startsWith('audio/mp4')
				? 'm4a'
				: format.startsWith('audio/ogg')
					? 'ogg'
					: 'webm'
			: format.startsWith('video/mp4')
				? 'mp4'
				: 'webm';
	return `${s} – ${date} ${time}.${ext}`;
}

export const PART_SIZE = 10_485_760;

export function uploadParts(size: number, partSize = PART_SIZE): { part: number; offset: number; length: number }[] {
	const out = [];
	for (let offset = 0, part = 1; offset < size; offset += partSize, part++) out.push({ part, offset, length: Math.min(partSize, size - offset) });
	return out;
}

export interface UploadSource {
	size: number;
	read(offset: number, length: number): Promise<Uint8Array>;
}

export interface UploadRequest {
	company: string;
	instance: string;
	block: string;
	folder: string | null;
	name: string;
	type: string;
	teamOnly: boolean;
	source: UploadSource;
}

export interface UploadDeps {
	fetch: (path: string, init?: RequestInit) => Promise<Response>;
	wait?: (ms: number) => Promise<void>;
}

export const PART_RETRY_WAITS = [1000, 2000];

/** The multipart upload: start, parts of 10 MiB with three tries each, complete; abort on failure. */
export async function uploadRecording(r: UploadRequest, progress: (f: number) => void, deps: UploadDeps): Promise<unknown> {
	const wait = deps.wait ?? ((ms) => new Promise<void>((res) => setTimeout(res, ms)));
	const base = `/uploads/${encodeURIComponent(r.company)}/${encodeURIComponent(r.instance)}/${encodeURIComponent(r.block)}`;
	const q = new URLSearchParams({ name: r.name });
	if (r.folder) q.set('folder', r.folder);
	const started = (await (await deps.fetch(`${base}?${q}`, { method: 'POST', headers: { 'X-File-Type': r.type } })).json()) as { id: string; uploadId: string };
	const at = `${base}/${encodeURIComponent(started.id)}`;
	const upload = `upload=${encodeURIComponent(started.uploadId)}`;
	try {
		const receipts: unknown[] = [];
		for (const p of uploadParts(r.source.size)) {
			const bytes = await r.source.read(p.offset, p.length);
			for (let attempt = 0; ; attempt++) {
				try {
					const res = await deps.fetch(`${at}/${p.part}?${upload}`, {
						method: 'PUT',
						headers: { 'Content-Type': 'application/octet-stream' },
						body: bytes as BodyInit,
					});
					receipts.push(await res.json());
					break;
				} catch (e) {
					if (attempt >= PART_RETRY_WAITS.length) throw e;
					await wait(PART_RETRY_WAITS[attempt]);
				}
			}
			progress((p.offset + p.length) / r.source.size);
		}
		const done = await deps.fetch(`${at}/complete`, {
			method: 'POST',
			headers: { 'Content-Type': 'application/json' },
			body: JSON.stringify({ uploadId: started.uploadId, parts: receipts, name: r.name, type: r.type, folder: r.folder, teamOnly: r.teamOnly }),
		});
		return await done.json();
	} catch (e) {
		await deps.fetch(`${at}?${upload}`, { method: 'DELETE' }).catch(() => {});
		throw e;
	}
}
