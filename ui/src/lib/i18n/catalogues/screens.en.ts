export default {
	files: {
		nameSlash: 'A name cannot contain “/”.',
		viewer: {
			emptyFile: 'This file is empty (0 bytes).',
		},
	},
};
