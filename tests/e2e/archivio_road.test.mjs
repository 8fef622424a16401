// The archive's road in the real application started by tools/start-demo: the set-up from the demo's
// release server with its progress, the engine's start, a PDF and a DOCX picked in the open-file dialog
// (a stand-in dialog program) that the real engine reads to "Pronto" and the stand-in Claude Code CLI
// tags, a keyword search with its snippet, a word typed letter by letter that finds its document, a question on the Claude path with anonymisation (the real
// reveal command), the PDF in the viewer, a file handed over from a module's files block with the module's
// and the company's names as tags, the settings' terms, sync switched on and joined to another computer
// (a second engine, with its own Syncthing, in a network namespace of its own that this road's
// namespace reaches over a veth pair) whose document arrives, byte for byte, sync switched off again,
// and the removal back to the set-up card. Screenshots of the whole X screen stay with the artifacts.
//
//   ctest --test-dir build -R e2e_archivio_road
// The removal follows the sync switch at once, while the switch's refresh is still starting the engine:
// the set-up card must win over that late refresh.
import assert from 'node:assert/strict';
import { execFileSync, spawn } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';
import { fileURLToPath } from 'node:url';

import { DEMO_PORT, artifactsDir, demoControl, portIsFree, signInThroughShop, startDemoRoad, saveScreen, waitForScreen } from './harness.mjs';
import * as steps from '../../ui/e2e/client/steps.mjs';
import { pickLanguage } from '../../ui/e2e/client/menu-steps.mjs';

const here = path.dirname(fileURLToPath(import.meta.url));
const JSZip = createRequire(path.join(here, '..', '..', 'ui', 'package.json'))('jszip');
const free = await portIsFree(DEMO_PORT);
const binary = process.env.TAVLO_BINARY_DIR || '';
const fakeClaude = path.join(binary, 'tests', 'claude', 'fake-claude');
const release = path.join(binary, 'archivio-release');
const engine = path.join(binary, 'engine', 'tavlo-archivio');
// The other computer needs a namespace of its own beside this road's: the road runs in one of its own
// (TAVLO_ROAD_NETNS, set by its ctest command), so that the veth pair touches no interface of the machine.
const otherNs = `tvroad${process.pid}`;
const ownNetns = process.env.TAVLO_ROAD_NETNS === '1';

// A second computer: an engine with sync on inside the namespace `otherNs`, joined to this road's
// namespace by a veth pair (10.212.0.1 here, 10.212.0.2 there). Its API is reached from inside it. None
// when the namespace cannot be made here.
async function otherComputer() {
  const ip = (...args) => execFileSync('ip', args, { stdio: 'ignore' });
  try {
    ip('netns', 'add', otherNs);
  } catch {
    return null;
  }
  ip('link', 'add', 'tvroad0', 'type', 'veth', 'peer', 'name', 'eth0', 'netns', otherNs);
  ip('addr', 'add', '10.212.0.1/24', 'dev', 'tvroad0');
  ip('link', 'set', 'tvroad0', 'up');
  ip('-n', otherNs, 'addr', 'add', '10.212.0.2/24', 'dev', 'eth0');
  ip('-n', otherNs, 'link', 'set', 'eth0', 'up');
  ip('-n', otherNs, 'link', 'set', 'lo', 'up');
  const dir = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-archivio-other-'));
  for (const d of ['data', 'runtime', 'models']) fs.mkdirSync(path.join(dir, d));
  const token = 'road-other-computer';
  const proc = spawn('ip', ['netns', 'exec', otherNs, engine, 'serve', '--language', 'it', '--data', path.join(dir, 'data'),
    '--runtime', path.join(dir, 'runtime'), '--models', path.join(dir, 'models'), '--sync', path.join(dir, 'data', 'sync')], {
    stdio: ['pipe', 'pipe', 'inherit'],
    env: { ...process.env, TAVLO_ARCHIVIO_TOKEN: token }
  });
  const port = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', (d) => {
      out += d;
      const m = /"port":(\d+)/.exec(out);
      if (m) resolve(Number(m[1]));
    });
    proc.on('exit', (code) => reject(new Error(`the other computer's engine exited with ${code}`)));
  });
  const api = (method, p, body) => {
    const out = execFileSync('ip', ['netns', 'exec', otherNs, 'curl', '-s', '--max-time', '60', '-X', method, '-H', `Authorization: Bearer ${token}`,
      '-H', 'Content-Type: application/json', ...(body === undefined ? [] : ['-d', JSON.stringify(body)]), `http://127.0.0.1:${port}${p}`]).toString();
    try {
      return JSON.parse(out);
    } catch {
      return out;
    }
  };
  return { proc, dir, api };
}

