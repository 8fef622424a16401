import { MAX_CSV_ROWS, MAX_SHEET_CELLS, MAX_SHEET_COLS, MAX_SHEET_ROWS } from './kinds';

export interface Sheet {
	name: string;
	cols: string[];
	firstRow: number;
	rows: string[][];
	totalRows: number;
	totalCols: number;
	named: boolean;
}

/** A, B, ... Z, AA, AB, ... for a zero-based column index. */
export function columnLetters(index: number): string {
	let n = index + 1;
	let s = '';
	while (n > 0) {
		const r = (n - 1) % 26;
		s = String.fromCharCode(65 + r) + s;
		n = Math.floor((n - 1) / 26);
	}
	return s;
}

export function rowsShown(rows: number, colsShown: number): number {
	return Math.max(1, Math.min(rows, MAX_SHEET_ROWS, Math.floor(MAX_SHEET_CELLS / Math.max(1, colsShown))));
}

/** The separator of a CSV file from its first line: the most frequent of , ; tab | outside quotes. */
export function detectSeparator(text: string): string {
	const candidates = [',', ';', '\t', '|'];
	const counts = [0, 0, 0, 0];
	let quoted = false;
	for (const ch of text.replace(/^\uFEFF/, '')) {
		if (ch === '"') quoted = !quoted;
		else if (!quoted && (ch === '\n' || ch === '\r')) break;
		else if (!quoted) {
			const i = candidates.indexOf(ch);
			if (i >= 0) counts[i]++;
		}
	}
	let best = 0;
	for (let i = 1; i < 4; i++) if (counts[i] > counts[best]) best = i;
	return counts[best] === 0 ? ',' : candidates[best];
}

/** Rows of a delimited text; counts every row but keeps at most `keep`. */
export function parseDelimited(text: string, sep: string, keep = MAX_CSV_ROWS): { rows: string[][]; count: number } {
	const src = text.replace(/^\uFEFF/, '');
	const rows: string[][] = [];
	let count = 0;
	let row: string[] = [];
	let field = '';
	let quoted = false;
	let atFieldStart = true;
	let rowHasContent = false;
	const endRow = () => {
		row.push(field);
		count++;
		if (rows.length < keep) rows.push(row);
		row = [];
		field = '';
		atFieldStart = true;
		rowHasContent = false;
	};
	for (let i = 0; i < src.length; i++) {
		const ch = src[i];
		if (quoted) {
			if (ch === '"') {
				if (src[i + 1] === '"') {
					field += '"';
					i++;
				} else quoted = false;
			} else field += ch;
			continue;
		}
		if (ch === '"' && atFieldStart) {
			quoted = true;
			atFieldStart = false;
			rowHasContent = true;
		} else if (ch === sep) {
			row.push(field);
			field = '';
			atFieldStart = true;
			rowHasContent = true;
		} else if (ch === '\n' || ch === '\r') {
			if (ch === '\r' && src[i + 1] === '\n') i++;
			endRow();
		} else {
			field += ch;
			atFieldStart = false;
			rowHasContent = true;
		}
	}
	if (rowHasContent || field !== '' || row.length > 0) endRow();
	return { rows, count };
}

export function csvSheet(name: string, text: string, ext: string): Sheet {
	const sep = ext === 'tsv' ? '\t' : detectSeparator(text);
	const { rows, count } = parseDelimited(text, sep);
	if (rows.length === 0) return { name, cols: [], firstRow: 1, rows: [], totalRows: 0, totalCols: 0, named: true };
	const header = rows[0];
	const width = rows.reduce((w, r) => Math.max(w, r.length), 0);
	const colsShown = Math.min(width, MAX_SHEET_COLS);
	const data = rows.slice(1);
	const shown = data.length === 0 ? 0 : rowsShown(data.length, colsShown);
	const cols = Array.from({ length: colsShown }, (_, i) => (header[i] ?? '').trim() === '' ? columnLetters(i) : header[i]);
	return {
		name,
		cols,
		firstRow: 2,
		rows: data.slice(0, shown).map((r) => Array.from({ length: colsShown }, (_, i) => r[i] ?? '')),
		totalRows: count - 1,
		totalCols: width,
		named: true,
	};
}

// The parts of SheetJS that reading a workbook needs.
export interface SheetLib {
	read(data: Uint8Array, opts: Record<string, unknown>): {
		SheetNames: string[];
		Sheets: Record<string, Record<string, any>>;
		Workbook?: { Sheets?: { Hidden?: number }[] };
	};
	utils: {
		decode_range(ref: string): { s: { r: number; c: number }; e: { r: number; c: number } };
		encode_cell(cell: { r: number; c: number }): string;
		format_cell(cell: unknown): string;
	};
}

/** The visible sheets of a workbook, each cut to the viewer's row, column and cell limits. */
export function workbookSheets(XLSX: SheetLib, bytes: Uint8Array): Sheet[] {
	const wb = XLSX.read(bytes, {
		type: 'array',
		sheetRows: MAX_SHEET_ROWS,
		cellHTML: false,
		cellFormula: false,
		cellStyles: false,
		cellDates: false,
	});
	const meta = wb.Workbook?.Sheets ?? [];
	let names = wb.SheetNames.filter((_, i) => !meta[i]?.Hidden);
	if (names.length === 0) names = wb.SheetNames;
	return names.map((name) => {
		const ws = wb.Sheets[name];
		const ref = ws?.['!ref'];
		if (!ref) return { name, cols: [], firstRow: 1, rows: [], totalRows: 0, totalCols: 0, named: false };
		const full = XLSX.utils.decode_range(ws['!fullref'] ?? ref);
		const read = XLSX.utils.decode_range(ref);
		const readCols = read.e.c - read.s.c + 1;
		const colsShown = Math.min(readCols, MAX_SHEET_COLS);
		const shown = rowsShown(read.e.r - read.s.r + 1, colsShown);
		const rows: string[][] = [];
		for (let r = read.s.r; r < read.s.r + shown; r++) {
			const row: string[] = [];
			for (let c = read.s.c; c < read.s.c + colsShown; c++) {
				const cell = ws[XLSX.utils.encode_cell({ r, c })];
				row.push(cell ? XLSX.utils.format_cell(cell) : '');
			}
			rows.push(row);
		}
		return {
			name,
			cols: Array.from({ length: colsShown }, (_, i) => columnLetters(read.s.c + i)),
			firstRow: read.s.r + 1,
			rows,
			totalRows: full.e.r - full.s.r + 1,
			totalCols: full.e.c - full.s.c + 1,
			named: false,
		};
	});
}
