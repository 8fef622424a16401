export default {
	palette: {
		title: 'Go to…',
		description: 'Type to search, use the arrows and Enter to open.',
		placeholder: 'Search companies, modules, actions…',
		placeholderClient: 'Search for a module…',
		empty: 'No results.',
		companies: 'Companies',
		modules: 'Modules',
		actions: 'Actions',
		inCompany: (name: string) => name,
		otherCompanies: 'Other companies',
		sections: 'Module sections',
		writeClient: 'Write to the client',
		addContact: 'Add a contact',
		navigation: 'Go to',
	},
};
