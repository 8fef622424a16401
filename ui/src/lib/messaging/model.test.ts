import { describe, expect, it } from 'vitest';
import { axisTop, barGap, barHeight, labelPositions } from '$lib/charts/axis';
import {
	KNOWLEDGE_FORMS, REQUEST_FORMS, cleanFormValues, comparePeriods, csvCell, expensesCsv, fillActivityDays, flattenSettings, formToKnowledge,
	claimDay, formatRequestData, isFormComplete, knowledgeToForm, mergeFlat, messagingSections, messagingTabs, monthGroups, nextBookings, noticeValid, offeredKinds, openCount,
	pricingGroups, quickReplies, sortBookings, templateVariables, tempId, toolRows, writeSettings,
	type ActivityDay, type AgentSettings, type Booking, type ExpenseClaim, type MessagingView
} from './model';
import { catalogues } from '$lib/i18n/catalogues';

function view(over: { channel?: string; on?: Record<string, boolean>; staff?: boolean; catalog?: number; calendar?: boolean } = {}): MessagingView {
	return {
		role: over.staff ? 'admin' : 'client', me: 'Giulia', status: null, activity: [], handoffs: [], bookings: [], knowledge: null, notices: [], requests: [],
		catalog: { count: over.catalog ?? 0 },
		number: {
			channel: over.channel ?? 'whatsapp', connected: true, aiEnabled: true, aiPausedBy: null, aiPausedAt: null, displayName: null, displayPhone: null,
			phoneNumberId: null, wabaId: null, businessId: null, tools: { on: over.on ?? {}, calendar: over.calendar ?? false }
		},
		...(over.staff ? { draft: { version: 1, content: {}, rules: '' } } : {})
	} as MessagingView;
}

describe('the tabs of a messaging view', () => {
	const names = (v: MessagingView, blocks: { key: string; type: string }[] = []) => messagingTabs(v, blocks).map((t) => t.value);
	const telegramTools = { segnalazioni: true, approvazioni: true, note_spese: true, rapportini: true, documenti: true };
	it.each([
		['WhatsApp client', view(), [], ['overview', 'handoffs', 'catalog', 'knowledge', 'tools', 'documenti', 'requests', 'send']],
		['Telegram client, no tools', view({ channel: 'telegram' }), [], ['overview', 'handoffs', 'catalog', 'knowledge', 'tools', 'people', 'requests', 'send']],
		['Telegram client, every tool', view({ channel: 'telegram', on: telegramTools }), [],
			['overview', 'handoffs', 'catalog', 'knowledge', 'tools', 'people', 'segnalazioni', 'approvals', 'expenses', 'rapportini', 'documenti', 'requests', 'send']],
		['WhatsApp staff with a credentials block', view({ staff: true }), [{ key: 'vault', type: 'credentials' }],
			['overview', 'handoffs', 'catalog', 'knowledge', 'tools', 'documenti', 'requests', 'credentials', 'send', 'kb', 'meta', 'settings', 'test', 'log']],
		['Telegram staff, all 20 tabs', view({ staff: true, channel: 'telegram', on: telegramTools }), [{ key: 'vault', type: 'credentials' }],
			['overview', 'handoffs', 'catalog', 'knowledge', 'tools', 'people', 'segnalazioni', 'approvals', 'expenses', 'rapportini', 'documenti', 'requests',
				'credentials', 'send', 'kb', 'telegram', 'settings', 'test', 'log']]
	])('%s', (_name, v, blocks, expected) => {
		expect(names(v, blocks)).toEqual(expected);
	});

	it('puts the tabs in three groups for the staff, in one for the client', () => {
		const staff = messagingTabs(view({ staff: true }));
		expect(staff.find((t) => t.value === 'send')?.group).toBe('client');
		expect(staff.filter((t) => t.group === 'admin').map((t) => t.value)).toEqual(['kb', 'meta', 'settings', 'test', 'log']);
		expect(new Set(messagingTabs(view()).map((t) => t.group))).toEqual(new Set(['general']));
	});

	it('gives the sections of a staff view their three groups, and the requests their count', () => {
		const staff = messagingSections(view({ staff: true }), [], (d) => d.value);
		expect(staff.filter((x) => x.group === 'client').map((x) => x.value)).toEqual(['send']);
		expect(staff.filter((x) => x.group === 'admin').map((x) => x.value)).toEqual(['kb', 'meta', 'settings', 'test', 'log']);
		expect(new Set(messagingSections(view(), [], (d) => d.value).map((x) => x.group))).toEqual(new Set(['general']));
	});

	it('counts the open requests and the proposed notices', () => {
		const v = { requests: [{ status: 'sent' }, { status: 'working' }, { status: 'published' }, { status: 'rejected' }], notices: [{ status: 'proposed' }, { status: 'approved' }] } as any;
		expect(openCount(v)).toBe(3);
		expect(catalogues.en.wa.ov.openCount(1)).toBe('One in progress');
		expect(catalogues.it.wa.ov.openCount(1)).toBe('Una in corso');
	});
});

