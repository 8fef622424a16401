// The client's main road in the real application started by tools/start-demo against the demo server
// over https on localhost:8787: sign-in through the shop's page, the companies in their tabs, a
// module's blocks as sections, files (the 50 MiB limit, upload, move, new version, download through
// save_download into the Downloads folder of the test's HOME), kanban (a drag, a 409 conflict), a form
// and its conflict, seen marks, a request with two attachments answered by the team, the language
// switch, and the staff's redirect and look-only view-as mode.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { APP_ORIGIN, DEMO_PORT, artifactsDir, demoControl, demoRequest, demoToken, portIsFree, signInThroughShop, startDemoApp } from './harness.mjs';

const MiB50 = 52_428_800;
const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
const free = await portIsFree(DEMO_PORT);

describe('the client road in the application', { skip: free ? false : `port ${DEMO_PORT} is taken by another program` }, () => {
  let app, page, scratch;
  const shots = artifactsDir();
  const errors = [];
  const control = (method, p, body) => demoControl(app.tlsDir, method, p, body);
  const toast = (text) => page.locator('[data-sonner-toast]', { hasText: text }).first();
  // What a failed step looked like, next to the road's screenshots.
  const step = async (name, fn) => {
    try {
      await fn();
    } catch (e) {
      await page?.screenshot({ path: path.join(shots, `road-failed-${name}.png`) }).catch(() => {});
      throw e;
    }
  };

  // Waits until the demo server logged a request that `pred` accepts.
  const seen = async (pred, what = String(pred)) => {
    for (let i = 0; i < 200; i++) {
      if ((await control('GET', '/__demo/requests')).some(pred)) return;
      await sleep(50);
    }
    const log = (await control('GET', '/__demo/requests')).map((r) => `${r.method} ${r.path}${r.query}`);
    assert.fail(`the demo server saw no request ${what}; it saw:\n${log.slice(-12).join('\n')}`);
  };

  // Files over 50 MB the driver does not carry to a browser it attached to: the browser runs on this
  // machine and reads them from their paths, as the file dialog would give them.
  const pickLocalFiles = async (selector, files) => {
    const cdp = await page.context().newCDPSession(page);
    try {
      const { result } = await cdp.send('Runtime.evaluate', { expression: `document.querySelector(${JSON.stringify(selector)})` });
      assert.ok(result.objectId, `no ${selector}`);
      await cdp.send('DOM.setFileInputFiles', { objectId: result.objectId, files });
    } finally {
      await cdp.detach();
    }
  };

  before(async () => {
    for (const f of fs.readdirSync(shots)) if (f.startsWith('road-failed-')) fs.rmSync(path.join(shots, f));
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-road-'));
    app = await startDemoApp();
    page = app.page;
    page.setDefaultTimeout(10000);
    page.on('pageerror', (e) => errors.push(String(e)));
  });
  after(async () => {
    if (app) {
      await app.stop();
      fs.writeFileSync(path.join(shots, 'road-app.log'), app.log());
    }
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  test('sign-in, the companies in account order in their tabs, the home page', () => step('home', async () => {
    await signInThroughShop(app, 'demo@tavlo.studio');
    await page.getByRole('heading', { name: /Giulia!/ }).waitFor({ timeout: 20000 });
    // The application's browser speaks the system's English; the road below reads the Italian texts.
    await page.getByText('What shall we do for Officina Rossi Srl today?').waitFor();
    await page.getByRole('button', { name: 'Language' }).click();
    await page.getByRole('menuitemradio', { name: 'Italiano' }).click();
    await page.getByText('Cosa facciamo oggi per Officina Rossi Srl?').waitFor();
    const tabs = page.getByRole('tablist', { name: 'Aziende' }).getByRole('tab');
    assert.deepEqual(await tabs.evaluateAll((els) => els.map((e) => e.dataset.company)), ['Officina Rossi Srl', 'Studio Bianchi']);
    await page.locator('[data-todo]').getByText('Quanti mezzi avete?').waitFor();
    await page.screenshot({ path: path.join(shots, 'road-home.png') });

    await tabs.nth(1).click();
    await page.getByText('Cosa facciamo oggi per Studio Bianchi?').waitFor();
    await page.locator('[data-module-nav]').getByText('Analisi processi').waitFor();
    await tabs.nth(0).click();
    await page.getByText('Cosa facciamo oggi per Officina Rossi Srl?').waitFor();
  }));

  test('a module opens with its blocks as sections', () => step('module', async () => {
    await page.locator('[data-module-nav] [data-module="pr-1"]').click();
    await page.locator('[data-module-header]').getByRole('heading', { name: 'Documenti' }).waitFor();
    const sections = page.locator('[data-module-nav] [data-section]');
    assert.deepEqual(await sections.evaluateAll((els) => els.map((e) => e.dataset.section)), ['documenti', 'lavori', 'scadenze', 'questionario']);
    await page.locator('[data-section="questionario"]').getByText('2').waitFor();
    await page.locator('[data-entry="Vecchio preventivo.pdf"]').waitFor();
    assert.equal(await page.locator('[data-entry="Bozza interna.pdf"]').count(), 0);
  }));

  test('files: the 50 MiB limit at the byte, upload, move, new version, download into Downloads', () => step('files', async () => {
    const exact = path.join(scratch, 'esatto.bin');
    const over = path.join(scratch, 'troppo.bin');
    // Printable bytes: the driver sees the upload's body as text, and a body of zero bytes, escaped six
    // times over, is more than its connection to the browser carries.
    fs.writeFileSync(exact, Buffer.alloc(MiB50, 'a'));
    fs.writeFileSync(over, Buffer.alloc(MiB50 + 1, 'a'));
    const picker = page.locator('input[data-files-picker]');
    await pickLocalFiles('input[data-files-picker]', [over]);
    await toast('«troppo.bin» supera i 50 MB.').waitFor();
    await pickLocalFiles('input[data-files-picker]', [exact]);
    await toast('File caricato.').waitFor({ timeout: 30000 });
    await page.locator('[data-entry="esatto.bin"]').waitFor();
    const uploads = (await control('GET', '/__demo/requests')).filter((r) => r.method === 'PUT' && r.path === '/app/blocks/101/pr-1/documenti/files');
    assert.deepEqual(uploads.map((r) => [r.query, r.headers['content-length']]), [['?name=esatto.bin', String(MiB50)]]);

    // A name with a character a file name cannot hold on every system: saved under the cleaned name.
    const name = 'preventivo: nuovo.pdf';
    const second = Buffer.from('%PDF-1.4 due, più lunga');
    await picker.setInputFiles([{ name, mimeType: 'application/pdf', buffer: Buffer.from('%PDF-1.4 uno') }]);
    const entry = `[data-entry="${name}"]`;
    await page.locator(entry).waitFor();
    await seen((r) => r.method === 'PUT' && r.query.includes('preventivo'));
    // An upload still under way is not draggable yet.
    await page.locator(`${entry}[draggable=true]`).waitFor();
    await page.locator(entry).dragTo(page.locator('[data-entry="Contratti"]'));
    await toast('Spostato.').waitFor();
    await page.locator('[data-entry="Contratti"] button').first().click();
    const row = page.locator(entry);
    await row.waitFor();

    await row.getByRole('button', { name: 'Azioni' }).click();
    await page.getByRole('menuitem', { name: 'Nuova versione' }).click();
    await page.locator('input[data-version-picker]').setInputFiles([{ name, mimeType: 'application/pdf', buffer: second }]);
    await page.getByRole('button', { name: 'Carica la versione' }).click();
    await toast('Nuova versione caricata.').waitFor();
    const version = (await control('GET', '/__demo/requests')).filter((r) => r.method === 'PUT' && /\/items\/[^/]+\/file$/.test(r.path)).at(-1);
    assert.equal(version?.headers['content-length'], String(second.length));
    await row.getByText(/v2 · aggiornato/).waitFor();
    await page.screenshot({ path: path.join(shots, 'road-files.png') });

    await row.locator('[data-download]').click();
    await toast('Salvato nella cartella Download.').waitFor();
    const downloads = path.join(app.home, 'Downloads');
    assert.deepEqual(fs.readdirSync(downloads), ['preventivo_ nuovo.pdf']);
    assert.deepEqual(fs.readFileSync(path.join(downloads, 'preventivo_ nuovo.pdf')), second);
    // A second download never overwrites the first: it takes the next free numbered name.
    await row.locator('[data-download]').click();
    for (let i = 0; i < 100 && fs.readdirSync(downloads).length < 2; i++) await sleep(50);
    assert.deepEqual(fs.readdirSync(downloads).sort(), ['preventivo_ nuovo (1).pdf', 'preventivo_ nuovo.pdf']);
    assert.deepEqual(fs.readFileSync(path.join(downloads, 'preventivo_ nuovo (1).pdf')), second);
  }));

  test('kanban: a card dragged to another column is saved; a 409 shows the conflict and the card goes back; a comment', () => step('kanban', async () => {
    await page.locator('[data-section="lavori"]').click();
    const card = page.locator('[data-card-title="Elenco dei mezzi in officina"]');
    await card.waitFor();
    await page.locator('[data-column="todo"] [data-card-title="Scheda ordine"]').waitFor();

    const drag = async (to) => {
      const from = await card.boundingBox();
      const target = await page.locator(`[data-column="${to}"] [data-column-list]`).boundingBox();
      await page.mouse.move(from.x + from.width / 2, from.y + from.height / 2);
      await page.mouse.down();
      for (let i = 1; i <= 8; i++) {
        await page.mouse.move(from.x + ((target.x + 40 - from.x) * i) / 8, from.y + ((target.y + target.height - 10 - from.y) * i) / 8);
      }
      await page.mouse.up();
    };
    await drag('doing');
    await page.locator('[data-column="doing"] [data-card-title="Elenco dei mezzi in officina"]').waitFor();
    const id = await card.evaluate((el) => el.closest('[data-card]').dataset.card);
    const itemPath = `/app/blocks/101/pr-1/lavori/items/${id}`;
    await seen((r) => r.method === 'PATCH' && r.path === itemPath);
    await page.screenshot({ path: path.join(shots, 'road-kanban.png') });

    await control('POST', '/__demo/faults', { method: 'PATCH', path: itemPath, status: 409, body: { error: { message: 'conflict' } } });
    await drag('done');
    await toast('Nel frattempo qualcun altro ha modificato questa scheda').waitFor();
    await page.locator('[data-column="doing"] [data-card-title="Elenco dei mezzi in officina"]').waitFor();

    // A comment on a card, counted on the card once the dialog closes.
    await page.locator('[data-card-title="Accessi al vecchio gestionale"]').click();
    await page.getByText('Ci mandate le credenziali?').waitFor();
    await page.getByPlaceholder('Scrivi un commento…').fill('Ve le mandiamo domani.');
    await page.getByRole('button', { name: 'Commenta' }).click();
    await page.getByText('Ve le mandiamo domani.').waitFor();
    await page.keyboard.press('Escape');
    await page.locator('[data-card-title="Accessi al vecchio gestionale"]').getByText('2').waitFor();
  }));

  test('form: the answers are saved; a conflict keeps the typed text', () => step('form', async () => {
    await page.locator('[data-section="questionario"]').click();
    const boxes = page.locator('[data-form] textarea');
    await boxes.nth(1).fill('Cinque persone');
    await page.getByRole('button', { name: 'Salva le risposte' }).click();
    await toast('Risposte salvate.').waitFor();
    await page.locator('[data-section="questionario"]').getByText('1').waitFor();
    const patch = (await control('GET', '/__demo/requests')).filter((r) => r.method === 'PATCH').at(-1);
    assert.match(patch.path, /^\/app\/blocks\/101\/pr-1\/questionario\//);

    // Someone else changed the answers meanwhile: the typed text stays, marked as not saved.
    await control('POST', '/__demo/faults', { method: 'PATCH', path: patch.path, status: 409, body: { error: { message: 'conflict' } } });
    await boxes.nth(2).fill('Entro marzo');
    await boxes.nth(2).press('Control+Enter');
    await toast('Nel frattempo qualcun altro ha cambiato le risposte').waitFor();
    assert.equal(await boxes.nth(2).inputValue(), 'Entro marzo');
    await page.getByText('Modifiche non salvate').first().waitFor();
  }));

  test('seen marks: a block the team changed since the last visit shows as new until it is opened', () => step('seen', async () => {
    const staff = await demoToken(app.tlsDir, 'staff@tavlo.studio');
    await sleep(1100); // times are whole seconds: be later than the last visit
    const r = await demoRequest(app.tlsDir, 'POST', '/app/blocks/101/pr-1/scadenze/items', {
      headers: { authorization: `Bearer ${staff}`, 'content-type': 'application/json' },
      body: JSON.stringify({ data: { date: new Date(Date.now() + 9 * 86400000).toISOString().slice(0, 10), title: 'Collaudo', description: '' } }),
    });
    assert.equal(r.status, 201, r.text);
    await page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).click();
    await page.locator('[data-module-nav] [data-module="pr-1"]').click();
    const dot = page.locator('[data-section="scadenze"] [aria-label="Novità dall\'ultima visita"]');
    await dot.waitFor();
    assert.equal(await page.locator('[data-section="lavori"] [aria-label="Novità dall\'ultima visita"]').count(), 0);
    await page.locator('[data-section="scadenze"]').click();
    await page.locator('[data-timeline]').getByText('Collaudo').waitFor();
    await page.locator('[data-section="documenti"]').click();
    assert.equal(await dot.count(), 0);
  }));

  test('requests: a new request with two attachments, answered by the team', () => step('request', async () => {
    await page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).click();
    await page.locator('[data-nav-requests]').click();
    await page.locator('[data-thread="Fatturazione di novembre"]').waitFor();
    await page.getByRole('button', { name: 'Nuova richiesta' }).click();
    const dialog = page.locator('[data-new-request]');
    await dialog.locator('[name=subject]').fill('Foto del magazzino');
    await dialog.locator('[name=body]').fill('Vi mando **due** file.');
    await dialog.locator('[name=about]').selectOption('pr-1');
    await dialog.locator('input[data-attach-input]').setInputFiles([
      { name: 'scaffali.txt', mimeType: 'text/plain', buffer: Buffer.from('uno') },
      { name: 'pianta.txt', mimeType: 'text/plain', buffer: Buffer.from('due') },
    ]);
    await dialog.getByRole('button', { name: 'Invia' }).click();
    const view = page.locator('[data-thread-view]');
    await view.getByRole('heading', { name: 'Foto del magazzino' }).waitFor();
    await view.locator('[data-message-file="scaffali.txt"]').waitFor();
    await view.locator('[data-message-file="pianta.txt"]').waitFor();

    const log = await control('GET', '/__demo/requests');
    const writes = log.filter((r) => r.path.startsWith('/app/messages/101') && r.method !== 'GET').map((r) => `${r.method} ${r.path}${r.query}`);
    assert.deepEqual(writes.slice(-3), ['PUT /app/messages/101/files?name=scaffali.txt', 'PUT /app/messages/101/files?name=pianta.txt', 'POST /app/messages/101']);
    // The attachments' bytes went through the shell's requests whole.
    const puts = log.filter((r) => r.method === 'PUT' && r.path === '/app/messages/101/files').slice(-2);
    assert.deepEqual(puts.map((r) => r.headers['content-length']), ['3', '3']);
    const threadId = await page.evaluate(() => document.querySelector('[data-thread-view] textarea')?.id.replace('reply-', ''));
    assert.ok(threadId);
    await control('POST', '/__demo/answer', { company: '101', thread: threadId, body: 'Ricevute, grazie!' });
    await page.evaluate(() => window.dispatchEvent(new Event('focus')));
    await view.getByText('Ricevute, grazie!').waitFor();
    await page.screenshot({ path: path.join(shots, 'road-request.png') });
  }));

  test('switching the language changes the texts at once', () => step('language', async () => {
    await page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).click();
    await page.getByRole('button', { name: 'Lingua' }).click();
    await page.getByRole('menuitemradio', { name: 'English' }).click();
    await page.getByText('What shall we do for Officina Rossi Srl today?').waitFor();
    await page.locator('[data-nav-requests]').getByText('Requests').waitFor();
    await page.locator('[data-todo]').getByText('To do for you').waitFor();
    // The shell's own texts changed with it: none of the Italian ones is left on the screen.
    const body = await page.locator('body').innerText();
    for (const text of ['Profile', 'Notifications on this computer', 'Sign out']) assert.ok(body.includes(text), text);
    for (const text of ['Cosa facciamo oggi', 'Richieste', 'Profilo', 'Notifiche sul computer', 'Esci', 'Da fare']) assert.ok(!body.includes(text), text);
    // A module's blocks too (their titles are the server's data and stay as written).
    await page.locator('[data-module-nav] [data-module="pr-1"]').click();
    await page.getByRole('button', { name: 'Write to Tavlo about this' }).waitFor();
    await page.getByRole('button', { name: 'New folder' }).waitFor();
    const blocks = await page.locator('body').innerText();
    assert.ok(blocks.includes('Drop files here, or'), blocks);
    for (const text of ['Scrivi a Tavlo su questo', 'Nuova cartella', 'Trascina qui i file', 'Scarica']) assert.ok(!blocks.includes(text), text);
    await page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).click();
    await page.getByRole('button', { name: 'Language' }).click();
    await page.getByRole('menuitemradio', { name: 'Italiano' }).click();
    await page.getByText('Cosa facciamo oggi per Officina Rossi Srl?').waitFor();
  }));

  test('staff: the client page sends to the administration; view-as shows the banner and sends nothing but GET', () => step('staff', async () => {
    await page.getByRole('button', { name: /^(Esci|Sign out)$/ }).click();
    await signInThroughShop(app, 'staff@tavlo.studio', `${APP_ORIGIN}/admin`);
    // The client page is not the staff's: it sends them back to the administration.
    const goTo = (href) => page.evaluate((href) => {
      const a = document.createElement('a');
      a.href = href;
      document.body.append(a);
      a.click();
    }, href);
    await Promise.all([page.waitForURL(`${APP_ORIGIN}/app`), goTo('/app')]);
    await page.waitForURL(`${APP_ORIGIN}/admin`);
    await control('DELETE', '/__demo/requests');
    await goTo('/app?as=101&module=pr-1');
    await page.locator('[data-view-as]').getByText("Stai vedendo l'app come un contatto di Officina Rossi Srl").waitFor({ timeout: 15000 });
    await page.locator('[data-module-header]').waitFor();
    await page.locator('[data-entry="Requisiti.pdf"]').waitFor();
    assert.equal(await page.locator('input[data-files-picker]').count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Nuova cartella' }).count(), 0);
    assert.equal(await page.getByRole('button', { name: 'Scrivi a Tavlo su questo' }).count(), 0);
    await page.locator('[data-section="lavori"]').click();
    await page.locator('[data-card-title="Analisi dei flussi"]').click();
    assert.equal(await page.getByPlaceholder('Scrivi un commento…').count(), 0);
    await page.keyboard.press('Escape');
    const asClient = (await control('GET', '/__demo/requests')).filter((r) => r.headers['x-tavlo-as-client']);
    assert.ok(asClient.length > 0);
    assert.deepEqual([...new Set(asClient.map((r) => r.method))], ['GET']);
    assert.equal(page.url(), `${APP_ORIGIN}/app?as=101&module=pr-1`);
  }));

  test('no page error on the way', () => {
    assert.deepEqual(errors, []);
  });
});
