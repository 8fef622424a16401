export default {
	connection: {
		offline: "You're offline: the server does not answer.",
		retryIn: (seconds: number) => `Trying again in ${seconds} s…`,
		retrying: 'Trying again…',
		tryNow: 'Try now',
		details: 'Details',
		failed: 'The server does not answer. We try again by ourselves as soon as it is back.',
	},
	calendar: {
		month: 'Month',
		year: 'Year',
	},
	kanban: {
		noCommentsYet: 'No comments yet.',
		moreColumns: 'More columns',
	},
	files: {
		nameSlash: 'A name cannot contain “/”.',
		viewer: {
			emptyFile: 'This file is empty (0 bytes).',
		},
	},
};
