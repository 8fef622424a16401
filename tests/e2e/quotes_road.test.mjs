// The quotes road in the real application started by tools/start-demo against the demo server over
// https on localhost:8787: the list with paging and a debounced search, a quote from the catalogue
// picker with two VAT rates, duplicate, status changes that move the figures, its PDF saved into the
// Downloads folder through save_download (read back with pdftotext), a draft from a pasted request
// through the stand-in Claude Code CLI (a failed run first, which keeps the text), and the catalogue's
// upload password. Screenshots of the whole X screen stay with the artifacts.
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { DEMO_PORT, artifactsDir, demoControl, demoRequest, demoToken, portIsFree, signInThroughShop, startDemoRoad, saveScreen } from './harness.mjs';
import * as steps from '../../ui/e2e/client/steps.mjs';
import { pickLanguage } from '../../ui/e2e/client/menu-steps.mjs';
import * as quotes from '../../ui/e2e/client/quotes-steps.mjs';

const free = await portIsFree(DEMO_PORT);
const fakeClaude = path.join(process.env.TAVLO_BINARY_DIR || '', 'tests', 'claude', 'fake-claude');

describe('the quotes road in the application', { skip: free ? false : `port ${DEMO_PORT} is taken by another program` }, () => {
  let app, page, bin;
  const shots = artifactsDir();
  const errors = [];
  const control = (method, p, body) => demoControl(app.tlsDir, method, p, body);
  const step = steps.stepper(() => page, (name) => path.join(shots, `quotes-failed-${name}.png`));
  // The whole X screen, window frame and all, as the user would see it.
  const screen = (name) => {
    saveScreen(app.env.DISPLAY, path.join(shots, `quotes-screen-${name}.png`));
  };
  const road = {
    get page() {
      return page;
    },
    control,
    shot: (name) => path.join(shots, `quotes-${name}.png`),
    desktop: true,
  };
  const script = (actions) => fs.writeFileSync(path.join(bin, 'claude.script.json'), JSON.stringify({ quote: { do: actions } }));
  const calls = () => fs.readFileSync(path.join(bin, 'claude.calls.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));

  before(async () => {
    assert.ok(fs.existsSync(fakeClaude), `no stand-in CLI at ${fakeClaude}`);
    bin = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-quotes-bin-'));
    fs.symlinkSync(fakeClaude, path.join(bin, 'claude'));
    app = await startDemoRoad('quotes-app.log', errors, { env: { PATH: `${bin}:${process.env.PATH}`, TAVLO_API_ORIGIN: `https://localhost:${DEMO_PORT}` } });
    page = app.page;
  });
  after(async () => {
    if (app) await app.stop();
    if (bin) fs.rmSync(bin, { recursive: true, force: true });
  });

  test('sign-in, in Italian, the quotes module', () => step('open', async () => {
    await signInThroughShop(app, 'demo@tavlo.studio');
    await page.getByRole('heading', { name: /Giulia!/ }).waitFor({ timeout: 20000 });
    await pickLanguage(page, 'Italiano');
    await page.getByText('Cosa facciamo oggi per Officina Rossi Srl?').waitFor();
    await quotes.open(road);
    screen('list');
  }));

  test('paging, a debounced search that keeps its tools, filter and sort', () => step('search', () => quotes.searchAndPage(road)));

  let ref;
  test('a quote from the catalogue picker with two VAT rates, saved', () => step('create', async () => {
    ref = await quotes.createFromCatalogue(road);
  }));

  test('duplicate; status changes move the figures without a reload', () => step('status', async () => {
    await quotes.duplicateAndStatus(road, ref);
    screen('figures');
  }));

  test('the PDF of a changed quote: saved first, then into Downloads as a real PDF', () => step('pdf', async () => {
    await page.locator(`[data-quote="${ref}"]`).click();
    await page.getByLabel('Note', { exact: true }).fill('Consegna in officina.');
    await page.getByRole('button', { name: 'PDF' }).click();
    await steps.toast(page, 'Preventivo salvato.').waitFor();
    await steps.toast(page, 'Salvato nella cartella Download.').waitFor();
    const name = `preventivo-${ref.replace('/', '-')}.pdf`;
    const file = path.join(app.home, 'Downloads', name);
    for (let i = 0; i < 100 && !fs.existsSync(file); i++) await steps.sleep(50);
    assert.deepEqual(fs.readdirSync(path.join(app.home, 'Downloads')), [name]);
    const text = execFileSync('pdftotext', ['-layout', file, '-'], { encoding: 'utf8' });
    assert.match(text, new RegExp(`Preventivo ${ref}`));
    assert.match(text, /Hotel Sole/);
    assert.match(text, /Consegna in officina\./);
    // The PDF's total is the editor's, to the cent
    const total = (await page.locator('[data-totals] [data-total]').innerText()).replace(/\s/g, ' ').trim();
    assert.ok(text.replace(/\s/g, ' ').includes(total.replace(/\s/g, ' ')), `${total} not in the PDF:\n${text}`);
    screen('pdf');
    await page.getByRole('button', { name: 'Torna ai preventivi' }).click();
    await page.locator('[data-quotes-table]').waitFor();
  }));

  test('a refused save downloads no PDF; the settings form', () => step('refused', async () => {
    await quotes.refusedSaveNoPdf(road, ref);
    await quotes.settings(road);
  }));

  test('a draft from a pasted request through the stand-in CLI; a failed run keeps the text', () => step('draft', async () => {
    const client = await demoToken(app.tlsDir, 'demo@tavlo.studio');
    const found = JSON.parse((await demoRequest(app.tlsDir, 'GET', '/app/catalog/101/search?q=filtro%20olio', { headers: { authorization: `Bearer ${client}` } })).text).products;
    const filter = found[0];
    const request = 'Buongiorno, sono Anna Conti dell\'Hotel Bellavista. Ci servono 4 filtri olio, urgenti, e 2 ombrelloni blu. Grazie!';

    script([{ read_stdin: true }, { err: 'Claude Code non è collegato a un account\n' }, { exit: 1 }]);
    const before = await quotes.metricValue(page, 'Preventivi');
    await page.getByRole('button', { name: 'Da una richiesta' }).click();
    const dialog = page.getByRole('dialog');
    await dialog.locator('[data-draft-text]').fill(request);
    await dialog.getByRole('button', { name: 'Prepara la bozza' }).click();
    await steps.toast(page, 'Claude Code non è collegato a un account').waitFor();
    assert.equal(await dialog.locator('[data-draft-text]').inputValue(), request);
    assert.equal(await quotes.metricValue(page, 'Preventivi'), before);

    const tool = { type: 'user', message: { role: 'user', content: [{ type: 'tool_result', tool_use_id: 't1', content: [{ type: 'text', text: JSON.stringify({ products: found }) }] }] } };
    const answer = {
      customer: { name: 'Anna Conti', company: 'Hotel Bellavista', email: '', phone: '' },
      items: [{ asked: 'filtri olio', qty: 4, note: 'urgenti', code: filter.code }, { asked: 'ombrelloni blu', qty: 2, note: '', code: '' }],
    };
    const result = { type: 'result', subtype: 'success', is_error: false, result: '```json\n' + JSON.stringify(answer) + '\n```' };
    script([{ read_stdin: true }, { out: JSON.stringify(tool) + '\n' + JSON.stringify(result) + '\n' }]);
    await dialog.getByRole('button', { name: 'Prepara la bozza' }).click();
    const editor = page.locator('[data-quote-editor]');
    await editor.waitFor({ timeout: 30000 });
    await page.locator('[data-unmatched]').getByText('Non abbiamo trovato nel catalogo: ombrelloni blu.').waitFor();
    assert.equal(await page.getByLabel('Azienda').inputValue(), 'Hotel Bellavista');
    const lines = page.locator('[data-quote-lines] tr[data-line] textarea');
    assert.deepEqual(await lines.evaluateAll((els) => els.map((e) => e.value)), [`${filter.description} — urgenti`, 'ombrelloni blu']);
    assert.equal(await page.locator('[data-quote-lines] tr[data-line="0"] [data-field="qty"]').inputValue(), '4');

    // The run had the catalogue's MCP address and a token that opens the catalogue tool only.
    const last = calls().at(-1);
    assert.equal(last.shape, 'quote');
    const config = JSON.parse(last.argv[last.argv.indexOf('--mcp-config') + 1]);
    assert.equal(config.mcpServers['tavlo-catalogo'].url, `https://localhost:${DEMO_PORT}/app/catalog/101/mcp`);
    const token = last.env.TAVLO_CATALOG_TOKEN;
    assert.match(token, /^tcat_/);
    assert.ok(last.stdin.includes('2 ombrelloni blu'));
    const auth = { authorization: `Bearer ${token}` };
    assert.equal((await demoRequest(app.tlsDir, 'GET', '/app/quotes/101/q-1', { headers: auth })).status, 401);
    const mcp = await demoRequest(app.tlsDir, 'POST', '/app/catalog/101/mcp', {
      headers: { ...auth, 'content-type': 'application/json', accept: 'application/json, text/event-stream' },
      body: JSON.stringify({ jsonrpc: '2.0', id: 1, method: 'tools/call', params: { name: 'search_products', arguments: { query: 'filtro olio' } } }),
    });
    assert.equal(mcp.status, 200, mcp.text);
    assert.ok(JSON.parse(mcp.text).result.content[0].text.includes(filter.code));
    screen('draft');
    await page.getByRole('button', { name: 'Torna ai preventivi' }).click();
    await page.locator('[data-quotes-table]').waitFor();
    assert.equal(await quotes.metricValue(page, 'Preventivi'), before + 1);
  }));

  test('the catalogue: the upload password shown once', () => step('catalogue', async () => {
    await quotes.cataloguePassword(road);
    await page.locator('[data-module-nav] [data-section="catalog"]').click();
    await page.locator('[data-catalog-card]').getByText('Una password è già stata creata.').waitFor();
    screen('catalogue');
  }));

  test('no page error on the way', () => {
    assert.deepEqual(errors, []);
  });
});
