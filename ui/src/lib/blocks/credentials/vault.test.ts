// Known-answer tests of the vault: records made by node:crypto (an implementation apart from the
// interface's) open here, and what is made here opens there.
import { describe, it, expect } from 'vitest';
import * as node from '../../../../../tools/demo-server/lib/vault.js';
import { createTeamKey, unwrapTeamKey, sealCredential, openCredential, fingerprint, keysMatch, toBase64, fromBase64, MIN_ITERATIONS, type SealedCredential } from './vault';
import { TeamKeyring, checkPin, type PinStore } from './keyring.svelte';

const PASS = 'una passphrase lunga abbastanza';
const entry = { url: 'https://pannello.example.it', username: 'rossi', password: 'S3greta!\nriga due', notes: 'accesso FTP' };
const flip = (b64: string, byte: number) => {
	const b = fromBase64(b64);
	b[byte] ^= 0x01;
	return toBase64(b);
};

describe('records made outside the interface', () => {
	const team = node.makeTeamKey(PASS);
	const sealed: SealedCredential = node.seal(team.publicKey, 'key-7', 'Hosting', entry);

	it('unwraps a node-made team key and opens a node-sealed credential', async () => {
		const key = await unwrapTeamKey(team.wrapped, PASS);
		expect(await openCredential(key, 'key-7', 'Hosting', sealed)).toEqual(entry);
		expect(await keysMatch(key, team.publicKey)).toBe(true);
	});

	it('refuses a wrong passphrase at the tag check', async () => {
		await expect(unwrapTeamKey(team.wrapped, PASS + '!')).rejects.toThrow();
	});

	it.each([
		['a changed label', (s: SealedCredential) => ({ keyId: 'key-7', label: 'Hostinh', s })],
		['a changed key id', (s: SealedCredential) => ({ keyId: 'key-8', label: 'Hosting', s })],
		['a flipped ciphertext bit', (s: SealedCredential) => ({ keyId: 'key-7', label: 'Hosting', s: { ...s, ct: flip(s.ct, 3) } })],
		['a flipped tag bit', (s: SealedCredential) => ({ keyId: 'key-7', label: 'Hosting', s: { ...s, ct: flip(s.ct, fromBase64(s.ct).length - 1) } })],
		['another ephemeral key', (s: SealedCredential) => ({ keyId: 'key-7', label: 'Hosting', s: { ...s, epk: node.seal(team.publicKey, 'x', 'y', entry).epk } })],
		['a changed nonce', (s: SealedCredential) => ({ keyId: 'key-7', label: 'Hosting', s: { ...s, iv: flip(s.iv, 0) } })]
	])('fails to open with %s', async (_, change) => {
		const key = await unwrapTeamKey(team.wrapped, PASS);
		const c = change(sealed);
		await expect(openCredential(key, c.keyId, c.label, c.s)).rejects.toThrow();
	});

	it('opens a record whose version is not 1, with missing members as empty text', async () => {
		const key = await unwrapTeamKey(team.wrapped, PASS);
		const partial = node.seal(team.publicKey, 'key-7', 'Solo password', { password: 'x' });
		expect(await openCredential(key, 'key-7', 'Solo password', { ...partial, v: 9 })).toEqual({ url: '', username: '', password: 'x', notes: '' });
	});

	it.each([[1000], [MIN_ITERATIONS - 1], [50_000_000], [Number.NaN]])('refuses %d iterations before deriving', async (iterations) => {
		await expect(unwrapTeamKey({ ...team.wrapped, iterations }, PASS)).rejects.toThrow(/iterations/);
	});
});

describe('records made here', () => {
	it('wraps with 600,000 iterations what node unwraps, and seals what node opens', async () => {
		const made = await createTeamKey(PASS);
		expect(made.wrapped.iterations).toBe(600_000);
		expect(fromBase64(made.wrapped.salt)).toHaveLength(16);
		expect(fromBase64(made.wrapped.iv)).toHaveLength(12);
		expect(Object.keys(made.publicKey).sort()).toEqual(['crv', 'kty', 'x', 'y']);
		const priv = node.unwrapTeamKey(made.wrapped, PASS);
		expect(node.samePair(priv, made.publicKey)).toBe(true);
		const sealed = await sealCredential(made.publicKey, 'k1', 'Registrar', entry);
		expect(node.open(priv, 'k1', 'Registrar', sealed)).toEqual(entry);
		expect(() => node.open(priv, 'k1', 'Registrar ', sealed)).toThrow();
		await expect(made.privateKey.algorithm.name).toBe('ECDH');
		expect(made.privateKey.extractable).toBe(false);
	});

	it('seals the same entry twice with different epk, iv and ct', async () => {
		const { publicKey } = node.makeTeamKey(PASS, MIN_ITERATIONS);
		const a = await sealCredential(publicKey, 'k', 'L', entry);
		const b = await sealCredential(publicKey, 'k', 'L', entry);
		expect(a.epk.x).not.toBe(b.epk.x);
		expect(a.iv).not.toBe(b.iv);
		expect(a.ct).not.toBe(b.ct);
		expect(a.v).toBe(1);
	});

	it('normalises the passphrase to NFC: a precomposed é and e with a combining accent unlock the same key', async () => {
		const composed = 'caff\u00e9 del lunedì mattina';
		const decomposed = 'caffe\u0301 del lunedi\u0300 mattina';
		expect(composed).not.toBe(decomposed);
		const made = await createTeamKey(composed, MIN_ITERATIONS);
		await expect(unwrapTeamKey(made.wrapped, decomposed)).resolves.toBeTruthy();
		// node, given the decomposed text, normalises too and opens it
		expect(node.samePair(node.unwrapTeamKey(made.wrapped, decomposed), made.publicKey)).toBe(true);
	});

	it('gives one fingerprint per public key', async () => {
		const a = node.makeTeamKey(PASS, MIN_ITERATIONS).publicKey;
		const b = node.makeTeamKey(PASS, MIN_ITERATIONS).publicKey;
		expect(await fingerprint(a)).toMatch(/^([0-9A-F]{4} ){7}[0-9A-F]{4}$/);
		expect(await fingerprint(a)).toBe(await fingerprint({ ...a }));
		expect(await fingerprint(a)).not.toBe(await fingerprint(b));
	});
});

