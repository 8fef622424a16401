export default {
	files: {
		download: 'Download',
		viewer: {
			unsupported: "This file can't be previewed here.",
			openWithApp: 'Open with an app',
			tooBig: 'This file is too large to preview. Download it to open it.',
			tooBigOffice: 'This document is larger than 20 MB. Download it to open it.',
			failed: (message: string) => `We can't open the file: ${message}`,
			sheets: 'Sheets',
			emptySheet: 'This sheet is empty.',
			// The four counts come written in the locale's way, thousands separator included.
			sheetCut: (rows: string, totalRows: string, cols: string, totalCols: string) =>
				`You're seeing the first ${rows} of ${totalRows} rows and ${cols} of ${totalCols} columns: download the file for the rest.`,
		},
	},
};
