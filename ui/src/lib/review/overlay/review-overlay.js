// The review overlay: runs in the reviewed site's top document, in the application's own isolated
// world, and reaches the application only through the binding __tavloReview. It draws the review bar,
// lets the reviewer pick an element, an area or the whole page and write a note, and shows the page's
// notes (pins, cards, list, navigator). Everything it draws lives in a closed shadow root on the top
// layer; every text from outside is set as text, never as markup. The site shares the document: it can
// dispatch events of its own, style and move elements, but it acts for the reviewer in nothing. Every
// handler here acts only on the browser's own (trusted) events, and the overlay stays drawn whatever the
// site's styles or scripts do to its host.
// @ts-nocheck
(function () {
	'use strict';
	if (window.top !== window) return;
	if (window.__tavlo) return;

	const given = (window.__TAVLO_REVIEW__ && typeof window.__TAVLO_REVIEW__ === 'object') ? window.__TAVLO_REVIEW__ : {};
	const config = {
		lang: given.lang === 'en' ? 'en' : 'it',
		accent: typeof given.accent === 'string' ? given.accent : '#0070f0',
		ink: typeof given.ink === 'string' ? given.ink : '#ffffff',
		admin: given.admin === true
	};
	// The configuration is read once; the site's scripts live in another world and never see it.
	try { delete window.__TAVLO_REVIEW__; } catch (_) { /* read-only: leave it */ }

	const TEXTS = {
		title: ['Revisione', 'Review'],
		add: ['Segnala', 'Report'],
		cancel: ['Annulla', 'Cancel'],
		notes: ['Note', 'Notes'],
		hide: ['Nascondi', 'Hide'],
		hideTitle: ['Nascondi la barra (resta la linguetta in basso)', 'Hide the bar (a tab stays at the bottom)'],
		hint: ["Clicca cosa non va, o trascina su un'area", "Click what's wrong, or drag over an area"],
		whole: ['Tutta la pagina', 'Whole page'],
		prev: ['Nota precedente', 'Previous note'],
		next: ['Nota successiva', 'Next note'],
		newNote: ['Nuova nota', 'New note'],
		placeholder: ['Cosa non va, e cosa ti aspettavi', "What's wrong, and what you expected instead"],
		kind: ['Tipo', 'Kind'],
		design: ['Grafica', 'Design'],
		behaviour: ['Funzionamento', 'Behaviour'],
		other: ['Altro', 'Other'],
		severity: ['Urgenza', 'Urgency'],
		low: ['Bassa', 'Low'],
		medium: ['Media', 'Medium'],
		high: ['Alta', 'High'],
		save: ['Invia', 'Send'],
		saved: ['Nota inviata a Tavlo', 'Note sent to Tavlo'],
		notSaved: ['Nota non salvata: ', 'Note not saved: '],
		noAnswer: ["L'app non ha risposto.", "The app didn't answer."],
		onPage: ['Note su questa pagina', 'Notes on this page'],
		empty: ['Ancora nessuna nota su questa pagina. Premi Segnala, poi clicca cosa non va.', "No notes on this page yet. Press Report, then click what's wrong."],
		missing: ["Non è sulla pagina com'è ora: in un popup chiuso, o cambiata da allora.", 'Not on the page as it is now: in a closed popover, or changed since.'],
		you: ['Tu', 'You'],
		answerPh: ['Rispondi, o scrivi cosa non va ancora', "Answer, or say what's still wrong"],
		reply: ['Rispondi', 'Reply'],
		closeNote: ['Chiudi', 'Close'],
		closeTitle: ['La nota non serve più', "The note isn't needed any more"],
		reopen: ['Riapri', 'Reopen'],
		reopenTitle: ['Non va ancora: riaperta, con le tue parole', 'Still wrong: open again, with your words'],
		verify: ['Ora va bene', "It's right"],
		verifyTitle: ['Ora va bene: chiusa', "It's right now: closed"],
		writeFirst: ['Scrivi prima una risposta.', 'Write an answer first.'],
		sayWhat: ['Scrivi cosa non va ancora.', "Say what's still wrong."],
		reopened: ['Riaperta', 'Reopened'],
		verified: ['Chiusa: va bene', 'Closed: all right'],
		closed: ['Chiusa', 'Closed'],
		sent: ['Risposta inviata', 'Answer sent'],
		of: [' di ', ' of '],
		siteNote: ['nota sul sito', 'note on the site'],
		siteNotes: ['note sul sito', 'notes on the site'],
		closeCard: ['Chiudi la scheda', 'Close the card'],
		area: ['Area', 'Area'],
		wholePage: ['Tutta la pagina', 'Whole page'],
		high_: ['Urgente', 'Urgent'],
		toClaude: ['A Claude', 'To Claude'],
		steerPh: ["Un'indicazione per Claude (facoltativa)", 'One instruction for Claude (optional)'],
		claudeWorking: ['Claude ci sta lavorando…', 'Claude is working on it…'],
		claude: ['Claude', 'Claude'],
		use: ['Usa la risposta', 'Use the answer'],
		resolve: ['Risolta', 'Resolved'],
		reject: ['Non accolta', 'Not taken'],
		sentToClaude: ['Mandata a Claude', 'Sent to Claude'],
		team: ['Team', 'Team'],
		sending: ['Invio…', 'Sending…'],
		resolved: ['Segnata risolta', 'Marked resolved'],
		rejected: ['Segnata non accolta', 'Marked not accepted']
	};
	const L = config.lang === 'en' ? 1 : 0;
	const T = {};
	for (const k of Object.keys(TEXTS)) T[k] = TEXTS[k][L];

	const mac = /Mac/.test(navigator.platform || '');
	const ADD_KEYS = mac ? '⌥⇧F' : 'Alt+Shift+F';
	const SAVE_KEYS = mac ? '⌘↵' : 'Ctrl+↵';

	// ---- questions and answers ----
	const binding = window.__tavloReview;
	let nextId = 0;
	const pending = new Map();
	function send(message) {
		const b = typeof window.__tavloReview === 'function' ? window.__tavloReview : binding;
		if (typeof b !== 'function') return;
		try { b(JSON.stringify(message)); } catch (_) { /* the page outlived its review */ }
	}
	function ask(kind, fields) {
		const id = ++nextId;
		return new Promise((resolve, reject) => {
			const timer = setTimeout(() => {
				pending.delete(id);
				reject(new Error(T.noAnswer));
			}, 30000);
			pending.set(id, { resolve, reject, timer });
			send(Object.assign({ kind, id }, fields));
		});
	}
	function answer(id, ok, value) {
		const q = pending.get(id);
		if (!q) return;
		pending.delete(id);
		clearTimeout(q.timer);
		if (ok) q.resolve(value);
		else q.reject(new Error(String(value)));
	}

	// ---- small helpers ----
	// A handler for the reviewer's own input only: events that the site's scripts dispatch are ignored.
	const trusted = (f) => (e) => {
		if (e.isTrusted) f(e);
	};
	const fold = (s) => String(s || '').replace(/\s+/g, ' ').trim();
	const frames = () => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
	function h(tag, props, children) {
		const e = document.createElement(tag);
		if (props) for (const k of Object.keys(props)) {
			const v = props[k];
			if (v === undefined || v === null || v === false) continue;
			if (k === 'class') e.className = v;
			else if (k === 'text') e.textContent = v;
			else if (k.startsWith('on')) e.addEventListener(k.slice(2), trusted(v));
			else e.setAttribute(k, v === true ? '' : String(v));
		}
		if (children) for (const c of children) if (c) e.append(c);
		return e;
	}
	const STATE = /^(w--|is-|has-|without-|w-variant-|w-mod-|svelte-|astro-)/;
	const STATE_EQ = new Set(['active', 'open', 'selected', 'loaded', 'inited', 'w-condition-invisible']);
	const stable = (cls) => !STATE.test(cls) && !STATE_EQ.has(cls);
	const classesOf = (el) => Array.from(el.classList || []);
	function count(sel) {
		try { return document.querySelectorAll(sel).length; } catch (_) { return 0; }
	}

	// A selector short and stable across a republish.
	function selectorOf(el) {
		const segs = [];
		let cur = el;
		while (cur && cur.nodeType === 1 && cur !== document.body && cur !== document.documentElement && segs.length < 8) {
			const seg = segment(cur);
			segs.unshift(seg);
			const joined = segs.join(' > ');
			if (count(joined) === 1) return joined;
			if (seg.startsWith('#')) break;
			cur = cur.parentElement;
		}
		return segs.join(' > ');
	}
	function segment(el) {
		if (el.id && count('#' + CSS.escape(el.id)) === 1) return '#' + CSS.escape(el.id);
		let s = el.tagName.toLowerCase();
		for (const a of ['data-id', 'data-testid', 'name', 'aria-label', 'for', 'role']) {
			if (el.hasAttribute(a)) {
				s += '[' + a + '="' + el.getAttribute(a).replace(/["\\]/g, '\\$&') + '"]';
				break;
			}
		}
		for (const c of classesOf(el).filter(stable).slice(0, 2)) s += '.' + CSS.escape(c);
		const parent = el.parentElement;
		if (parent) {
			let matching = 0;
			for (const sib of parent.children) {
				try { if (sib.matches(s)) matching++; } catch (_) { /* not a selector */ }
			}
			if (matching > 1) {
				let n = 0;
				for (const sib of parent.children) {
					if (sib.tagName === el.tagName) n++;
					if (sib === el) break;
				}
				s += ':nth-of-type(' + n + ')';
			}
		}
		return s;
	}

	function inPopover(el) {
		return !!(el.closest && (el.closest('[popover]') || el.closest('dialog[open]')));
	}
	function describe(el) {
		const r = el.getBoundingClientRect();
		const attributes = {};
		for (const a of Array.from(el.attributes)) {
			if (a.name === 'style' || a.name === 'class') continue;
			attributes[a.name] = a.value.slice(0, 300);
		}
		const html = el.outerHTML || '';
		return {
			tag: el.tagName.toLowerCase(),
			selector: selectorOf(el),
			classes: classesOf(el),
			attributes,
			text: fold(el.innerText || el.textContent).slice(0, 400),
			html: html.length > 1200 ? html.slice(0, 1200) + '…' : html,
			rect: { x: Math.round(r.x + scrollX), y: Math.round(r.y + scrollY), width: Math.round(r.width), height: Math.round(r.height) },
			inPopover: inPopover(el)
		};
	}
	function windowInfo() {
		return { width: innerWidth, height: innerHeight, dpr: devicePixelRatio, scrollX: Math.round(scrollX), scrollY: Math.round(scrollY), userAgent: navigator.userAgent };
	}
	function scrollNow() {
		const v = window.visualViewport;
		return v ? { x: v.pageLeft, y: v.pageTop } : { x: scrollX, y: scrollY };
	}

	// ---- the interface ----
	let host = null;
	let root = null;
	let ui = null;
	// Where the host belongs: the document element, or the site's popover or dialog it is docked in.
	let home = null;
	// Important inline declarations outrank every rule of the site's style sheets, important ones included.
	const HOST_STYLE = 'all:initial!important;display:block!important;position:fixed!important;inset:0!important;' +
		'z-index:2147483647!important;pointer-events:none!important;visibility:visible!important;opacity:1!important';
	const CSS_TEXT = `
:host{all:initial}
*{box-sizing:border-box;font-family:system-ui,-apple-system,"Segoe UI",sans-serif}
.layer{position:fixed;inset:0;margin:0;padding:0;border:0;background:transparent;width:100vw;height:100vh;max-width:none;max-height:none;overflow:visible;pointer-events:none}
.layer.aside .bar,.layer.aside .tab,.layer.aside .pin,.layer.aside .card,.layer.aside .list,.layer.aside .toast,.layer.aside .tip{visibility:hidden}
.layer.aside .outline{background:transparent}
.shield{position:fixed;pointer-events:auto;background:transparent;cursor:crosshair}
.outline{position:fixed;border:2px solid var(--accent);background:color-mix(in srgb,var(--accent) 14%,transparent);border-radius:3px;display:none;pointer-events:none}
.tip{position:fixed;background:#111;color:#fff;font-size:12px;padding:3px 7px;border-radius:4px;display:none;pointer-events:none;white-space:nowrap}
.bar{position:fixed;left:50%;bottom:16px;transform:translateX(-50%);display:flex;gap:6px;align-items:center;background:#111;color:#fff;padding:6px 8px;border-radius:12px;box-shadow:0 6px 24px rgba(0,0,0,.3);pointer-events:auto;font-size:13px}
.bar[hidden],.tab[hidden],.nav[hidden],.hint[hidden],.whole[hidden],.brand[hidden],.notesbtn[hidden],.hidebtn[hidden]{display:none}
.brand{display:flex;align-items:center;gap:6px;padding:0 6px;font-weight:600}
.mark{width:10px;height:10px;border-radius:50%;background:var(--accent);display:inline-block}
button{font:inherit;font-size:13px;border:0;border-radius:8px;padding:6px 10px;background:#2a2a2a;color:#fff;cursor:pointer}
button:disabled{opacity:.5;cursor:default}
button.primary{background:var(--accent);color:var(--ink)}
.kbd{opacity:.7;font-size:11px;margin-left:6px}
.hint{opacity:.85;padding:0 6px}
.nav{display:flex;align-items:center;gap:4px;white-space:nowrap}
.tab{position:fixed;left:12px;bottom:12px;background:#111;color:#fff;border-radius:10px;padding:6px 10px;pointer-events:auto;display:flex;gap:6px;align-items:center;cursor:pointer;font-size:13px}
.pin{position:fixed;width:26px;height:26px;border-radius:50%;background:#222;color:#fff;font-size:12px;font-weight:700;pointer-events:auto;padding:0;box-shadow:0 2px 8px rgba(0,0,0,.35);border:2px solid #fff}
.pin.open{background:var(--accent);color:var(--ink)}
.card,.list{position:fixed;width:340px;max-height:60vh;overflow:auto;background:#fff;color:#111;border-radius:12px;box-shadow:0 10px 40px rgba(0,0,0,.3);pointer-events:auto;padding:12px;font-size:13px}
.list{right:16px;bottom:70px}
.card .x{position:absolute;right:6px;top:6px;background:transparent;color:#555;font-size:16px;padding:2px 8px}
.block+.block{border-top:1px solid #ddd;margin-top:10px;padding-top:10px}
.tags{display:flex;gap:4px;flex-wrap:wrap;margin-bottom:6px}
.tag{font-size:11px;border-radius:6px;padding:1px 6px;background:#eee}
.tag.open{background:color-mix(in srgb,var(--accent) 18%,#fff);color:#000}
.tag.published{background:#d8f5dd;color:#0a5a1c}
.tag.high{background:#fde0e0;color:#a00}
.words{white-space:pre-wrap;word-break:break-word;margin:4px 0}
.answer{background:#f3f6ff;border-radius:8px;padding:6px 8px;margin:6px 0}
.answer h4,.reply h4{margin:0 0 2px;font-size:11px;color:#555}
.reply{margin:6px 0;padding-left:8px;border-left:2px solid #ddd}
.reply.tavlo{border-color:var(--accent)}
.working{color:#555;font-style:italic}
.missing{color:#a15c00;font-size:12px;margin-bottom:4px}
.area textarea,.area input,.form textarea{width:100%;font:inherit;font-size:13px;border:1px solid #ccc;border-radius:8px;padding:6px;margin:4px 0;color:#111;background:#fff}
.area .hintline{color:#a00;font-size:12px;min-height:0}
.row{display:flex;gap:6px;flex-wrap:wrap;margin-top:4px}
.row button{background:#eee;color:#111}
.row button.primary{background:var(--accent);color:var(--ink)}
.toast{position:fixed;left:50%;bottom:76px;transform:translateX(-50%);background:#111;color:#fff;padding:8px 14px;border-radius:10px;display:none;pointer-events:none;font-size:13px}
.form{margin:0;border:0;padding:14px;width:360px;border-radius:12px;box-shadow:0 10px 40px rgba(0,0,0,.35);background:#fff;color:#111;position:fixed;right:16px;bottom:72px;left:auto;top:auto;font-size:13px;pointer-events:auto}
.form .label{font-weight:600;margin-bottom:6px;word-break:break-all}
.form fieldset{border:0;padding:0;margin:6px 0;display:flex;gap:8px;align-items:center;flex-wrap:wrap}
.form legend{font-size:12px;color:#555;padding:0;margin-right:6px;float:left}
.form .error{color:#a00;font-size:12px}
.form .row{justify-content:flex-end}
@media (max-width:560px){.card,.list,.form{width:calc(100vw - 24px);left:12px;right:12px}}
`;
	function build() {
		if (ui) return ui;
		host = document.createElement('tavlo-notes');
		host.setAttribute('style', HOST_STYLE);
		root = host.attachShadow({ mode: 'closed' });
		const style = h('style');
		style.textContent = CSS_TEXT + `:host{--accent:${cssColor(config.accent, '#0070f0')};--ink:${cssColor(config.ink, '#ffffff')}}` +
			`.layer,.form{--accent:${cssColor(config.accent, '#0070f0')};--ink:${cssColor(config.ink, '#ffffff')}}`;
		root.append(style);

		const u = {};
		u.layer = h('div', { class: 'layer', popover: 'manual' });
		u.pins = h('div', { class: 'pins' });
		u.outline = h('div', { class: 'outline' });
		u.tip = h('div', { class: 'tip' });
		u.card = h('div', { class: 'card', hidden: true, role: 'dialog' });
		u.list = h('div', { class: 'list', hidden: true });
		u.toast = h('div', { class: 'toast', role: 'status' });
		u.shields = h('div', { class: 'shields' });

		u.brand = h('span', { class: 'brand' }, [h('span', { class: 'mark' }), h('span', { text: T.title })]);
		u.prev = h('button', { title: T.prev, 'aria-label': T.prev, text: '‹', onclick: () => step(-1) });
		u.pos = h('span', { class: 'pos', text: '–' });
		u.next = h('button', { title: T.next, 'aria-label': T.next, text: '›', onclick: () => step(1) });
		u.nav = h('span', { class: 'nav', hidden: true }, [u.prev, u.pos, u.next]);
		u.hint = h('span', { class: 'hint', hidden: true, text: T.hint });
		u.whole = h('button', { class: 'whole', hidden: true, text: T.whole, onclick: () => pickPage() });
		u.addLabel = h('span', { text: T.add });
		u.addKeys = h('span', { class: 'kbd', text: ADD_KEYS });
		u.add = h('button', { class: 'primary add', onclick: () => togglePicking() }, [u.addLabel, u.addKeys]);
		u.count = h('span', { class: 'count', text: '0' });
		u.notesBtn = h('button', { class: 'notesbtn', onclick: () => toggleList() }, [h('span', { text: T.notes + ' ' }), u.count]);
		u.hideBtn = h('button', { class: 'hidebtn', title: T.hideTitle, text: T.hide, onclick: () => fold_(true) });
		u.bar = h('div', { class: 'bar' }, [u.brand, u.nav, u.hint, u.whole, u.add, u.notesBtn, u.hideBtn]);
		u.tabCount = h('span', { text: '0' });
		u.tab = h('div', { class: 'tab', hidden: true, onclick: () => fold_(false) }, [h('span', { class: 'mark' }), h('span', { text: T.notes }), u.tabCount]);
		u.layer.append(u.shields, u.pins, u.outline, u.tip, u.card, u.list, u.toast, u.bar, u.tab);

		// The note form.
		u.form = h('div', { class: 'form', popover: 'manual' });
		u.formLabel = h('div', { class: 'label' });
		u.text = h('textarea', { required: true, rows: '4', placeholder: T.placeholder });
		const radios = (name, legend, values) => h('fieldset', null, [h('legend', { text: legend }), ...values.map((v) =>
			h('label', null, [h('input', { type: 'radio', name, value: v }), document.createTextNode(' ' + T[v])]))]);
		u.kindRow = radios('kind', T.kind, ['design', 'behaviour', 'other']);
		u.sevRow = radios('severity', T.severity, ['low', 'medium', 'high']);
		u.error = h('div', { class: 'error', hidden: true });
		u.save = h('button', { class: 'primary', onclick: () => save() }, [h('span', { text: T.save }), h('span', { class: 'kbd', text: SAVE_KEYS })]);
		u.form.append(u.formLabel, u.text, u.kindRow, u.sevRow, u.error,
			h('div', { class: 'row' }, [h('button', { text: T.cancel, onclick: () => setPicking(false) }), u.save]));
		root.append(u.layer, u.form);

		// Typing in the overlay never reaches the site.
		u.card.addEventListener('focusout', () => setTimeout(applyHeld, 0));
		u.list.addEventListener('focusout', () => setTimeout(applyHeld, 0));
		u.card.addEventListener('click', trusted((e) => {
			if (!e.target.closest('.area')) closeCard();
		}));

		ui = u;
		home = document.documentElement;
		document.documentElement.append(host);
		showLayer();
		watchHost();
		let folded = false;
		try { folded = sessionStorage.getItem('tavlo-review-bar') === 'hidden'; } catch (_) { /* no storage */ }
		applyFold(folded);
		setInterval(() => {
			keepHost();
			placePins();
			if (picking) drawShields();
		}, 400);
		addEventListener('scroll', () => {
			placePins();
			if (picking) drawShields(false);
		}, { capture: true, passive: true });
		drawCounts();
		drawNav();
		return u;
	}
	// The site may remove the host, move it, restyle it or make it inert: each is undone at once. A site
	// that keeps undoing it is answered less often, so that the two never hold the page in a loop.
	let restores = [];
	let restoreLater = 0;
	function keepHost() {
		if (!host) return;
		if (!home || !home.isConnected) home = document.documentElement;
		if (!home) return;
		const misplaced = host.parentNode !== home;
		const restyled = host.getAttribute('style') !== HOST_STYLE || host.hasAttribute('hidden') || host.hasAttribute('inert');
		if (!misplaced && !restyled) return;
		const now = Date.now();
		restores = restores.filter((t) => now - t < 1000);
		if (restores.length >= 20) {
			if (!restoreLater) restoreLater = setTimeout(() => { restoreLater = 0; restores = []; keepHost(); }, 250);
			return;
		}
		restores.push(now);
		if (restyled) {
			host.setAttribute('style', HOST_STYLE);
			host.removeAttribute('hidden');
			host.removeAttribute('inert');
		}
		if (misplaced) {
			// Taken out of the document, the host's popovers closed: they are shown again as they were.
			home.append(host);
			showLayer();
			if (formShown) {
				try { ui.form.showPopover(); } catch (_) { /* shown */ }
				ui.text.focus();
			}
			watchHost();
		}
	}
	let watched = null;
	const hostWatch = new MutationObserver(() => {
		if (watched !== document.documentElement) watchHost();
		keepHost();
	});
	function watchHost() {
		hostWatch.disconnect();
		watched = document.documentElement;
		hostWatch.observe(document, { childList: true });
		if (watched) hostWatch.observe(watched, { childList: true });
		if (home && home !== watched) hostWatch.observe(home, { childList: true });
		hostWatch.observe(host, { attributes: true, attributeFilter: ['style', 'hidden', 'inert'] });
	}

	function cssColor(value, fallback) {
		return /^(#[0-9a-fA-F]{3,8}|[a-zA-Z]+|rgba?\([\d\s.,%]+\)|hsla?\([\d\s.,%deg]+\))$/.test(value) ? value : fallback;
	}
	function showLayer() {
		try { if (!ui.layer.matches(':popover-open')) ui.layer.showPopover(); } catch (_) { /* not connected */ }
	}
	function raise() {
		// Shown again, so that the layer and the form stand above what the site just opened.
		if (!ui) return;
		const active = root.activeElement;
		const formOpen = ui.form.matches(':popover-open');
		try { ui.layer.hidePopover(); } catch (_) { /* closed */ }
		if (formOpen) try { ui.form.hidePopover(); } catch (_) { /* closed */ }
		queueMicrotask(() => {
			try { ui.layer.showPopover(); } catch (_) { /* gone */ }
			if (formOpen) try { ui.form.showPopover(); } catch (_) { /* gone */ }
			if (active && active.focus) active.focus();
		});
	}
	document.addEventListener('toggle', (e) => {
		// The browser's own toggle comes with every popover the site opens; one the site dispatches is
		// ignored, so that it cannot keep the layer and the form hiding and showing.
		if (!ui || !e.isTrusted || e.newState !== 'open') return;
		if (e.composedPath().includes(host)) return;
		raise();
	}, true);

	function fold_(hidden) {
		build();
		try { sessionStorage.setItem('tavlo-review-bar', hidden ? 'hidden' : 'shown'); } catch (_) { /* no storage */ }
		applyFold(hidden);
	}
	function applyFold(hidden) {
		ui.bar.hidden = hidden;
		ui.tab.hidden = !hidden;
		if (hidden) {
			closeList();
			closeCard();
		}
	}

	let toastTimer = 0;
	function say(text) {
		build();
		ui.toast.textContent = String(text);
		ui.toast.style.display = 'block';
		clearTimeout(toastTimer);
		toastTimer = setTimeout(() => (ui.toast.style.display = 'none'), 2200);
	}

	function outlineBox(r) {
		if (!r) {
			ui.outline.style.display = 'none';
			return;
		}
		Object.assign(ui.outline.style, { display: 'block', left: r.left + 'px', top: r.top + 'px', width: r.width + 'px', height: r.height + 'px' });
	}
	function tipAt(text, r) {
		ui.tip.textContent = text;
		Object.assign(ui.tip.style, { display: 'block', left: Math.max(4, r.left) + 'px', top: Math.max(4, r.top - 24) + 'px' });
	}
	const hideTip = () => (ui.tip.style.display = 'none');
	const ours = (e) => host && e.composedPath().includes(host);

	// ---- picking ----
	let picking = false;
	let picked = null; // {place, spot, capture}
	let formShown = false;
	let drag = null;
	let swallowClick = false;

	function togglePicking() {
		setPicking(!picking);
	}
	// One switch for the bar's picking mode, so entering and leaving it show and hide the same controls.
	function setPicking(on) {
		build();
		if (on) fold_(false);
		else if (picked) cancelPick();
		picking = on;
		if (!on) drag = null;
		ui.bar.classList.toggle('picking', on);
		ui.hint.hidden = !on;
		ui.whole.hidden = !on;
		ui.brand.hidden = on;
		ui.notesBtn.hidden = on;
		ui.hideBtn.hidden = on;
		ui.addLabel.textContent = on ? T.cancel : T.add;
		ui.add.classList.toggle('primary', !on);
		if (on) {
			ui.nav.hidden = true;
			closeCard();
			closeList();
		} else {
			drawNav();
			outlineBox(null);
			hideTip();
		}
		drawShields();
		document.documentElement.style.cursor = on ? 'crosshair' : '';
	}
	function cancelPick() {
		formShown = false;
		try { ui.form.hidePopover(); } catch (_) { /* closed */ }
		picked = null;
		undock();
		outlineBox(null);
	}
	// The site's element at a point: over a frame, the frame itself (its shield stands in front of it).
	function elementAt(x, y) {
		const el = document.elementFromPoint(x, y);
		if (el === host) return shieldAt(x, y);
		return el;
	}

	// While picking, every frame of the page is covered by a shield of the overlay: a click there picks the
	// frame and never reaches the frame's own document, which the overlay's listeners cannot see into. A
	// frame inside the site's shadow roots is covered too, and picking it picks the element of the document
	// that holds it, as a click anywhere else on that element does.
	const FRAMES = 'iframe, frame, embed, object';
	function framesIn(scope, found) {
		for (const f of scope.querySelectorAll(FRAMES)) found.push(f);
		for (const el of scope.querySelectorAll('*')) if (el.shadowRoot) framesIn(el.shadowRoot, found);
		return found;
	}
	function inDocument(el) {
		for (let r = el.getRootNode(); r instanceof ShadowRoot; r = el.getRootNode()) el = r.host;
		return el;
	}
	// A frame in a closed shadow root is out of the overlay's sight until the pointer goes into it from the
	// page: the top document then sees the pointer come over the element that holds it, and no move after.
	// Every "over" shields its element at once, and the move that follows every other "over" (never the
	// one into a frame) takes that shield away again.
	let unseen = null;
	// The frames found at the last search: the pointer's comings and goings only place the shields again.
	let found = [];
	function drawShields(search = true) {
		if (!ui) return;
		if (!picking) {
			unseen = null;
			found = [];
			if (ui.shields.firstChild) ui.shields.textContent = '';
			return;
		}
		if (search) found = framesIn(document, []).filter((f) => !host.contains(f)).map((f) => ({ box: f, stands: inDocument(f) }));
		const covered = found.filter((c) => c.box.isConnected);
		if (unseen && unseen.isConnected) covered.push({ box: unseen, stands: unseen });
		while (ui.shields.children.length > covered.length) ui.shields.lastChild.remove();
		while (ui.shields.children.length < covered.length) ui.shields.append(h('div', { class: 'shield' }));
		covered.forEach((c, i) => {
			const shield = ui.shields.children[i];
			const r = c.box.getBoundingClientRect();
			shield._tavloFrame = c.stands;
			Object.assign(shield.style, { left: r.left + 'px', top: r.top + 'px', width: r.width + 'px', height: r.height + 'px',
				display: r.width && r.height ? 'block' : 'none' });
		});
	}
	addEventListener('pointerover', (e) => {
		if (!picking || picked || !e.isTrusted || ours(e)) return;
		const el = document.elementFromPoint(e.clientX, e.clientY);
		if (!el || el === host || el === document.documentElement || el === document.body) return;
		unseen = el;
		drawShields(false);
	}, { capture: true, passive: true });
	function shieldAt(x, y) {
		const el = root && root.elementFromPoint(x, y);
		return (el && el._tavloFrame && el._tavloFrame.isConnected && el._tavloFrame) || null;
	}
	function tipText(el) {
		return el.tagName.toLowerCase() + classesOf(el).filter(stable).slice(0, 2).map((c) => '.' + c).join('');
	}

	const BLOCKED = ['pointerdown', 'pointerup', 'mousedown', 'mouseup', 'touchstart', 'touchend', 'dblclick', 'contextmenu', 'click'];
	function block(e) {
		if (!picking || !e.isTrusted) return;
		// The overlay's own controls take their events; a frame's shield stands for the site.
		if (ours(e) && !shieldAt(e.clientX, e.clientY)) return;
		e.stopImmediatePropagation();
		e.preventDefault();
		if (e.type === 'pointerdown' && e.button === 0 && !picked) drag = { x: e.clientX, y: e.clientY, moved: false };
		else if (e.type === 'pointerup' && drag) {
			const d = drag;
			drag = null;
			if (d.moved) {
				const r = rectOf(d, e);
				if (r.width > 8 && r.height > 8) {
					swallowClick = true;
					pickArea(r);
				} else {
					swallowClick = true;
					outlineBox(null);
					hideTip();
				}
			}
		} else if (e.type === 'click') {
			if (swallowClick) {
				swallowClick = false;
				return;
			}
			if (picked) return;
			const el = elementAt(e.clientX, e.clientY);
			if (el) pickElement(el);
		}
	}
	for (const type of BLOCKED) addEventListener(type, block, { capture: true, passive: false });
	function rectOf(d, e) {
		const left = Math.min(d.x, e.clientX), top = Math.min(d.y, e.clientY);
		return { left, top, width: Math.abs(e.clientX - d.x), height: Math.abs(e.clientY - d.y) };
	}
	addEventListener('pointermove', (e) => {
		if (!picking || picked || !e.isTrusted) return;
		if (unseen && !ours(e)) {
			unseen = null;
			drawShields(false);
		}
		if (ours(e) && !shieldAt(e.clientX, e.clientY)) return;
		if (drag) {
			if (!drag.moved && Math.hypot(e.clientX - drag.x, e.clientY - drag.y) >= 8) drag.moved = true;
			if (drag.moved) {
				const r = rectOf(drag, e);
				outlineBox(r);
				tipAt(T.area.toLowerCase() + ' · ' + Math.round(r.width) + ' × ' + Math.round(r.height), r);
				return;
			}
		}
		const el = elementAt(e.clientX, e.clientY);
		if (!el || el === document.documentElement) return;
		const r = el.getBoundingClientRect();
		outlineBox(r);
		tipAt(tipText(el), r);
	}, { capture: true, passive: true });

	// Keys typed into the overlay stop here, in a listener that stands before any of the site's.
	const KEYS = ['keydown', 'keyup', 'keypress', 'input', 'beforeinput'];
	for (const type of KEYS) addEventListener(type, (e) => {
		if (type === 'keydown' && e.isTrusted) overlayKey(e);
		if (ours(e)) {
			if (type === 'beforeinput') announce(e);
			if (type === 'input') keepOwnWords();
			e.stopImmediatePropagation();
		}
	}, true);
	// The overlay's boxes hold only the reviewer's words. The site can write into the focused box with
	// document.execCommand, and the browser marks the input event of that as trusted too; but the
	// reviewer's typing, pasting, dropping and undoing are each announced first by a trusted beforeinput,
	// which execCommand never sends. A change that came unannounced is undone. The announcement holds for
	// its own input only: that input follows it within the same task, where no script of the site runs.
	let announced = false;
	function announce(e) {
		announced = e.isTrusted;
		if (announced) setTimeout(() => (announced = false), 0);
	}
	const BOXES = 'textarea, input:not([type=radio])';
	function keepOwnWords() {
		const accept = announced;
		announced = false;
		for (const box of root.querySelectorAll(BOXES)) {
			const own = box._tavloOwn ?? '';
			if (accept) box._tavloOwn = box.value;
			else if (box.value !== own) box.value = own;
		}
	}
	// The overlay's own change of a box's words.
	function setWords(box, text) {
		box.value = text;
		box._tavloOwn = text;
	}
	// The focused element of the overlay's closed root, when it lies in `box`.
	const focusIn = (box) => {
		const active = root && root.activeElement;
		return !!(active && box && box.contains(active));
	};
	function overlayKey(e) {
		if (e.key === 'Enter' && (e.ctrlKey || e.metaKey) && ours(e)) {
			// Seen from the window, the path stops at the host of the closed root: ask the root instead.
			const box = root && root.activeElement;
			if (box && box._tavloReply) {
				e.preventDefault();
				box._tavloReply();
				return;
			}
		}
		if (e.altKey && e.shiftKey && (e.code === 'KeyF' || e.key === 'F' || e.key === 'f')) {
			e.preventDefault();
			e.stopImmediatePropagation();
			togglePicking();
			return;
		}
		if (picking && e.key === 'Escape') {
			e.preventDefault();
			e.stopImmediatePropagation();
			setPicking(false);
			return;
		}
		// Saving by the keyboard only from the overlay's own form, so a key the site's page takes is never
		// a note's send.
		if (picked && e.key === 'Enter' && (e.ctrlKey || e.metaKey) && ours(e) && focusIn(ui.form)) {
			e.preventDefault();
			e.stopImmediatePropagation();
			save();
		}
	}

	function place(element) {
		return { url: location.href, title: document.title, window: windowInfo(), element };
	}
	function pickElement(el) {
		picked = { place: place(describe(el)), spot: { el }, capture: null };
		dock(el);
		outlineBox(el.getBoundingClientRect());
		hideTip();
		openForm(picked.place.element.selector, el.getBoundingClientRect());
	}
	function pickArea(r) {
		const found = [];
		for (const fx of [0.2, 0.5, 0.8]) for (const fy of [0.2, 0.5, 0.8]) {
			const el = elementAt(r.left + r.width * fx, r.top + r.height * fy);
			if (!el || el === document.documentElement || el === document.body) continue;
			if (!found.includes(el)) found.push(el);
		}
		const element = {
			kind: 'area', tag: 'area', selector: '', classes: [], attributes: {},
			text: fold(found.map((el) => fold(el.innerText || el.textContent)).join(' ')).slice(0, 400),
			html: '',
			rect: { x: Math.round(r.left + scrollX), y: Math.round(r.top + scrollY), width: Math.round(r.width), height: Math.round(r.height) },
			inPopover: false,
			inside: found.slice(0, 5).map(selectorOf)
		};
		picked = { place: place(element), spot: { rect: element.rect }, capture: null };
		outlineBox(r);
		hideTip();
		openForm(T.area + ' · ' + Math.round(r.width) + ' × ' + Math.round(r.height), { left: r.left, top: r.top, width: r.width, height: r.height });
	}
	function pickPage() {
		if (picked) return;
		const element = { kind: 'page', tag: 'page', selector: '', classes: [], attributes: {}, text: '', html: '',
			rect: { x: 0, y: Math.round(scrollY), width: innerWidth, height: innerHeight }, inPopover: false };
		picked = { place: place(element), spot: null, capture: null };
		outlineBox(null);
		hideTip();
		openForm(T.wholePage, null);
	}
	function stepAside(on) {
		ui.layer.classList.toggle('aside', on);
	}
	async function openForm(label, box) {
		const mine = picked;
		stepAside(true);
		await frames();
		try {
			const id = await ask('capture', {
				rect: box ? { x: box.left, y: box.top, width: box.width, height: box.height } : null,
				viewport: { width: innerWidth, height: innerHeight },
				scroll: scrollNow()
			});
			if (picked === mine) mine.capture = id;
		} catch (_) { /* the note goes without screenshots */ }
		stepAside(false);
		if (picked !== mine) return;
		ui.formLabel.textContent = label;
		ui.error.hidden = true;
		setWords(ui.text, '');
		root.querySelector('input[name=kind][value=design]').checked = true;
		root.querySelector('input[name=severity][value=medium]').checked = true;
		try { ui.form.showPopover(); } catch (_) { /* shown */ }
		formShown = true;
		ui.text.focus();
	}
	async function save() {
		if (!picked) return;
		const text = ui.text.value.trim();
		if (!text) return;
		const mine = picked;
		ui.save.disabled = true;
		try {
			await ask('save', Object.assign({}, mine.place, {
				note: text,
				type: root.querySelector('input[name=kind]:checked').value,
				severity: root.querySelector('input[name=severity]:checked').value,
				capture: mine.capture ?? null
			}));
			if (picked === mine) setPicking(false);
			say(T.saved);
		} catch (err) {
			ui.error.textContent = T.notSaved + (err && err.message);
			ui.error.hidden = false;
		}
		ui.save.disabled = false;
	}

	// Docking: while a note is written, the overlay stands inside the site's open popover or dialog.
	function dock(el) {
		const holder = el.closest && (el.closest('[popover]:popover-open') || el.closest('dialog[open]'));
		if (holder && host.parentNode !== holder) {
			home = holder;
			holder.append(host);
			showLayer();
			watchHost();
		}
	}
	function undock() {
		home = document.documentElement;
		if (host && host.parentNode !== document.documentElement) {
			document.documentElement.append(host);
			showLayer();
		}
		if (host) watchHost();
	}

	// ---- notes in the page ----
	let pageNotes = [];
	let navEntries = [];
	let current = null;
	let openCard = null; // {spot, ids}
	let held = null;
	let pins = [];
	const areaSpots = new Map();

	function typing() {
		if (!ui) return false;
		for (const box of root.querySelectorAll('.card textarea, .card input, .list textarea, .list input')) {
			if (box.value.trim() !== '' || root.activeElement === box) return true;
		}
		return false;
	}
	function notes(arg) {
		const given = Array.isArray(arg) ? { page: arg } : (arg || {});
		if (typing()) {
			held = given;
			return;
		}
		held = null;
		take(given);
	}
	function take(given) {
		build();
		pageNotes = Array.isArray(given.page) ? given.page : [];
		if (Array.isArray(given.nav)) navEntries = given.nav;
		drawCounts();
		drawPins();
		if (!ui.list.hidden) drawList();
		drawNav();
		if (openCard) {
			const still = pageNotes.filter((n) => openCard.ids.includes(n.id));
			if (!still.length) closeCard();
			else {
				const spot = spotOf(still[0]);
				const pin = pins.find((p) => p.ids.some((id) => openCard.ids.includes(id)));
				showCard(spot, still, anchorOf(pin, spot));
			}
		}
	}
	function applyHeld() {
		if (held && !typing()) {
			const h_ = held;
			held = null;
			take(h_);
		}
	}
	function drawCounts() {
		if (!ui) return;
		ui.count.textContent = String(pageNotes.length);
		ui.tabCount.textContent = String(pageNotes.length);
	}

	function findElement(n) {
		let el = null;
		if (n.selector) {
			try { el = document.querySelector(n.selector); } catch (_) { el = null; }
			if (el && n.tag && el.tagName.toLowerCase() !== n.tag) el = null;
		}
		if (!el && n.tag && fold(n.text)) {
			const start = fold(n.text).slice(0, 60);
			let list = [];
			try { list = document.getElementsByTagName(n.tag); } catch (_) { list = []; }
			for (const c of list) {
				if (host && host.contains(c)) continue;
				if (fold(c.innerText || c.textContent).startsWith(start)) { el = c; break; }
			}
		}
		return el;
	}
	function spotOf(n) {
		if (n.kind === 'page') return null;
		if (n.kind === 'area') {
			if (!n.rect) return null;
			const key = n.id + ':' + JSON.stringify(n.rect);
			if (!areaSpots.has(key)) areaSpots.set(key, { rect: n.rect });
			return areaSpots.get(key);
		}
		const el = findElement(n);
		return el ? { el } : null;
	}
	function boxOf(spot) {
		if (!spot) return null;
		if (spot.el) return spot.el.getBoundingClientRect();
		const r = spot.rect;
		return { left: r.x - scrollX, top: r.y - scrollY, width: r.width, height: r.height, right: r.x - scrollX + r.width, bottom: r.y - scrollY + r.height };
	}
	function drawPins() {
		if (!ui) return;
		ui.pins.textContent = '';
		pins = [];
		const groups = [];
		for (const n of pageNotes) {
			const spot = spotOf(n);
			if (!spot) continue;
			const g = spot.el ? groups.find((x) => x.spot.el === spot.el) : null;
			if (g) g.notes.push(n);
			else groups.push({ spot, notes: [n] });
		}
		for (const g of groups) {
			const open = g.notes.some((n) => n.stage === 'open');
			const button = h('button', { class: 'pin' + (open ? ' open' : ''), title: g.notes.map((n) => n.note).join('\n'), text: String(g.notes.length) });
			const pin = { button, spot: g.spot, ids: g.notes.map((n) => n.id) };
			button.addEventListener('click', trusted((e) => {
				e.stopPropagation();
				showCard(g.spot, pageNotes.filter((n) => pin.ids.includes(n.id)), button);
			}));
			ui.pins.append(button);
			pins.push(pin);
		}
		placePins();
	}
	function placePins() {
		for (const p of pins) {
			const inDoc = p.spot.rect || (p.spot.el && p.spot.el.isConnected);
			const b = inDoc ? boxOf(p.spot) : null;
			const shown = b && (b.width || b.height) && b.bottom > 0 && b.top < innerHeight;
			p.button.style.display = shown ? 'block' : 'none';
			if (!shown) continue;
			p.button.style.left = Math.min(innerWidth - 30, Math.max(4, b.right - 12)) + 'px';
			p.button.style.top = Math.max(4, b.top - 11) + 'px';
		}
	}
	function anchorOf(pin, spot) {
		if (pin && pin.button.style.display !== 'none') return pin.button;
		if (spot && spot.el && spot.el.isConnected) return spot.el;
		return ui.bar;
	}

	function closeCard() {
		if (!ui) return;
		openCard = null;
		ui.card.hidden = true;
		ui.card.textContent = '';
		if (!picking) outlineBox(null);
	}
	function showCard(spot, list, anchor, missing) {
		openCard = { spot, ids: list.map((n) => n.id) };
		if (list.length === 1) {
			current = list[0].id;
			drawNav();
		}
		closeList();
		const c = ui.card;
		c.textContent = '';
		c.append(h('button', { class: 'x', title: T.closeCard, 'aria-label': T.closeCard, text: '×', onclick: (e) => { e.stopPropagation(); closeCard(); } }));
		if (missing) c.append(h('div', { class: 'missing', text: T.missing }));
		for (const n of list) c.append(noteBlock(n));
		c.hidden = false;
		const a = (anchor || ui.bar).getBoundingClientRect();
		const width = c.offsetWidth || 340;
		c.style.left = Math.max(12, Math.min(innerWidth - width - 12, a.left - width / 2)) + 'px';
		let top = a.bottom + 6;
		if (top > innerHeight / 2) top = Math.max(16, a.top - 8 - Math.min(c.scrollHeight || 220, 0.6 * innerHeight));
		c.style.top = top + 'px';
		const b = boxOf(spot);
		outlineBox(b);
		hideTip();
	}
	function noteBlock(n) {
		const tags = h('div', { class: 'tags' }, [
			h('span', { class: 'tag ' + (n.stage === 'open' ? 'open' : 'published'), text: n.pending ? T.sending : n.label }),
			config.admin && n.team ? h('span', { class: 'tag', text: T.team }) : null,
			n.severity === 'high' ? h('span', { class: 'tag high', text: T.high_ }) : null,
			n.device && n.device !== 'desktop' ? h('span', { class: 'tag', text: n.device }) : null
		]);
		const b = h('div', { class: 'block', 'data-note': n.id }, [tags, h('div', { class: 'words', text: n.note })]);
		const replies = Array.isArray(n.replies) ? n.replies : [];
		if (n.answer && !replies.some((r) => r.by === 'tavlo' && r.text === n.answer)) {
			b.append(h('div', { class: 'answer' }, [h('h4', { text: 'Tavlo' }), h('div', { class: 'words', text: n.answer })]));
		}
		for (const r of replies) {
			const who = r.by === 'client' ? T.you : r.by === 'tavlo' ? 'Tavlo' : String(r.by);
			b.append(h('div', { class: 'reply' + (r.by === 'tavlo' ? ' tavlo' : '') }, [h('h4', { text: who }), h('div', { class: 'words', text: r.text })]));
		}
		if (config.admin && !n.pending && n.claude) {
			if (n.claude.answer) b.append(h('div', { class: 'answer' }, [h('h4', { text: T.claude }), h('div', { class: 'words', text: n.claude.answer })]));
			if (n.stage === 'open' && n.claude.working) b.append(h('div', { class: 'working', text: T.claudeWorking }));
		}
		if (!n.pending) b.append(replyArea(n));
		return b;
	}
	function replyArea(n) {
		const open = n.status === 'open';
		const text = h('textarea', { rows: '2', placeholder: T.answerPh });
		const hint = h('div', { class: 'hintline', hidden: true });
		const area = h('div', { class: 'area' }, [text, hint]);
		const buttons = [];
		const btn = (label, act, extra) => {
			const b = h('button', Object.assign({ text: label, onclick: (e) => { e.stopPropagation(); run(act); } }, extra || {}));
			buttons.push(b);
			return b;
		};
		let steer = null;
		const row = h('div', { class: 'row' });
		if (!config.admin) {
			row.append(btn(T.reply, 'reply', { class: 'primary' }));
			if (open) row.append(btn(T.closeNote, 'close', { title: T.closeTitle }));
			else row.append(btn(T.reopen, 'reopen', { title: T.reopenTitle }), btn(T.verify, 'verify', { title: T.verifyTitle }));
		} else {
			if (open && !(n.claude && n.claude.working)) {
				steer = h('input', { maxlength: '300', placeholder: T.steerPh });
				area.append(h('div', { class: 'row' }, [steer, btn(T.toClaude, 'claude')]));
			}
			if (n.claude && n.claude.answer && open) row.append(btn(T.use, 'use'));
			row.append(btn(T.reply, 'reply', { class: 'primary' }));
			if (open) row.append(btn(T.reject, 'reject'), btn(T.resolve, 'resolve'));
		}
		area.append(row);
		text._tavloReply = () => run('reply');
		const enable = (on) => buttons.forEach((b) => (b.disabled = !on));
		async function run(act) {
			if (act === 'use') {
				setWords(text, (n.claude && n.claude.answer) || '');
				text.focus();
				return;
			}
			if (act === 'claude') {
				enable(false);
				try {
					await ask('claude', { note: n.id, steer: steer ? steer.value.trim() : '' });
					if (steer) setWords(steer, '');
					say(T.sentToClaude);
				} catch (err) {
					hint.textContent = err && err.message;
					hint.hidden = false;
				}
				enable(true);
				return;
			}
			const words = text.value.trim();
			if ((act === 'reply' || act === 'reopen') && !words) {
				hint.textContent = act === 'reopen' ? T.sayWhat : T.writeFirst;
				hint.hidden = false;
				text.focus();
				return;
			}
			hint.hidden = true;
			enable(false);
			try {
				await ask('act', { note: n.id, act, text: words });
				setWords(text, '');
				text.blur();
				say({ reopen: T.reopened, verify: T.verified, close: T.closed, resolve: T.resolved, reject: T.rejected }[act] || T.sent);
			} catch (err) {
				hint.textContent = T.notSaved + (err && err.message);
				hint.hidden = false;
			}
			enable(true);
			applyHeld();
		}
		return area;
	}

	function closeList() {
		if (ui) ui.list.hidden = true;
	}
	function toggleList() {
		build();
		if (!ui.list.hidden) return closeList();
		closeCard();
		ui.list.hidden = false;
		drawList();
	}
	function drawList() {
		const l = ui.list;
		l.textContent = '';
		l.append(h('h3', { text: T.onPage, style: 'margin:0 0 8px;font-size:14px' }));
		if (!pageNotes.length) {
			l.append(h('div', { class: 'empty', text: T.empty }));
			return;
		}
		for (const n of pageNotes) {
			const block = noteBlock(n);
			if (n.kind !== 'page' && n.kind !== 'area' && !findElement(n)) block.insertBefore(h('div', { class: 'missing', text: T.missing }), block.children[1]);
			block.addEventListener('click', trusted((e) => {
				if (e.target.closest('.area')) return;
				const spot = spotOf(n);
				if (!spot) return;
				bringIntoView(spot);
				requestAnimationFrame(() => outlineBox(boxOf(spot)));
			}));
			l.append(block);
		}
	}
	function bringIntoView(spot) {
		if (spot.el) spot.el.scrollIntoView({ block: 'center', inline: 'nearest' });
		else scrollTo(scrollX, Math.max(0, spot.rect.y + spot.rect.height / 2 - innerHeight / 2));
	}

	function drawNav() {
		if (!ui) return;
		ui.nav.hidden = navEntries.length === 0 || picking;
		const i = navEntries.findIndex((e) => e.id === current);
		// Before a note is chosen the position says how many there are to step through.
		const n = navEntries.length;
		ui.pos.textContent = i >= 0 ? String(i + 1) + T.of + n : n + ' ' + (n === 1 ? T.siteNote : T.siteNotes);
	}
	function pathOf(url) {
		try { return new URL(url).pathname.replace(/\/+$/, '') || '/'; } catch (_) { return String(url || ''); }
	}
	function step(by) {
		if (!navEntries.length) return;
		let i = navEntries.findIndex((e) => e.id === current);
		if (i >= 0) i = (i + by + navEntries.length) % navEntries.length;
		else {
			const here = pathOf(location.href);
			const mine = navEntries.map((e, k) => (e.page === here ? k : -1)).filter((k) => k >= 0);
			if (mine.length) i = mine[0];
			else i = by > 0 ? 0 : navEntries.length - 1;
		}
		current = navEntries[i].id;
		drawNav();
		ask('go', { note: current }).catch(() => {});
	}

	async function focus(id) {
		build();
		current = id;
		drawNav();
		const n = pageNotes.find((x) => x.id === id);
		if (!n) return { found: false };
		if (n.kind === 'page') {
			showCard(null, [n], ui.bar);
			return { found: true };
		}
		const spot = spotOf(n);
		if (!spot) {
			showCard(null, [n], ui.bar, true);
			return { found: false };
		}
		bringIntoView(spot);
		await frames();
		placePins();
		const group = pageNotes.filter((x) => {
			const s = spotOf(x);
			return s && (s === spot || (s.el && s.el === spot.el));
		});
		const pin = pins.find((p) => p.ids.includes(id));
		showCard(spot, group, anchorOf(pin, spot));
		return { found: true };
	}

	let outlineTimer = 0;
	async function locate(where, capture) {
		build();
		const w = where || {};
		const geometry = (b) => ({ found: true, rect: b ? { x: b.left, y: b.top, width: b.width, height: b.height } : undefined, viewport: { width: innerWidth, height: innerHeight }, scroll: scrollNow() });
		if (w.kind === 'page') {
			scrollTo(0, Number(w.scrollY) || 0);
			if (capture) stepAside(true);
			await frames();
			return { found: true, viewport: { width: innerWidth, height: innerHeight }, scroll: scrollNow() };
		}
		const spot = w.kind === 'area' ? (w.rect ? { rect: w.rect } : null) : (() => { const el = findElement(w); return el ? { el } : null; })();
		if (!spot) return { found: false };
		bringIntoView(spot);
		await frames();
		outlineBox(boxOf(spot));
		hideTip();
		clearTimeout(outlineTimer);
		if (capture) stepAside(true);
		else outlineTimer = setTimeout(() => { if (!picking) outlineBox(null); }, 4000);
		await frames();
		return geometry(boxOf(spot));
	}
	function restore() {
		if (!ui) return;
		stepAside(false);
		clearTimeout(outlineTimer);
		outlineTimer = setTimeout(() => { if (!picking) outlineBox(null); }, 2500);
	}

	// The one way in: the application evaluates calls of these in this world.
	Object.defineProperty(window, '__tavlo', {
		value: Object.freeze({ answer, notes, focus, locate, restore, say }),
		configurable: false,
		writable: false
	});

	function start() {
		build();
		send({ kind: 'ready', url: location.href, title: document.title });
	}
	if (document.readyState === 'loading') document.addEventListener('DOMContentLoaded', start, { once: true });
	else start();
})();
