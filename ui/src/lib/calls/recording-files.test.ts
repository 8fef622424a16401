import { describe, expect, it } from 'vitest';
import { checkManifest, recordingFileName, recordingPaths, uploadParts, uploadRecording, PART_SIZE } from './recording-files';

const ID = '4f1c2b7a-9d3e-4c21-8a55-0e6b7d9f1a01';

describe('recording files', () => {
	it('are named by the call id and the start, with the suffix of each format', () => {
		expect(recordingPaths(ID, 1700000000000, 'audio/webm;codecs=opus', 'video/mp4;codecs=avc1,mp4a.40.2')).toEqual({
			manifest: `calls/${ID}-1700000000000.json`,
			audio: `calls/${ID}-1700000000000.audio.webm`,
			video: `calls/${ID}-1700000000000.mp4`,
		});
		expect(recordingPaths('short', 5, 'audio/mp4', '').audio).toBe('calls/call-5.audio.m4a');
		expect(recordingPaths('../../etc/passwd-0000000000000000000000', 5, '', 'video/webm').video).toBe('calls/call-5.webm');
	});

	const base = `calls/${ID}-1`;
	const good = { callId: ID, company: 'c', title: 't', startedAt: 1, audioType: 'audio/webm', videoType: 'video/webm', audio: `${base}.audio.webm`, video: `${base}.webm` };
	it('a manifest naming its own files is read', () => {
		expect(checkManifest(`${base}.json`, good)).toEqual(good);
		expect(checkManifest(`${base}.json`, { ...good, audio: '', video: null })?.audio).toBe('');
	});
	it.each([
		['another folder', { audio: `other/${ID}-1.audio.webm` }],
		['a step out', { video: `calls/../${ID}-1.webm` }],
		['another name', { video: `calls/${ID}-2.webm` }],
		['an unknown suffix', { audio: `${base}.audio.wav` }],
		['an absolute path', { video: `/home/u/.ssh/id_rsa` }],
		['no start time', { startedAt: 'x' }],
	])('a manifest naming %s is refused', (_, patch) => {
		expect(checkManifest(`${base}.json`, { ...good, ...patch })).toBeNull();
	});
	it.each(['calls/../x.json', 'calls/a/b.json', 'x/a.json', 'calls/.json'])('the manifest path %s is refused', (p) => {
		expect(checkManifest(p, good)).toBeNull();
	});
});

describe('saved recording names', () => {
	const at = new Date(2026, 2, 5, 9, 7);
	it('hold the subject, the date and the time, with the extension of the format', () => {
		expect(recordingFileName('Punto settimanale', at, 'video/mp4;codecs=avc1', 'video', 'Chiamata', 'it')).toBe('Punto settimanale – 5 mar 2026 9.07.mp4');
		expect(recordingFileName('x', at, 'audio/ogg', 'audio', 'Call', 'en')).toBe('x – 5 Mar 2026 9.07.ogg');
		expect(recordingFileName('x', at, 'audio/webm;codecs=opus', 'audio', 'Call', 'en')).toMatch(/\.webm$/);
	});
	it('fall back on a subject of slashes or control characters and cut a long one to 120', () => {
		expect(recordingFileName('//\\\u0001\u007f', at, 'audio/mp4', 'audio', 'Conversazione', 'it')).toMatch(/^Conversazione – /);
		expect(recordingFileName('a'.repeat(200), at, 'audio/mp4', 'audio', 'C', 'it').split(' – ')[0]).toHaveLength(120);
	});
});

describe('upload in parts', () => {
	it('10 MiB is one part; one byte more makes two', () => {
		expect(uploadParts(PART_SIZE)).toEqual([{ part: 1, offset: 0, length: PART_SIZE }]);
		expect(uploadParts(PART_SIZE + 1)).toEqual([{ part: 1, offset: 0, length: PART_SIZE }, { part: 2, offset: PART_SIZE, length: 1 }]);
		expect(uploadParts(0)).toEqual([]);
	});

	function server(failPart: number, failures: number) {
		const log: string[] = [];
		const waits: number[] = [];
		let left = failures;
		const fetch = async (path: string, init?: RequestInit) => {
			log.push(`${init?.method} ${path}`);
			if (init?.method === 'POST' && !path.includes('/complete')) return new Response(JSON.stringify({ id: 'u1', uploadId: 'a+b' }));
			if (init?.method === 'PUT') {
				const part = Number(path.split('/').pop()!.split('?')[0]);
				if (part === failPart && left-- > 0) throw new Error('network');
				return new Response(JSON.stringify({ part, etag: `e${part}` }));
			}
			if (path.endsWith('/complete')) return new Response(JSON.stringify({ ok: true, body: JSON.parse(String(init?.body)) }));
			return new Response('{}');
		};
		return { log, waits, deps: { fetch, wait: async (ms: number) => void waits.push(ms) } };
	}
	const source = (size: number) => ({ size, read: async (_o: number, l: number) => new Uint8Array(l) });
	const request = (size: number) => ({ company: '102', instance: 'an-1', block: 'b-files', folder: 'f1', name: 'x.webm', type: 'video/webm', teamOnly: true, source: source(size) });

	it('a part that fails twice is sent after waits of 1 and 2 seconds, with progress per part', async () => {
		const s = server(2, 2);
		const progress: number[] = [];
		const done = (await uploadRecording(request(PART_SIZE * 2 + 10), (f) => progress.push(f), s.deps)) as { body: { parts: unknown[]; uploadId: string } };
		expect(s.waits).toEqual([1000, 2000]);
		expect(progress).toEqual([PART_SIZE / (PART_SIZE * 2 + 10), (PART_SIZE * 2) / (PART_SIZE * 2 + 10), 1]);
		expect(done.body.parts).toEqual([{ part: 1, etag: 'e1' }, { part: 2, etag: 'e2' }, { part: 3, etag: 'e3' }]);
		expect(s.log[0]).toBe('POST /uploads/102/an-1/b-files?name=x.webm&folder=f1');
		expect(s.log[1]).toBe('PUT /uploads/102/an-1/b-files/u1/1?upload=a%2Bb');
	});

	it('a part that fails three times aborts the upload with a DELETE', async () => {
		const s = server(1, 3);
		await expect(uploadRecording(request(5), () => {}, s.deps)).rejects.toThrow('network');
		expect(s.log.at(-1)).toBe('DELETE /uploads/102/an-1/b-files/u1?upload=a%2Bb');
		expect(s.log.filter((l) => l.startsWith('PUT'))).toHaveLength(3);
	});
});