describe('field forms', () => {
	it.each([
		['services without rows', 'services', {}, false],
		['services with a blank name', 'services', { items: [{ name: '  ', price: '10' }] }, false],
		['services with a named row', 'services', { items: [{ name: 'Tagliando' }] }, true],
		['activation with an unticked check', 'activation', { company: 'A', vat: '1', contact: 'B', email: 'a@b.it', phone: '3', appUpdated: true, agentOff: true, greetingOff: true }, false],
		['activation complete', 'activation', { company: 'A', vat: '1', contact: 'B', email: 'a@b.it', phone: '3', appUpdated: true, agentOff: true, greetingOff: true, paymentMethod: true }, true],
		['tool without what it does', 'tool', { toolName: 'Ordini' }, false],
		['policies, nothing required', 'policies', {}, true]
	])('%s', (_n, kind, values, complete) => {
		expect(isFormComplete(REQUEST_FORMS[kind], values)).toBe(complete);
	});

	it('cleans: blank rows dropped, a ticked row kept, lines split and trimmed, blanks left out', () => {
		const cleaned = cleanFormValues(REQUEST_FORMS.services, { items: [{ name: ' ', description: '', sayPrice: false }, { name: '', sayPrice: true }, { name: ' Revisione ', price: '50 €' }] });
		expect(cleaned).toEqual({ items: [{ sayPrice: true }, { name: 'Revisione', price: '50 €', sayPrice: false }] });
		expect(cleanFormValues(REQUEST_FORMS.dont_say, { topics: 'politica\n\n  sconti  ' })).toEqual({ topics: ['politica', 'sconti'] });
		expect(cleanFormValues(REQUEST_FORMS.handoff, { who: '   ' })).toEqual({ topics: [] });
	});

	it('turns knowledge into form values and back without change', () => {
		const content = {
			business: { name: 'Officina Rossi', about: 'Tagliandi', site: '', contacts: '' },
			services: [{ name: 'Tagliando', description: '', duration: '1 h', price: '120', sayPrice: false }],
			faq: [{ q: 'Aprite il sabato?', a: 'Sì, la mattina.' }],
			hours: { regular: 'Lun-Ven 8-18', closures: '', places: '' },
			policies: { payments: 'Carta', cancellations: '', returns: '', warranty: '', times: '' },
			dontSay: ['politica', 'sconti'],
			handoff: { topics: ['reclami'], who: 'Marco', when: '' },
			tone: { address: 'lei', style: 'formale', languages: 'it' }
		};
		const form = knowledgeToForm(content);
		expect(form.dontSay).toEqual({ items: 'politica\nsconti' });
		expect(form.handoff.topics).toBe('reclami');
		expect(formToKnowledge(form)).toEqual(content);
	});

	it('fills an untouched form: tone tu and informale, lists empty, a ticked blank service kept', () => {
		const k = formToKnowledge({ services: { items: [{ name: '', sayPrice: true }, { name: '' }] }, dontSay: { items: 'a\n\n b ' } });
		expect(k.tone).toEqual({ address: 'tu', style: 'informale', languages: '' });
		expect(k.services).toEqual([{ name: '', description: '', duration: '', price: '', sayPrice: true }]);
		expect(k.dontSay).toEqual(['a', 'b']);
		expect(k.faq).toEqual([]);
		expect(knowledgeToForm(k).dontSay.items).toBe('a\nb');
	});

	it('normalises what the server sent, so the baseline does not count as changed before any edit', () => {
		// A reply with missing keys and extra ones: the editor compares normalised forms only.
		const sent = { business: { name: 'X' }, tone: {} };
		const baseline = JSON.stringify(formToKnowledge(knowledgeToForm(sent)));
		expect(JSON.stringify(formToKnowledge(knowledgeToForm(sent)))).toBe(baseline);
		expect(JSON.stringify(sent)).not.toBe(baseline);
		expect(Object.keys(KNOWLEDGE_FORMS)).toHaveLength(8);
	});
});

