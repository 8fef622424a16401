// Test support: a signed-in session on the real demo server, through its sign-in page and token
// endpoint, and the client API pointed at it.
import { createHash, randomBytes } from 'node:crypto';
import { authorize, type Demo } from '../../../tests/support/demo-server';
import { plainTransport, setTransport, setViewAsProbe } from './http';

const CLIENT_ID = '7d3c7f3e-2b8a-4c55-9d1e-6f0a4e9b1c21';
const b64 = (b: Buffer) => b.toString('base64url');

export async function signIn(demo: Demo, email: string): Promise<string> {
	const verifier = b64(randomBytes(32));
	const challenge = b64(createHash('sha256').update(verifier).digest());
	const redirect = 'shop.test.app://callback';
	const url = new URL('/authentication/oauth/authorize', demo.base);
	for (const [k, v] of Object.entries({ client_id: CLIENT_ID, response_type: 'code', code_challenge: challenge, code_challenge_method: 'S256', redirect_uri: redirect, state: 's' })) url.searchParams.set(k, v);
	const code = new URL(await authorize(url.toString(), 'allow', email)).searchParams.get('code')!;
	const r = await fetch(new URL('/authentication/oauth/token', demo.base), {
		method: 'POST',
		headers: { 'content-type': 'application/x-www-form-urlencoded' },
		body: new URLSearchParams({ grant_type: 'authorization_code', client_id: CLIENT_ID, code, redirect_uri: redirect, code_verifier: verifier }).toString()
	});
	return (await r.json()).access_token;
}

export interface Session {
	demo: Demo;
	token: string;
	viewAs: string | null;
}

/** Points the client API at the running demo server as the given account (optionally viewing as a company). */
export async function openSession(demo: Demo, email = 'demo@tavlo.studio'): Promise<Session> {
	const session: Session = { demo, token: await signIn(demo, email), viewAs: null };
	setTransport(
		plainTransport(demo.base, () => {
			const h: Record<string, string> = { Authorization: `Bearer ${session.token}` };
			if (session.viewAs) h['X-Tavlo-As-Client'] = session.viewAs;
			return h;
		})
	);
	setViewAsProbe(() => session.viewAs !== null);
	return session;
}
