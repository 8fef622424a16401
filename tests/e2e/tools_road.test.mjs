// The connected-tools road in the real application started by tools/start-demo against the demo server and its
// business MCP server: the account's sign-in finished in "the browser" (the opener program posts the sign-in
// page's form), a read-only tool's table, a destructive tool through its confirmation, the staff's secret setup,
// a prompt with two fields written and run through the stand-in CLI with its steps and report, then with the real
// CLI against a scripted model that calls a tool of the module's MCP server, and the Claude link added and
// removed, checked with the real CLI's `claude mcp list`. Runs in a network namespace of its own (see the CMake
// entry), so the real CLI cannot reach anything but loopback. Screenshots of the whole X screen stay with the
// artifacts.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { DEMO_PORT, artifactsDir, demoControl, demoRequest, demoToken, portIsFree, signInThroughShop, startDemoRoad, saveScreen } from './harness.mjs';
import * as steps from '../../ui/e2e/client/steps.mjs';
import { pickLanguage } from '../../ui/e2e/client/menu-steps.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const free = await portIsFree(DEMO_PORT);
const fakeClaude = path.join(process.env.TAVLO_BINARY_DIR || '', 'tests', 'claude', 'fake-claude');
const realClaude = path.join(here, '..', '..', 'tools', 'claude-real', 'node_modules', '.bin', 'claude');
const modelServer = path.join(here, '..', '..', 'tools', 'claude-real', 'model-server.mjs');
const SERVER = 'tavlo-102-mcp-1';
const skip = !free ? `port ${DEMO_PORT} is taken by another program` : !fs.existsSync(realClaude) ? 'the real CLI is not installed (npm ci in tools/claude-real)' : false;

