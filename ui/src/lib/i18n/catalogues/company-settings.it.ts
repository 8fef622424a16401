// Texts of a company's settings in the console: contacts, logo and colour, image handling.
export default {
	admin: {
		contactsCount: (n: number) => (n === 1 ? '1 contatto' : `${n} contatti`),
		pick: 'Scegli una company',
		modules: 'Moduli',
		email: 'Email',
		add: 'Aggiungi',
		sendWelcome: "Manda l'email di benvenuto",
		welcomeSent: (email: string) => `Email di benvenuto inviata a ${email}.`,
		welcomeFailed: (email: string) => `Contatto aggiunto, ma l'email di benvenuto a ${email} non è partita.`,
		remove: 'Rimuovi',
		weeklyOn: 'Email settimanale attiva',
		weeklyOff: 'Email settimanale spenta',
		weeklyHelp: "Il lunedì, un'email con la settimana della company: cosa abbiamo fatto, cosa la aspetta, le prossime date.",
		roles: {
			sees: 'Vede solo questi moduli, e in Richieste le richieste generali o su questi:',
			noModules: 'La company non ha ancora moduli attivi.',
		},
		logo: 'Logo',
		uploadLogo: 'Carica un logo',
		replaceLogo: 'Sostituisci il logo',
		removeLogo: 'Rimuovi il logo',
		noLogo: 'Ancora nessun logo.',
		logoHint: 'Quadrato, almeno 512 × 512 px. PNG, JPG, WebP o SVG, fino a 5 MB.',
		colorSecondary: 'Secondo colore',
		preview: 'Anteprima',
		previewButton: 'Conferma',
		previewLink: 'Apri il progetto',
		previewPanel: "Un riquadro in evidenza, come quelli delle novità e dei promemoria nell'app.",
		colorAdjusted: (colour: string) =>
			`Con questo colore il testo bianco dei bottoni non si leggeva bene: l'app usa ${colour}, la stessa tinta più scura.`,
		images: {
			title: 'Immagini',
			enabled: 'Ottimizza le immagini prima di caricarle',
			enabledHint:
				'PNG e JPEG diventano WebP, ridotti entro il lato massimo, prima di caricarli: file leggeri, pronti per il sito. SVG e AVIF restano come sono.',
			maxSide: 'Lato massimo (px)',
			quality: 'Qualità',
			qualityHint: 'Da 40 a 100. I PNG si convertono senza perdita.',
		},
	},
};
