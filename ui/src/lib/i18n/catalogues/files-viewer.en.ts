export default {
	files: {
		download: 'Download',
		viewer: {
			unsupported: "This file can't be previewed here.",
			openWithApp: 'Open with an app',
			tooBig: 'This file is too large to preview. Download it to open it.',
			tooBigOffice: 'This document is larger than 20 MB. Download it to open it.',
			failed: (message: string) => `The preview didn't load: ${message}`,
			sheets: 'Sheets',
			emptySheet: 'This sheet is empty.',
			sheetCut: (rows: number, totalRows: number, cols: number, totalCols: number) =>
				`Showing ${rows} of ${totalRows} rows and ${cols} of ${totalCols} columns. Download the file to see everything.`,
		},
	},
};
