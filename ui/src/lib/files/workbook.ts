import type { Sheet } from './sheets';

let worker: Worker | null = null;
let nextId = 1;
const waiting = new Map<number, { resolve: (s: Sheet[]) => void; reject: (e: Error) => void }>();

function ensureWorker(): Worker {
	if (worker) return worker;
	const w = new Worker(new URL('./sheet.worker.ts', import.meta.url), { type: 'module' });
	w.onmessage = (event: MessageEvent<{ id: number; sheets?: Sheet[]; error?: string }>) => {
		const job = waiting.get(event.data.id);
		if (!job) return;
		waiting.delete(event.data.id);
		if (event.data.error !== undefined) job.reject(new Error(event.data.error));
		else job.resolve(event.data.sheets ?? []);
	};
	w.onerror = (event) => {
		const error = new Error(event.message || 'the spreadsheet reader stopped');
		for (const job of waiting.values()) job.reject(error);
		waiting.clear();
		w.terminate();
		worker = null;
	};
	worker = w;
	return w;
}

/** Reads a workbook in the spreadsheet worker (started on first use). */
export function readWorkbook(bytes: Uint8Array): Promise<Sheet[]> {
	const id = nextId++;
	return new Promise((resolve, reject) => {
		waiting.set(id, { resolve, reject });
		ensureWorker().postMessage({ id, bytes });
	});
}
