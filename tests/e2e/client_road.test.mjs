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

import { APP_ORIGIN, DEMO_PORT, artifactsDir, demoControl, demoRequest, demoToken, portIsFree, signInThroughShop, startDemoRoad } from './harness.mjs';
// The road's steps that the interface's own run in a plain browser walks too; they take this run's
// page and import nothing but node's modules.
import * as steps from '../../ui/e2e/client/steps.mjs';
import { pickLanguage, signOut } from '../../ui/e2e/client/menu-steps.mjs';
import * as blocks from '../../ui/e2e/client/blocks-steps.mjs';

const free = await portIsFree(DEMO_PORT);

describe('the client road in the application', { skip: free ? false : `port ${DEMO_PORT} is taken by another program` }, () => {
  let app, page, scratch;
  const shots = artifactsDir();
  const errors = [];
  const control = (method, p, body) => demoControl(app.tlsDir, method, p, body);
  const toast = (text) => steps.toast(page, text);
  // What a failed step looked like, next to the road's screenshots.
  const step = steps.stepper(() => page, (name) => path.join(shots, `road-failed-${name}.png`));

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

  // What the shared steps need of this road: the application's page, the demo server over https.
  const road = {
    get page() {
      return page;
    },
    control,
    async teamRequest(method, p, body) {
      const staff = await demoToken(app.tlsDir, 'staff@tavlo.studio');
      return demoRequest(app.tlsDir, method, p, {
        headers: { authorization: `Bearer ${staff}`, 'content-type': 'application/json' },
        body: JSON.stringify(body),
      });
    },
    pickLocalFiles,
    shot: (name) => path.join(shots, `road-${name}.png`),
    get scratch() {
      return scratch;
    },
    origin: APP_ORIGIN,
    desktop: true,
  };

  before(async () => {
    for (const f of fs.readdirSync(shots)) if (f.startsWith('road-failed-')) fs.rmSync(path.join(shots, f));
    scratch = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-road-'));
    app = await startDemoRoad('road-app.log', errors);
    page = app.page;
  });
  after(async () => {
    if (app) await app.stop();
    if (scratch) fs.rmSync(scratch, { recursive: true, force: true });
  });

  test('sign-in, the companies in account order in their tabs, the home page', () => step('home', async () => {
    await signInThroughShop(app, 'demo@tavlo.studio');
    await page.getByRole('heading', { name: /Giulia!/ }).waitFor({ timeout: 20000 });
    // The application's browser speaks the system's English; the road below reads the Italian texts.
    await page.getByText('What shall we do for Officina Rossi Srl today?').waitFor();
    await pickLanguage(page, 'Italiano');
    await page.getByText('Cosa facciamo oggi per Officina Rossi Srl?').waitFor();
    await steps.companies(road);
  }));

  test('a module opens with its blocks as sections', () => step('module', () => steps.moduleSections(road)));

  test('files: the 50 MiB limit at the byte, upload, move, new version, download into Downloads', () => step('files', async () => {
    // A name with a character a file name cannot hold on every system: saved under the cleaned name.
    const { row, second } = await steps.files(road, 'preventivo: nuovo.pdf');
    await row.locator('[data-download]').click();
    await toast('Salvato nella cartella Download.').waitFor();
    const downloads = path.join(app.home, 'Downloads');
    assert.deepEqual(fs.readdirSync(downloads), ['preventivo_ nuovo.pdf']);
    assert.deepEqual(fs.readFileSync(path.join(downloads, 'preventivo_ nuovo.pdf')), second);
    // A second download never overwrites the first: it takes the next free numbered name.
    await row.locator('[data-download]').click();
    for (let i = 0; i < 100 && fs.readdirSync(downloads).length < 2; i++) await steps.sleep(50);
    assert.deepEqual(fs.readdirSync(downloads).sort(), ['preventivo_ nuovo (1).pdf', 'preventivo_ nuovo.pdf']);
    assert.deepEqual(fs.readFileSync(path.join(downloads, 'preventivo_ nuovo (1).pdf')), second);
  }));

  test('kanban: a card dragged to another column is saved; a 409 shows the conflict and the card goes back; a comment', () => step('kanban', async () => {
    await steps.kanban(road);
    await steps.cardComment(road);
  }));

  test('form: the answers are saved; a conflict keeps the typed text', () => step('form', () => steps.form(road)));

  test('seen marks: a block the team changed since the last visit shows as new until it is opened', () => step('seen', () => steps.seenMarks(road)));

  test('requests: a new request with two attachments, answered by the team', () => step('request', () => steps.request(road)));

  test('switching the language changes the texts at once', () => step('language', () => steps.language(road)));

  test('blocks: the info sheet of the maintenance module, its cover, facts and status overview', () => step('b-info', () => blocks.info(road)));
  test('blocks: the credentials vault from the team key to a send the server opens, and a changed key refused', () => step('b-vault', () => blocks.credentials(road)));
  test('blocks: notes with Markdown, changed only by their author', () => step('b-notes', () => blocks.notes(road)));
  test('blocks: questions both ways, with choices, a blocking mark and an answer file', () => step('b-questions', () => blocks.questions(road)));
  test('blocks: a monthly report published and seen by the client', () => step('b-report', () => blocks.report(road)));
  test('blocks: automation figures', () => step('b-automations', () => blocks.automations(road)));
  test('blocks: links added, edited and copied', () => step('b-links', () => blocks.links(road)));

  test('staff: the client page sends to the administration; view-as shows the banner and sends nothing but GET', () => step('staff', async () => {
    await signOut(page);
    await signInThroughShop(app, 'staff@tavlo.studio', `${APP_ORIGIN}/admin`);
    await steps.staffRedirect(road);
    await steps.viewAs(road);
  }));

  test('no page error on the way', () => {
    assert.deepEqual(errors, []);
  });
});
