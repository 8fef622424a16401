// The credentials vault: a team ECDH P-256 key wrapped under the team passphrase, credentials sealed
// to its public key on the sender's computer, and the keyring of unlocked team keys. Everything runs
// on the platform's Web Crypto; private keys are imported non-exportable and live in memory only.

export interface TeamPublicKey {
	kty: 'EC';
	crv: 'P-256';
	x: string;
	y: string;
}

export interface WrappedTeamKey {
	salt: string;
	iv: string;
	ct: string;
	iterations: number;
}

export interface SealedCredential {
	v: number;
	epk: TeamPublicKey;
	iv: string;
	ct: string;
}

export interface CredentialEntry {
	url: string;
	username: string;
	password: string;
	notes: string;
}

export const ITERATIONS = 600_000;
/** The range of iteration counts a wrapped record may carry; anything else is refused before deriving. */
export const MIN_ITERATIONS = 300_000;
export const MAX_ITERATIONS = 2_000_000;
export const HKDF_INFO = 'tavlo-credentials-v1';

const subtle = () => globalThis.crypto.subtle;
const enc = new TextEncoder();
const EC = { name: 'ECDH', namedCurve: 'P-256' } as const;

export function toBase64(bytes: ArrayBuffer | Uint8Array): string {
	const b = bytes instanceof Uint8Array ? bytes : new Uint8Array(bytes);
	let s = '';
	for (let i = 0; i < b.length; i += 0x8000) s += String.fromCharCode(...b.subarray(i, i + 0x8000));
	return btoa(s);
}

export function fromBase64(text: string): Uint8Array<ArrayBuffer> {
	if (typeof text !== 'string') throw new Error('not base64');
	const s = atob(text);
	const out = new Uint8Array(s.length);
	for (let i = 0; i < s.length; i++) out[i] = s.charCodeAt(i);
	return out;
}

function random(n: number): Uint8Array<ArrayBuffer> {
	return globalThis.crypto.getRandomValues(new Uint8Array(n));
}

function publicJwk(jwk: JsonWebKey): TeamPublicKey {
	if (jwk.kty !== 'EC' || jwk.crv !== 'P-256' || typeof jwk.x !== 'string' || typeof jwk.y !== 'string') {
		throw new Error('not a P-256 public key');
	}
	return { kty: 'EC', crv: 'P-256', x: jwk.x, y: jwk.y };
}

function importPublic(key: TeamPublicKey): Promise<CryptoKey> {
	return subtle().importKey('jwk', publicJwk(key as JsonWebKey), EC, true, []);
}

async function passphraseKey(passphrase: string, salt: Uint8Array<ArrayBuffer>, iterations: number): Promise<CryptoKey> {
	if (!Number.isInteger(iterations) || iterations < MIN_ITERATIONS || iterations > MAX_ITERATIONS) {
		throw new Error('iterations out of range');
	}
	const base = await subtle().importKey('raw', enc.encode(passphrase.normalize('NFC')), 'PBKDF2', false, ['deriveKey']);
	return subtle().deriveKey(
		{ name: 'PBKDF2', hash: 'SHA-256', salt, iterations },
		base,
		{ name: 'AES-GCM', length: 256 },
		false,
		['encrypt', 'decrypt']
	);
}

function importPrivate(pkcs8: BufferSource): Promise<CryptoKey> {
	return subtle().importKey('pkcs8', pkcs8, EC, false, ['deriveBits']);
}

export async function createTeamKey(passphrase: string, iterations = ITERATIONS) {
	const pair = (await subtle().generateKey(EC, true, ['deriveBits'])) as CryptoKeyPair;
	const publicKey = publicJwk(await subtle().exportKey('jwk', pair.publicKey));
	const pkcs8 = new Uint8Array(await subtle().exportKey('pkcs8', pair.privateKey));
	const salt = random(16);
	const iv = random(12);
	const wrapKey = await passphraseKey(passphrase, salt, iterations);
	const ct = await subtle().encrypt({ name: 'AES-GCM', iv }, wrapKey, pkcs8);
	const privateKey = await importPrivate(pkcs8);
	pkcs8.fill(0);
	const wrapped: WrappedTeamKey = { salt: toBase64(salt), iv: toBase64(iv), ct: toBase64(ct), iterations };
	return { publicKey, wrapped, privateKey };
}

