// The review overlay in Debian's chromium, injected the way the application injects it (a script for
// every new document in the isolated world "tavlo-review", the binding added to that world only), on
// a small fixture site served from 127.0.0.1. This file plays the application's side: it reads the
// binding's messages and answers them by evaluating __tavlo.answer in the context that asked.
import { test, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readFile, mkdir } from 'node:fs/promises';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { launch } from './harness.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const out = join(here, 'out-review');
const overlaySource = await readFile(join(here, '..', '..', 'src', 'lib', 'review', 'overlay', 'review-overlay.js'), 'utf8');
const CONFIG = 'window.__TAVLO_REVIEW__ = {"lang":"en","accent":"#0a7d45","ink":"#ffffff","admin":false};\n';

const SITE = {
	'/': `<!doctype html><html><head><title>Fixture home</title><style>
body{font-family:sans-serif;margin:0;padding:40px} .card{display:inline-block;width:160px;height:60px;margin:8px;background:#eee}
#hero{height:120px;background:#dde} .big{height:1600px}</style></head><body>
<h1 id="hero">Welcome</h1>
<ul class="menu"><li class="item">One</li><li class="item">Two</li><li class="item is-active">Three</li></ul>
<div class="grid"><div class="card w--current">A</div><div class="card">B</div></div>
<button data-testid="buy" class="btn svelte-x1y2">Buy now</button>
<section class="a"><p>x</p></section><section class="b"><p>y</p></section>
<nav><a href="/other" name="go-other">Other page</a></nav>
<div popover id="pop"><p class="inpop">Inside the popover</p></div>
<iframe src="/frame" width="300" height="80"></iframe>
<div class="big"></div>
<script>
window.siteLog = [];
for (const t of ['click','pointerdown','mousedown','mouseup','keydown','contextmenu','dblclick'])
  window.addEventListener(t, (e) => siteLog.push(t + ':' + (e.key || e.target.tagName)), true);
document.querySelector('[data-testid=buy]').addEventListener('click', () => siteLog.push('bought'));
</script></body></html>`,
	'/frame': '<!doctype html><html><body style="margin:0"><p>framed</p><button id="in-frame" style="width:280px;height:40px" onclick="parent.siteLog.push(\'frame-button\')">Frame button</button></body></html>',
	// The site's own top layer: a light-dismiss menu, a modal dialog, and a banner that covers the bottom.
	'/layers': `<!doctype html><html><head><title>Layers</title><style>
body{font-family:sans-serif;margin:0;padding:40px} #menu{padding:20px}
#cover{position:fixed;inset:auto 0 0 0;width:100%;height:240px;margin:0;border:0;background:#fdd}</style></head><body>
<h1 id="top">Layers</h1>
<div popover id="menu"><p id="in-menu">Inside the menu</p></div>
<dialog id="dlg"><p id="in-dialog">Inside the dialog</p></dialog>
<div popover="manual" id="cover"><p>Site banner</p></div>
<script>
window.siteLog = [];
window.addEventListener('keydown', (e) => siteLog.push('keydown:' + e.key), true);
document.getElementById('menu').addEventListener('toggle', (e) => siteLog.push('menu:' + e.newState));
</script></body></html>`,
	// Frames inside the site's shadow roots: one two open roots deep, one in a closed root.
	'/shadow': `<!doctype html><html><head><title>Shadow frames</title><style>
body{font-family:sans-serif;margin:0;padding:40px} .host{display:block;width:300px;margin:40px 0}</style></head><body>
<h1 id="top">Shadow <span id="word">frames</span></h1>
<div class="host" id="open-host"></div>
<div class="host" id="closed-host"></div>
<script>
window.siteLog = [];
for (const t of ['click','pointerdown','mousedown','mouseup']) window.addEventListener(t, (e) => siteLog.push(t + ':' + e.target.tagName), true);
const frame = (mode) => Object.assign(document.createElement('iframe'), { src: '/frame?' + mode, width: 300, height: 110, style: 'display:block;border:0' });
const outer = document.getElementById('open-host').attachShadow({ mode: 'open' });
const inner = outer.appendChild(document.createElement('div')).attachShadow({ mode: 'open' });
inner.append(frame('open'));
document.getElementById('closed-host').attachShadow({ mode: 'closed' }).append(frame('closed'));
</script></body></html>`,
	'/other': '<!doctype html><html><head><title>Other</title></head><body><h2 class="title">Other page</h2></body></html>'
};

let server, origin, browser, page, cdp;
const messages = [];
const waiters = [];

function nextMessage(kind, timeout = 10000) {
	const i = messages.findIndex((m) => m.kind === kind);
	if (i >= 0) return Promise.resolve(messages.splice(i, 1)[0]);
	return new Promise((resolve, reject) => {
		const w = { kind, resolve, timer: setTimeout(() => reject(new Error(`no "${kind}" message`)), timeout) };
		waiters.push(w);
	});
}

