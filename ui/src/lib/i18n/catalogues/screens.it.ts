export default {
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
