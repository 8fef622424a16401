// The messaging road in the real application started by tools/start-demo against the demo server over
// https on localhost:8787: a WhatsApp number and a Telegram bot, as a client and with the staff's view.
// Every tab opens with its seed; a pause the server refuses rolls back with its toast; a material
// request is sent and then published by the staff; a knowledge draft is saved and published; a template
// is created and deleted; a test-chat exchange with the scripted agent; an approval decided; the expense
// claims exported through save_download into Downloads and read back byte for byte; the overview's
// charts. Screenshots of the whole X screen stay with the artifacts.
import assert from 'node:assert/strict';
import fs from 'node:fs';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

import { DEMO_PORT, artifactsDir, demoControl, demoRequest, demoToken, portIsFree, signInThroughShop, startDemoRoad, saveScreen } from './harness.mjs';
import * as steps from '../../ui/e2e/client/steps.mjs';
import { pickLanguage } from '../../ui/e2e/client/menu-steps.mjs';
import * as wa from '../../ui/e2e/client/messaging-steps.mjs';

const free = await portIsFree(DEMO_PORT);

describe('the messaging road in the application', { skip: free ? false : `port ${DEMO_PORT} is taken by another program` }, () => {
  let app, page;
  const shots = artifactsDir();
  const errors = [];
  const control = (method, p, body) => demoControl(app.tlsDir, method, p, body);
  const step = steps.stepper(() => page, (name) => path.join(shots, `messaging-failed-${name}.png`));
  // The whole X screen, window frame and all, as the user would see it.
  const screen = (name) => {
    saveScreen(app.env.DISPLAY, path.join(shots, `messaging-screen-${name}.png`));
  };
  const road = {
    get page() {
      return page;
    },
    control,
    shot: (name) => path.join(shots, `messaging-${name}.png`),
    desktop: true,
    get: async (p) => {
      const token = await demoToken(app.tlsDir, 'demo@tavlo.studio');
      return JSON.parse((await demoRequest(app.tlsDir, 'GET', p, { headers: { authorization: `Bearer ${token}` } })).text);
    },
  };

  before(async () => {
    app = await startDemoRoad('messaging-app.log', errors, { env: { TAVLO_API_ORIGIN: `https://localhost:${DEMO_PORT}` } });
    page = app.page;
  });
  after(async () => {
    if (app) await app.stop();
  });

  test('sign-in, in Italian; the WhatsApp number as a client: every tab with its seed', () => step('wa-client', async () => {
    await signInThroughShop(app, 'demo@tavlo.studio');
    await page.getByRole('heading', { name: /Giulia!/ }).waitFor({ timeout: 20000 });
    await pickLanguage(page, 'Italiano');
    await page.getByText('Cosa facciamo oggi per Officina Rossi Srl?').waitFor();
    await wa.openInstance(road, 'WhatsApp officina', 'whatsapp');
    await wa.everyTab(road, wa.WHATSAPP_CLIENT_TABS);
  }));

  test("the overview's charts are drawn", () => step('charts', async () => {
    await wa.charts(road);
    screen('wa-overview');
  }));

  test('a pause the server refuses rolls back with its toast', () => step('pause', () => wa.refusedPause(road, '/app/wa/101/wa-1/ai')));

  let sent;
  test('a material request sent by the client', () => step('send', async () => {
    sent = await wa.sendMaterial(road);
    screen('wa-request');
  }));

  test('the sidebar counts the open requests on their section and the unread requests on its entry', () => step('sidebar', async () => {
    await wa.sidebarMarks({ ...road, page, screen });
    screen('sidebar-home');
  }));

  test('with the staff view: every tab, the request published, a knowledge draft published, a template, the test chat', () => step('wa-staff', async () => {
    await control('POST', '/__demo/staff-blocks', { email: 'demo@tavlo.studio', on: true });
    await wa.openInstance(road, 'Bot del team', 'telegram');
    await wa.openInstance(road, 'WhatsApp officina', 'whatsapp');
    await page.locator('[data-wa-staff="yes"]').waitFor();
    await wa.everyTab(road, wa.WHATSAPP_STAFF_TABS);
    await wa.decideRequest(road, sent);
    await wa.knowledgeDraft(road);
    screen('wa-knowledge');
    await wa.template(road);
    screen('wa-meta');
    await wa.testChat(road);
    screen('wa-test-chat');
    // the worker got the conversation without the failed answer
    const last = (await control('GET', '/__demo/wa/tests')).at(-1).messages;
    assert.deepEqual(last.map((m) => m.role), ['user', 'assistant', 'user', 'user']);
    assert.deepEqual([last[0].content, last[2].content, last[3].content], ['Che orari fate?', 'errore', 'Vorrei prenotare']);
  }));

  test('the Telegram bot with the staff view: every tab, an approval decided', () => step('tg-staff', async () => {
    await wa.openInstance(road, 'Bot del team', 'telegram');
    await wa.everyTab(road, wa.TELEGRAM_STAFF_TABS);
    await wa.approval(road);
    screen('tg-approvals');
  }));

  test('the Telegram bot as a client: every tab; the expense claims exported into Downloads byte for byte', () => step('tg-client', async () => {
    await control('POST', '/__demo/staff-blocks', { email: 'demo@tavlo.studio', on: false });
    await wa.openInstance(road, 'WhatsApp officina', 'whatsapp');
    await wa.openInstance(road, 'Bot del team', 'telegram');
    await page.locator('[data-wa-staff="no"]').waitFor();
    await wa.everyTab(road, wa.TELEGRAM_CLIENT_TABS);
    await wa.tab(road, 'Note spese', 'expenses');
    await page.locator('[data-claim="ex-1"]').getByRole('button', { name: 'Scontrino' }).click();
    await page.getByRole('dialog').locator('[data-receipt]').waitFor();
    screen('tg-receipt');
    await page.keyboard.press('Escape');
    await page.getByRole('dialog').waitFor({ state: 'detached' });
    await page.getByRole('button', { name: 'Esporta CSV' }).click();
    await steps.toast(page, 'Salvato nella cartella Download.').waitFor();
    const file = path.join(app.home, 'Downloads', 'note-spese.csv');
    for (let i = 0; i < 100 && !fs.existsSync(file); i++) await steps.sleep(50);
    // the days as the server holds them
    const token = await demoToken(app.tlsDir, 'demo@tavlo.studio');
    const claims = JSON.parse((await demoRequest(app.tlsDir, 'GET', '/app/wa/101/tg-1/tg/expenses', { headers: { authorization: `Bearer ${token}` } })).text).expenses;
    const day = (id) => claims.find((c) => c.id === id).spent_on;
    const expected =
      '\uFEFF"Data";"Persona";"Fornitore";"Categoria";"Importo";"Note"\n' +
      `"${day('ex-1')}";"Luca Ferri";"Da Nino";"Pasti";"48,50";"pranzo ""cliente"" Bassi"\n` +
      `"${day('ex-2')}";"Giorgio Sala";"'=HYPERLINK(""http://x"")";"";"12,50";""\n` +
      `"${day('ex-3')}";"Marta Conti";"Q8";"Carburante";"60,00";"'- rimborso chiesto"\n`;
    assert.equal(fs.readFileSync(file).toString('hex'), Buffer.from(expected, 'utf8').toString('hex'));
    screen('tg-expenses');
  }));

  test('no page error on the way', () => assert.deepEqual(errors, []));
});