async function evalIn(context, expression) {
	const r = await cdp.send('Runtime.evaluate', { expression, contextId: context, returnByValue: true, awaitPromise: true });
	if (r.exceptionDetails) throw new Error(r.exceptionDetails.exception?.description ?? r.exceptionDetails.text);
	return r.result.value;
}
const reply = (m, ok, value) => evalIn(m.context, `__tavlo.answer(${JSON.stringify(m.id)}, ${ok}, ${JSON.stringify(value ?? null)})`);

// Everything in the overlay's closed shadow root, as DevTools sees it.
async function shadowNodes() {
	const { root } = await cdp.send('DOM.getDocument', { depth: -1, pierce: true });
	const found = [];
	const walk = (n, inShadow) => {
		const attrs = {};
		for (let i = 0; n.attributes && i < n.attributes.length; i += 2) attrs[n.attributes[i]] = n.attributes[i + 1];
		if (inShadow && n.nodeType === 1) found.push({ node: n, name: n.nodeName.toLowerCase(), attrs, text: textOf(n) });
		for (const c of n.children ?? []) walk(c, inShadow);
		for (const s of n.shadowRoots ?? []) walk(s, true);
		for (const c of n.contentDocument ? [n.contentDocument] : []) walk(c, inShadow);
	};
	walk(root, false);
	return found;
}
function textOf(n) {
	if (n.nodeType === 3) return n.nodeValue;
	return (n.children ?? []).map(textOf).join('');
}
const byClass = (nodes, cls) => nodes.filter((n) => (n.attrs.class ?? '').split(/\s+/).includes(cls));

// Waits until `check` answers something true, and gives it back: asked again at every animation frame
// of the page, for at most `timeout`.
async function until(check, what, timeout = 10000) {
	const end = Date.now() + timeout;
	for (;;) {
		const value = await check();
		if (value) return value;
		if (Date.now() > end) throw new Error(`never came: ${what}`);
		await page.evaluate(() => new Promise((r) => requestAnimationFrame(() => r())));
	}
}

async function open(path) {
	await page.goto(origin + path);
	const ready = await nextMessage('ready');
	assert.equal(ready.url, origin + path);
	return ready;
}

before(async () => {
	await mkdir(out, { recursive: true });
	server = createServer((req, res) => {
		const body = SITE[new URL(req.url, 'http://x').pathname];
		res.writeHead(body ? 200 : 404, { 'content-type': 'text/html; charset=utf-8' }).end(body ?? '');
	});
	await new Promise((r) => server.listen(0, '127.0.0.1', r));
	origin = `http://127.0.0.1:${server.address().port}`;
	browser = await launch();
	page = await browser.newPage({ viewport: { width: 1200, height: 800 } });
	cdp = await page.context().newCDPSession(page);
	cdp.on('Runtime.bindingCalled', (e) => {
		if (e.name !== '__tavloReview') return;
		const m = JSON.parse(e.payload);
		m.context = e.executionContextId;
		const w = waiters.findIndex((x) => x.kind === m.kind);
		if (w >= 0) {
			const [x] = waiters.splice(w, 1);
			clearTimeout(x.timer);
			x.resolve(m);
		} else messages.push(m);
	});
	await cdp.send('Runtime.enable');
	await cdp.send('Page.enable');
	await cdp.send('DOM.enable');
	await cdp.send('Runtime.addBinding', { name: '__tavloReview', executionContextName: 'tavlo-review' });
	await cdp.send('Page.addScriptToEvaluateOnNewDocument', { source: CONFIG + overlaySource, worldName: 'tavlo-review' });
});

after(async () => {
	await browser?.close();
	await new Promise((r) => server?.close(r) ?? r());
});

test('the site cannot see the overlay, its binding or its configuration; one host per document; frames are left alone', async () => {
	const ready = await open('/');
	assert.equal(ready.title, 'Fixture home');
	const seen = await page.evaluate(() => ({
		tavlo: typeof window.__tavlo,
		binding: typeof window.__tavloReview,
		config: typeof window.__TAVLO_REVIEW__,
		hosts: document.querySelectorAll('tavlo-notes').length,
		shadow: document.querySelector('tavlo-notes')?.shadowRoot ?? null,
		frameHosts: document.querySelector('iframe').contentDocument.querySelectorAll('tavlo-notes').length
	}));
	assert.deepEqual(seen, { tavlo: 'undefined', binding: 'undefined', config: 'undefined', hosts: 1, shadow: null, frameHosts: 0 });

	// A second run of the script in the same document does nothing.
	await evalIn(ready.context, CONFIG + overlaySource);
	assert.equal(await page.evaluate(() => document.querySelectorAll('tavlo-notes').length), 1);
	// The iframe announced nothing: only the top document's "ready" came. An overlay wrongly started in the
	// frame would speak at the start of the frame's document; once that document has loaded, a round trip
	// through the overlay's world brings anything said before it.
	await page.waitForFunction(() => document.querySelector('iframe').contentDocument?.readyState === 'complete');
	await evalIn(ready.context, '1');
	assert.equal(messages.filter((m) => m.kind === 'ready').length, 0);
	// The overlay's own world has its object.
	assert.equal(await evalIn(ready.context, 'typeof __tavlo.answer'), 'function');
});

