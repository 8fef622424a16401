// The files the gallery answers for a file's name, so that its viewer, thumbnails and downloads have real
// bytes to show: the logo as SVG (or drawn as PNG), a one-page PDF, an image, a CSV, a circle, Markdown,
// and zero bytes for anything else. The images are drawn in the page, which the gallery always has.

const LOGO_SIDE = 120;
export const SAMPLE_LOGO_SVG =
	`<svg xmlns="http://www.w3.org/2000/svg" width="${LOGO_SIDE}" height="${LOGO_SIDE}" viewBox="0 0 120 120">` +
	'<rect width="120" height="120" rx="26" fill="#c2410c"/>' +
	'<circle cx="60" cy="60" r="30" fill="none" stroke="#fff" stroke-width="12"/>' +
	'<rect x="54" y="14" width="12" height="22" rx="3" fill="#fff"/><rect x="54" y="84" width="12" height="22" rx="3" fill="#fff"/>' +
	'<rect x="14" y="54" width="22" height="12" rx="3" fill="#fff"/><rect x="84" y="54" width="22" height="12" rx="3" fill="#fff"/></svg>';

export const SAMPLE_CIRCLE_SVG = '<svg xmlns="http://www.w3.org/2000/svg" width="200" height="200" viewBox="0 0 200 200"><circle cx="100" cy="100" r="80" fill="#0f766e"/></svg>';

export const SAMPLE_CSV = 'codice;descrizione;prezzo\nFO-10;Filtro olio;12,50\nPA-22;Pastiglie freno;48,00\nTG-01;Tagliando completo;120,00\n';

export const sampleMarkdown = (name: string) => `# ${name}\n\nUn testo di esempio della galleria: **grassetto**, un elenco e un link.\n\n- prima voce\n- seconda voce\n\n[Tavlo](https://tavlo.studio)\n`;

/** The brand file of the gallery's brand export. */
export const SAMPLE_BRAND_MARKDOWN =
	'# Brand di Officina Rossi\n\n## Colori\n\n- Arancio officina: #c2410c (colore principale)\n- Grafite: #1f2937\n\n## Caratteri\n\n- Geist (titoli e testi)\n';

const extensionOf = (name: string) => {
	const dot = name.lastIndexOf('.');
	return dot < 0 ? '' : name.slice(dot + 1).toLowerCase();
};
const baseOf = (name: string) => {
	const dot = name.lastIndexOf('.');
	return (dot < 0 ? name : name.slice(0, dot)).toLowerCase();
};

/** A text as it may stand in a PDF string: Latin-1 only, its brackets and backslashes escaped. */
function pdfText(s: string): string {
	return [...s].map((c) => (c.charCodeAt(0) > 0xff ? '?' : c)).join('').replace(/[\\()]/g, (c) => `\\${c}`);
}

/** A valid one-page PDF (A4) whose page names the file. */
export function onePagePdf(name: string): string {
	const text = `BT /F1 24 Tf 72 760 Td (${pdfText(name)}) Tj 0 -36 Td /F1 12 Tf (Documento di esempio della galleria.) Tj ET`;
	const objects = [
		'<< /Type /Catalog /Pages 2 0 R >>',
		'<< /Type /Pages /Kids [3 0 R] /Count 1 >>',
		'<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>',
		`<< /Length ${text.length} >>\nstream\n${text}\nendstream`,
		'<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>'
	];
	let out = '%PDF-1.4\n';
	const offsets: number[] = [];
	objects.forEach((body, i) => {
		offsets.push(out.length);
		out += `${i + 1} 0 obj\n${body}\nendobj\n`;
	});
	const xref = out.length;
	out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`;
	for (const o of offsets) out += `${String(o).padStart(10, '0')} 00000 n \n`;
	out += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
	return out;
}

const latin1 = (s: string) => Uint8Array.from([...s].map((c) => c.charCodeAt(0) & 0xff));

function canvasBlob(width: number, height: number, type: string, draw: (g: CanvasRenderingContext2D) => void | Promise<void>): Promise<Blob> {
	const canvas = document.createElement('canvas');
	canvas.width = width;
	canvas.height = height;
	const g = canvas.getContext('2d')!;
	return Promise.resolve(draw(g)).then(
		() => new Promise<Blob>((resolve, reject) => canvas.toBlob((b) => (b ? resolve(b) : reject(new Error(`no ${type} image`))), type, 0.9))
	);
}

/** A 960 × 600 gradient with the file's name on it, in the file's image type. */
function gradientImage(name: string, type: string): Promise<Blob> {
	return canvasBlob(960, 600, type, (g) => {
		const fill = g.createLinearGradient(0, 0, 960, 600);
		fill.addColorStop(0, '#c2410c');
		fill.addColorStop(1, '#1f2937');
		g.fillStyle = fill;
		g.fillRect(0, 0, 960, 600);
		g.fillStyle = '#ffffff';
		g.font = '600 44px sans-serif';
		g.textAlign = 'center';
		g.fillText(name, 480, 316);
	});
}

/** The logo drawn as PNG at three times its size. */
function logoPng(): Promise<Blob> {
	const side = LOGO_SIDE * 3;
	return canvasBlob(side, side, 'image/png', async (g) => {
		const url = URL.createObjectURL(new Blob([SAMPLE_LOGO_SVG], { type: 'image/svg+xml' }));
		try {
			const img = new Image();
			img.src = url;
			await img.decode();
			g.drawImage(img, 0, 0, side, side);
		} finally {
			URL.revokeObjectURL(url);
		}
	});
}

const IMAGE_TYPES: Record<string, string> = { jpg: 'image/jpeg', jpeg: 'image/jpeg', png: 'image/png', webp: 'image/webp' };

/** The sample file for a name; only the logo and the images need a page to draw them. */
export async function sampleFile(name: string): Promise<Blob> {
	const ext = extensionOf(name);
	if (baseOf(name) === 'logo') return ext === 'svg' ? new Blob([SAMPLE_LOGO_SVG], { type: 'image/svg+xml' }) : logoPng();
	if (ext === 'pdf') return new Blob([latin1(onePagePdf(name))], { type: 'application/pdf' });
	if (IMAGE_TYPES[ext]) return gradientImage(name, IMAGE_TYPES[ext]);
	if (ext === 'csv') return new Blob([SAMPLE_CSV], { type: 'text/csv' });
	if (ext === 'svg') return new Blob([SAMPLE_CIRCLE_SVG], { type: 'image/svg+xml' });
	if (ext === 'md' || ext === 'txt') return new Blob([sampleMarkdown(name)], { type: 'text/markdown' });
	return new Blob([new Uint8Array(1024)], { type: 'application/octet-stream' });
}
