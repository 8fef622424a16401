export default {
	calendar: {
		month: 'Month',
		year: 'Year',
	},
	kanban: {
		moreColumns: 'More columns',
	},
	files: {
		nameSlash: 'A name cannot contain “/”.',
		viewer: {
			emptyFile: 'This file is empty (0 bytes).',
		},
	},
};