describe('the connected-tools road in the application', { skip }, () => {
  let app, page, bin, model;
  const shots = artifactsDir();
  const errors = [];
  const control = (method, p, body) => demoControl(app.tlsDir, method, p, body);
  const step = steps.stepper(() => page, (name) => path.join(shots, `tools-failed-${name}.png`));
  const screen = (name) => {
    saveScreen(app.env.DISPLAY, path.join(shots, `tools-screen-${name}.png`));
  };
  const nav = (section) => page.locator(`[data-module-nav] [data-section="${section}"]`).click();
  const useCli = (target) => {
    fs.rmSync(path.join(bin, 'claude'), { force: true });
    fs.symlinkSync(target, path.join(bin, 'claude'));
  };
  const realCli = (args) =>
    execFileSync(realClaude, args, { env: { ...app.env, NODE_EXTRA_CA_CERTS: path.join(bin, 'ca.pem') }, encoding: 'utf8', timeout: 60000 });
  const standInCalls = () => fs.readFileSync(path.join(bin, 'claude.calls.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));

  before(async () => {
    assert.ok(fs.existsSync(fakeClaude), `no stand-in CLI at ${fakeClaude}`);
    bin = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-tools-bin-'));
    useCli(fakeClaude);
    // The stand-in's prompt run: Claude's start, one tool of the module's server, the final answer.
    fs.writeFileSync(path.join(bin, 'claude.script.json'), JSON.stringify({ 'prompt-run': { do: [
      { out: JSON.stringify({ type: 'system', subtype: 'init', session_id: 's-1', model: 'fake', tools: [`mcp__${SERVER}__find_orders`] }) + '\n' },
      { sleep: 300 },
      { out: JSON.stringify({ type: 'assistant', message: { content: [{ type: 'tool_use', name: `mcp__${SERVER}__find_orders`, input: { customer: 'Hotel Lago' } }] } }) + '\n' },
      { out: JSON.stringify({ type: 'result', subtype: 'success', is_error: false, result: 'Hotel Lago ha **2 ordini** aperti.', num_turns: 2, total_cost_usd: 0.001 }) + '\n' },
      { exit: 0 },
    ] } }));
    // "The browser": the opener program finishes the account's sign-in by sending the page's form.
    const opener = path.join(bin, 'opener');
    fs.writeFileSync(opener, `#!/bin/sh\necho "$1" >> "${bin}/opened.log"\nflow=$(printf %s "$1" | sed 's/.*flow=//')\nexec curl -s -o /dev/null --cacert "${bin}/ca.pem" --data "flow=$flow" "$1"\n`, { mode: 0o755 });
    // The scripted model of the real CLI's prompt run: it calls find_orders of the module's server, then answers.
    fs.writeFileSync(path.join(bin, 'model.json'), JSON.stringify({ text: 'Dal gestionale: **Hotel Lago** ha ordini aperti.', tool: { name: `mcp__${SERVER}__find_orders`, input: { customer: 'Hotel' } } }));
    model = spawn(process.execPath, [modelServer, path.join(bin, 'model.json'), path.join(bin, 'model.log')], { stdio: ['ignore', 'pipe', 'inherit'] });
    const port = await new Promise((resolve, reject) => {
      model.stdout.on('data', (d) => {
        const m = /PORT (\d+)/.exec(String(d));
        if (m) resolve(m[1]);
      });
      model.on('exit', () => reject(new Error('the model server ended')));
    });
    app = await startDemoRoad('tools-app.log', errors, { env: {
      PATH: `${bin}:${process.env.PATH}`, TAVLO_API_ORIGIN: `https://localhost:${DEMO_PORT}`, TAVLO_OPENER_PROGRAM: opener,
      ANTHROPIC_BASE_URL: `http://127.0.0.1:${port}`, ANTHROPIC_API_KEY: 'sk-test-local', NODE_EXTRA_CA_CERTS: path.join(bin, 'ca.pem'),
      DISABLE_AUTOUPDATER: '1', DISABLE_TELEMETRY: '1',
    } });
    fs.copyFileSync(path.join(app.tlsDir, 'ca.pem'), path.join(bin, 'ca.pem'));
    page = app.page;
  });
  after(async () => {
    if (app) await app.stop();
    model?.kill();
    if (bin) fs.rmSync(bin, { recursive: true, force: true });
  });

  test('the account is connected through the browser, then the tools show', () => step('account', async () => {
    await signInThroughShop(app, 'demo@tavlo.studio');
    await pickLanguage(page, 'Italiano');
    await page.getByRole('tab', { name: /Studio Bianchi/ }).click();
    await page.locator('[data-module-nav] [data-module="mcp-1"]').click();
    await page.locator('[data-account]').getByText('Questi strumenti lavorano su un account').waitFor();
    assert.equal(await page.locator('[data-tool]').count(), 0, 'no tools before the account');
    await page.locator('[data-connect]').click();
    await page.locator('[data-account-text]').getByText("Completa l'accesso nel browser").waitFor().catch(() => {});
    await page.locator('[data-account][data-connected]').waitFor({ timeout: 20000 });
    await page.locator('[data-account-text]').getByText(/Account collegato il .* da un contatto dell'azienda\./).waitFor();
    await steps.toast(page, 'Account collegato.').waitFor();
    assert.equal(await page.locator('[data-tool]').count(), 8);
    await page.locator('[data-tools-search]').fill('annulla');
    assert.deepEqual(await page.locator('[data-tool]').evaluateAll((els) => els.map((e) => e.dataset.tool)), ['cancel_order']);
    await page.locator('[data-tools-search]').fill('');
    screen('account');
  }));

  test("a read-only tool's table, and a destructive one through its confirmation", () => step('tools', async () => {
    await page.locator('[data-tool="find_orders"]').click();
    await page.locator('[data-tool-run]').click();
    await steps.toast(page, 'Manca «Cliente».').waitFor();
    await page.locator('#tool-customer').fill('rossi');
    await page.locator('[data-tool-run]').click();
    const table = page.locator('[data-output-table]');
    await table.waitFor();
    assert.ok((await table.locator('tbody tr').count()) > 0);
    assert.deepEqual(await table.locator('th').allTextContents(), ['id', 'customer', 'status', 'date', 'total']);
    screen('read-only-table');

    await page.locator('[data-tool="cancel_order"]').click();
    assert.equal(await page.locator('[data-tool="cancel_order"] [data-destructive]').count(), 1);
    assert.equal(await page.locator('[data-tool="archive_old_orders"] [data-destructive]').count(), 0, 'destructive but read-only: no warning');
    await page.locator('#tool-orderId').fill('ORD-1040');
    await page.locator('[data-tool-run]').click();
    const dialog = page.getByRole('dialog', { name: 'Avviare «Annulla ordine»?' });
    await dialog.waitFor();
    screen('confirm');
    await dialog.locator('[data-confirm-run]').click();
    await page.locator('[data-tool-output]').getByText('Ordine ORD-1040 annullato.').waitFor();
    screen('destructive-done');
  }));

  test('a number typed with a comma arrives as that number: “2,5” is 2 in a whole-number field and 2.5 in a decimal one', () => step('numbers', async () => {
    // The calls the tools' server received, newest first; a run's own call is the one beyond the count before it.
    const token = await demoToken(app.tlsDir, 'demo@tavlo.studio');
    const calls = async () => {
      const { text } = await demoRequest(app.tlsDir, 'GET', '/app/tools/102/mcp-1/calls', { headers: { authorization: `Bearer ${token}` } });
      return JSON.parse(text).calls;
    };
    const run = async () => {
      const before = (await calls()).length;
      await page.locator('[data-tool-run]').click();
      for (let i = 0; i < 200; i++) {
        const now = await calls();
        if (now.length > before) return now[0];
        await new Promise((r) => setTimeout(r, 100));
      }
      throw new Error('the run reached no tool');
    };
    await page.locator('[data-tool="find_orders"]').click();
    await page.locator('#tool-customer').fill('rossi');
    await page.locator('#tool-limit').fill('2,5');
    const orders = await run();
    assert.deepEqual([orders.tool, orders.args], ['find_orders', { customer: 'rossi', limit: 2 }]);
    await page.locator('[data-tool="create_shipment"]').click();
    await page.locator('#tool-orderId').fill('ORD-1041');
    await page.locator('#tool-address-city').fill('Milano');
    await page.locator('#tool-address-zipCode').fill('20100');
    await page.locator('[data-field="parcels"]').getByRole('button', { name: 'Aggiungi' }).click();
    await page.locator('#tool-parcels-0-weightKg').fill('2,5');
    screen('number-comma');
    const shipment = await run();
    assert.deepEqual([shipment.tool, shipment.args.parcels], ['create_shipment', [{ weightKg: 2.5 }]]);
    // another base is not a decimal number
    await page.locator('[data-tool="find_orders"]').click();
    await page.locator('#tool-customer').fill('rossi');
    await page.locator('#tool-limit').fill('0x10');
    await page.locator('[data-tool-run]').click();
    await steps.toast(page, '«Quanti al massimo» deve essere un numero.').waitFor();
    await page.locator('#tool-limit').fill('');
    // The arrow keys step a number and write it with the language's decimal mark; in English the comma still
    // reads as the decimal point, and the refusal is the English one.
    const weight = async (typed, key, shown) => {
      await page.locator('[data-tool="create_shipment"]').click();
      await page.locator('#tool-orderId').fill('ORD-1041');
      await page.locator('#tool-address-city').fill('Milano');
      await page.locator('#tool-address-zipCode').fill('20100');
      if (await page.locator('#tool-parcels-0-weightKg').count() === 0) await page.locator('[data-field="parcels"]').getByRole('button', { name: /^(Aggiungi|Add)$/ }).click();
      await page.locator('#tool-parcels-0-weightKg').fill(typed);
      await page.locator('#tool-parcels-0-weightKg').press(key);
      assert.equal(await page.locator('#tool-parcels-0-weightKg').inputValue(), shown);
      return (await run()).args.parcels;
    };
    assert.deepEqual(await weight('2,5', 'ArrowUp', '3,5'), [{ weightKg: 3.5 }]);
    await pickLanguage(page, 'English');
    assert.deepEqual(await weight('2,5', 'ArrowUp', '3.5'), [{ weightKg: 3.5 }]);
    assert.deepEqual(await weight('1.25', 'ArrowDown', '0.25'), [{ weightKg: 0.25 }]);
    screen('number-comma-en');
    await page.locator('[data-tool="find_orders"]').click();
    await page.locator('#tool-customer').fill('rossi');
    await page.locator('#tool-limit').fill('0x10');
    await page.locator('[data-tool-run]').click();
    await steps.toast(page, '«Quanti al massimo» must be a number.').waitFor();
    await page.locator('#tool-limit').fill('');
    await pickLanguage(page, 'Italiano');
  }));

  test('the staff set up a secret that never comes back', () => step('setup', async () => {
    await control('POST', '/__demo/staff-blocks', { email: 'demo@tavlo.studio', on: true });
    // Out to the home page and in again: the view loads anew, now with the staff's setup.
    await page.locator('[data-module-nav]').getByRole('button', { name: 'Home' }).first().click();
    await page.locator('[data-module-nav] [data-module="mcp-1"]').click();
    await page.locator('[data-module-nav] [data-section="setup"]').waitFor();
    await nav('setup');
    await page.locator('[data-auth="bearer"]').click();
    await page.locator('[data-setup-secret]').fill('demo-gestionale-token');
    await page.locator('[data-setup-save]').click();
    await steps.toast(page, 'Collegato: 8 strumenti.').waitFor();
    const secret = page.locator('[data-setup-secret]');
    assert.equal(await secret.inputValue(), '');
    assert.equal(await secret.getAttribute('placeholder'), 'Salvato: scrivine uno nuovo per sostituirlo');
    await page.locator('[data-read-at]').waitFor();
    // Saving again without typing keeps the stored secret: the server still answers.
    await control('DELETE', '/__demo/requests');
    await page.locator('[data-setup-save]').click();
    await steps.seen({ control }, (r) => r.method === 'PUT' && r.path === '/app/admin/tools/102/mcp-1');
    await page.locator('[data-setup-save]:not([disabled])').waitFor();
    await page.locator('[data-read-at]').waitFor();
    assert.equal(await page.locator('[data-setup-error]').count(), 0);
    screen('setup');
  }));

  test('a prompt with three fields, one a number typed with a comma, written and run through the stand-in CLI', () => step('prompt', async () => {
    await nav('promptsSetup');
    await page.locator('[data-new-prompt]').click();
    const form = page.locator('[data-prompt-form]');
    await form.locator('[data-prompt-title]').fill('Riepilogo cliente');
    await form.locator('[data-prompt-name]').fill('riepilogo');
    for (let i = 0; i < 3; i++) await form.locator('[data-add-input]').click();
    assert.deepEqual(await form.locator('[data-prompt-field]').evaluateAll((els) => els.map((e) => e.dataset.promptField)), ['input_1', 'input_2', 'input_3']);
    await form.locator('[data-prompt-field="input_1"] input[placeholder="Etichetta"]').fill('Cliente');
    await form.locator('[data-prompt-field="input_2"] input[placeholder="Etichetta"]').fill('Periodo');
    await form.locator('[data-prompt-field="input_3"] input[placeholder="Etichetta"]').fill('Importo minimo');
    await form.locator('[data-prompt-field="input_3"] select').selectOption('number');
    await form.locator('[data-prompt-body]').fill('Riepiloga gli ordini di ');
    await form.locator('[data-prompt-field="input_1"]').getByRole('button', { name: 'Metti nel testo' }).click();
    await form.locator('[data-prompt-body]').press('End');
    await form.locator('[data-prompt-body]').pressSequentially(' nel periodo ');
    await form.locator('[data-prompt-field="input_2"]').getByRole('button', { name: 'Metti nel testo' }).click();
    await form.locator('[data-prompt-body]').press('End');
    await form.locator('[data-prompt-body]').pressSequentially(' sopra i ');
    await form.locator('[data-prompt-field="input_3"]').getByRole('button', { name: 'Metti nel testo' }).click();
    assert.equal(await form.locator('[data-prompt-body]').inputValue(), 'Riepiloga gli ordini di {{input_1}} nel periodo {{input_2}} sopra i {{input_3}}');
    screen('prompt-editor');
    await page.locator('[data-save-prompt]').click();
    await steps.toast(page, 'Prompt salvato.').waitFor();

    await nav('prompts');
    await page.locator('[data-prompt="riepilogo"]').click();
    await page.locator('#prompt-input_1').fill('Hotel Lago');
    await page.locator('#prompt-input_2').fill('novembre');
    // A number typed with a comma is that number, not ten times it; what reads as no number stops the run.
    await page.locator('#prompt-input_3').fill('abc');
    await page.locator('[data-prompt-run]').click();
    await steps.toast(page, '«Importo minimo» deve essere un numero.').waitFor();
    await page.locator('#prompt-input_3').fill('1,5');
    await page.locator('#prompt-input_3').press('ArrowUp');
    assert.equal(await page.locator('#prompt-input_3').inputValue(), '2,5');
    await page.locator('[data-prompt-run]').click();
    const progress = page.locator('[data-run-progress]');
    await progress.locator('[data-step="find_orders"]').getByText('Ha usato «Trova ordini»').waitFor();
    await page.locator('[data-run-progress][data-status="done"]').waitFor({ timeout: 20000 });
    await progress.locator('strong', { hasText: '2 ordini' }).waitFor();
    await page.locator('[data-recent-runs] [data-ok="true"]').first().waitFor();
    screen('prompt-run');

    const run = standInCalls().filter((c) => c.shape === 'prompt-run').at(-1);
    assert.equal(run.stdin, 'Riepiloga gli ordini di Hotel Lago nel periodo novembre sopra i 2.5');
    assert.match(run.env.TAVLO_MCP_KEY, /^tvk_/);
    assert.equal(JSON.stringify(run.argv).includes('tvk_'), false, 'the key is never on the command line');
  }));

  test('the real CLI runs the prompt against a scripted model and calls a tool of the module', () => step('real-run', async () => {
    useCli(realClaude);
    await page.locator('[data-prompt="ordini_cliente"]').click();
    await page.locator('#prompt-cliente').fill('Hotel Lago');
    await page.locator('[data-prompt-run]').click();
    await page.locator('[data-run-progress][data-status="done"]').waitFor({ timeout: 90000 });
    await page.locator('[data-run-progress] [data-step="find_orders"]').waitFor();
    await page.locator('[data-run-progress]').getByText('Dal gestionale:').waitFor();
    screen('real-cli-run');
    const log = fs.readFileSync(path.join(bin, 'model.log'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    assert.ok(log.some((e) => e.kind === 'messages' && e.tools.includes(`mcp__${SERVER}__find_orders`)), 'the model was offered the module tool');
    await nav('history');
    await page.locator('[data-history] [data-call="find_orders"]').first().getByText('da Claude').waitFor();
  }));

  test('the Claude link is added and removed, as the real CLI lists it', () => step('claude-link', async () => {
    await nav('tools');
    const card = page.locator('[data-claude-link]');
    await card.locator('[data-claude-add]').click();
    await steps.toast(page, 'Aggiunti a Claude. Se Claude Code era aperto, riavvialo.').waitFor();
    await page.locator('[data-claude-link][data-on]').waitFor({ timeout: 60000 });
    const listed = realCli(['mcp', 'list']);
    assert.match(listed, new RegExp(`${SERVER}: https://localhost:${DEMO_PORT}/app/tools/102/mcp-1/mcp \\(HTTP\\) - ✔`));
    const config = fs.readFileSync(path.join(app.env.HOME, '.claude.json'), 'utf8');
    assert.match(config, /Bearer tvk_/);
    assert.equal((fs.statSync(path.join(app.env.HOME, '.claude.json')).mode & 0o077), 0, 'only the user reads the key');
    screen('claude-on');

    await card.locator('[data-claude-remove]').click();
    await steps.toast(page, 'Tolti da Claude Code.').waitFor();
    await page.locator('[data-claude-link]:not([data-on]) [data-claude-add]').waitFor({ timeout: 60000 });
    assert.doesNotMatch(realCli(['mcp', 'list']), new RegExp(SERVER));
    screen('claude-off');
    await control('POST', '/__demo/staff-blocks', { email: 'demo@tavlo.studio', on: false });
    assert.deepEqual(errors, []);
  }));
});
