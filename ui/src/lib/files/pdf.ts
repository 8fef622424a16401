// The PDF library and its worker, loaded once for the whole interface. A screen that is about to show
// PDFs asks for it early (`preparePdf`), so that opening the first one only reads and draws it.
// eslint-disable-next-line @typescript-eslint/no-explicit-any
let loading: Promise<any> | null = null;

export function loadPdf() {
	return (loading ??= (async () => {
		const pdfjs = await import('pdfjs-dist');
		const PdfWorker = (await import('pdfjs-dist/build/pdf.worker.min.mjs?worker')).default;
		pdfjs.GlobalWorkerOptions.workerPort ??= new PdfWorker();
		return pdfjs;
	})().catch((e) => {
		loading = null;
		throw e;
	}));
}

/** Loads the library when the page is idle; failures wait for the real opening, which shows them. */
export function preparePdf(): void {
	const start = () => void loadPdf().catch(() => {});
	if (typeof requestIdleCallback === 'function') requestIdleCallback(start, { timeout: 2000 });
	else setTimeout(start, 0);
}
