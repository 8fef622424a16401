export default {
	files: {
		download: 'Scarica',
		viewer: {
			unsupported: 'Questo file non si può vedere qui.',
			openWithApp: "Apri con un'app",
			tooBig: 'Questo file è troppo grande per l\'anteprima. Scaricalo per aprirlo.',
			tooBigOffice: 'Questo documento supera i 20 MB. Scaricalo per aprirlo.',
			failed: (message: string) => `Non riusciamo ad aprire il file: ${message}`,
			sheets: 'Fogli',
			emptySheet: 'Questo foglio è vuoto.',
			// The four counts come written in the locale's way, thousands separator included.
			sheetCut: (rows: string, totalRows: string, cols: string, totalCols: string) =>
				`Vedi le prime ${rows} righe su ${totalRows} e ${cols} colonne su ${totalCols}: per il resto scarica il file.`,
		},
	},
};
