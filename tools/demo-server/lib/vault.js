// The credentials vault on node:crypto, written apart from the interface's Web Crypto code: it makes
// and checks team keys and sealed credentials the way the API server would see them.
import { createCipheriv, createDecipheriv, createPrivateKey, createPublicKey, diffieHellman, generateKeyPairSync, hkdfSync, pbkdf2Sync, randomBytes } from 'node:crypto';

const INFO = Buffer.from('tavlo-credentials-v1', 'utf8');
const jwkOf = (key) => {
  const { kty, crv, x, y } = key.export({ format: 'jwk' });
  return { kty, crv, x, y };
};
export const publicKeyOf = (jwk) => createPublicKey({ key: { kty: 'EC', crv: 'P-256', x: jwk.x, y: jwk.y }, format: 'jwk' });

function gcm(key, iv, plain, aad) {
  const c = createCipheriv('aes-256-gcm', key, iv);
  if (aad) c.setAAD(aad);
  return Buffer.concat([c.update(plain), c.final(), c.getAuthTag()]);
}

function ungcm(key, iv, sealed, aad) {
  if (sealed.length < 16) throw new Error('ciphertext too short');
  const d = createDecipheriv('aes-256-gcm', key, iv);
  if (aad) d.setAAD(aad);
  d.setAuthTag(sealed.subarray(sealed.length - 16));
  return Buffer.concat([d.update(sealed.subarray(0, sealed.length - 16)), d.final()]);
}

/** A team key pair and its private key wrapped under the passphrase. */
export function makeTeamKey(passphrase, iterations = 600_000) {
  const { privateKey, publicKey } = generateKeyPairSync('ec', { namedCurve: 'prime256v1' });
  const salt = randomBytes(16);
  const iv = randomBytes(12);
  const key = pbkdf2Sync(Buffer.from(passphrase.normalize('NFC'), 'utf8'), salt, iterations, 32, 'sha256');
  const ct = gcm(key, iv, privateKey.export({ format: 'der', type: 'pkcs8' }));
  return { privateKey, publicKey: jwkOf(publicKey), wrapped: { salt: salt.toString('base64'), iv: iv.toString('base64'), ct: ct.toString('base64'), iterations } };
}

export function unwrapTeamKey(wrapped, passphrase) {
  const key = pbkdf2Sync(Buffer.from(passphrase.normalize('NFC'), 'utf8'), Buffer.from(wrapped.salt, 'base64'), wrapped.iterations, 32, 'sha256');
  const der = ungcm(key, Buffer.from(wrapped.iv, 'base64'), Buffer.from(wrapped.ct, 'base64'));
  return createPrivateKey({ key: der, format: 'der', type: 'pkcs8' });
}

function sealKey(own, other) {
  const shared = diffieHellman({ privateKey: own, publicKey: other });
  return Buffer.from(hkdfSync('sha256', shared, Buffer.alloc(32), INFO, 32));
}

const aadOf = (keyId, label) => Buffer.from(`${keyId}\n${label}`, 'utf8');

export function seal(teamJwk, keyId, label, entry) {
  const eph = generateKeyPairSync('ec', { namedCurve: 'prime256v1' });
  const iv = randomBytes(12);
  const plain = Buffer.from(JSON.stringify({ url: entry.url ?? '', username: entry.username ?? '', password: entry.password ?? '', notes: entry.notes ?? '' }), 'utf8');
  const ct = gcm(sealKey(eph.privateKey, publicKeyOf(teamJwk)), iv, plain, aadOf(keyId, label));
  return { v: 1, epk: jwkOf(eph.publicKey), iv: iv.toString('base64'), ct: ct.toString('base64') };
}

export function open(privateKey, keyId, label, sealed) {
  const plain = ungcm(sealKey(privateKey, publicKeyOf(sealed.epk)), Buffer.from(sealed.iv, 'base64'), Buffer.from(sealed.ct, 'base64'), aadOf(keyId, label));
  return JSON.parse(plain.toString('utf8'));
}

/** Whether a private key is the one of a public key (same point). */
export function samePair(privateKey, jwk) {
  const mine = jwkOf(createPublicKey(privateKey));
  return mine.x === jwk.x && mine.y === jwk.y;
}

/** The problems of a record's shape, as the server refuses it: an empty list when it is well formed. */
export function sealedProblems(data) {
  const out = [];
  if (typeof data?.label !== 'string' || !data.label.trim()) out.push('label');
  if (typeof data?.keyId !== 'string' || !data.keyId) out.push('keyId');
  const s = data?.sealed;
  try {
    publicKeyOf(s.epk);
  } catch {
    out.push('epk');
  }
  if (typeof s?.iv !== 'string' || Buffer.from(s.iv, 'base64').length !== 12) out.push('iv');
  if (typeof s?.ct !== 'string' || Buffer.from(s.ct, 'base64').length < 17) out.push('ct');
  return out;
}
