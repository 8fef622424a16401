// The console's texts: every key of the admin namespace in both languages, and the texts the screens
// must say word for word.
import { describe, expect, it } from 'vitest';
import { catalogues } from '$lib/i18n/catalogues';

const ADMIN_KEYS = [
	'refresh', 'refreshHint', 'tabs', 'closeTab', 'title', 'backToApp', 'allCompanies', 'overviewLead', 'contactsCount',
	'noActiveModules', 'searchCompanies', 'noMatch', 'park', 'parked', 'undo', 'parkHelp', 'parkedHelp', 'unpark',
	'weeklyOn', 'weeklyOff', 'weeklyHelp', 'waitingTitle', 'waitingKinds.request', 'waitingKinds.feedback',
	'waitingKinds.answer', 'waitingKinds.question', 'statActive', 'statActiveNote', 'statTrial', 'statTrialNote',
	'statEnding', 'statEndingNote', 'statNoContacts', 'statNoContactsNote', 'modulesCount', 'pausedCount', 'endsOn',
	'moreContacts', 'notifyWebhook', 'notifyTelegram', 'companies', 'newCompany', 'newCompanyLead', 'name', 'create',
	'save', 'saved', 'roles.owner', 'roles.member', 'roles.sees', 'roles.noModules', 'images.title', 'images.enabled',
	'images.enabledHint', 'images.maxSide', 'images.quality', 'images.qualityHint', 'noCompanies', 'pick',
	'companySettings', 'identity', 'branding', 'brandingLead', 'logo', 'uploadLogo', 'replaceLogo', 'removeLogo',
	'noLogo', 'logoHint', 'preview', 'previewButton', 'previewLink', 'previewPanel', 'colorAdjusted', 'color',
	'colorSecondary', 'noColor', 'contacts', 'contactsLead', 'noContacts', 'email', 'add', 'sendWelcome', 'welcomeSent',
	'welcomeFailed', 'remove', 'modules', 'activeModules', 'inactiveModules', 'notifications', 'notificationsLead',
	'webhook', 'telegram.title', 'telegram.lead', 'telegram.webhookWins', 'telegram.notConfigured', 'telegram.to',
	'telegram.all', 'telegram.nobody', 'telegram.yours', 'telegram.linked', 'telegram.link', 'telegram.linkLead',
	'telegram.open', 'telegram.waiting', 'telegram.code', 'telegram.unlink', 'telegram.linkedToast',
	'telegram.testSent', 'webhookHint', 'webhookMissing', 'webhookTest', 'webhookTestSent', 'modulesLead', 'status',
	'statuses.disabled', 'statuses.active', 'statuses.trial', 'statuses.paused', 'startsAt', 'endsAt', 'notes',
	'noDate', 'icon', 'iconDefault', 'group', 'groupDefault', 'groupHint', 'logoTitle', 'logoUpload', 'logoFavicon',
	'logoRemove', 'instanceName', 'visibility', 'unsaved', 'notesPh', 'forClient', 'period', 'description',
	'descriptionHint', 'moduleSettings', 'openActivation', 'instanceNameHint', 'addInstance', 'removeInstance',
	'removeInstanceTitle', 'removeInstanceLead', 'noAccess'
];

const at = (tree: unknown, key: string) => key.split('.').reduce<any>((o, k) => (o == null ? o : o[k]), tree);

