import { describe, expect, it } from 'vitest';
import { openView, type OpenDeps } from './open';
import type { OpenFile } from './kinds';

function deps(bytes: Uint8Array | Error) {
	const calls: string[] = [];
	const d: OpenDeps = {
		load: async (id, v) => {
			calls.push(`load ${id} ${v ?? ''}`.trim());
			if (bytes instanceof Error) throw bytes;
			return bytes;
		},
		readWorkbook: async () => {
			calls.push('workbook');
			return [];
		},
		renderDocx: async () => {
			calls.push('docx');
			return {} as Element;
		},
		objectUrl: (_b, type) => {
			calls.push(`url ${type}`);
			return 'blob:x';
		},
	};
	return { d, calls };
}

const file = (name: string, type = '', size?: number, v?: number): OpenFile => ({ id: 'f1', name, type, size, v });
const big = (n: number) => new Uint8Array(n);

describe('opening a file in the viewer', () => {
	it('shows the too-big notice for a 25 MB Word file without loading anything', async () => {
		const { d, calls } = deps(big(1));
		expect((await openView(file('contract.docx', '', 25_000_000), d)).view).toEqual({ state: 'tooBigOffice' });
		expect(calls).toEqual([]);
	});

	it('checks the loaded size of office files again', async () => {
		const { d, calls } = deps(big(20_971_521));
		expect((await openView(file('sheet.xlsx'), d)).view).toEqual({ state: 'tooBigOffice' });
		expect(calls).toEqual(['load f1']);
	});

	it('offers nothing to load for a file without extension or type', async () => {
		const { d, calls } = deps(big(1));
		expect(await openView(file('README'), d)).toEqual({ kind: 'none', view: { state: 'unsupported' } });
		expect(calls).toEqual([]);
	});

	it('reads CSV itself and hands other workbooks to the spreadsheet worker', async () => {
		const csv = await openView(file('DATA.CSV', 'application/vnd.ms-excel'), deps(new TextEncoder().encode('a;b\n1;2')).d);
		expect(csv.view).toMatchObject({ state: 'sheets', sheets: [{ cols: ['a', 'b'], rows: [['1', '2']] }] });
		const { d, calls } = deps(big(10));
		await openView(file('old.xls', 'application/vnd.ms-excel'), d);
		expect(calls).toEqual(['load f1', 'workbook']);
	});

	it('refuses text, Markdown and CSV above 2,000,000 bytes', async () => {
		for (const name of ['log.txt', 'notes.md', 'rows.tsv']) {
			expect((await openView(file(name), deps(big(2_000_001)).d)).view).toEqual({ state: 'tooBig' });
		}
		expect((await openView(file('log.txt'), deps(new TextEncoder().encode('è')).d)).view).toEqual({ state: 'text', text: 'è' });
	});

	it('gives media the type of its extension, loads the shown version, and reports a failed load', async () => {
		const { d, calls } = deps(big(4));
		await openView(file('clip.mov', 'application/octet-stream', 4, 3), d);
		expect(calls).toEqual(['load f1 3', 'url video/quicktime']);
		expect((await openView(file('a.pdf'), deps(new Error('gone')).d)).view).toEqual({ state: 'failed', message: 'gone' });
	});

	it('says a 0-byte file is empty; a PDF goes to the PDF renderer with its bytes, not to the browser', async () => {
		for (const name of ['vuoto.pdf', 'vuoto.txt', 'vuoto.png']) {
			expect((await openView(file(name), deps(big(0)).d)).view).toEqual({ state: 'empty' });
		}
		const { d, calls } = deps(new Uint8Array([37, 80, 68, 70]));
		expect((await openView(file('Requisiti.pdf', 'application/pdf'), d)).view).toEqual({ state: 'pdf', bytes: new Uint8Array([37, 80, 68, 70]) });
		expect(calls).toEqual(['load f1']);
	});
});