export async function unwrapTeamKey(wrapped: WrappedTeamKey, passphrase: string): Promise<CryptoKey> {
	const key = await passphraseKey(passphrase, fromBase64(wrapped.salt), Number(wrapped.iterations));
	const pkcs8 = new Uint8Array(await subtle().decrypt({ name: 'AES-GCM', iv: fromBase64(wrapped.iv) }, key, fromBase64(wrapped.ct)));
	try {
		return await importPrivate(pkcs8);
	} finally {
		pkcs8.fill(0);
	}
}

export async function deriveSealKey(own: CryptoKey, other: TeamPublicKey, use: 'encrypt' | 'decrypt'): Promise<CryptoKey> {
	const bits = await subtle().deriveBits({ name: 'ECDH', public: await importPublic(other) }, own, 256);
	const hkdf = await subtle().importKey('raw', bits, 'HKDF', false, ['deriveKey']);
	return subtle().deriveKey(
		{ name: 'HKDF', hash: 'SHA-256', salt: new Uint8Array(32), info: enc.encode(HKDF_INFO) },
		hkdf,
		{ name: 'AES-GCM', length: 256 },
		false,
		[use]
	);
}

/** Key id, a line feed and the label: in the clear, but bound to the ciphertext. */
export function additionalData(keyId: string, label: string): Uint8Array<ArrayBuffer> {
	return enc.encode(`${keyId}\n${label}`);
}

export async function sealCredential(team: TeamPublicKey, keyId: string, label: string, entry: CredentialEntry): Promise<SealedCredential> {
	await importPublic(team);
	const pair = (await subtle().generateKey(EC, true, ['deriveBits'])) as CryptoKeyPair;
	const key = await deriveSealKey(pair.privateKey, team, 'encrypt');
	const iv = random(12);
	const plain = JSON.stringify({ url: entry.url, username: entry.username, password: entry.password, notes: entry.notes });
	const ct = await subtle().encrypt({ name: 'AES-GCM', iv, additionalData: additionalData(keyId, label) }, key, enc.encode(plain));
	const epk = publicJwk(await subtle().exportKey('jwk', pair.publicKey));
	return { v: 1, epk, iv: toBase64(iv), ct: toBase64(ct) };
}

export async function openCredential(team: CryptoKey, keyId: string, label: string, sealed: SealedCredential): Promise<CredentialEntry> {
	const key = await deriveSealKey(team, sealed.epk, 'decrypt');
	const plain = await subtle().decrypt(
		{ name: 'AES-GCM', iv: fromBase64(sealed.iv), additionalData: additionalData(keyId, label) },
		key,
		fromBase64(sealed.ct)
	);
	const parsed = JSON.parse(new TextDecoder().decode(plain)) ?? {};
	const text = (v: unknown) => (typeof v === 'string' ? v : '');
	return { url: text(parsed.url), username: text(parsed.username), password: text(parsed.password), notes: text(parsed.notes) };
}

/** SHA-256 over "x.y" of the public key, shown as eight groups of four hex digits (the first 128 bits). */
export async function fingerprint(key: TeamPublicKey): Promise<string> {
	const k = publicJwk(key as JsonWebKey);
	const digest = new Uint8Array(await subtle().digest('SHA-256', enc.encode(`${k.x}.${k.y}`)));
	const hex = Array.from(digest.subarray(0, 16), (b) => b.toString(16).padStart(2, '0')).join('');
	return hex.toUpperCase().match(/.{4}/g)!.join(' ');
}

/** Whether a private key and a public key belong together: a seal to the public key opens with the private one. */
export async function keysMatch(privateKey: CryptoKey, publicKey: TeamPublicKey): Promise<boolean> {
	try {
		const probe = { url: '', username: '', password: '', notes: 'probe' };
		const sealed = await sealCredential(publicKey, 'probe', 'probe', probe);
		return (await openCredential(privateKey, 'probe', 'probe', sealed)).notes === 'probe';
	} catch {
		return false;
	}
}
