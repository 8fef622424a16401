// Where a call recording is saved: the files block of the company's analysis module, folder
// "Registrazioni", team only.
import { adminApi, apiFetch } from '$lib/api';
import { blocksApi } from '$lib/blocks/api';
import { setupClientApi } from '$lib/workspace/setup';
import type { CallRecorder } from './recorder.svelte';
import { uploadRecording } from './recording-files';

interface Instance {
	/** the instance id of a console company's module */
	id: string;
	module: string;
	status: string;
}

export async function analysisTarget(companyId: string): Promise<{ instance: string; block: string } | null> {
	const key = companyId.split('/').pop();
	const companies = (await adminApi.companies()) as { id: string; modules: Instance[] }[];
	const manifests = ((await adminApi.manifests().catch(() => null)) ?? {}) as Record<string, { blocks?: { key: string; type: string }[] }>;
	const company = companies.find((c) => c.id === companyId || c.id.split('/').pop() === key);
	if (!company) return null;
	const all = (company.modules ?? []).filter((m) => m.module === 'analisi');
	const inst = all.find((m) => m.status !== 'disabled') ?? all[0];
	if (!inst) return null;
	const block = manifests.analisi?.blocks?.find((b) => b.type === 'files')?.key ?? 'files';
	return { instance: inst.id, block };
}

export async function ensureRecordingsFolder(company: string, instance: string, block: string): Promise<string> {
	// Recordings are saved from windows that show no client screen (the call window, the console), and
	// only a client screen wires the blocks API to the signed-in client: every save starts here.
	setupClientApi();
	const data = (await blocksApi.get(company, instance, block)) as { items?: { id: string; data: Record<string, unknown> }[] };
	const found = (data.items ?? []).find(
		(i) => i.data?.kind === 'folder' && (i.data.parent === null || i.data.parent === undefined) && String(i.data.name ?? '').trim().toLowerCase() === 'registrazioni',
	);
	if (found) return found.id;
	const made = (await blocksApi.create(company, instance, block, { kind: 'folder', name: 'Registrazioni', parent: null, teamOnly: true })) as { id: string };
	return made.id;
}

export class SaveFailure extends Error {}

/** Saves the recording of a kind; on success the recorder's files are gone and it reads "saved". */
export async function saveRecording(rec: CallRecorder, company: string, kind: 'audio' | 'video', subject: string, fallback: string, locale: string) {
	if (!rec.startedAt) return;
	rec.state = 'saving';
	rec.error = null;
	rec.progress = 0;
	try {
		const key = company.split('/').pop()!;
		const target = await analysisTarget(company);
		if (!target) throw new SaveFailure('no-analysis');
		const folder = await ensureRecordingsFolder(key, target.instance, target.block);
		if (kind === 'audio') {
			const audio = await rec.audioFile();
			if (!audio) throw new SaveFailure('no-audio');
			const file = new File([audio], rec.fileName('audio', subject, fallback, locale), { type: audio.type });
			await blocksApi.upload(key, target.instance, target.block, file, folder, true);
		} else {
			const source = await rec.videoSource();
			if (!source) throw new SaveFailure('no-video');
			await uploadRecording(
				{
					company: key, instance: target.instance, block: target.block, folder,
					name: rec.fileName('video', subject, fallback, locale),
					type: rec.videoType.split(';')[0] || 'video/mp4', teamOnly: true, source,
				},
				(f) => (rec.progress = f),
				{ fetch: (p, init) => apiFetch(p, init) },
			);
		}
		await rec.clear();
		rec.state = 'saved';
	} catch (e) {
		rec.error = e instanceof Error ? e.message : String(e);
		rec.state = 'stopped';
		throw e;
	}
}
