export function base64url(bytes: Uint8Array): string {
	let s = '';
	for (const b of bytes) s += String.fromCharCode(b);
	return btoa(s).replace(/\+/g, '-').replace(/\//g, '_').replace(/=+$/, '');
}

export function base64urlDecode(text: string): Uint8Array {
	const b64 = text.replace(/-/g, '+').replace(/_/g, '/');
	const padded = b64 + '='.repeat((4 - (b64.length % 4)) % 4);
	const bin = atob(padded);
	return Uint8Array.from(bin, (c) => c.charCodeAt(0));
}

export function randomToken(bytes: number): string {
	const buf = new Uint8Array(bytes);
	crypto.getRandomValues(buf);
	return base64url(buf);
}

export async function codeChallenge(verifier: string): Promise<string> {
	const digest = await crypto.subtle.digest('SHA-256', new TextEncoder().encode(verifier));
	return base64url(new Uint8Array(digest));
}

export async function pkceValues() {
	const state = randomToken(32);
	const nonce = randomToken(16);
	const codeVerifier = randomToken(32);
	return { state, nonce, codeVerifier, codeChallenge: await codeChallenge(codeVerifier) };
}

/** The payload of a JWT (the middle part), without checking its signature. */
export function decodeJwt(token: string): Record<string, unknown> {
	const parts = token.split('.');
	if (parts.length !== 3) throw new Error('not a JWT');
	const payload = JSON.parse(new TextDecoder().decode(base64urlDecode(parts[1])));
	if (!payload || typeof payload !== 'object') throw new Error('the payload is not an object');
	return payload;
}
