// The review road in the real application started by tools/start-demo: from the site-review module's
// feedback block the client opens a local site in the review browser (Debian's chromium, started by the
// application), picks an element and saves a note with its screenshots, and sees its pin; the staff's
// view then replies from the block with two images and resolves the note with an "after" picture, hands
// notes to the stand-in Claude Code and reads its answers back into the block (marking a team note
// resolved, taking a proposal as a client note's reply), and parks a client's note; the review is closed and no review browser is left running. Screenshots of the whole X screen stay with
// the artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import { createServer } from 'node:http';
import os from 'node:os';
import path from 'node:path';
import { deflateSync } from 'node:zlib';
import { after, before, describe, test } from 'node:test';
import { chromium } from 'playwright-core';

import { DEMO_PORT, artifactsDir, demoControl, portIsFree, signInThroughShop, startDemoRoad, saveScreen } from './harness.mjs';
import * as steps from '../../ui/e2e/client/steps.mjs';

const free = await portIsFree(DEMO_PORT);
const fakeClaude = path.join(process.env.TAVLO_BINARY_DIR || '', 'tests', 'claude', 'fake-claude');
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

const SITE = `<!doctype html><html><head><title>Bottega Verdi</title><style>body{font-family:sans-serif;margin:0}
header{background:#264653;color:#fff;padding:40px}main{padding:40px}button{font-size:18px;padding:10px 18px}</style></head>
<body><header><h1 id="brand">Bottega Verdi</h1></header><main><h2 class="lead">Pane e dolci dal forno a legna</h2>
<button id="order" class="cta">Ordina ora</button></main></body></html>`;

// What the stand-in Claude Code answers in the note files of a run.
const TEAM_ANSWER = { outcome: 'fixed', cause: 'Il piè di pagina non aveva la riga dei dati fiscali.', confidence: 'high',
  message: 'Aggiunta la partita IVA nel piè di pagina, sotto l\'indirizzo.', changes: ['footer.html', 'style.css'] };
const CLIENT_ANSWER = { outcome: 'question', cause: '', confidence: 'low', message: 'Su quale telefono lo vede andare a capo?', changes: [] };

// A real PNG of one colour.
function png(r, g, b, w = 40, h = 30) {
  const table = Array.from({ length: 256 }, (_, n) => { let c = n; for (let k = 0; k < 8; k++) c = c & 1 ? 0xedb88320 ^ (c >>> 1) : c >>> 1; return c >>> 0; });
  const crc = (buf) => { let c = 0xffffffff; for (const x of buf) c = table[(c ^ x) & 0xff] ^ (c >>> 8); return (c ^ 0xffffffff) >>> 0; };
  const chunk = (type, data) => {
    const len = Buffer.alloc(4); len.writeUInt32BE(data.length);
    const body = Buffer.concat([Buffer.from(type, 'ascii'), data]);
    const sum = Buffer.alloc(4); sum.writeUInt32BE(crc(body));
    return Buffer.concat([len, body, sum]);
  };
  const ihdr = Buffer.alloc(13); ihdr.writeUInt32BE(w, 0); ihdr.writeUInt32BE(h, 4); ihdr.set([8, 2, 0, 0, 0], 8);
  const row = Buffer.concat([Buffer.from([0]), Buffer.from(Array.from({ length: w }, () => [r, g, b]).flat())]);
  return Buffer.concat([Buffer.from('89504e470d0a1a0a', 'hex'), chunk('IHDR', ihdr), chunk('IDAT', deflateSync(Buffer.concat(Array(h).fill(row)))), chunk('IEND', Buffer.alloc(0))]);
}

// Processes whose command line names the review browser's profile folder under this HOME.
function reviewBrowsers(home) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((d) => /^\d+$/.test(d))) {
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8');
      if (cmd.includes(home) && cmd.includes('browser-profile-iterate')) found.push(Number(pid));
    } catch {}
  }
  return found;
}

