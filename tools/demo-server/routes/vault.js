// The credentials vault of the API server: the team keys (staff list and register them, every role
// reads the current public key) and the sealed credential items, each checked on arrival with
// node:crypto. The server stores ciphertext only; when a test has told it the team passphrase
// (POST /__demo/vault), it also opens every new record and logs what it found, which proves that
// what the page sealed opens with the team key.
import { requireUser } from '../lib/auth.js';
import { extendWorld, addItem, now, DAY, CLIENT } from '../lib/extend.js';
import { staffRoute } from './staff-console.js';
import { makeTeamKey, open, sealedProblems, seal, samePair, unwrapTeamKey, publicKeyOf } from '../lib/vault.js';

/** The passphrase of the seeded team key; the demo's own, never a real one. */
export const DEMO_PASSPHRASE = 'passphrase del team demo';

function vaultOf(world) {
  world.vault ??= { keys: [], passphrase: null, checks: [], served: null, nextKey: 0 };
  return world.vault;
}

function openWith(vault, keyId, label, sealed) {
  const key = vault.keys.find((k) => k.id === keyId);
  if (!key || !vault.passphrase) return null;
  try {
    return { ok: true, entry: open(unwrapTeamKey(key.wrapped, vault.passphrase), keyId, label, sealed) };
  } catch (e) {
    return { ok: false, error: String(e?.message ?? e) };
  }
}

function seedVault(world) {
  if (!world || world.vaultSeeded) return world;
  world.vaultSeeded = true;
  const vault = vaultOf(world);
  const made = makeTeamKey(DEMO_PASSPHRASE);
  vault.keys.push({ id: `tk-${++vault.nextKey}`, publicKey: made.publicKey, wrapped: made.wrapped, createdAt: now() - 30 * DAY });
  const keyId = vault.keys[0].id;
  const cred = (label, entry, extra) => addItem(world, { label, keyId, sealed: seal(made.publicKey, keyId, label, entry) }, extra);
  world.seededCredentials = [
    cred('Pannello dell\'hosting', { url: 'https://pannello.hosting.example', username: 'officina-rossi', password: 'Ruggine-2026!', notes: 'Il PIN del telefono lo chiediamo a voce.' }, { authorRole: 'client', authorCustomerId: CLIENT, createdAt: now() - 4 * DAY }),
    cred('Registrar del dominio', { url: '', username: '', password: 'solo-la-password', notes: '' }, { createdAt: now() - 2 * DAY }),
  ];
  return world;
}