async function pickAndSave(locator, words, { answerCapture = 'capture-1' } = {}) {
	await page.keyboard.press('Alt+Shift+F');
	await page.locator(locator).click();
	const capture = await nextMessage('capture');
	await reply(capture, true, answerCapture);
	// The form takes the focus once the capture is answered.
	await page.waitForFunction(() => document.activeElement?.tagName === 'TAVLO-NOTES');
	await page.keyboard.type(words);
	await page.keyboard.press('Control+Enter');
	const save = await nextMessage('save');
	return { capture, save };
}

test('while picking, the site gets no clicks, pointer presses or keys typed into the form', async () => {
	await open('/');
	await page.evaluate(() => (window.siteLog = []));
	const { capture, save } = await pickAndSave('[data-testid=buy]', 'Price is <b>wrong</b>');
	assert.ok(capture.rect && capture.rect.width > 0, 'the capture names the spot');
	assert.deepEqual(capture.viewport, { width: 1200, height: 800 });
	const log = await page.evaluate(() => window.siteLog);
	assert.ok(!log.includes('bought'), `the site's button ran: ${log}`);
	assert.deepEqual(log.filter((x) => /^(click|pointerdown|mousedown|mouseup)/.test(x)), []);
	assert.deepEqual(log.filter((x) => /^keydown:[a-zA-Z<>/ ]$/.test(x) || x === 'keydown:Enter'), [], 'typing reached the site');
	assert.equal(save.note, 'Price is <b>wrong</b>');
	assert.equal(save.type, 'design');
	assert.equal(save.severity, 'medium');
	assert.equal(save.capture, 'capture-1');
	assert.equal(save.element.tag, 'button');
	assert.equal(save.window.width, 1200);
	await page.screenshot({ path: join(out, 'overlay-form.png') });
	await reply(save, true, { id: 'tmp-1' });
	// Out of picking mode, the site's clicks come through again.
	await page.waitForFunction(() => document.documentElement.style.cursor === '');
	await page.locator('[data-testid=buy]').click();
	assert.ok((await page.evaluate(() => window.siteLog)).includes('bought'));
});

test('selectors of picked elements', async () => {
	await open('/');
	const cases = [
		['#hero', '#hero'],
		['ul.menu > li:nth-child(2)', 'li.item:nth-of-type(2)'],
		['ul.menu > li:nth-child(3)', 'li.item:nth-of-type(3)'],
		['section.b > p', 'section.b > p'],
		['.grid > .card:first-child', 'div.card:nth-of-type(1)'],
		['[data-testid=buy]', 'button[data-testid="buy"].btn'],
		['a[name=go-other]', 'a[name="go-other"]']
	];
	for (const [locator, expected] of cases) {
		const { save } = await pickAndSave(locator, 'note on ' + locator);
		assert.equal(save.element.selector, expected, locator);
		assert.equal(await page.evaluate((s) => document.querySelectorAll(s).length, save.element.selector), 1, locator);
		await reply(save, true, { id: 'tmp' });
		await page.waitForFunction(() => document.documentElement.style.cursor === '');
	}
});

test('a failed save keeps the words and shows why; an answer after the deadline is ignored', async () => {
	await open('/');
	const { save } = await pickAndSave('#hero', 'keep me');
	await reply(save, false, 'server down');
	const error = await until(async () => byClass(await shadowNodes(), 'error').find((n) => !('hidden' in n.attrs)), 'the error line');
	assert.equal(error.text, 'Note not saved: server down');
	await reply(save, true, { id: 'late' }); // settled already: nothing happens
	await page.keyboard.press('Escape');
});