describe('the review road in the application', { skip: free ? false : `port ${DEMO_PORT} is taken by another program` }, () => {
  let app, page, site, siteUrl, review, reviewPage, cdp, bin, folder;
  const shots = artifactsDir();
  const errors = [];
  const control = (method, p, body) => demoControl(app.tlsDir, method, p, body);
  const step = steps.stepper(() => page, (name) => path.join(shots, `review-failed-${name}.png`));
  const screen = (name) => saveScreen(app.env.DISPLAY, path.join(shots, `review-screen-${name}.png`));
  const notes = async () => (await control('GET', '/__demo/feedback')).items;

  before(async () => {
    site = createServer((req, res) => res.writeHead(200, { 'content-type': 'text/html; charset=utf-8' }).end(SITE));
    await new Promise((r) => site.listen(0, '127.0.0.1', r));
    siteUrl = `http://localhost:${site.address().port}/`;
    // The stand-in Claude Code CLI, and a folder dialog that prints the site's folder as zenity does.
    assert.ok(fs.existsSync(fakeClaude), `no stand-in CLI at ${fakeClaude}`);
    bin = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-review-bin-'));
    folder = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-review-site-'));
    fs.symlinkSync(fakeClaude, path.join(bin, 'claude'));
    fs.writeFileSync(path.join(bin, 'pick-folder'), `#!/bin/sh\necho ${JSON.stringify(folder)}\n`, { mode: 0o755 });
    app = await startDemoRoad('review-app.log', errors, { env: { PATH: `${bin}:${process.env.PATH}`, TAVLO_DIALOG_PROGRAM: path.join(bin, 'pick-folder') } });
    page = app.page;
  });
  after(async () => {
    try { await review?.close(); } catch {}
    if (app) await app.stop();
    await new Promise((r) => (site ? site.close(r) : r()));
    for (const dir of [bin, folder]) if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });

  test('the client opens the site from the feedback block', () => step('open', async () => {
    await signInThroughShop(app, 'demo@tavlo.studio');
    await page.locator('[data-module-nav] [data-module="sf-1"]').click();
    const block = page.getByTestId('feedback-block');
    await block.waitFor();
    assert.ok(await block.locator('[data-note]').count() >= 2, 'the seeded open notes are listed');
    await page.getByTestId('review-address').fill(siteUrl);
    await page.getByTestId('review-panel').getByRole('button').last().click();
    // The review browser opens, or the start's failure shows as a toast: either ends the wait.
    const closeButton = page.getByTestId('review-panel').getByRole('button', { name: /Close the review|Chiudi la revisione/ });
    const failure = page.locator('[data-sonner-toast][data-type="error"]').first();
    await closeButton.or(failure).waitFor({ timeout: 60000 });
    if (await failure.isVisible()) assert.fail(`the review did not open: ${await failure.innerText()}`);
    const portFile = path.join(app.home, '.local', 'share', 'studio.tavlo', 'browser-profile-iterate', '101', 'DevToolsActivePort');
    for (let i = 0; i < 100 && !fs.existsSync(portFile); i++) await sleep(100);
    const port = fs.readFileSync(portFile, 'utf8').split('\n')[0].trim();
    review = await chromium.connectOverCDP(`http://127.0.0.1:${port}`);
    for (let i = 0; i < 100 && !reviewPage; i++) {
      reviewPage = review.contexts().flatMap((c) => c.pages()).find((p) => p.url().startsWith(siteUrl));
      if (!reviewPage) await sleep(100);
    }
    assert.ok(reviewPage, 'the review window shows the site');
    cdp = await reviewPage.context().newCDPSession(reviewPage);
    await reviewPage.waitForFunction(() => document.querySelectorAll('tavlo-notes').length === 1);
  }));

  const shadow = async () => {
    const { root } = await cdp.send('DOM.getDocument', { depth: -1, pierce: true });
    const out = [];
    const text = (n) => (n.nodeType === 3 ? n.nodeValue : (n.children ?? []).map(text).join(''));
    const walk = (n, inside) => {
      const attrs = {};
      for (let i = 0; n.attributes && i < n.attributes.length; i += 2) attrs[n.attributes[i]] = n.attributes[i + 1];
      if (inside && n.nodeType === 1) out.push({ name: n.nodeName.toLowerCase(), cls: attrs.class ?? '', text: text(n) });
      for (const c of n.children ?? []) walk(c, inside);
      for (const s of n.shadowRoots ?? []) walk(s, true);
    };
    walk(root, false);
    return out;
  };

  test('pick the order button, write the note, save it with its screenshots, and see its pin', () => step('note', async () => {
    await reviewPage.bringToFront();
    await reviewPage.keyboard.press('Alt+Shift+F');
    await reviewPage.locator('#order').click();
    await reviewPage.waitForFunction(() => document.activeElement?.tagName === 'TAVLO-NOTES', null, { timeout: 20000 });
    await reviewPage.keyboard.type('Il bottone è troppo piccolo su schermi grandi');
    screen('overlay-form');
    await reviewPage.keyboard.press('Control+Enter');
    let made;
    for (let i = 0; i < 100 && !made; i++) {
      made = (await notes()).find((n) => n.data.note === 'Il bottone è troppo piccolo su schermi grandi' && n.data.attachments?.includes('element'));
      if (!made) await sleep(100);
    }
    assert.ok(made, 'the note reached the feedback block with its screenshots');
    assert.deepEqual(made.data.attachments, ['window', 'element']);
    assert.equal(made.data.element.selector, '#order');
    assert.equal(made.data.url, siteUrl);
    for (let i = 0; i < 50; i++) {
      const pins = (await shadow()).filter((n) => n.name === 'button' && n.cls.split(' ').includes('pin'));
      if (pins.length === 1) break;
      await sleep(100);
    }
    const pins = (await shadow()).filter((n) => n.name === 'button' && n.cls.split(' ').includes('pin'));
    assert.equal(pins.length, 1, 'the saved note has its pin');
    assert.equal(pins[0].cls.includes('open'), true);
    screen('overlay-pin');
  }));

  test('the staff replies from the block with two images and resolves with an after picture', () => step('reply', async () => {
    await control('POST', '/__demo/staff-blocks', { email: 'demo@tavlo.studio', on: true });
    await page.bringToFront();
    // Another section and back: the block is read again, now with the staff's view.
    await page.locator('[data-section="info"]').first().click();
    await page.locator('[data-section="segnalazioni"]').first().click();
    await page.locator('[data-note] input[type=checkbox]').first().waitFor();
    const id = (await notes()).find((n) => n.data.note.startsWith('Il bottone è troppo piccolo')).id;
    const entry = page.locator(`[data-note="${id}"]`);
    await entry.waitFor();
    await entry.getByTestId('reply-box').fill('Ingrandito: guarda le due prove');
    for (const [i, colour] of [[0, [200, 40, 40]], [1, [40, 40, 200]]]) {
      const chooser = page.waitForEvent('filechooser');
      await entry.getByRole('button', { name: /Add image|Aggiungi immagine/ }).click();
      await (await chooser).setFiles({ name: `prova-${i}.png`, mimeType: 'image/png', buffer: png(...colour) });
    }
    await entry.getByRole('button', { name: /^(Reply|Rispondi)$/ }).click();
    let item;
    for (let i = 0; i < 100; i++) {
      item = (await notes()).find((n) => n.id === id);
      if (item.data.replies?.[0]?.images?.length === 2) break;
      await sleep(100);
    }
    assert.deepEqual(item.data.replies[0].images, ['r0-0', 'r0-1']);
    await entry.locator('[data-testid="reply-image"]').nth(1).waitFor();

    const chooser = page.waitForEvent('filechooser');
    await entry.getByRole('button', { name: /Add image|Aggiungi immagine/ }).click();
    await (await chooser).setFiles({ name: 'dopo.png', mimeType: 'image/png', buffer: png(40, 160, 40) });
    await entry.getByRole('button', { name: /^(Resolved|Risolta)$/ }).click();
    for (let i = 0; i < 100; i++) {
      item = (await notes()).find((n) => n.id === id);
      if (item.data.attachments.includes('after')) break;
      await sleep(100);
    }
    assert.equal(item.data.status, 'resolved');
    assert.ok(item.data.attachments.includes('after'));
    await page.getByRole('tab', { name: /Answered|Con risposta/ }).click();
    await page.locator(`[data-note="${id}"] [data-testid="after-image"]`).waitFor();
    screen('block');
  }));

  test('hand a note to Claude (stand-in CLI)', () => step('claude', async () => {
    await page.locator('[role=tablist] [data-filter="open"]').click();
    const panel = page.locator('[data-review-claude]');
    await panel.waitFor();
    await panel.getByRole('button', { name: /Choose the folder|Scegli la cartella/ }).click();
    await panel.getByText(folder).waitFor({ timeout: 15000 });
    // Only the first open note goes: the others are left out.
    const boxes = page.locator('[data-note] input[type=checkbox]');
    const count = await boxes.count();
    assert.ok(count >= 2, 'the seeded open notes can be picked');
    for (let i = 1; i < count; i++) await boxes.nth(i).uncheck();
    const id = await page.locator('[data-note]').filter({ has: page.locator('input[type=checkbox]') }).first().getAttribute('data-note');
    const init = { out: JSON.stringify({ type: 'system', subtype: 'init', session_id: 'ab12-0003', model: 'fake-model', tools: [] }) + '\n' };
    const done = { out: JSON.stringify({ type: 'result', subtype: 'success', is_error: false, result: 'ok', total_cost_usd: 0.02, num_turns: 1 }) + '\n' };
    // Like a real run, the stand-in writes its answer into the note file of the run folder the prompt names.
    fs.writeFileSync(path.join(bin, 'claude.script.json'), JSON.stringify({ stream: { do: [init, { read_stdin: true }, { answer_review: TEAM_ANSWER }, done, { exit: 0 }] } }));
    await panel.locator('form input').fill('Solo il CSS, niente altro');
    await panel.locator('form button[type=submit]').click();
    await panel.locator('[data-review-outcome="done"]').waitFor({ timeout: 30000 });
    screen('claude-done');
    const calls = fs.readFileSync(path.join(bin, 'claude.calls.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l)).filter((c) => c.shape === 'stream');
    assert.equal(calls.length, 1);
    assert.equal(calls[0].cwd, folder);
    const runs = fs.readdirSync(path.join(folder, '.tavlo', 'review'));
    assert.equal(runs.length, 1, 'one run folder in the site');
    assert.match(calls[0].stdin, new RegExp(`\\.tavlo/review/${runs[0]}/`));
    assert.match(calls[0].stdin, /Solo il CSS, niente altro/);
    const files = fs.readdirSync(path.join(folder, '.tavlo', 'review', runs[0])).sort();
    assert.ok(files.includes('README.md') && files.includes(`${id}.json`), `the run's files: ${files}`);
    assert.equal(files.filter((f) => f.endsWith('.json')).length, 1, 'only the picked note went');
    const written = JSON.parse(fs.readFileSync(path.join(folder, '.tavlo', 'review', runs[0], `${id}.json`), 'utf8'));
    assert.equal(written.id, id);
    assert.deepEqual(written.answer, TEAM_ANSWER);

    // The answer is read back into the note's entry: a note of the staff is answered to the team, with
    // the outcome, the cause, the message and the changes, and can be marked resolved from there.
    const entry = page.locator(`[data-note="${id}"]`);
    const box = entry.locator('[data-claude-answer="teamAnswer"]');
    await box.waitFor({ timeout: 15000 });
    assert.equal(await box.locator('[data-outcome]').getAttribute('data-outcome'), 'fixed');
    const text = await box.innerText();
    for (const part of [TEAM_ANSWER.message, TEAM_ANSWER.cause, 'footer.html · style.css']) assert.ok(text.includes(part), `the box shows ${part}: ${text}`);
    assert.equal(await entry.locator('[data-park]').count(), 0, "a staff note has no park control: it does not wait on the staff");
    screen('claude-answer');
    await box.getByRole('button', { name: /Mark resolved|Segna risolta/ }).click();
    let item;
    for (let i = 0; i < 100; i++) {
      item = (await notes()).find((n) => n.id === id);
      if (item.data.status === 'resolved') break;
      await sleep(100);
    }
    assert.equal(item.data.status, 'resolved');
  }));

  test("Claude's proposal for a client's note becomes the reply's draft; the staff parks the note and puts it back", () => step('proposal', async () => {
    const open = (await notes()).filter((n) => n.data.status === 'open');
    assert.equal(open.length, 1, 'one open note is left: the seeded client note');
    const id = open[0].id;
    const entry = page.locator(`[data-note="${id}"]`);
    await entry.locator('input[type=checkbox]').check();
    const init = { out: JSON.stringify({ type: 'system', subtype: 'init', session_id: 'ab12-0004', model: 'fake-model', tools: [] }) + '\n' };
    const done = { out: JSON.stringify({ type: 'result', subtype: 'success', is_error: false, result: 'ok', total_cost_usd: 0.01, num_turns: 1 }) + '\n' };
    fs.writeFileSync(path.join(bin, 'claude.script.json'), JSON.stringify({ stream: { do: [init, { read_stdin: true }, { answer_review: CLIENT_ANSWER }, done, { exit: 0 }] } }));
    const panel = page.locator('[data-review-claude]');
    await panel.locator('form button[type=submit]').click();
    const box = entry.locator('[data-claude-answer="proposal"]');
    await box.waitFor({ timeout: 30000 });
    assert.equal(await box.locator('[data-outcome]').getAttribute('data-outcome'), 'question');
    assert.ok((await box.innerText()).includes(CLIENT_ANSWER.message));
    assert.equal(await box.getByRole('button', { name: /Mark resolved|Segna risolta/ }).count(), 0);
    await box.getByRole('button', { name: /Use as reply|Usa come risposta/ }).click();
    assert.equal(await entry.getByTestId('reply-box').inputValue(), CLIENT_ANSWER.message);

    const ref = `item:${id}`;
    await entry.locator(`[data-park="${ref}"]`).click();
    await entry.locator(`[data-parked="${ref}"]`).waitFor();
    for (let i = 0; i < 100 && !(await control('GET', '/__demo/feedback')).parked.includes(ref); i++) await sleep(100);
    assert.deepEqual((await control('GET', '/__demo/feedback')).parked, [ref]);
    screen('parked');
    await entry.locator(`[data-parked="${ref}"]`).getByRole('button').click();
    await entry.locator(`[data-park="${ref}"]`).waitFor();
    for (let i = 0; i < 100 && (await control('GET', '/__demo/feedback')).parked.length; i++) await sleep(100);
    assert.deepEqual((await control('GET', '/__demo/feedback')).parked, []);
  }));

  test('closing the review leaves no review browser running', () => step('close', async () => {
    try { await review.close(); } catch {}
    review = null;
    await page.getByTestId('review-panel').getByRole('button', { name: /Close the review|Chiudi la revisione/ }).click();
    await page.getByTestId('review-panel').getByRole('button', { name: /Open the site|Apri il sito/ }).waitFor({ timeout: 15000 });
    for (let i = 0; i < 100 && reviewBrowsers(app.home).length; i++) await sleep(100);
    assert.deepEqual(reviewBrowsers(app.home), []);
    assert.deepEqual(errors, []);
  }));
});