describe('the keyring', () => {
	const first = node.makeTeamKey('prima passphrase del team', MIN_ITERATIONS);
	const second = node.makeTeamKey('seconda passphrase del team', MIN_ITERATIONS);
	const listed = [{ id: 'k1', wrapped: first.wrapped }, { id: 'k2', wrapped: second.wrapped }];
	const ring = (list = listed, current: any = { id: 'k2', publicKey: second.publicKey }) =>
		new TeamKeyring({ list: async () => list, register: async () => 'k3', current: async () => current, iterations: MIN_ITERATIONS });

	it('unlocks with either passphrase and opens only what was sealed to that key', async () => {
		const s1 = node.seal(first.publicKey, 'k1', 'Uno', entry);
		const s2 = node.seal(second.publicKey, 'k2', 'Due', entry);
		const r = ring();
		await r.unlock('prima passphrase del team');
		expect([...r.keys.keys()]).toEqual(['k1']);
		expect(r.unlocked).toBe(true);
		await expect(openCredential(r.keys.get('k1')!, 'k1', 'Uno', s1)).resolves.toEqual(entry);
		await expect(openCredential(r.keys.get('k1')!, 'k2', 'Due', s2)).rejects.toThrow();
		await r.unlock('seconda passphrase del team');
		expect([...r.keys.keys()]).toEqual(['k2']);
		await expect(openCredential(r.keys.get('k2')!, 'k2', 'Due', s2)).resolves.toEqual(entry);
	});

	it('keeps every key one passphrase opens', async () => {
		const again = node.makeTeamKey('prima passphrase del team', MIN_ITERATIONS);
		const r = ring([...listed, { id: 'k0', wrapped: again.wrapped }]);
		await r.unlock('prima passphrase del team');
		expect([...r.keys.keys()].sort()).toEqual(['k0', 'k1']);
	});

	it('fails with wrong-passphrase and keeps its keys, also when the server lists none', async () => {
		const r = ring();
		await r.unlock('prima passphrase del team');
		await expect(r.unlock('nessuna di queste')).rejects.toThrow('wrong-passphrase');
		expect([...r.keys.keys()]).toEqual(['k1']);
		await expect(ring([]).unlock('prima passphrase del team')).rejects.toThrow('wrong-passphrase');
	});

	it('checks the served key against the unlocked ones', async () => {
		const r = ring(listed, { id: 'k2', publicKey: second.publicKey });
		await r.unlock('seconda passphrase del team');
		expect(r.served).toMatchObject({ id: 'k2', matches: true, fingerprint: await fingerprint(second.publicKey) });
		const swapped = ring(listed, { id: 'k2', publicKey: first.publicKey });
		await swapped.unlock('seconda passphrase del team');
		expect(swapped.served?.matches).toBe(false);
		swapped.lock();
		expect(swapped.unlocked).toBe(false);
		expect(swapped.served).toBeNull();
	});

	it('creates, registers and keeps the new key unlocked; a failed registration changes nothing', async () => {
		let registered: any = null;
		const r = new TeamKeyring({ list: async () => [], register: async (p, w) => ((registered = { p, w }), 'k9'), current: async () => (registered ? { id: 'k9', publicKey: registered.p } : null), iterations: MIN_ITERATIONS });
		await r.check();
		expect(r.exists).toBe(false);
		await r.create('dodici caratteri');
		expect(r.exists).toBe(true);
		expect([...r.keys.keys()]).toEqual(['k9']);
		expect(r.served?.matches).toBe(true);
		expect(node.samePair(node.unwrapTeamKey(registered.w, 'dodici caratteri'), registered.p)).toBe(true);
		const failing = new TeamKeyring({ list: async () => [], register: async () => { throw new Error('down'); }, current: async () => null });
		await expect(failing.create('dodici caratteri')).rejects.toThrow('down');
		expect(failing.unlocked).toBe(false);
		expect(failing.exists).toBe(null);
	});
});

describe('fingerprint pins', () => {
	it('pins on first use, accepts the same and refuses a change', () => {
		const held = new Map<string, string>();
		const pins: PinStore = { get: (c) => held.get(c) ?? null, set: (c, f) => void held.set(c, f) };
		expect(checkPin(pins, '101', 'AAAA')).toBe('pinned');
		expect(checkPin(pins, '101', 'AAAA')).toBe('same');
		expect(checkPin(pins, '101', 'BBBB')).toBe('changed');
		expect(checkPin(pins, '102', 'BBBB')).toBe('pinned');
		expect(held.get('101')).toBe('AAAA');
	});
});