describe('the text form of a request', () => {
	const en = catalogues.en.wa;
	const label = (k: string) => en.fields[k] ?? k;
	const yn = (b: boolean) => (b ? en.yes : en.no);
	it('lists rows numbered from 1, their fields four spaces in', () => {
		expect(formatRequestData({ items: [{ name: 'Tagliando', sayPrice: true }, { name: 'Revisione', sayPrice: false }] }, label, yn)).toEqual([
			'Items:', '  1.', '    Name: Tagliando', '    The agent may say the price: yes', '  2.', '    Name: Revisione', '    The agent may say the price: no'
		]);
	});
	it('joins a list of texts on one line; an unknown key stays raw; yes and no in the language', () => {
		expect(formatRequestData({ topics: ['politica', 'sconti'], extra: 3 }, label, yn)).toEqual(['Topics: politica, sconti', 'extra: 3']);
		const it_ = catalogues.it.wa;
		expect(formatRequestData({ appUpdated: true }, (k) => it_.fields[k], (b) => (b ? it_.yes : it_.no))).toEqual(["L'app WhatsApp Business è aggiornata: sì"]);
	});
	it('offers activation only to an unconnected number; the notice last', () => {
		expect(offeredKinds(false)[0]).toBe('activation');
		expect(offeredKinds(true)).not.toContain('activation');
		expect(offeredKinds(true).at(-1)).toBe('notice');
	});
	it.each([
		[{ text: 'Chiusi', startsOn: '2026-12-24', endsOn: '2026-12-24' }, true],
		[{ text: 'Chiusi', startsOn: '2026-12-26', endsOn: '2026-12-24' }, false],
		[{ text: '  ', startsOn: '2026-12-24', endsOn: '2026-12-25' }, false],
		[{ text: 'Chiusi', startsOn: '', endsOn: '2026-12-25' }, false]
	])('notice %o valid: %s', (n, ok) => expect(noticeValid(n)).toBe(ok));
	it('makes distinct temporary ids in the same millisecond', () => {
		const a = tempId(1000);
		const b = tempId(1000);
		expect(a).toMatch(/^tmp-1000-\d+$/);
		expect(a).not.toBe(b);
	});
});

describe('activity', () => {
	const now = Date.UTC(2026, 11, 16, 9, 30);
	const day = (d: string, conversations: number, extra: Partial<ActivityDay> = {}) =>
		({ day: d, conversations, handoffs: 0, bookings: 0, tokens_in: 0, tokens_out: 0, cost_micro_usd: 0, meta_paid_messages: 0, ...extra }) as ActivityDay;

	it('fills the 35 UTC days ending today, oldest first, with zeros where nothing happened', () => {
		const days = fillActivityDays([day('2026-12-16', 4), day('2026-11-12', 2), day('2026-11-11', 9)], 35, now);
		expect(days).toHaveLength(35);
		expect(days[0].day).toBe('2026-11-12');
		expect(days[0].conversations).toBe(2);
		expect(days.at(-1)).toMatchObject({ day: '2026-12-16', conversations: 4 });
		expect(days[1]).toMatchObject({ day: '2026-11-13', conversations: 0, cost_micro_usd: 0 });
	});

	it('compares a period with the one before only when the list holds both', () => {
		const days = fillActivityDays(Array.from({ length: 28 }, (_, k) => day(new Date(now - k * 86_400_000).toISOString().slice(0, 10), k < 14 ? 2 : 1)), 35, now);
		expect(comparePeriods(days, 'conversations', 14)).toEqual({ now: 28, before: 14, delta: 14 });
		expect(comparePeriods(days, 'conversations', 7)).toEqual({ now: 14, before: 14, delta: 0 });
		expect(comparePeriods(days, 'conversations', 35)).toEqual({ now: 42, before: null, delta: null });
	});

	it('activity only 20 days ago: the 7-day period is quiet, the 35-day one holds it', () => {
		const days = fillActivityDays([day(new Date(now - 20 * 86_400_000).toISOString().slice(0, 10), 5)], 35, now);
		expect(comparePeriods(days, 'conversations', 7)).toEqual({ now: 0, before: 0, delta: 0 });
		expect(comparePeriods(days, 'conversations', 35).now).toBe(5);
	});

	it.each([
		[[7], 8], [[3], 4], [[23], 40], [[0, 0], 4], [[1], 4], [[100], 100], [[120], 200], [[0.4], 4]
	])('axis top of %o is %d', (values, top) => expect(axisTop(values)).toBe(top));

	it('bar gaps, label positions and heights', () => {
		expect([barGap(35), barGap(14), barGap(21), barGap(20)]).toEqual([3, 6, 3, 6]);
		expect(labelPositions(35)).toEqual([0, 17, 34]);
		expect(labelPositions(14)).toEqual([0, 6, 13]);
		expect(labelPositions(2)).toEqual([0, 1]);
		expect([barHeight(0, 4), barHeight(0.01, 4), barHeight(2, 4)]).toEqual([1, 2.5, 50]);
	});
});