test('notes in the page: hostile text as text, pins grouped, the list and the navigator', async () => {
	const ready = await open('/');
	await page.evaluate(() => {
		window.pwned = false;
	});
	const hostile = '<img src=x onerror="window.pwned=true">"&<b>bold</b>';
	const note = (id, extra) => ({ id, note: `note ${id}`, type: 'design', severity: 'medium', status: 'open', stage: 'open', label: 'Open',
		selector: '#hero', tag: 'h1', text: 'Welcome', answer: '', replies: [], device: 'desktop', kind: 'element', pending: false, team: false, claude: null, ...extra });
	const notes = {
		page: [
			note('n1', { note: hostile, replies: [{ by: 'tavlo', text: '<script>window.pwned=true</script>' }] }),
			note('n2'),
			note('n3', { kind: 'area', selector: '', tag: 'area', rect: { x: 40, y: 300, width: 200, height: 80 } }),
			note('n4', { kind: 'area', selector: '', tag: 'area', rect: { x: 40, y: 300, width: 200, height: 80 }, status: 'resolved', stage: 'published', label: 'Resolved' }),
			note('gone', { selector: '#nothing-here', tag: 'section', text: 'Not on the page' })
		],
		nav: [{ id: 'n1', page: '/', device: 'desktop' }, { id: 'n2', page: '/', device: 'desktop' }, { id: 'o1', page: '/other', device: 'desktop' }]
	};
	await evalIn(ready.context, `__tavlo.notes(${JSON.stringify(notes)})`);
	let nodes = await until(async () => {
		const all = await shadowNodes();
		return byClass(all, 'pin').length >= 3 && all;
	}, 'the pins');
	const pins = byClass(nodes, 'pin');
	assert.deepEqual(pins.map((p) => p.text).sort(), ['1', '1', '2'], 'two notes on one element share a pin, each area has its own');
	assert.equal(byClass(nodes, 'count')[0].text, '5');
	assert.equal(byClass(nodes, 'pos')[0].text, '3 notes on the site', 'before a note is chosen the navigator counts the notes to step through');

	// The card of the shared pin: the hostile words are text, and nothing of them ran.
	const focused = await evalIn(ready.context, `__tavlo.focus("n1")`);
	assert.deepEqual(focused, { found: true });
	nodes = await shadowNodes();
	const words = byClass(nodes, 'words').map((w) => w.text);
	assert.ok(words.includes(hostile), 'the note is shown as written');
	assert.ok(words.includes('<script>window.pwned=true</script>'));
	assert.equal(nodes.filter((n) => ['img', 'script', 'b'].includes(n.name)).length, 0, 'no markup from a note');
	assert.equal(await page.evaluate(() => window.pwned), false);
	assert.equal(byClass(nodes, 'pos')[0].text, '1 of 3');
	await page.screenshot({ path: join(out, 'overlay-card.png') });

	// A note whose element is gone: no pin, its card says so.
	assert.deepEqual(await evalIn(ready.context, `__tavlo.focus("gone")`), { found: false });
	nodes = await shadowNodes();
	assert.equal(byClass(nodes, 'missing').length, 1);

	// The navigator steps on from the current note and asks the application to show it.
	await evalIn(ready.context, `__tavlo.focus("n2")`);
	const next = (await shadowNodes()).find((n) => n.name === 'button' && n.attrs['aria-label'] === 'Next note');
	const { model } = await cdp.send('DOM.getBoxModel', { backendNodeId: next.node.backendNodeId });
	const [x1, y1, , , x3, y3] = model.border;
	await page.mouse.click((x1 + x3) / 2, (y1 + y3) / 2);
	const go = await nextMessage('go');
	assert.equal(go.note, 'o1');
	await reply(go, true, true);

	// A pin whose element scrolls out of the window is hidden at the next placement.
	await page.evaluate(() => window.scrollTo(0, 1200));
	const shownPins = async () => byClass(await shadowNodes(), 'pin').filter((p) => !/display:\s*none/.test(p.attrs.style ?? ''));
	await until(async () => (await shownPins()).length === 0, 'the pins hidden once their element scrolled away');
});

test('a reply typed in a card holds incoming notes until it is sent', async () => {
	const ready = await open('/');
	const base = { type: 'design', severity: 'medium', status: 'open', stage: 'open', label: 'Open', selector: '#hero', tag: 'h1', text: 'Welcome',
		answer: '', replies: [], device: 'desktop', kind: 'element', pending: false, team: false, claude: null };
	await evalIn(ready.context, `__tavlo.notes(${JSON.stringify({ page: [{ ...base, id: 'a', note: 'first' }], nav: [] })})`);
	await evalIn(ready.context, `__tavlo.focus("a")`);
	const box = (await shadowNodes()).find((n) => n.name === 'textarea' && n.attrs.placeholder === "Answer, or say what's still wrong");
	await cdp.send('DOM.focus', { backendNodeId: box.node.backendNodeId });
	await page.keyboard.type('working on a reply');
	await evalIn(ready.context, `__tavlo.notes(${JSON.stringify({ page: [{ ...base, id: 'a', note: 'first' }, { ...base, id: 'b', note: 'second' }] })})`);
	await evalIn(ready.context, `__tavlo.notes(${JSON.stringify({ page: [{ ...base, id: 'a', note: 'first' }, { ...base, id: 'c', note: 'third' }, { ...base, id: 'd', note: 'fourth' }] })})`);
	assert.equal(byClass(await shadowNodes(), 'count')[0].text, '1', 'held while typing');
	await page.keyboard.press('Control+Enter');
	const act = await nextMessage('act');
	assert.deepEqual({ note: act.note, act: act.act, text: act.text }, { note: 'a', act: 'reply', text: 'working on a reply' });
	await reply(act, true, null);
	// The held sets are let go once the reply is sent: only the last one is drawn.
	await until(async () => byClass(await shadowNodes(), 'count')[0].text === '3', 'the last set of notes drawn');
});

