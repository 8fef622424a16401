// The archive's viewer dialog over a one-page PDF, for the measurement of run.mjs: `open()` chooses the
// document; `floor()` draws the same PDF's first page with the same library straight into a canvas.
import { mount } from 'svelte';
import './bench.css'; // written by run.mjs beside this file's copy
import ViewerDialog from '$lib/archivio/ViewerDialog.svelte';
import { localeStore } from '$lib/i18n';

const w = window as unknown as Record<string, unknown> & { __pdf: Uint8Array };
await localeStore.ready;
const doc = { id: 'd-1', title: 'Contratto fornitura', kind: 'pdf', status: 'ready', orig_path: '/docs/Contratto fornitura.pdf', tags: [], added_at: 0 };
const props = $state({ doc: null as unknown });
mount(ViewerDialog, { target: document.getElementById('app')!, props });
w.open = () => {
	props.doc = doc;
};
w.floor = async () => {
	const pdfjs = await import('pdfjs-dist');
	const PdfWorker = (await import('pdfjs-dist/build/pdf.worker.min.mjs?worker')).default;
	pdfjs.GlobalWorkerOptions.workerPort ??= new PdfWorker();
	const pdf = await pdfjs.getDocument({ data: w.__pdf.slice() }).promise;
	const page = await pdf.getPage(1);
	const viewport = page.getViewport({ scale: 1.5 });
	const canvas = document.getElementById('floor') as HTMLCanvasElement;
	canvas.width = viewport.width;
	canvas.height = viewport.height;
	canvas.style.display = 'block';
	await page.render({ canvas, viewport }).promise;
};
