export default {
	calendar: {
		month: 'Mese',
		year: 'Anno',
	},
	kanban: {
		moreColumns: 'Altre colonne',
	},
	files: {
		nameSlash: 'Un nome non può contenere «/».',
		viewer: {
			emptyFile: 'Questo file è vuoto (0 byte).',
		},
	},
};
