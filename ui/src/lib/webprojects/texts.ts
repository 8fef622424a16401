// The feedback block's texts that the Iterate tab shares. The feedback catalogue belongs to the
// feedback block; until it is there these are the same texts, so the tab never shows a missing key.
const OWN = {
	it: {
		reviewing: 'Revisione aperta nel browser', stop: 'Chiudi la revisione', openSite: 'Apri il sito e segnala', page: 'Pagina', general: 'Generale',
		reject: 'Non accolta', resolve: 'Risolta', reopen: 'Riapri', status: { open: 'Aperta', resolved: 'Risolta', rejected: 'Non accolta', closed: 'Chiusa' },
	},
	en: {
		reviewing: 'Review open in the browser', stop: 'Close the review', openSite: 'Open the site and report', page: 'Page', general: 'General',
		reject: 'Not taken', resolve: 'Resolved', reopen: 'Reopen', status: { open: 'Open', resolved: 'Resolved', rejected: 'Not taken', closed: 'Closed' },
	},
};
type Texts = (typeof OWN)['it'];

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function feedbackText(t: any, locale: string): Texts {
	const own = OWN[locale === 'en' ? 'en' : 'it'];
	const fb = t?.feedback ?? {};
	const pick = <K extends keyof Texts>(k: K): Texts[K] => (typeof fb[k] === typeof own[k] ? fb[k] : own[k]);
	return {
		reviewing: pick('reviewing'), stop: pick('stop'), openSite: pick('openSite'), page: pick('page'), general: pick('general'),
		reject: pick('reject'), resolve: pick('resolve'), reopen: pick('reopen'), status: { ...own.status, ...(typeof fb.status === 'object' ? fb.status : {}) },
	};
}
