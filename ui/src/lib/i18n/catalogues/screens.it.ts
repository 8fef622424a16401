export default {
	connection: {
		offline: 'Sei offline: il server non risponde.',
		retryIn: (seconds: number) => `Riprovo tra ${seconds} s…`,
		retrying: 'Riprovo…',
		tryNow: 'Riprova ora',
		details: 'Dettagli',
		failed: 'Il server non risponde. Riprovo da solo appena torna raggiungibile.',
	},
	calendar: {
		month: 'Mese',
		year: 'Anno',
	},
	kanban: {
		noCommentsYet: 'Nessun commento.',
		moreColumns: 'Altre colonne',
	},
	files: {
		nameSlash: 'Un nome non può contenere «/».',
		viewer: {
			emptyFile: 'Questo file è vuoto (0 byte).',
		},
	},
};
