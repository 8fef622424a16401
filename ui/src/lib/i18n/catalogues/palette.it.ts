export default {
	palette: {
		title: 'Vai a…',
		description: 'Scrivi per cercare, usa le frecce e Invio per aprire.',
		placeholder: 'Cerca company, moduli, azioni…',
		placeholderClient: 'Cerca un modulo…',
		empty: 'Nessun risultato.',
		companies: 'Company',
		modules: 'Moduli',
		actions: 'Azioni',
		inCompany: (name: string) => name,
		otherCompanies: 'Altre company',
		sections: 'Sezioni dei moduli',
		writeClient: 'Scrivi al cliente',
		addContact: 'Aggiungi un contatto',
		navigation: 'Vai a',
	},
};
