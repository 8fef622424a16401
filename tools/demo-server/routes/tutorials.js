// Tutorial videos: GET /app/tutorials names the media folder and what this user dismissed or watched;
// PUT /app/tutorials/:module records it. The media (a short WebM video (VP8 and Opus) per module and language, its
// poster, subtitles and chapters) is drawn with Debian's ffmpeg on first use into a private folder that
// is removed when the server ends. Progetto has Italian and English videos with chapters; Analisi has
// only an Italian one, so that an English user meets the fallback.
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync, writeFileSync, mkdirSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { requireUser } from '../lib/auth.js';
import { extendWorld } from '../lib/extend.js';

const run = promisify(execFile);
const SECONDS = 12;
const STATES = new Set(['dismissed', 'watched']);

export const TUTORIALS = {
  progetto: {
    it: { title: 'Il modulo Progetto in 12 secondi', chapters: [[0, 'Benvenuto'], [4, 'I documenti'], [8, 'La bacheca dei lavori']] },
    en: { title: 'The Project module in 12 seconds', chapters: [[0, 'Welcome'], [4, 'Documents'], [8, 'The work board']] },
  },
  analisi: { it: { title: 'Analisi processi: come si legge', chapters: [[0, 'Una sola parte']] } },
};

const stamp = (s) => `00:${String(Math.floor(s)).padStart(2, '0')}.000`;
const cues = (list, end) =>
  'WEBVTT\n\n' + list.map(([t, text], i) => `${stamp(t)} --> ${stamp(list[i + 1]?.[0] ?? end)}\n${text}\n`).join('\n');

let folder = null;
let drawing = null;
const cleanup = () => folder && rmSync(folder, { recursive: true, force: true });
process.once('exit', cleanup);

async function draw(dir, module, lang, tutorial) {
  mkdirSync(dir, { recursive: true });
  const colour = lang === 'it' ? '0x2563eb' : '0x16a34a';
  const picture = `color=c=${colour}:s=320x180:r=10:d=${SECONDS},drawtext=text='%{pts\\:hms}':fontcolor=white:fontsize=28:x=(w-tw)/2:y=(h-th)/2`;
  const sound = `sine=frequency=440:sample_rate=48000:duration=${SECONDS}`;
  // The drawtext filter needs a font; without one the clock is left out and the colour alone shows.
  const withText = await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', picture, '-f', 'lavfi', '-i', sound,
    '-c:v', 'libvpx', '-b:v', '100k', '-deadline', 'realtime', '-cpu-used', '8', '-threads', '1', '-c:a', 'libopus', '-b:a', '32k', '-shortest', join(dir, 'video.webm')]).then(() => true, () => false);
  if (!withText) {
    await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-f', 'lavfi', '-i', `color=c=${colour}:s=320x180:r=10:d=${SECONDS}`, '-f', 'lavfi', '-i', sound,
      '-c:v', 'libvpx', '-b:v', '100k', '-deadline', 'realtime', '-cpu-used', '8', '-threads', '1', '-c:a', 'libopus', '-b:a', '32k', '-shortest', join(dir, 'video.webm')]);
  }
  await run('ffmpeg', ['-hide_banner', '-loglevel', 'error', '-threads', '1', '-ss', '1', '-i', join(dir, 'video.webm'), '-frames:v', '1', join(dir, 'poster.png')]);
  writeFileSync(join(dir, 'chapters.vtt'), cues(tutorial.chapters, SECONDS));
  writeFileSync(join(dir, 'subtitles.vtt'), cues(tutorial.chapters.map(([t, c]) => [t, `— ${c} —`]), SECONDS));
  // The manifest's `mp4` entry is the one video it has (WebM plays in the web view).
  writeFileSync(join(dir, 'latest.json'), JSON.stringify({
    mp4: 'video.webm', poster: 'poster.png', title: tutorial.title, duration: SECONDS, vtt: 'subtitles.vtt', chapters: 'chapters.vtt',
  }));
}

function media() {
  drawing ??= (async () => {
    folder = mkdtempSync(join(tmpdir(), 'tavlo-demo-tutorials-'));
    const all = Object.entries(TUTORIALS).flatMap(([module, langs]) => Object.entries(langs).map(([lang, tutorial]) => [module, lang, tutorial]));
    await Promise.all(all.map(([module, lang, tutorial]) => draw(join(folder, module, lang), module, lang, tutorial)));
    return folder;
  })();
  return drawing;
}

const TYPES = { json: 'application/json', webm: 'video/webm', png: 'image/png', vtt: 'text/vtt; charset=utf-8' };
const NAME = /^[a-z0-9_-]+(\.[a-z0-9]+)?$/;

export default function register(app) {
  extendWorld(app, (w) => {
    w.tutorialsSeen ??= {};
    return w;
  });

  app.route('GET', '/app/tutorials', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const scheme = ctx.req.socket.encrypted ? 'https' : 'http';
    ctx.json({ base: `${scheme}://${ctx.req.headers.host}/tutorial-media/`, seen: ctx.state.world.tutorialsSeen[user.id] ?? {} });
  });

  app.route('PUT', '/app/tutorials/:module', (ctx) => {
    const user = requireUser(ctx);
    if (!user) return;
    const state = ctx.body?.state;
    if (!STATES.has(state)) return ctx.json({ error: { message: 'Stato non valido' } }, 400);
    const seen = (ctx.state.world.tutorialsSeen[user.id] ??= {});
    seen[ctx.params.module] = state;
    ctx.json({ module: ctx.params.module, state });
  });

  // No token: the web view fetches the media with its own requests.
  app.route('GET', '/tutorial-media/:module/:lang/:file', async (ctx) => {
    const { module, lang, file } = ctx.params;
    if (![module, lang, file].every((p) => NAME.test(p)) || !TUTORIALS[module]?.[lang]) {
      return ctx.json({ error: { message: 'no such tutorial' } }, 404);
    }
    const path = join(await media(), module, lang, file);
    if (!existsSync(path)) return ctx.json({ error: { message: 'no such file' } }, 404);
    const size = statSync(path).size;
    const type = TYPES[file.split('.').pop()] ?? 'application/octet-stream';
    const data = readFileSync(path);
    const range = /^bytes=(\d*)-(\d*)$/.exec(ctx.req.headers.range ?? '');
    if (range && (range[1] || range[2])) {
      const start = range[1] ? Number(range[1]) : Math.max(0, size - Number(range[2]));
      const end = range[1] && range[2] ? Math.min(Number(range[2]), size - 1) : size - 1;
      if (start >= size || start > end) return ctx.send(416, '', { 'content-range': `bytes */${size}` });
      return ctx.send(206, data.subarray(start, end + 1), { 'content-type': type, 'accept-ranges': 'bytes', 'content-range': `bytes ${start}-${end}/${size}` });
    }
    ctx.send(200, data, { 'content-type': type, 'accept-ranges': 'bytes', 'cache-control': 'no-store' });
  });
}
