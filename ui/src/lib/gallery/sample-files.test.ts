// The gallery's sample files are real files of their kind: the PDF reads back with poppler, the texts are
// what their extension promises, and anything unknown is a kilobyte of zeros.
import { describe, expect, it } from 'vitest';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, rmSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { SAMPLE_CSV, SAMPLE_LOGO_SVG, sampleFile } from './sample-files';

const bytes = async (b: Blob) => new Uint8Array(await b.arrayBuffer());

describe('sample files by name', () => {
	it('a PDF names the file on its one page, its brackets and accents kept', async () => {
		const dir = mkdtempSync(join(tmpdir(), 'tavlo-gallery-'));
		try {
			const name = 'preventivo (bozza) è.pdf';
			const pdf = await sampleFile(name);
			expect(pdf.type).toBe('application/pdf');
			const file = join(dir, 'p.pdf');
			writeFileSync(file, await bytes(pdf));
			const info = execFileSync('pdfinfo', [file], { encoding: 'utf8' });
			expect(info).toMatch(/Pages:\s+1/);
			expect(execFileSync('pdftotext', [file, '-'], { encoding: 'utf8' })).toContain(name);
		} finally {
			rmSync(dir, { recursive: true, force: true });
		}
	});

	it.each([
		['logo.svg', 'image/svg+xml', SAMPLE_LOGO_SVG],
		['listino.csv', 'text/csv', SAMPLE_CSV],
		['cerchio.svg', 'image/svg+xml', '<circle'],
		['note.md', 'text/markdown', '# note.md'],
		['leggimi.txt', 'text/markdown', '# leggimi.txt']
	])('%s is %s', async (name, type, holds) => {
		const f = await sampleFile(name);
		expect(f.type).toBe(type);
		expect(await f.text()).toContain(holds);
	});

	it('anything else is 1,024 zero bytes', async () => {
		const f = await sampleFile('archivio.zip');
		const b = await bytes(f);
		expect([b.length, b.every((x) => x === 0)]).toEqual([1024, true]);
	});
});
