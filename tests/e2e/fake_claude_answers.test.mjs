// The stand-in Claude Code's answer to a review run: it takes the run folder from the prompt, as a real
// run reads it there, and writes the answer into the run's note files; a folder named in the prompt that
// leaves the working folder, passes through a link or is not there is refused before anything is written.
import assert from 'node:assert/strict';
import { spawnSync } from 'node:child_process';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { after, before, describe, test } from 'node:test';

const fakeClaude = path.join(process.env.TAVLO_BINARY_DIR || '', 'tests', 'claude', 'fake-claude');
const ANSWER = { outcome: 'fixed', cause: 'c', confidence: 'high', message: 'Fatto.', changes: ['a.css'] };
const ARGS = ['-p', '--output-format', 'stream-json', '--verbose', '--permission-mode', 'acceptEdits', '--allowedTools', 'Read'];

describe('the stand-in writes the answers of a review run', () => {
  let bin, site, outside;
  before(() => {
    bin = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-fake-answers-bin-'));
    site = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-fake-answers-site-'));
    outside = fs.mkdtempSync(path.join(os.tmpdir(), 'tavlo-fake-answers-out-'));
    fs.symlinkSync(fakeClaude, path.join(bin, 'claude'));
    fs.writeFileSync(path.join(bin, 'claude.script.json'), JSON.stringify({ stream: { do: [{ read_stdin: true }, { answer_review: ANSWER }, { exit: 0 }] } }));
  });
  after(() => {
    for (const dir of [bin, site, outside]) if (dir) fs.rmSync(dir, { recursive: true, force: true });
  });
  const run = (prompt) => spawnSync(path.join(bin, 'claude'), ARGS, { cwd: site, input: prompt, encoding: 'utf8' });
  const note = (dir, id) => fs.writeFileSync(path.join(dir, `${id}.json`), JSON.stringify({ id, note: `nota ${id}`, answer: null }));
  const read = (file) => JSON.parse(fs.readFileSync(file, 'utf8'));

  test('every note file of the run the prompt names gets the answer; other files and other runs stay', () => {
    const runDir = path.join(site, '.tavlo', 'review', '20261216-120000');
    const other = path.join(site, '.tavlo', 'review', '20261215-090000');
    fs.mkdirSync(runDir, { recursive: true });
    fs.mkdirSync(other, { recursive: true });
    note(runDir, 'n1');
    note(runDir, 'n2');
    note(other, 'n9');
    fs.writeFileSync(path.join(runDir, 'README.md'), '# Leggimi\n');
    // A note file that is a link to a file outside the site is left alone.
    note(outside, 'x1');
    fs.symlinkSync(path.join(outside, 'x1.json'), path.join(runDir, 'x1.json'));
    const r = run('Sistema le 2 segnalazioni. Sono in .tavlo/review/20261216-120000/: leggi prima README.md lì.');
    assert.equal(r.status, 0, r.stderr);
    assert.deepEqual(read(path.join(runDir, 'n1.json')), { id: 'n1', note: 'nota n1', answer: ANSWER });
    assert.deepEqual(read(path.join(runDir, 'n2.json')).answer, ANSWER);
    assert.equal(read(path.join(other, 'n9.json')).answer, null);
    assert.equal(read(path.join(outside, 'x1.json')).answer, null);
    assert.equal(fs.readFileSync(path.join(runDir, 'README.md'), 'utf8'), '# Leggimi\n');
  });

  const hostile = [
    ['an absolute folder', () => `Sono in ${outside}/.tavlo/review/r1/: leggi.`, 95],
    ['a climb before the folder', 'Sono in ../.tavlo/review/r1/: leggi.', 95],
    ['a climb as the run', 'Sono in .tavlo/review/../: leggi.', 95],
    ['the folder itself as the run', 'Sono in .tavlo/review/./: leggi.', 95],
    ['a run folder that is a link', 'Sono in .tavlo/review/linked/: leggi.', 95],
    ['no run folder at all', 'Sistema il sito.', 94],
    ['a run folder that is not there', 'Sono in .tavlo/review/20990101-000000/: leggi.', 94],
  ];
  for (const [what, prompt, code] of hostile) {
    test(`refuses ${what}`, () => {
      fs.mkdirSync(path.join(outside, '.tavlo', 'review', 'r1'), { recursive: true });
      note(path.join(outside, '.tavlo', 'review', 'r1'), 'o1');
      note(outside, 'o2');
      if (!fs.existsSync(path.join(site, '.tavlo', 'review', 'linked'))) {
        fs.mkdirSync(path.join(site, '.tavlo', 'review'), { recursive: true });
        fs.symlinkSync(outside, path.join(site, '.tavlo', 'review', 'linked'));
      }
      const r = run(typeof prompt === 'function' ? prompt() : prompt);
      assert.equal(r.status, code, `${r.signal ?? ""} ${r.error ?? ""} ${r.stderr}`);
      assert.equal(read(path.join(outside, '.tavlo', 'review', 'r1', 'o1.json')).answer, null);
      assert.equal(read(path.join(outside, 'o2.json')).answer, null);
    });
  }
});