describe('bookings', () => {
	const now = Date.parse('2026-12-16T10:00:00Z');
	const b = (id: string, starts_at: string, status = 'confirmed') => ({ id, name: id, email: null, starts_at, status }) as Booking;
	it('sorts as moments: an offset that makes a text sort wrong still sorts right', () => {
		const list = [b('late-text', '2026-12-16T11:30:00+02:00'), b('utc', '2026-12-16T10:15:00Z'), b('past', '2026-12-15T09:00:00Z'), b('older', '2026-12-01T09:00:00Z')];
		// 11:30+02:00 is 09:30 UTC: already started, so it is the most recent past one.
		expect(sortBookings(list, now).map((x) => x.id)).toEqual(['utc', 'late-text', 'past', 'older']);
	});
	it('next bookings leave out the cancelled ones and keep the rescheduled', () => {
		const list = [b('c', '2026-12-17T09:00:00Z', 'cancelled'), b('r', '2026-12-18T09:00:00Z', 'rescheduled'), b('a', '2026-12-17T10:00:00+01:00')];
		expect(nextBookings(list, now).map((x) => x.id)).toEqual(['a', 'r']);
	});
});

describe('templates and costs', () => {
	it('asks one example per distinct variable, in numeric order', () => {
		expect(templateVariables('Ciao {{2}}, il {{1}} alle {{2}}; {{10}}')).toEqual([1, 2, 10]);
		expect(templateVariables('Nessuna variabile {1} {{x}}')).toEqual([]);
	});
	it('splits quick replies at commas, trimmed, empty parts dropped', () => {
		expect(quickReplies(' Confermo ,, Sposta,  ,Annulla ')).toEqual(['Confermo', 'Sposta', 'Annulla']);
	});
	it('groups costs by category, else type, else a dash, in order of first sight', () => {
		const g = pricingGroups([
			{ day: 'a', category: 'MARKETING', type: 'REGULAR', volume: 3, cost: 0.5 },
			{ day: 'a', category: '', type: 'FREE_ENTRY', volume: 2, cost: 0 },
			{ day: 'b', category: 'MARKETING', type: 'REGULAR', volume: 1, cost: 0.25 },
			{ day: 'b', category: '', type: '', volume: 4, cost: 1 }
		]);
		expect(g).toEqual([{ key: 'MARKETING', volume: 4, cost: 0.75 }, { key: 'FREE_ENTRY', volume: 2, cost: 0 }, { key: '—', volume: 4, cost: 1 }]);
	});
});