// The centre of an element of the overlay's closed root, as DevTools measures it.
async function centreOf(node) {
	const { model } = await cdp.send('DOM.getBoxModel', { backendNodeId: node.node.backendNodeId });
	const [x1, y1, , , x3, y3] = model.border;
	return { x: (x1 + x3) / 2, y: (y1 + y3) / 2 };
}
const formBox = async () => (await shadowNodes()).find((n) => n.name === 'textarea' && n.attrs.placeholder !== "Answer, or say what's still wrong");
const hostParent = () => page.evaluate(() => document.querySelector('tavlo-notes').parentElement.id || document.querySelector('tavlo-notes').parentElement.tagName);
const isOpen = (sel) => page.evaluate((s) => document.querySelector(s).matches(':popover-open, dialog[open]'), sel);

async function pickInLayer(locator) {
	await page.keyboard.press('Alt+Shift+F');
	await page.locator(locator).click();
	await reply(await nextMessage('capture'), true, 'capture-layer');
	await page.waitForFunction(() => document.activeElement?.tagName === 'TAVLO-NOTES');
}

test("a note on an element in the site's open popover is written inside it: a click in the form leaves the popover open", async () => {
	await open('/layers');
	await page.evaluate(() => document.getElementById('menu').showPopover());
	await pickInLayer('#in-menu');
	assert.equal(await hostParent(), 'menu', 'the overlay stands inside the popover while the note is written');
	// A click in the form is a click inside the popover: the browser's light dismiss leaves it open.
	const at = await centreOf(await formBox());
	assert.equal(await page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.tagName, at), 'TAVLO-NOTES', 'the form takes the pointer');
	await page.mouse.click(at.x, at.y);
	assert.equal(await isOpen('#menu'), true);
	await page.keyboard.type('Menu item cut off');
	// The form's own controls take clicks too: the urgency chosen by the pointer is saved.
	const high = (await shadowNodes()).find((n) => n.name === 'input' && n.attrs.name === 'severity' && n.attrs.value === 'high');
	const hp = await centreOf(high);
	await page.mouse.click(hp.x, hp.y);
	assert.equal(await isOpen('#menu'), true);
	await page.keyboard.press('Control+Enter');
	const save = await nextMessage('save');
	assert.equal(save.note, 'Menu item cut off');
	assert.equal(save.severity, 'high');
	assert.equal(save.element.selector, '#in-menu');
	assert.equal(save.element.inPopover, true);
	await reply(save, true, { id: 'tmp-menu' });
	await page.waitForFunction(() => document.querySelector('tavlo-notes').parentElement === document.documentElement);
	assert.equal(await isOpen('#menu'), true, 'saving leaves the site popover as it was');
	await page.screenshot({ path: join(out, 'overlay-docked-popover.png') });
});

test("inside the site's modal dialog the form is not inert: the note is typed and saved there", async () => {
	await open('/layers');
	await page.evaluate(() => document.getElementById('dlg').showModal());
	await pickInLayer('#in-dialog');
	assert.equal(await hostParent(), 'dlg');
	await page.keyboard.type('Dialog text too small');
	await page.keyboard.press('Control+Enter');
	const save = await nextMessage('save');
	assert.equal(save.note, 'Dialog text too small', 'the typing reached the form inside the modal dialog');
	assert.equal(save.element.selector, '#in-dialog');
	assert.equal(save.element.inPopover, true);
	await reply(save, true, { id: 'tmp-dialog' });
	await page.waitForFunction(() => document.querySelector('tavlo-notes').parentElement === document.documentElement);
	assert.equal(await isOpen('#dlg'), true);
});

test('a popover the site opens while a note is written stays below the bar and the form, and the words keep their box', async () => {
	await open('/layers');
	await pickInLayer('#top');
	await page.keyboard.type('first half, ');
	await page.evaluate(() => document.getElementById('cover').showPopover());
	// The banner covers the bottom of the window; the bar stands there, shown again above it.
	const bar = byClass(await shadowNodes(), 'bar')[0];
	const at = await centreOf(bar);
	await page.waitForFunction(({ x, y }) => document.elementFromPoint(x, y)?.tagName === 'TAVLO-NOTES', at, { timeout: 5000 });
	await page.screenshot({ path: join(out, 'overlay-raised.png') });
	await page.keyboard.type('second half');
	await page.keyboard.press('Control+Enter');
	const save = await nextMessage('save');
	assert.equal(save.note, 'first half, second half', 'the focus stayed in the form when the site opened its popover');
	await reply(save, true, { id: 'tmp-raise' });
	assert.equal(await isOpen('#cover'), true);
});

