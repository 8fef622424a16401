import * as XLSX from 'xlsx';
import { describe, expect, it } from 'vitest';
import { catalogues } from '$lib/i18n/catalogues';
import { fileIconKind, formatCount, formatSize, splitBySize, thumbnailType, viewerKind } from './kinds';
import { columnLetters, csvSheet, detectSeparator, parseDelimited, workbookSheets, type SheetLib } from './sheets';

describe('viewerKind', () => {
	it.each([
		['report.PDF', '', 'pdf'],
		['x', 'application/pdf', 'pdf'],
		['a.docx', '', 'docx'],
		['DATA.CSV', 'application/vnd.ms-excel', 'sheet'],
		['old.xls', 'application/vnd.ms-excel', 'sheet'],
		['photo', 'image/heic', 'image'],
		['photo.avif', '', 'image'],
		['voice.m4a', '', 'audio'],
		['clip.mov', '', 'video'],
		['README.md', '', 'markdown'],
		['conf.yaml', '', 'text'],
		['notes', 'text/plain', 'text'],
		['blob', 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', 'docx'],
		['blob', 'application/vnd.ms-excel', 'sheet'],
		['a.png', 'application/vnd.ms-excel', 'image'],
		['noext', '', 'none'],
		['archive.zip', 'application/zip', 'none'],
	])('%s (%s) is %s', (name, type, kind) => {
		expect(viewerKind(name, type)).toBe(kind);
	});
});

describe('file helpers', () => {
	it('split files at 50 MiB', () => {
		const r = splitBySize([
			{ name: 'a', size: 52_428_800 },
			{ name: 'b', size: 52_428_801 },
		]);
		expect([r.ok.map((f) => f.name), r.tooBig]).toEqual([['a'], ['b']]);
	});

	it.each([
		[512, 'en', '512 B'],
		[1536, 'en', '1.5 KB'],
		[1536, 'it', '1,5 KB'],
		[10 * 1024, 'en', '10 KB'],
		[5 * 1024 ** 4, 'en', '5,120 GB'],
	] as const)('formatSize(%d, %s) = %s', (bytes, locale, text) => {
		expect(formatSize(bytes, locale)).toBe(text);
	});

	it.each([
		['en', "You're seeing the first 1,000 of 4,999 rows and 100 of 12,000 columns: download the file for the rest.", "We can't open the file: bad XRef"],
		['it', 'Vedi le prime 1.000 righe su 4.999 e 100 colonne su 12.000: per il resto scarica il file.', 'Non riusciamo ad aprire il file: bad XRef'],
	] as const)('the viewer writes a cut sheet and a failure in %s, counts with the thousands separator', (locale, cut, failed) => {
		const t = catalogues[locale].files.viewer;
		const n = (x: number) => formatCount(x, locale);
		expect(t.sheetCut(n(1000), n(4999), n(100), n(12000))).toBe(cut);
		expect(t.failed('bad XRef')).toBe(failed);
	});

	it.each([
		['x.bin', 'video/mp4', 'video'],
		['x.tar', '', 'archive'],
		['x.numbers', '', 'sheet'],
		['x.pages', '', 'text'],
		['x.exe', '', 'other'],
	])('fileIconKind(%s, %s) = %s', (name, type, kind) => {
		expect(fileIconKind(name, type)).toBe(kind);
	});

	it('allows a thumbnail only for a stored image of at most 8 MiB', () => {
		expect(thumbnailType('f1', 'a.jpg', '', 8_388_608)).toBe('image/jpeg');
		expect(thumbnailType('f1', 'a.jpg', '', 9_000_000)).toBeNull();
		expect(thumbnailType('f1', 'scan', 'image/tiff', undefined)).toBe('image/tiff');
		expect(thumbnailType('tmp-1', 'a.png', '', 10)).toBeNull();
		expect(thumbnailType('f1', 'a.pdf', 'application/pdf', 10)).toBeNull();
	});
});

describe('CSV and TSV', () => {
	it.each([
		['a;b;c,d\n1;2;3', ';'],
		['a,b\n1;2;3;4', ','],
		['"a;b;c",d,e\n', ','],
		['a|b|c\n', '|'],
		['a\tb\n', '\t'],
		['just one column\n', ','],
		['a,b;c\n', ','],
	])('%j splits at %j', (text, sep) => {
		expect(detectSeparator(text)).toBe(sep);
	});

	it('parses quotes, doubled quotes, separators and line ends inside quotes, and every line ending', () => {
		const { rows, count } = parseDelimited('\uFEFFa,"b ""q"", c",d\r\n"multi\nline",x\ry\n\nlast', ',');
		expect(rows).toEqual([['a', 'b "q", c', 'd'], ['multi\nline', 'x'], ['y'], [''], ['last']]);
		expect(count).toBe(5);
		expect(parseDelimited('a,b\n', ',').rows).toEqual([['a', 'b']]);
	});

	it('shows 1,000 data rows of a 5,000-row file with the true total', () => {
		const text = ['h1,h2', ...Array.from({ length: 4999 }, (_, i) => `${i},x`)].join('\n');
		const s = csvSheet('big.csv', text, 'csv');
		expect([s.rows.length, s.totalRows, s.cols, s.firstRow, s.named]).toEqual([1000, 4999, ['h1', 'h2'], 2, true]);
	});

	it('shows 100 of 200 columns and no more than 50,000 cells, naming blank titles by letters', () => {
		const header = Array.from({ length: 200 }, (_, i) => (i === 1 ? '' : `c${i}`)).join(',');
		const row = Array.from({ length: 200 }, () => 'v').join(',');
		const s = csvSheet('wide.csv', [header, ...Array.from({ length: 800 }, () => row)].join('\n'), 'csv');
		expect([s.cols.length, s.totalCols, s.rows.length, s.rows[0].length]).toEqual([100, 200, 500, 100]);
		expect(s.cols[1]).toBe('B');
		expect(csvSheet('e.csv', '', 'csv').rows).toEqual([]);
	});

	it('names columns A..Z then AA', () => {
		expect([0, 25, 26, 27, 701, 702].map(columnLetters)).toEqual(['A', 'Z', 'AA', 'AB', 'ZZ', 'AAA']);
	});
});

describe('workbooks', () => {
	function book(sheets: { name: string; rows: unknown[][]; hidden?: boolean }[], type: 'xlsx' | 'ods' = 'xlsx') {
		const wb = XLSX.utils.book_new();
		for (const s of sheets) XLSX.utils.book_append_sheet(wb, XLSX.utils.aoa_to_sheet(s.rows), s.name);
		wb.Workbook = { Sheets: sheets.map((s) => ({ Hidden: s.hidden ? 1 : 0 })) } as never;
		return new Uint8Array(XLSX.write(wb, { type: 'array', bookType: type }));
	}

	it('keeps visible sheets in order with formatted texts, letters as titles and blank rows kept', () => {
		const bytes = book([
			{ name: 'Uno', rows: [['a', 1.5], [], [null, 'x']] },
			{ name: 'Hidden', rows: [['h']], hidden: true },
			{ name: 'Due', rows: [] },
		]);
		const sheets = workbookSheets(XLSX as unknown as SheetLib, bytes);
		expect(sheets.map((s) => s.name)).toEqual(['Uno', 'Due']);
		expect(sheets[0]).toMatchObject({ cols: ['A', 'B'], firstRow: 1, rows: [['a', '1.5'], ['', ''], ['', 'x']], totalRows: 3, totalCols: 2, named: false });
		expect(sheets[1].rows).toEqual([]);
	});

	it('reads at most 1,000 rows but reports the full size, and keeps 100 columns within 50,000 cells', () => {
		const rows = Array.from({ length: 1500 }, (_, r) => Array.from({ length: 200 }, (_, c) => `${r}:${c}`));
		const [s] = workbookSheets(XLSX as unknown as SheetLib, book([{ name: 'Big', rows }]));
		expect([s.totalRows, s.totalCols, s.cols.length, s.rows.length]).toEqual([1500, 200, 100, 500]);
		expect(s.rows[499][99]).toBe('499:99');
		// Writing and reading 300,000 cells is CPU-bound work of several seconds even alone; beside the rest
		// of the suite it needs room.
	}, 120_000);

	it('shows every sheet when all are hidden, and does not evaluate formulas', () => {
		const wb = XLSX.utils.book_new();
		const ws = XLSX.utils.aoa_to_sheet([[1, 2]]);
		ws['C1'] = { t: 'n', f: 'A1+B1' };
		ws['!ref'] = 'A1:C1';
		XLSX.utils.book_append_sheet(wb, ws, 'Only');
		wb.Workbook = { Sheets: [{ Hidden: 1 }] } as never;
		const [s] = workbookSheets(XLSX as unknown as SheetLib, new Uint8Array(XLSX.write(wb, { type: 'array', bookType: 'xlsx' })));
		expect(s.name).toBe('Only');
		expect(s.rows[0].slice(0, 2)).toEqual(['1', '2']);
		expect(s.rows[0][2]).not.toBe('3');
	});
});

describe('file icons', () => {
	it('every icon kind has an icon of its own', async () => {
		const { FILE_ICONS, fileIcon } = await import('./icons');
		const kinds = ['image', 'video', 'audio', 'archive', 'sheet', 'text', 'other'] as const;
		expect(Object.keys(FILE_ICONS).sort()).toEqual([...kinds].sort());
		expect(new Set(kinds.map((k) => FILE_ICONS[k])).size).toBe(kinds.length);
		expect(fileIcon('clip.mov', 'video/quicktime')).toBe(FILE_ICONS.video);
		expect(fileIcon('dati.xlsx', '')).toBe(FILE_ICONS.sheet);
		expect(fileIcon('foto.zip', '')).toBe(FILE_ICONS.archive);
	});
});