describe('the admin texts', () => {
	it.each(['it', 'en'] as const)('%s has every key of the namespace', (locale) => {
		expect(ADMIN_KEYS).toHaveLength(148);
		expect(ADMIN_KEYS.filter((k) => at((catalogues as any)[locale].admin, k) === undefined)).toEqual([]);
	});

	it.each([
		['noAccess', [], 'This section is for the Tavlo team only.', 'Questa sezione è solo per il team Tavlo.'],
		['title', [], 'Tavlo admin', 'Tavlo admin'],
		['refreshHint', ['Ctrl+R'], 'Refresh the data (Ctrl+R)', 'Aggiorna i dati (Ctrl+R)'],
		['closeTab', ['Officina Rossi'], 'Close Officina Rossi', 'Chiudi Officina Rossi'],
		['overviewLead', [1], 'One company.', 'Una company.'],
		['overviewLead', [4], '4 companies.', '4 company.'],
		['park', [], 'Waiting on the client', 'Aspettiamo il cliente'],
		['parked', [], 'Off «Waiting on us»: it comes back when the client answers.', 'Tolta da «In attesa di noi»: torna quando il cliente risponde.'],
		['parkHelp', [], 'Their move: off «Waiting on us» until the client answers.', "Tocca a lui: togli dall'elenco «In attesa di noi» finché il cliente non risponde."],
		['waitingTitle', [], 'Waiting on us', 'In attesa di noi'],
		['statEndingNote', [], 'Within 30 days', 'Entro 30 giorni'],
		['statNoContactsNote', [], "The client can't sign in yet", 'Il cliente non può ancora entrare'],
		['pausedCount', [1], '1 paused', '1 in pausa'],
		['pausedCount', [3], '3 paused', '3 in pausa'],
		['moreContacts', [1], 'and 1 more', 'e un altro'],
		['moreContacts', [3], 'and 3 more', 'e altri 3'],
		['roles.sees', [], 'Sees only these modules, and in Requests the general ones or about these:', 'Vede solo questi moduli, e in Richieste le richieste generali o su questi:'],
		['images.enabledHint', [], 'PNG and JPEG become WebP, scaled within the longest side, before upload: light files, ready for the website. SVG and AVIF stay as they are.',
			'PNG e JPEG diventano WebP, ridotti entro il lato massimo, prima di caricarli: file leggeri, pronti per il sito. SVG e AVIF restano come sono.'],
		['images.qualityHint', [], 'From 40 to 100. PNGs convert losslessly.', 'Da 40 a 100. I PNG si convertono senza perdita.'],
		['logoHint', [], 'Square, at least 512 × 512 px. PNG, JPG, WebP or SVG, up to 5 MB.', 'Quadrato, almeno 512 × 512 px. PNG, JPG, WebP o SVG, fino a 5 MB.'],
		['colorAdjusted', ['#8A7F00'], "White button text didn't read well on this colour: the app uses #8A7F00, the same hue darker.",
			"Con questo colore il testo bianco dei bottoni non si leggeva bene: l'app usa #8A7F00, la stessa tinta più scura."],
		['contactsLead', [], 'Who signs in to the app for this company. A new email creates the customer on Shopify.', "Chi accede all'app per questa company. Un'email nuova crea il cliente su Shopify."],
		['welcomeSent', ['anna@example.it'], 'Welcome email sent to anna@example.it.', 'Email di benvenuto inviata a anna@example.it.'],
		['welcomeFailed', ['anna@example.it'], "Contact added, but the welcome email to anna@example.it didn't go out.", "Contatto aggiunto, ma l'email di benvenuto a anna@example.it non è partita."],
		['telegram.webhookWins', [], 'This company has a webhook: notifications go there. Telegram is used only without a webhook.',
			'Questa company ha un webhook: le notifiche vanno lì. Telegram si usa solo senza webhook.'],
		['telegram.notConfigured', [], "The team's Telegram bot isn't set up on tavlo-api yet.", 'Il bot Telegram del team non è ancora configurato su tavlo-api.'],
		['telegram.waiting', ['tavlo_team_bot'], "Waiting for you to press Start on @tavlo_team_bot. If Telegram didn't open, send it this message:",
			'Aspettiamo che premi Avvia su @tavlo_team_bot. Se Telegram non si è aperto, mandagli questo messaggio:'],
		['modulesLead', [], "Turn the company's modules on, the same one more than once if needed (one per site). Off deletes nothing: status, dates and notes stay.",
			"Attiva i moduli della company, anche più volte lo stesso (un sito, un'attivazione). Spento non cancella niente: stato, date e note restano."],
		['groupDefault', ['Sito'], "The module's own (Sito)", 'Quella del modulo (Sito)'],
		['removeInstanceTitle', ['Sito vetrina'], 'Remove “Sito vetrina”?', 'Rimuovere «Sito vetrina»?'],
		['removeInstanceLead', [], "Its blocks' notes, reports and files go with it. To just stop it, set it to Off.",
			"Con l'attivazione spariscono le note, le segnalazioni e i file dei suoi blocchi. Per fermarla e basta, mettila su Spento."]
	] as const)('%s %j reads as written', (key, args, en, it_) => {
		const text = (locale: 'it' | 'en') => {
			const v = at((catalogues as any)[locale].admin, key);
			return typeof v === 'function' ? v(...args) : v;
		};
		expect([text('en'), text('it')]).toEqual([en, it_]);
	});
});