test("Escape while picking in the site's open popover leaves picking, cancels the pick, and the popover stays open", async () => {
	await open('/layers');
	await page.evaluate(() => document.getElementById('menu').showPopover());
	await page.keyboard.press('Alt+Shift+F');
	await page.waitForFunction(() => document.documentElement.style.cursor === 'crosshair');
	await page.keyboard.press('Escape');
	await page.waitForFunction(() => document.documentElement.style.cursor === '');
	assert.equal(await isOpen('#menu'), true, 'Escape while picking does not close the popover');

	// With a pick in progress: the form closes, the overlay leaves the popover, and the popover stays.
	await pickInLayer('#in-menu');
	assert.equal(await hostParent(), 'menu');
	await page.keyboard.press('Escape');
	await page.waitForFunction(() => document.documentElement.style.cursor === '');
	assert.equal(await hostParent(), 'HTML');
	assert.equal(await isOpen('#menu'), true);
	assert.equal(await formBox().then((b) => centreOf(b)).then(() => 'shown', () => 'hidden'), 'hidden', 'the form is closed');
	const log = await page.evaluate(() => window.siteLog);
	assert.deepEqual(log.filter((x) => x === 'keydown:Escape' || x === 'menu:closed'), [], `the site saw: ${log}`);
});

// The site shares the document with the overlay: what its scripts dispatch is not the reviewer's input.
test("the site's own events pick nothing, fill nothing and send nothing", async () => {
	const ready = await open('/');
	const picking = () => page.evaluate(() => document.documentElement.style.cursor === 'crosshair');
	const twoFrames = () => page.evaluate(() => new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(() => requestAnimationFrame(r)))));
	// A synthetic Alt+Shift+F does not start picking.
	await page.evaluate(() => {
		for (const target of [document, document.body, window])
			target.dispatchEvent(new KeyboardEvent('keydown', { key: 'F', code: 'KeyF', altKey: true, shiftKey: true, bubbles: true }));
	});
	assert.equal(await picking(), false);
	// Picking on by the reviewer's keys; the site's synthetic pointer and click events pick nothing.
	await page.keyboard.press('Alt+Shift+F');
	await page.waitForFunction(() => document.documentElement.style.cursor === 'crosshair');
	await page.evaluate(() => {
		const el = document.querySelector('[data-testid=buy]');
		const r = el.getBoundingClientRect();
		const at = { clientX: r.x + 5, clientY: r.y + 5, bubbles: true, composed: true, button: 0 };
		for (const t of ['pointerdown', 'mousedown', 'pointerup', 'mouseup']) el.dispatchEvent(new (t.startsWith('pointer') ? PointerEvent : MouseEvent)(t, at));
		el.dispatchEvent(new MouseEvent('click', at));
		el.click();
	});
	await twoFrames();
	assert.equal(messages.filter((m) => m.kind === 'capture').length, 0, 'a synthetic click picked an element');
	// The reviewer picks; the site writes into the focused note box and sends a synthetic Ctrl+Enter.
	await page.locator('#hero').click();
	await reply(await nextMessage('capture'), true, 'capture-hostile');
	await page.waitForFunction(() => document.activeElement?.tagName === 'TAVLO-NOTES');
	await page.keyboard.type('reviewer words ');
	const bar = await centreOf(byClass(await shadowNodes(), 'bar')[0]);
	const atBar = await page.evaluate(({ x, y }) => {
		document.execCommand('insertText', false, 'written by the site');
		document.execCommand('selectAll');
		document.execCommand('insertText', false, 'all of it replaced by the site');
		for (const target of [document.activeElement, document, window])
			target.dispatchEvent(new KeyboardEvent('keydown', { key: 'Enter', code: 'Enter', ctrlKey: true, bubbles: true, composed: true }));
		// Toggles of its own, as if a popover had opened: the overlay does not stir for them (it would take
		// its layer down to show it again above the popover, and the site would find its bar gone meanwhile).
		const pop = document.getElementById('pop');
		for (const target of [pop, document.body, document])
			target.dispatchEvent(new ToggleEvent('toggle', { oldState: 'closed', newState: 'open', bubbles: true }));
		return document.elementFromPoint(x, y)?.tagName;
	}, bar);
	assert.equal(atBar, 'TAVLO-NOTES', "the site's own toggle events took the overlay's layer down");
	await evalIn(ready.context, '1'); // a round trip: any message the events made has arrived by now
	assert.equal(messages.filter((m) => m.kind === 'save').length, 0, 'the site sent a note');
	// The reviewer's words stay and go on; only the reviewer's own Ctrl+Enter in the form sends them.
	await page.keyboard.type('go on');
	await page.keyboard.press('Control+Enter');
	const save = await nextMessage('save');
	assert.equal(save.note, 'reviewer words go on', "the site's words went into the note");
	assert.equal(save.element.selector, '#hero');
	await reply(save, true, { id: 'tmp-hostile' });
	await page.waitForFunction(() => document.documentElement.style.cursor === '');
	// With a pick in progress, Ctrl+Enter typed in the site's own field sends nothing either.
	await page.evaluate(() => {
		const f = document.createElement('input');
		f.id = 'site-field';
		document.body.prepend(f);
	});
	await page.keyboard.press('Alt+Shift+F');
	await page.locator('#hero').click();
	await reply(await nextMessage('capture'), true, 'capture-field');
	await page.waitForFunction(() => document.activeElement?.tagName === 'TAVLO-NOTES');
	await page.keyboard.type('kept in the form');
	await page.evaluate(() => document.getElementById('site-field').focus());
	await page.keyboard.press('Control+Enter');
	await evalIn(ready.context, '1');
	assert.equal(messages.filter((m) => m.kind === 'save').length, 0, "a Ctrl+Enter in the site's field sent the note");
	await page.keyboard.press('Escape');
	await page.waitForFunction(() => document.documentElement.style.cursor === '');
	await page.evaluate(() => document.getElementById('site-field').remove());
});

