export default {
	files: {
		download: 'Scarica',
		viewer: {
			unsupported: 'Questo file non si può vedere qui.',
			openWithApp: "Apri con un'app",
			tooBig: 'Questo file è troppo grande per l\'anteprima. Scaricalo per aprirlo.',
			tooBigOffice: 'Questo documento supera i 20 MB. Scaricalo per aprirlo.',
			failed: (message: string) => `L'anteprima non si è caricata: ${message}`,
			sheets: 'Fogli',
			emptySheet: 'Questo foglio è vuoto.',
			sheetCut: (rows: number, totalRows: number, cols: number, totalCols: number) =>
				`Vedi ${rows} righe di ${totalRows} e ${cols} colonne di ${totalCols}. Scarica il file per vedere tutto.`,
		},
	},
};
