// Starts the real demo server as a child process on a free port of 127.0.0.1 for one test file.
import { spawn, type ChildProcess } from 'node:child_process';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { afterAll, beforeAll, beforeEach } from 'vitest';

const serverJs = join(dirname(fileURLToPath(import.meta.url)), '..', '..', '..', 'tools', 'demo-server', 'server.js');

export interface Demo {
	base: string;
	stop(): Promise<void>;
	reset(): Promise<void>;
	control(method: string, path: string, body?: unknown): Promise<any>;
	fault(f: Record<string, unknown>): Promise<void>;
	requests(path?: string): Promise<{ method: string; path: string; headers: Record<string, string> }[]>;
}

export async function startDemo(): Promise<Demo> {
	const child: ChildProcess = spawn(process.execPath, [serverJs, '--port', '0', '--quiet'], { stdio: ['ignore', 'pipe', 'inherit'] });
	const base = await new Promise<string>((resolve, reject) => {
		let out = '';
		child.stdout!.on('data', (d) => {
			out += d;
			const m = /listening on (http:\/\/\S+)/.exec(out);
			if (m) resolve(m[1]);
		});
		child.on('exit', (code) => reject(new Error(`demo server exited with ${code}`)));
	});
	const control = async (method: string, path: string, body?: unknown) => {
		const r = await fetch(base + path, {
			method,
			headers: body === undefined ? {} : { 'content-type': 'application/json' },
			body: body === undefined ? undefined : JSON.stringify(body),
		});
		return r.json();
	};
	return {
		base,
		control,
		reset: async () => {
			await control('POST', '/__demo/reset');
		},
		fault: async (f) => {
			await control('POST', '/__demo/faults', f);
		},
		requests: (path) => control('GET', `/__demo/requests${path ? `?path=${encodeURIComponent(path)}` : ''}`),
		stop: () =>
			new Promise<void>((resolve) => {
				if (child.exitCode !== null) return resolve();
				child.once('exit', () => resolve());
				child.kill('SIGTERM');
			}),
	};
}

/**
 * Runs one demo server for the calling test file: started before its tests, stopped after them, and reset
 * to its seed data before each test (ahead of the file's own beforeEach hooks, which are registered later).
 * The handle answers for the running server; it may be used only once the file's tests have begun.
 */
export function useDemoServer(): Demo {
	let running: Demo | undefined;
	const demo = () => {
		if (!running) throw new Error('the demo server is not running: use its handle inside hooks and tests');
		return running;
	};
	// Starting the server loads its PDF and crypto libraries: on a busy machine that alone can take more than
	// the default ten seconds of a hook.
	beforeAll(async () => {
		running = await startDemo();
	}, 60_000);
	afterAll(async () => {
		await running?.stop();
		running = undefined;
	});
	beforeEach(async () => {
		await demo().reset();
	});
	return {
		get base() {
			return demo().base;
		},
		stop: () => demo().stop(),
		reset: () => demo().reset(),
		control: (method, path, body) => demo().control(method, path, body),
		fault: (f) => demo().fault(f),
		requests: (path) => demo().requests(path),
	};
}

/** Goes through the demo shop's sign-in page as a person would and answers the redirect address. */
export async function authorize(authorizeUrl: string, decision: 'allow' | 'deny' = 'allow', email = 'demo@tavlo.studio'): Promise<string> {
	const page = await fetch(authorizeUrl);
	if (page.status !== 200) throw new Error(`authorize page answered ${page.status}: ${await page.text()}`);
	const form = new URLSearchParams(new URL(authorizeUrl).searchParams);
	form.set('email', email);
	form.set('decision', decision);
	const r = await fetch(new URL('/authentication/oauth/authorize', authorizeUrl), {
		method: 'POST',
		headers: { 'content-type': 'application/x-www-form-urlencoded' },
		body: form.toString(),
		redirect: 'manual',
	});
	const location = r.headers.get('location');
	if (r.status !== 302 || !location) throw new Error(`no redirect from the sign-in page (${r.status})`);
	return location;
}