test("the site's styles and scripts cannot hide or remove the overlay, and notes are still taken", async () => {
	await open('/');
	const barAt = async () => centreOf(byClass(await shadowNodes(), 'bar')[0]);
	const overlayOnTop = async () => {
		const at = await barAt();
		return page.evaluate(({ x, y }) => document.elementFromPoint(x, y)?.tagName === 'TAVLO-NOTES', at);
	};
	await page.evaluate(() => {
		const style = document.createElement('style');
		style.id = 'hostile-style';
		style.textContent = 'tavlo-notes{display:none!important;visibility:hidden!important;opacity:0!important}' +
			'html>*{display:none!important}html>:not(body){content-visibility:hidden!important}';
		document.head.append(style);
	});
	assert.equal(await overlayOnTop(), true, 'a style rule hid the overlay');
	await page.screenshot({ path: join(out, 'overlay-hostile-style.png') });
	// Removed, moved into a hidden element, restyled, hidden or made inert: it comes back at once.
	await page.evaluate(() => document.querySelector('tavlo-notes').remove());
	await page.waitForFunction(() => document.querySelector('tavlo-notes')?.parentElement === document.documentElement);
	await page.evaluate(() => {
		const box = document.createElement('div');
		box.style.display = 'none';
		document.documentElement.append(box);
		box.append(document.querySelector('tavlo-notes'));
	});
	await page.waitForFunction(() => document.querySelector('tavlo-notes')?.parentElement === document.documentElement);
	await page.evaluate(() => {
		const host = document.querySelector('tavlo-notes');
		host.style.display = 'none';
		host.hidden = true;
		host.inert = true;
	});
	await page.waitForFunction(() => {
		const host = document.querySelector('tavlo-notes');
		return !host.hidden && !host.inert && getComputedStyle(host).display === 'block';
	});
	assert.equal(await overlayOnTop(), true);
	assert.equal(await page.evaluate(() => document.querySelectorAll('tavlo-notes').length), 1);
	// Note taking still works with the site's style in place.
	await page.evaluate(() => (document.getElementById('hostile-style').textContent = 'tavlo-notes{display:none!important}'));
	const { save } = await pickAndSave('#hero', 'still here');
	assert.equal(save.note, 'still here');
	await reply(save, true, { id: 'tmp-style' });
	await page.waitForFunction(() => document.documentElement.style.cursor === '');
	await page.evaluate(() => document.getElementById('hostile-style').remove());
});

test("while picking, a click on a frame picks the frame and never reaches the frame's own button", async () => {
	await open('/');
	await page.evaluate(() => (window.siteLog = []));
	const frame = page.locator('iframe');
	await frame.scrollIntoViewIfNeeded();
	const box = await frame.boundingBox();
	// The frame's button takes clicks when nobody picks.
	const button = page.frameLocator('iframe').locator('#in-frame');
	await button.click();
	assert.deepEqual((await page.evaluate(() => window.siteLog)).filter((x) => x === 'frame-button'), ['frame-button']);
	// The keys go to the top document again (a focused frame keeps them to itself).
	await page.locator('#hero').click();
	await page.evaluate(() => (window.siteLog = []));
	await page.keyboard.press('Alt+Shift+F');
	await page.waitForFunction(() => document.documentElement.style.cursor === 'crosshair');
	const b = await button.boundingBox();
	await page.mouse.click(b.x + b.width / 2, b.y + b.height / 2);
	const capture = await nextMessage('capture');
	assert.ok(Math.abs(capture.rect.x - box.x) < 2 && Math.abs(capture.rect.width - box.width) < 2, `the frame's box: ${JSON.stringify(capture.rect)}`);
	await reply(capture, true, 'capture-frame');
	await page.waitForFunction(() => document.activeElement?.tagName === 'TAVLO-NOTES');
	await page.screenshot({ path: join(out, 'overlay-frame-picked.png') });
	await page.keyboard.type('the frame is cut off');
	await page.keyboard.press('Control+Enter');
	const save = await nextMessage('save');
	assert.equal(save.element.tag, 'iframe');
	await reply(save, true, { id: 'tmp-frame' });
	assert.deepEqual((await page.evaluate(() => window.siteLog)).filter((x) => x === 'frame-button' || /^(click|pointerdown|mousedown|mouseup)/.test(x)), [],
		"the frame's button, or the site, saw the click while picking");
	await page.waitForFunction(() => document.documentElement.style.cursor === '');
	// Out of picking, the shields are gone and the frame's button works again.
	await button.click();
	assert.ok((await page.evaluate(() => window.siteLog)).includes('frame-button'));
});

