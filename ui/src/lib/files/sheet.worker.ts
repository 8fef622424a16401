// Reads a workbook away from the page: a hostile file can reach nothing but this worker.
import * as XLSX from 'xlsx';
import { workbookSheets, type SheetLib } from './sheets';
import { errorMessage } from '$lib/utils/error';

self.onmessage = (event: MessageEvent<{ id: number; bytes: Uint8Array }>) => {
	const { id, bytes } = event.data;
	try {
		const sheets = workbookSheets(XLSX as unknown as SheetLib, bytes);
		(self as unknown as Worker).postMessage({ id, sheets });
	} catch (e) {
		(self as unknown as Worker).postMessage({ id, error: errorMessage(e) });
	}
};