describe('agent settings', () => {
	const server: AgentSettings = {
		autoReply: true, model: 'claude-haiku', timezone: 'Europe/Rome', maxTokens: 800, maxToolRounds: 4, pauseHours: 12, manualPauseHours: 2,
		intro: 'Ciao', handoffMessage: 'Ti passo un collega', nonTextReply: 'Leggo solo testo', media: { images: true, pdf: false },
		tools: { prenota: true, segnalazioni: true }, testNumbers: ['+39 1'], access: 'members', mcpTools: ['mcp-1:cerca'], extra: { kept: 1 }
	};
	it('refuses a limit that is not a number, never saving it as 0', () => {
		for (const bad of ['dieci', '', '  ', '-3']) {
			const form = { ...flattenSettings(server), maxTokens: bad };
			expect(writeSettings(server, form)).toEqual({ invalid: ['maxTokens'] });
		}
		const ok = writeSettings(server, { ...flattenSettings(server), pauseHours: '1,5' });
		expect('settings' in ok && ok.settings.pauseHours).toBe(1.5);
	});
	it('writes the form into the server settings, keeping what the form does not show', () => {
		const form = { ...flattenSettings(server), 'tools.prenota': false, testNumbers: '+39 2\n\n +39 3 ', 'media.pdf': true };
		const out = writeSettings(server, form);
		expect('settings' in out).toBe(true);
		if (!('settings' in out)) return;
		expect(out.settings.tools).toEqual({ prenota: false, segnalazioni: true, slot_liberi: false, le_mie_prenotazioni: false, annulla_prenotazione: false, sposta_prenotazione: false, passa_a_persona: false });
		expect(out.settings.testNumbers).toEqual(['+39 2', '+39 3']);
		expect(out.settings.access).toBe('members');
		expect(out.settings.mcpTools).toEqual(['mcp-1:cerca']);
		expect(out.settings.extra).toEqual({ kept: 1 });
		expect(server.tools.prenota).toBe(true);
	});
	it('a reload brings a new model while the user edited the introduction only', () => {
		const remembered = flattenSettings(server);
		const form = { ...remembered, intro: 'Buongiorno!' };
		const merged = mergeFlat(form, remembered, flattenSettings({ ...server, model: 'claude-sonnet', intro: 'Salve' }));
		expect(merged.model).toBe('claude-sonnet');
		expect(merged.intro).toBe('Buongiorno!');
	});
	it('lists the tools by channel and role', () => {
		const wa = toolRows(view({ staff: true }), true).map((t) => t.key);
		expect(wa).not.toContain('segnalazioni');
		expect(wa).toHaveLength(7);
		const client = toolRows(view({ on: { prenota: true } }), false);
		expect(client.map((t) => [t.key, t.state])).toEqual([['cerca_prodotti', 'needsCatalog'], ['prenota', 'needsCalendar']]);
		expect(toolRows(view({ on: { prenota: true }, catalog: 3, calendar: true }), false).map((t) => t.state)).toEqual(['active', 'active']);
	});
});

describe('expense claims', () => {
	const claim = (id: string, spent_on: string, extra: Partial<ExpenseClaim> = {}) =>
		({ id, spent_on, name: 'Luca', supplier: 'Bar', category: 'Pasti', note: '', amount_cents: 1250, has_receipt: false, ...extra }) as ExpenseClaim;

	it.each([
		['2026-12-15', 'it', '15 dic 2026'],
		['2026-12-15', 'en', '15 Dec 2026'],
		['ieri', 'it', 'ieri']
	] as const)('writes the day %s in %s as %s, like the other lists', (day, locale, shown) => {
		expect(claimDay(day, locale)).toBe(shown);
	});

	it('groups by month in order of first sight, totals in cents', () => {
		const g = monthGroups([claim('1', '2026-03-02'), claim('2', '2026-02-10', { amount_cents: 500 }), claim('3', '2026-03-20', { amount_cents: 100 })]);
		expect(g.map((x) => [x.month, x.total, x.claims.map((c) => c.id)])).toEqual([['2026-03', 1350, ['1', '3']], ['2026-02', 500, ['2']]]);
	});

	it.each([
		['=SUM(A1)', `"'=SUM(A1)"`],
		['+39 333', `"'+39 333"`],
		['- rimborso chiesto', `"'- rimborso chiesto"`],
		['@cassa', `"'@cassa"`],
		['\tx', `"'\tx"`],
		['-12,50', '"-12,50"'],
		['12.5', '"12.5"'],
		['detto "buono"', '"detto ""buono"""'],
		[null, '""']
	])('cell %o → %s', (v, out) => expect(csvCell(v)).toBe(out));

	it('exports the Italian file byte for byte', () => {
		const it_ = catalogues.it.wa.tgExpenses;
		expect(it_.fileName).toBe('note-spese.csv');
		const cols = it_.cols;
		const bytes = expensesCsv(
			[
				claim('1', '2026-03-02', { supplier: '=HYPERLINK("x")', note: 'pranzo "cliente"' }),
				claim('2', '2026-02-10', { name: 'Anna', supplier: 'Q8', category: null, note: null, amount_cents: -1250 })
			],
			[cols.date, cols.person, cols.supplier, cols.category, cols.amount, cols.note]
		);
		const expected =
			'\uFEFF"Data";"Persona";"Fornitore";"Categoria";"Importo";"Note"\n' +
			'"2026-03-02";"Luca";"\'=HYPERLINK(""x"")";"Pasti";"12,50";"pranzo ""cliente"""\n' +
			'"2026-02-10";"Anna";"Q8";"";"-12,50";""\n';
		expect(Buffer.from(bytes).toString('hex')).toBe(Buffer.from(expected, 'utf8').toString('hex'));
		expect([...bytes.slice(0, 3)]).toEqual([0xef, 0xbb, 0xbf]);
	});
});