test("while picking, a frame inside the site's shadow roots, open or closed, is shielded too: the click picks the element that holds it", async () => {
	await open('/shadow');
	const buttonOf = (mode) => page.frames().find((f) => f.url().endsWith('/frame?' + mode))?.locator('#in-frame');
	await until(() => buttonOf('open') && buttonOf('closed'), 'both frames');
	// The pointer at a frame's button. (Playwright's own click would look for the button at that point in
	// the top document too, where the closed root hides it.)
	const centre = async (mode) => {
		const b = await buttonOf(mode).boundingBox();
		return [b.x + b.width / 2, b.y + b.height / 2];
	};
	const press = async (mode) => page.mouse.click(...(await centre(mode)));
	// The frames' buttons take clicks when nobody picks.
	for (const mode of ['open', 'closed']) await press(mode);
	await until(async () => (await page.evaluate(() => window.siteLog)).filter((x) => x === 'frame-button').length === 2, "both frames' buttons clicked");
	assert.deepEqual((await page.evaluate(() => window.siteLog)).filter((x) => x === 'frame-button'), ['frame-button', 'frame-button']);
	const top = await page.locator('#top').boundingBox();
	const onTop = [top.x + 20, top.y + top.height / 2];
	// The keys go to the top document again.
	await page.mouse.click(...onTop);
	await page.evaluate(() => (window.siteLog = []));
	// The pointer comes from the page's heading into each frame, in steps as a hand moves it; the frame in
	// the closed root, which no script of the page can find, is shielded as the pointer comes over it.
	for (const [mode, holder] of [['open', '#open-host'], ['closed', '#closed-host']]) {
		await page.mouse.move(...onTop);
		await page.keyboard.press('Alt+Shift+F');
		await page.waitForFunction(() => document.documentElement.style.cursor === 'crosshair');
		await page.mouse.move(...(await centre(mode)), { steps: 8 });
		await page.mouse.down();
		await page.mouse.up();
		await reply(await nextMessage('capture'), true, 'capture-' + mode);
		await page.waitForFunction(() => document.activeElement?.tagName === 'TAVLO-NOTES');
		if (mode === 'closed') await page.screenshot({ path: join(out, 'overlay-shadow-frames.png') });
		await page.keyboard.type(`the ${mode} frame is cut off`);
		await page.keyboard.press('Control+Enter');
		const save = await nextMessage('save');
		assert.equal(save.element.selector, holder, mode);
		assert.equal(save.note, `the ${mode} frame is cut off`);
		await reply(save, true, { id: 'tmp-' + mode });
		await page.waitForFunction(() => document.documentElement.style.cursor === '');
	}
	const log = await page.evaluate(() => window.siteLog);
	assert.deepEqual(log.filter((x) => x === 'frame-button' || /^(click|pointerdown|mousedown|mouseup)/.test(x)), [],
		`a frame's button, or the site, saw a click while picking: ${log}`);
	// While picking, moving over the page from element to element still outlines each one, however the
	// pointer came in: the shield an element gets as the pointer comes over it goes with the next move.
	await page.keyboard.press('Alt+Shift+F');
	await page.waitForFunction(() => document.documentElement.style.cursor === 'crosshair');
	const heading = await page.locator('#top').boundingBox();
	const word = await page.locator('#word').boundingBox();
	await page.mouse.move(heading.x + 10, heading.y + heading.height + 20);
	await page.mouse.move(heading.x + 10, heading.y + heading.height / 2, { steps: 4 });
	const tip = async (text) => byClass(await shadowNodes(), 'tip').some((n) => n.text === text);
	await until(() => tip('h1'), 'the heading outlined');
	await page.mouse.move(word.x + word.width / 2, word.y + word.height / 2, { steps: 4 });
	await until(() => tip('span'), 'the word in the heading outlined');
	await page.mouse.move(heading.x + 10, heading.y + heading.height + 20, { steps: 2 });
	await until(() => tip('body'), 'the page outlined again');
	await page.keyboard.press('Escape');
	await page.waitForFunction(() => document.documentElement.style.cursor === '');
	// Out of picking, the frames' buttons work again.
	await page.evaluate(() => (window.siteLog = []));
	for (const mode of ['open', 'closed']) await press(mode);
	await until(async () => (await page.evaluate(() => window.siteLog)).filter((x) => x === 'frame-button').length === 2, "both frames' buttons clicked again");
});