function removeOtherComputer(other) {
  other?.proc.kill('SIGKILL');
  try {
    execFileSync('ip', ['netns', 'del', otherNs], { stdio: 'ignore' });
  } catch {}
  if (other) fs.rmSync(other.dir, { recursive: true, force: true });
}

// The keyword searches the page asks of the engine, each with its own answer, read off the page's command
// socket (a search is the command archivio_api on /api/search): a step waits for the answer to what it
// typed, never for a while.
async function watchSearches(page) {
  await page.evaluate(() => {
    if (window.__searches) return;
    const searches = (window.__searches = { asked: new Map(), answered: [] });
    const send = WebSocket.prototype.send;
    WebSocket.prototype.send = function (data) {
      if (!this.__searchesWatched) {
        this.__searchesWatched = true;
        this.addEventListener('message', (e) => {
          if (typeof e.data !== 'string') return;
          let m;
          try {
            m = JSON.parse(e.data);
          } catch {
            return;
          }
          if (!searches.asked.has(m?.id) || !('ok' in m || 'err' in m)) return;
          searches.answered.push({ q: searches.asked.get(m.id), hits: m.ok, err: m.err });
          searches.asked.delete(m.id);
        });
      }
      if (typeof data === 'string') {
        try {
          const m = JSON.parse(data);
          const asked = m?.cmd === 'archivio_api' ? String(m.args?.path ?? '') : '';
          if (asked.startsWith('/api/search?')) searches.asked.set(m.id, new URLSearchParams(asked.slice(12)).get('q'));
        } catch {}
      }
      return send.call(this, data);
    };
  });
}

// The engine processes' Syncthing whose home lies below `folder` (read from /proc).
function syncthingsUnder(folder) {
  const found = [];
  for (const pid of fs.readdirSync('/proc').filter((n) => /^\d+$/.test(n))) {
    try {
      const cmd = fs.readFileSync(`/proc/${pid}/cmdline`, 'utf8').split('\0');
      if (cmd[0].endsWith('syncthing') && cmd.some((a) => a.startsWith('--home=' + folder))) found.push(pid);
    } catch {}
  }
  return found;
}