export default function register(app) {
  extendWorld(app, seedVault);

  app.state.blockHooks ??= {};
  app.state.blockHooks.credentials = {
    create(ctx, v, b, it) {
      const vault = vaultOf(ctx.state.world);
      const problems = sealedProblems(it.data);
      if (problems.length) {
        ctx.json({ error: { message: `Credenziale non valida: ${problems.join(', ')}` } }, 400);
        return false;
      }
      if (!vault.keys.some((k) => k.id === it.data.keyId)) {
        ctx.json({ error: { message: 'Chiave del team sconosciuta' } }, 400);
        return false;
      }
      it.data = { label: it.data.label.trim(), keyId: it.data.keyId, sealed: it.data.sealed };
      const check = openWith(vault, it.data.keyId, it.data.label, it.data.sealed);
      if (check) vault.checks.push({ item: it.id, label: it.data.label, keyId: it.data.keyId, ...check });
      return true;
    },
    update(ctx) {
      ctx.json({ error: { message: 'Le credenziali non si modificano: cancellala e inviala di nuovo' } }, 400);
      return false;
    },
    remove(ctx, v, b, it) {
      if (v.role !== 'admin' && it.authorCustomerId !== v.user.id) {
        ctx.json({ error: { message: 'Puoi cancellare solo le tue credenziali' } }, 403);
        return false;
      }
      return true;
    },
  };

  staffRoute(app, 'GET', '/app/admin/team-key', (ctx) => {
    const { keys } = vaultOf(ctx.state.world);
    if (keys.length === 0) return ctx.json({ error: { message: 'Nessuna chiave del team' } }, 404);
    ctx.json({ keys: keys.map((k) => ({ id: k.id, wrapped: k.wrapped, createdAt: k.createdAt })) });
  }, { staffView: true });

  staffRoute(app, 'POST', '/app/admin/team-key', (ctx) => {
    const vault = vaultOf(ctx.state.world);
    const { publicKey, wrapped } = ctx.body ?? {};
    try {
      publicKeyOf(publicKey);
    } catch {
      return ctx.json({ error: { message: 'Chiave pubblica non valida' } }, 400);
    }
    if (!wrapped || !['salt', 'iv', 'ct'].every((k) => typeof wrapped[k] === 'string') || !Number.isInteger(wrapped.iterations)) {
      return ctx.json({ error: { message: 'Chiave cifrata non valida' } }, 400);
    }
    const key = { id: `tk-${++vault.nextKey}`, publicKey: { kty: 'EC', crv: 'P-256', x: publicKey.x, y: publicKey.y }, wrapped, createdAt: now() };
    // With the passphrase known to the test, the wrapped key must unwrap to the public key's pair.
    if (vault.passphrase) {
      let unwrapped = null;
      try {
        unwrapped = unwrapTeamKey(wrapped, vault.passphrase);
      } catch (e) {
        vault.checks.push({ teamKey: key.id, ok: false, error: String(e?.message ?? e) });
      }
      if (unwrapped) vault.checks.push({ teamKey: key.id, ok: samePair(unwrapped, key.publicKey), iterations: wrapped.iterations });
    }
    vault.keys.push(key);
    ctx.json({ id: key.id }, 201);
  }, { staffView: true });

  app.route('GET', '/app/team-key', (ctx) => {
    if (!requireUser(ctx)) return;
    const vault = vaultOf(ctx.state.world);
    const current = vault.keys[vault.keys.length - 1];
    if (!current) return ctx.json({ error: { message: 'Il team non ha ancora attivato le credenziali cifrate' } }, 404);
    ctx.json({ id: current.id, publicKey: vault.served ?? current.publicKey });
  });

  // Test controls: {passphrase} tells the server the team passphrase so that it opens what arrives;
  // {clear: true} drops every team key and credential; {serve: jwk} serves another public key under
  // the current id (a server that swapped the key), {serve: null} stops that.
  app.route('POST', '/__demo/vault', (ctx) => {
    const world = ctx.state.world;
    const vault = vaultOf(world);
    const body = ctx.body ?? {};
    if ('passphrase' in body) vault.passphrase = body.passphrase;
    if ('serve' in body) vault.served = body.serve;
    if (body.clear) {
      vault.keys = [];
      vault.checks = [];
      for (const [k, items] of Object.entries(world.blocks)) {
        const [c, i, b] = k.split('/');
        const m = (world.modules[`gid://shopify/Company/${c}`] ?? []).find((x) => x.instance === i);
        if (m?.blocks?.find((x) => x.key === b)?.type === 'credentials') items.length = 0;
      }
    }
    ctx.json({ ok: true });
  });
  // {email, on}: the customer gets (or loses) the staff's view of blocks and the team-key endpoints,
  // so that the staff's side of the block views can be walked in the client page.
  app.route('POST', '/__demo/staff-blocks', (ctx) => {
    const world = ctx.state.world;
    const user = world.customers.find((c) => c.email === ctx.body?.email);
    if (!user) return ctx.json({ error: { message: 'no such customer' } }, 404);
    world.staffBlocks ??= new Set();
    if (ctx.body?.on) world.staffBlocks.add(user.id);
    else world.staffBlocks.delete(user.id);
    ctx.json({ ok: true });
  });
  app.route('GET', '/__demo/vault', (ctx) => {
    const vault = vaultOf(ctx.state.world);
    ctx.json({ keys: vault.keys.map((k) => ({ id: k.id, publicKey: k.publicKey })), checks: vault.checks });
  });
}
