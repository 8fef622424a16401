// The release notes built into the interface, newest first. Team-only notes carry `admin`.
export interface ReleaseItem {
	it: string;
	en?: string;
	admin?: boolean;
}
export interface Release {
	version: string;
	date: string;
	items: ReleaseItem[];
}

export const MINOR_FIXES_ITEM: ReleaseItem = {
	it: 'Correzioni minori e aggiornamento delle dipendenze.',
	en: 'Minor bug fixes and dependency updates.',
};

export const CHANGELOG: Release[] = [
	{"version": "0.0.53", "date": "2026-11-25", "items": [{"it": "Console del team: panoramica delle aziende, lista «In attesa da noi» con parcheggio e annulla, calendario del team.", "en": "Team console: companies overview, the «Waiting on us» list with parking and undo, the team calendar.", "admin": true}, {"it": "Menu dell'account con lingua, avvisi via e-mail, app per il telefono e Tavlo in Claude.", "en": "Account menu with language, e-mail updates, phone apps and Tavlo in Claude."}, {"it": "Video tutorial dei moduli, con capitoli e sottotitoli.", "en": "Module tutorial videos, with chapters and subtitles."}]},
	{"version": "0.0.52", "date": "2026-11-24", "items": [{"it": "Riepilogo giornaliero per il team, con un solo avviso al giorno.", "en": "Daily recap for the team, with a single notice a day.", "admin": true}]},
	{"version": "0.0.51", "date": "2026-11-24", "items": []},
	{"version": "0.0.50", "date": "2026-11-23", "items": [{"it": "Archivio: ricerca nei documenti anche senza connessione.", "en": "Archivio: search your documents even offline."}]},
	{"version": "0.0.49", "date": "2026-11-23", "items": [{"it": "Chiavi live per Tessary: una per ogni Mac, revocabili.", "en": "Live keys for Tessary: one per Mac, revocable.", "admin": true}]},
	{"version": "0.0.48", "date": "2026-11-22", "items": []},
	{"version": "0.0.47", "date": "2026-11-22", "items": [{"it": "Preventivi: PDF con il logo e i colori dell'azienda.", "en": "Quotes: PDFs with the company's logo and colours."}, {"it": "Preventivi: bozza dal testo di una richiesta.", "en": "Quotes: a draft from a request's text."}]},
	{"version": "0.0.46", "date": "2026-11-21", "items": []},
	{"version": "0.0.45", "date": "2026-11-21", "items": [{"it": "WhatsApp e Telegram: conversazioni passate a una persona e prenotazioni in un'unica vista.", "en": "WhatsApp and Telegram: conversations handed to a person and bookings in one view."}]},
	{"version": "0.0.44", "date": "2026-11-20", "items": [{"it": "Vista come cliente: nessuna modifica parte mentre si guarda.", "en": "View as client: no change is sent while looking.", "admin": true}]},
	{"version": "0.0.43", "date": "2026-11-20", "items": []},
	{"version": "0.0.42", "date": "2026-11-19", "items": [{"it": "Richieste: rispondi dal riquadro senza perdere il punto nella conversazione.", "en": "Requests: reply from the pane without losing your place in the thread."}]},
	{"version": "0.0.41", "date": "2026-11-19", "items": []},
	{"version": "0.0.40", "date": "2026-11-18", "items": [{"it": "Blocchi: i file fino a 50 MB si caricano con l'avanzamento.", "en": "Blocks: files up to 50 MB upload with progress."}]},
	{"version": "0.0.39", "date": "2026-11-17", "items": []},
	{"version": "0.0.38", "date": "2026-11-17", "items": [{"it": "Notifiche sul computer, da accendere e spegnere dal menu.", "en": "Notifications on this computer, switched on and off from the menu."}]},
	{"version": "0.0.37", "date": "2026-11-16", "items": []},
	{"version": "0.0.36", "date": "2026-11-16", "items": [{"it": "Moduli di prova con la data di fine in evidenza.", "en": "Trial modules show their end date."}]},
	{"version": "0.0.35", "date": "2026-11-15", "items": []},
	{"version": "0.0.34", "date": "2026-11-15", "items": []},
	{"version": "0.0.33", "date": "2026-11-14", "items": [{"it": "Profilo: foto, nome e telefono con prefisso del paese.", "en": "Profile: photo, name and phone with its country code."}]},
	{"version": "0.0.32", "date": "2026-11-14", "items": []},
	{"version": "0.0.31", "date": "2026-11-13", "items": []},
	{"version": "0.0.30", "date": "2026-11-13", "items": [{"it": "Log del server demo con le credenziali mascherate.", "en": "Demo server log with masked credentials.", "admin": true}]},
	{"version": "0.0.29", "date": "2026-11-12", "items": []},
	{"version": "0.0.28", "date": "2026-11-12", "items": []},
	{"version": "0.0.27", "date": "2026-11-11", "items": [{"it": "Palette dei comandi con Ctrl+K.", "en": "Command palette with Ctrl+K."}]},
	{"version": "0.0.26", "date": "2026-11-10", "items": []},
	{"version": "0.0.25", "date": "2026-11-10", "items": []},
	{"version": "0.0.24", "date": "2026-11-09", "items": [{"it": "Aggiornamenti firmati, installati al riavvio.", "en": "Signed updates, installed on restart."}]},
	{"version": "0.0.23", "date": "2026-11-09", "items": []},
	{"version": "0.0.22", "date": "2026-11-08", "items": []},
	{"version": "0.0.21", "date": "2026-11-08", "items": []},
	{"version": "0.0.20", "date": "2026-11-07", "items": [{"it": "Accesso con l'account del negozio in una finestra a parte.", "en": "Sign-in with the shop account in a window of its own."}]},
	{"version": "0.0.19", "date": "2026-11-07", "items": []},
	{"version": "0.0.18", "date": "2026-11-06", "items": []},
	{"version": "0.0.17", "date": "2026-11-06", "items": []},
	{"version": "0.0.16", "date": "2026-11-05", "items": []},
	{"version": "0.0.15", "date": "2026-11-05", "items": [{"it": "Prima versione in italiano e in inglese.", "en": "First version in Italian and English."}]},
	{"version": "0.0.14", "date": "2026-11-04", "items": []},
	{"version": "0.0.13", "date": "2026-11-03", "items": []},
	{"version": "0.0.12", "date": "2026-11-03", "items": []},
	{"version": "0.0.11", "date": "2026-11-02", "items": []},
	{"version": "0.0.10", "date": "2026-11-02", "items": [{"it": "Controlli di crash con i rapporti inviati al team.", "en": "Crash checks with reports sent to the team.", "admin": true}]},
	{"version": "0.0.9", "date": "2026-11-01", "items": []},
	{"version": "0.0.8", "date": "2026-11-01", "items": []},
	{"version": "0.0.7", "date": "2026-10-31", "items": []},
	{"version": "0.0.6", "date": "2026-10-31", "items": []},
	{"version": "0.0.5", "date": "2026-10-30", "items": []},
	{"version": "0.0.4", "date": "2026-10-30", "items": []},
	{"version": "0.0.3", "date": "2026-10-29", "items": []},
	{"version": "0.0.2", "date": "2026-10-29", "items": []},
	{"version": "0.0.1", "date": "2026-10-28", "items": [{"it": "Prima versione interna.", "en": "First internal version.", "admin": true}]},
];

/** What a reader sees: team-only notes only for staff; a version left empty says it had minor fixes. */
export function visibleReleases(list: Release[], staff: boolean): Release[] {
	return list.map((r) => {
		const items = staff ? r.items : r.items.filter((i) => !i.admin);
		return { ...r, items: items.length ? items : [MINOR_FIXES_ITEM] };
	});
}

export const noteText = (item: ReleaseItem, locale: 'it' | 'en') => (locale === 'en' && item.en) || item.it;

/** Day, short month, year in the interface language. */
export function releaseDate(day: string, locale: 'it' | 'en'): string {
	return new Intl.DateTimeFormat(locale === 'it' ? 'it-IT' : 'en-GB', { day: 'numeric', month: 'short', year: 'numeric' }).format(new Date(`${day}T12:00:00`));
}