// A PDF of one page per text, in Helvetica: what the engine's PDF reader takes in.
function pdf(pages) {
  const objects = ['<< /Type /Catalog /Pages 2 0 R >>'];
  objects.push(`<< /Type /Pages /Kids [${pages.map((_, i) => `${4 + 2 * i} 0 R`).join(' ')}] /Count ${pages.length} >>`);
  objects.push('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  pages.forEach((text, i) => {
    const content = `BT /F1 14 Tf 40 700 Td (${text.replace(/[()\\]/g, (c) => '\\' + c)}) Tj ET`;
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> /Contents ${5 + 2 * i} 0 R >>`);
    objects.push(`<< /Length ${content.length} >>\nstream\n${content}\nendstream`);
  });
  let out = '%PDF-1.4\n';
  const offsets = objects.map((o, i) => {
    const at = out.length;
    out += `${i + 1} 0 obj\n${o}\nendobj\n`;
    return at;
  });
  const xref = out.length;
  out += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n` + offsets.map((o) => `${String(o).padStart(10, '0')} 00000 n \n`).join('');
  return out + `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`;
}

async function docx(file, paragraphs) {
  const zip = new JSZip();
  zip.file('[Content_Types].xml', '<?xml version="1.0" encoding="UTF-8"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"><Default Extension="rels" ContentType="application/vnd.openxmlformats-package.relationships+xml"/><Default Extension="xml" ContentType="application/xml"/><Override PartName="/word/document.xml" ContentType="application/vnd.openxmlformats-officedocument.wordprocessingml.document.main+xml"/></Types>');
  zip.file('_rels/.rels', '<?xml version="1.0" encoding="UTF-8"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/officeDocument" Target="word/document.xml"/></Relationships>');
  const body = paragraphs.map((p) => `<w:p><w:r><w:t xml:space="preserve">${p.replace(/&/g, '&amp;').replace(/</g, '&lt;')}</w:t></w:r></w:p>`).join('');
  zip.file('word/document.xml', `<?xml version="1.0" encoding="UTF-8"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>${body}</w:body></w:document>`);
  fs.writeFileSync(file, await zip.generateAsync({ type: 'nodebuffer' }));
}

describe('the archive road in the application', { skip: free ? false : `port ${DEMO_PORT} is taken by another program` }, () => {
  let app, page, bin, docs, releaseServer, releaseBase, other;
  const shots = artifactsDir();
  const errors = [];
  const step = steps.stepper(() => page, (name) => path.join(shots, `archivio-failed-${name}.png`));
  const screen = (name) => {
    saveScreen(app.env.DISPLAY, path.join(shots, `archivio-screen-${name}.png`));
  };
  const control = (method, p, body) => demoControl(app.tlsDir, method, p, body);
  const calls = () => {
    const file = path.join(bin, 'claude.calls.jsonl');
    return fs.existsSync(file) ? fs.readFileSync(file, 'utf8').trim().split('\n').filter(Boolean).map((l) => JSON.parse(l)) : [];
  };
  const script = (shape, actions) => fs.writeFileSync(path.join(bin, 'claude.script.json'), JSON.stringify({ [shape]: { do: actions } }));
  const row = (title) => page.locator('[data-document]', { hasText: title });

  before(async () => {
    assert.ok(fs.existsSync(fakeClaude), `no stand-in CLI at ${fakeClaude}`);
    assert.ok(fs.existsSync(path.join(release, 'release.json')), `no archive release at ${release}`);
    bin = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-archivio-bin-'));
    docs = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-archivio-docs-'));
    fs.symlinkSync(fakeClaude, path.join(bin, 'claude'));
    fs.writeFileSync(path.join(docs, 'Contratto fornitura.pdf'), pdf(['Contratto di fornitura tra Officina Rossi e Studio Bianchi per la manutenzione annuale.']), 'latin1');
    await docx(path.join(docs, 'Verbale riunione.docx'), ['Verbale della riunione di marzo.', 'Presenti Mario Rossi e Laura Bianchi; si decide il rinnovo della fornitura.']);
    // The open-file dialog: prints the paths the test put beside it, one per line, as zenity does.
    const dialog = path.join(bin, 'pick-files');
    fs.writeFileSync(dialog, `#!/bin/sh\ncat "${path.join(bin, 'picked.txt')}"\n`, { mode: 0o755 });
    fs.writeFileSync(path.join(bin, 'picked.txt'), [path.join(docs, 'Contratto fornitura.pdf'), path.join(docs, 'Verbale riunione.docx')].join('\n') + '\n');
    // The release server: the demo server's own release routes, on plain http on a port of its own, since
    // the installs' HTTP client trusts the system's authorities only.
    releaseServer = spawn(process.execPath, [path.join(here, '..', '..', 'tools', 'demo-server', 'server.js'), '--port', '0', '--quiet'], {
      stdio: ['ignore', 'pipe', 'inherit'],
      env: { ...process.env, TAVLO_ARCHIVIO_RELEASE_DIR: release }
    });
    releaseBase = await new Promise((resolve, reject) => {
      let out = '';
      releaseServer.stdout.on('data', (d) => {
        out += d;
        const m = /listening on (http:\/\/\S+)/.exec(out);
        if (m) resolve(m[1]);
      });
      releaseServer.on('exit', (code) => reject(new Error(`the release server exited with ${code}`)));
    });
    app = await startDemoRoad('archivio-app.log', errors, {
      env: {
        PATH: `${bin}:${process.env.PATH}`,
        TAVLO_DIALOG_PROGRAM: dialog,
        TAVLO_TEST_ARCHIVIO_RELEASE: releaseBase,
        TAVLO_TEST_ARCHIVIO_KEY: fs.readFileSync(path.join(release, 'test-key.pub.b64'), 'utf8').trim(),
        TAVLO_API_ORIGIN: `https://localhost:${DEMO_PORT}`
      }
    });
    page = app.page;
  });
  after(async () => {
    removeOtherComputer(other);
    if (app) await app.stop();
    releaseServer?.kill();
    for (const d of [bin, docs]) if (d) fs.rmSync(d, { recursive: true, force: true });
  });

  test('sign-in, in Italian, the archive module of Studio Bianchi shows the set-up card', () => step('open', async () => {
    await signInThroughShop(app, 'demo@tavlo.studio');
    await page.getByRole('heading', { name: /Giulia!/ }).waitFor({ timeout: 20000 });
    await pickLanguage(page, 'Italiano');
    await page.locator('[data-company="Studio Bianchi"]').click();
    await page.locator('[data-module-nav] [data-module="ar-1"]').click();
    await page.getByText("Prepariamo l'Archivio su questo computer").waitFor({ timeout: 20000 });
    screen('setup');
  }));

  test('set-up from the release server with progress, then the start, then the two sections', () => step('setup', async () => {
    // Every value the progress bar and its label take, kept by the page as they change.
    await page.evaluate(() => {
      const seen = (window.__progress = []);
      new MutationObserver(() => {
        const bar = document.querySelector('[data-archivio-progress]');
        if (bar) seen.push(bar.textContent.trim() + ' | ' + (document.querySelector('[data-archivio-setup]')?.textContent ?? ''));
      }).observe(document.body, { subtree: true, childList: true, characterData: true, attributes: true });
    });
    await page.getByRole('button', { name: 'Scarica e prepara' }).click();
    await page.locator('[data-archivio-chat]').waitFor({ timeout: 120000 });
    const progress = await page.evaluate(() => window.__progress);
    // The engine of the demo's release is smaller than a megabyte: its sizes are in kilobytes, never
    // "0 MB / 0 MB", and no figure is left dangling before the sizes are known.
    assert.ok(progress.some((p) => /100% · \d+ kB \/ \d+ kB/.test(p)), progress.slice(-3).join('\n'));
    assert.ok(!progress.some((p) => /\b0 MB \/ 0 MB|% ·\s*\|/.test(p)), progress.filter((p) => /\b0 MB|% ·\s*\|/.test(p)).join('\n'));
    assert.ok(progress.some((p) => p.includes('Scarichiamo il motore…')), 'the engine label');
    const fetched = (await (await fetch(releaseBase + '/__demo/requests')).json()).map((r) => r.path);
    assert.ok(fetched.includes('/archivio/manifest.json'), fetched.join(' '));
    assert.ok(fetched.some((p) => p.startsWith('/archivio/files/tavlo-archivio-')), fetched.join(' '));
    const sections = await page.locator('[data-module-nav] [data-section]').evaluateAll((els) => els.map((e) => e.dataset.section));
    assert.deepEqual(sections, ['ask', 'documents']);
    await page.getByText('Aggiungi qualche documento prima di fare domande.').waitFor();
    screen('ask-empty');
  }));

  test('a PDF and a DOCX from the dialog are read to "Pronto" and tagged through Claude Code', () => step('add', async () => {
    await page.locator('[data-module-nav] [data-section="documents"]').click();
    await page.getByText("L'archivio è vuoto.", { exact: false }).waitFor();
    await page.getByRole('button', { name: 'Aggiungi file' }).click();
    const first = page.locator('[data-sonner-toast]').first();
    await first.waitFor({ timeout: 30000 });
    assert.equal((await first.innerText()).trim(), '2 documenti aggiunti: li stiamo leggendo.');
    for (const title of ['Contratto fornitura', 'Verbale riunione']) {
      await row(title).locator('[data-badge]', { hasText: 'Pronto' }).waitFor({ timeout: 60000 });
    }
    // The stand-in's tagging answer: a tag and a summary, written by the engine and shown after a reload.
    await page.getByText('Una prova.').first().waitFor({ timeout: 60000 });
    await page.waitForFunction(() => document.querySelectorAll('[data-document] p.line-clamp-2').length === 2, null, { timeout: 60000 });
    assert.equal(calls().filter((c) => c.shape === 'autotag').length, 2);
    screen('documents');
  }));

  test('a keyword search shows the hit snippet', () => step('search', async () => {
    await page.getByRole('searchbox').fill('manutenzione');
    const snip = row('Contratto fornitura').locator('[data-snippet]');
    await snip.waitFor({ timeout: 15000 });
    const text = await snip.innerText();
    assert.match(text, /manutenzione/i);
    assert.ok(text.endsWith('…'), text);
    assert.equal(await page.locator('[data-document]').count(), 1);
    screen('search');
    await page.getByRole('button', { name: 'Azzera i filtri' }).click();
    assert.equal(await page.locator('[data-document]').count(), 2);
  }));

  test('a word typed letter by letter finds its document from its third letter on', () => step('typing', async () => {
    // "manutenzione" stands only in the contract's text, not in its title: the engine's prefix search
    // finds it while it is typed; "ma" alone also finds the minutes of March.
    const box = page.getByRole('searchbox');
    await box.fill('');
    await page.waitForFunction(() => document.querySelectorAll('[data-document]').length === 2);
    await watchSearches(page);
    const word = 'manutenz';
    for (let i = 0; i < word.length; i++) {
      await box.press(word[i]);
      if (i + 1 < 3) continue;
      // The engine's answer to this very prefix (the screen asks 300 ms after the last key): the contract
      // alone, its passage holding the word; then the screen shows that answer.
      const typed = word.slice(0, i + 1);
      const answer = await (await page.waitForFunction((q) => window.__searches.answered.find((a) => a.q === q), typed, { timeout: 15000 })).jsonValue();
      assert.ok(Array.isArray(answer.hits), `after "${typed}": ${JSON.stringify(answer)}`);
      assert.equal(new Set(answer.hits.map((h) => h.chunk.document_id)).size, 1, `after "${typed}": ${JSON.stringify(answer.hits)}`);
      assert.match(answer.hits[0].chunk.text, /manutenzione/i, `after "${typed}"`);
      await page.waitForFunction(() => document.querySelectorAll('[data-document]').length === 1, null, { timeout: 15000 });
      assert.match(await row('Contratto fornitura').locator('[data-snippet]').innerText(), /manutenzione/i, `after "${typed}"`);
    }
    screen('typing');
    await page.getByRole('button', { name: 'Azzera i filtri' }).click();
    assert.equal(await page.locator('[data-document]').count(), 2);
  }));

  test('the PDF in the viewer, fitted to the window, its page drawn in the dialog', () => step('viewer', async () => {
    await row('Contratto fornitura').getByRole('button', { name: 'Contratto fornitura' }).click();
    // The document's title is its file's name.
    const dialog = page.getByRole('dialog', { name: 'Contratto fornitura.pdf' });
    const frame = dialog.locator('[data-archivio-pdf][role="document"][title="Contratto fornitura.pdf"]');
    const canvas = frame.locator('[data-pdf-page="1"]');
    await canvas.waitFor({ timeout: 20000 });
    assert.equal(await dialog.locator('iframe').count(), 0);
    // The page fits the frame's width once the frame scrolls down: no sideways scrolling.
    const sideways = await frame.locator('[data-pdf-view]').evaluate((el) => el.scrollWidth - el.clientWidth);
    assert.ok(sideways <= 0, `the page is ${sideways} px wider than its frame`);
    // The viewer takes the window, less its margin, and the page its frame's width.
    const box = await dialog.boundingBox();
    const win = await page.evaluate(() => ({ width: innerWidth, height: innerHeight }));
    assert.ok(box.width >= 0.9 * win.width && box.height >= 0.9 * win.height, `viewer ${JSON.stringify(box)} in ${JSON.stringify(win)}`);
    // On the X screen: the middle of the page's top third holds the page's white and the dark of its text.
    const at = await page.evaluate(() => ({ x: window.screenX, y: window.screenY + window.outerHeight - window.innerHeight }));
    const page1 = await canvas.boundingBox();
    assert.ok(page1.width >= 0.5 * box.width, `the page drawn ${page1.width} px wide in a viewer of ${box.width}`);
    const [x0, y0, x1, y1] = [Math.round(at.x + page1.x), Math.round(at.y + page1.y), Math.round(at.x + page1.x + page1.width), Math.round(at.y + page1.y + page1.height / 3)];
    await waitForScreen(app.env.DISPLAY, ({ width, rgb }) => {
      let white = 0, dark = 0;
      for (let y = y0; y < y1; y += 2) for (let x = x0; x < x1; x += 2) {
        const i = (y * width + x) * 3;
        if (rgb[i] > 240 && rgb[i + 1] > 240 && rgb[i + 2] > 240) white++;
        else if (rgb[i] < 100 && rgb[i + 1] < 100 && rgb[i + 2] < 100) dark++;
      }
      return white > 1000 && dark > 20;
    }, 'the PDF page in the viewer', 60000);
    screen('viewer');
    await page.keyboard.press('Escape');
    await dialog.waitFor({ state: 'detached' });
  }));

  test("a module's files block hands a file to the archive with the module and the company as tags", () => step('handoff', async () => {
    // Inside a module the side bar lists its sections: the company's tab leads back to its modules.
    const open = async (instance) => {
      await page.locator('[data-company="Studio Bianchi"]').click();
      await page.locator(`[data-module-nav] [data-module="${instance}"]`).click();
    };
    await open('an-1');
    await page.locator('[data-module-nav] [data-section="b-files"]').click();
    await page.locator('input[data-files-picker]').setInputFiles([
      { name: 'Nota collaudo.md', mimeType: 'text/markdown', buffer: Buffer.from('# Collaudo\n\nIl collaudo del magazzino è fissato per aprile.\n') }
    ]);
    await steps.toast(page, 'File caricato.').waitFor({ timeout: 30000 });
    const entry = page.locator('[data-entry="Nota collaudo.md"]');
    await entry.getByRole('button', { name: 'Azioni' }).click();
    await page.getByRole('menuitem', { name: "Aggiungi all'archivio" }).click();
    await steps.toast(page, "Aggiunto all'archivio, con il sito e il cliente come tag: sarà cercabile appena indicizzato.").waitFor({ timeout: 60000 });
    screen('handoff');
    const downloads = (await control('GET', '/__demo/requests')).filter((r) => r.method === 'GET' && /^\/app\/blocks\/102\/an-1\/b-files\/items\/[^/]+\/file$/.test(r.path));
    assert.equal(downloads.length, 1, 'the bytes came from the API server');
    // In the archive: read to "Pronto", tagged with the module's name and the company's, beside the
    // tags the stand-in's tagging gives; a fresh look at the list after each pass of the tagging task.
    await open('ar-1');
    await page.locator('[data-module-nav] [data-section="documents"]').click();
    const note = row('Nota collaudo');
    await note.locator('[data-badge]', { hasText: 'Pronto' }).waitFor({ timeout: 60000 });
    await note.getByText('Una prova.').waitFor({ timeout: 60000 });
    const tagsOf = () => note.locator('button[aria-pressed]').allInnerTexts();
    const deadline = Date.now() + 30000;
    while (!(await tagsOf()).includes('Studio Bianchi') && Date.now() < deadline) {
      await open('an-1');
      await page.locator('[data-module-nav] [data-section="b-files"]').click();
      await page.locator('input[data-files-picker]').waitFor({ state: 'attached' });
      await open('ar-1');
      await page.locator('[data-module-nav] [data-section="documents"]').click();
      await note.locator('[data-badge]', { hasText: 'Pronto' }).waitFor({ timeout: 20000 });
    }
    const tags = await tagsOf();
    assert.ok(tags.includes('Analisi processi') && tags.includes('Studio Bianchi'), tags.join(', '));
    screen('handoff-tagged');
  }));

  test('a question on the Claude path with anonymisation: the run, its search chip and the revealed answer', () => step('ask', async () => {
    script('archivio-chat', [
      { out: JSON.stringify({ type: 'system', subtype: 'init', session_id: 's-1', model: 'haiku' }) + '\n' },
      { out: JSON.stringify({ type: 'assistant', message: { content: [{ type: 'tool_use', name: 'mcp__archivio__cerca_archivio', input: { query: 'fornitura' } }] } }) + '\n' },
      { out: JSON.stringify({ type: 'result', subtype: 'success', is_error: false, result: 'Il contratto di fornitura riguarda la manutenzione annuale.' }) + '\n' },
      { exit: 0 }
    ]);
    await page.locator('[data-module-nav] [data-section="ask"]').click();
    await page.getByRole('textbox', { name: 'Fai una domanda sui tuoi documenti…' }).fill('Di cosa parla il contratto?');
    await page.locator('[data-archivio-chat] form').getByRole('button', { name: 'Chiedi', exact: true }).click();
    await page.locator('[data-turn="done"]').waitFor({ timeout: 30000 });
    await page.locator('[data-step="search"]', { hasText: 'Cerca: fornitura' }).waitFor();
    await page.getByText('Il contratto di fornitura riguarda la manutenzione annuale.').waitFor();
    const chat = calls().filter((c) => c.shape === 'archivio-chat');
    assert.equal(chat.length, 1);
    assert.match(chat[0].stdin, /Di cosa parla il contratto\?[\s\S]*Rispondi in italiano\./);
    assert.ok(JSON.stringify(chat[0].argv).includes('--anon-map'), 'the run hides names from Claude');
    screen('answer');
  }));

  test('sync with another computer: its code joins the two archives and its document arrives', { skip: ownNetns ? false : 'the other computer needs network namespaces, which need root: the road runs outside a namespace of its own (as root, its ctest command makes one)' }, (t) => step('sync-join', async () => {
    await page.locator('[data-module-nav] [data-section="documents"]').click();
    await page.getByRole('button', { name: "Impostazioni dell'Archivio" }).click();
    const sync = page.locator('[data-settings="sync"]');
    await sync.getByText("I file vanno da un computer all'altro cifrati, senza passare dai nostri server", { exact: false }).waitFor();
    await sync.getByRole('button', { name: 'Attiva' }).click();
    await page.getByText(/Attiva su questo computer\. Documenti allineati: \d+\./).waitFor({ timeout: 60000 });
    await sync.getByText('Hai un codice da un altro computer? Incollalo qui: i documenti dei due computer finiscono in un solo archivio.').waitFor();
    screen('sync-on');
    other = await otherComputer();
    if (!other) {
      // The settings closed again, as the steps that follow expect the documents section.
      await page.keyboard.press('Escape');
      t.skip(`the other computer cannot be made here: \`ip netns add ${otherNs}\` failed (network namespaces need root)`);
      return;
    }
    const bytes = Buffer.from("Preventivo dall'altro computer: ristrutturazione del magazzino di Verona.\n");
    fs.writeFileSync(path.join(other.dir, 'Preventivo Verona.txt'), bytes);
    const deadline = Date.now() + 60000;
    while (other.api('GET', '/api/sync').error !== null && Date.now() < deadline) await new Promise((r) => setTimeout(r, 250));
    const nb = other.api('GET', '/api/notebooks')[0].id;
    const id = other.api('POST', `/api/notebooks/${nb}/paths`, { paths: [path.join(other.dir, 'Preventivo Verona.txt')] })[0].document.id;
    const { ticket } = other.api('POST', '/api/sync/invite');
    assert.match(ticket, /^tavlo-sync:/);
    await sync.getByRole('textbox', { name: 'Codice di invito' }).fill(ticket);
    await sync.getByRole('button', { name: 'Collega' }).click();
    await steps.toast(page, 'Computer collegato: i documenti arrivano nei prossimi minuti.').waitFor({ timeout: 60000 });
    screen('sync-joined');
    // The documents list reloads by itself while sync is on.
    await page.keyboard.press('Escape');
    const arrived = row('Preventivo Verona');
    await arrived.locator('[data-badge]', { hasText: 'Pronto' }).waitFor({ timeout: 90000 });
    screen('sync-arrived');
    // What arrived on disk: the same id, the same bytes, in this computer's archive.
    const share = path.join(app.env.HOME, '.local', 'share');
    const files = fs.readdirSync(share).map((d) => path.join(share, d, 'archivio', 'data', 'files', id)).filter((f) => fs.existsSync(f));
    assert.equal(files.length, 1, `the document ${id} in the archive's files`);
    assert.deepEqual(fs.readFileSync(files[0]), bytes);
    assert.ok(other.api('GET', '/api/sync').peers.some((p) => p.connected), 'the other computer sees this one');
  }));

  test('sync switched off: the engine\'s Syncthing stops and the documents stay', { skip: ownNetns ? false : 'it follows the join' }, () => step('sync-off', async () => {
    await page.getByRole('button', { name: "Impostazioni dell'Archivio" }).click();
    const sync = page.locator('[data-settings="sync"]');
    await sync.getByRole('button', { name: 'Disattiva' }).click();
    await sync.getByRole('button', { name: 'Attiva' }).waitFor({ timeout: 60000 });
    const share = path.join(app.env.HOME, '.local', 'share');
    const deadline = Date.now() + 15000;
    while (syncthingsUnder(share).length > 0 && Date.now() < deadline) await new Promise((r) => setTimeout(r, 200));
    assert.deepEqual(syncthingsUnder(share), [], 'no Syncthing of this archive left running');
    await page.keyboard.press('Escape');
    if (other) await row('Preventivo Verona').locator('[data-badge]', { hasText: 'Pronto' }).waitFor({ timeout: 60000 });
    screen('sync-off');
  }));


  test('settings: the terms, sync on and off', () => step('settings', async () => {
    await page.locator('[data-module-nav] [data-section="documents"]').click();
    await page.getByRole('button', { name: "Impostazioni dell'Archivio" }).click();
    const terms = page.getByRole('textbox', { name: 'Termini da nascondere sempre' });
    await page.waitForFunction(() => document.querySelector('[data-settings="terms"] textarea')?.value === 'Progetto Aurora\nFornitore Bianchi');
    await terms.fill('Progetto Aurora\n\n  Cantiere Nord ');
    await page.getByRole('button', { name: "Salva l'elenco" }).click();
    await steps.toast(page, 'Elenco salvato.').waitFor();
    assert.equal(await terms.inputValue(), 'Progetto Aurora\nCantiere Nord');
    screen('settings');
    await page.locator('[data-settings="sync"]').getByRole('button', { name: 'Attiva' }).click();
    await page.getByText(/Attiva su questo computer\. Documenti allineati: \d+\./).waitFor({ timeout: 60000 });
    screen('sync-on-again');
    await page.locator('[data-settings="sync"]').getByRole('button', { name: 'Disattiva' }).click();
    await page.locator('[data-settings="sync"]').getByRole('button', { name: 'Attiva' }).waitFor({ timeout: 60000 });
  }));

  test('removal with the documents leads back to the set-up card', () => step('remove', async () => {
    await page.getByRole('button', { name: 'Togli tutto, documenti compresi' }).click();
    await page.getByText("Prepariamo l'Archivio su questo computer").waitFor({ timeout: 60000 });
    screen('removed');
    assert.deepEqual(errors, []);
  }));
});
