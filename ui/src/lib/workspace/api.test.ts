import { beforeAll, beforeEach, describe, expect, it } from 'vitest';
import { useDemoServer } from '../../../tests/support/demo-server';
import { openSession, signIn, type Session } from './demo-session';
import { LookOnlyError, isConflict } from './http';
import { blocksApi, imageSettingsFor, optimizeForUpload } from '$lib/blocks/api';
import { messagesApi } from '$lib/requests/api';
import { UnreadCounter } from '$lib/requests/unread';
import { todoApi } from '$lib/todo/api';
import { profileApi, syncProfileLocale } from '$lib/people/people';

const demo = useDemoServer();
let s: Session;
beforeAll(async () => {
	s = await openSession(demo);
});
beforeEach(async () => {
	s.token = await signIn(s.demo, 'demo@tavlo.studio');
	s.viewAs = null;
});

const file = (name: string, body: string, type = 'application/pdf') => new File([body], name, { type });

describe('blocks API against the demo server', () => {
	it('reads block data and refuses a kanban move based on stale values with 409', async () => {
		const data = await blocksApi.get('101', 'pr-1', 'lavori');
		expect(data.role).toBe('client');
		expect(data.canWrite).toBe(true);
		const card = data.items.find((i) => i.data.title === 'Kickoff')!;
		await blocksApi.update('101', 'pr-1', 'lavori', card.id, { data: { column: 'doing' }, position: 2, expected: { column: 'done' } });
		const stale = await blocksApi
			.update('101', 'pr-1', 'lavori', card.id, { data: { column: 'todo' }, expected: { column: 'done' } })
			.then(() => null, (e) => e);
		expect(isConflict(stale)).toBe(true);
		expect((await blocksApi.get('101', 'pr-1', 'lavori')).items.find((i) => i.id === card.id)!.data.column).toBe('doing');
	});

	it('uploads into a folder with a form-encoded query, keeps the previous version and downloads both', async () => {
		const folder = (await blocksApi.get('101', 'pr-1', 'documenti')).items.find((i) => i.data.kind === 'folder')!;
		const created = await blocksApi.upload('101', 'pr-1', 'documenti', file('my offer.pdf', 'v1 bytes'), folder.id);
		const put = (await s.demo.requests()).find((r: any) => r.method === 'PUT') as any;
		expect(put.query).toBe(`?name=my+offer.pdf&folder=${folder.id}`);
		expect(created.data).toMatchObject({ name: 'my offer.pdf', folder: folder.id, size: 8 });
		await blocksApi.replace('101', 'pr-1', 'documenti', created.id, file('my offer.pdf', 'second version'), true);
		const after = (await blocksApi.get('101', 'pr-1', 'documenti')).items.find((i) => i.id === created.id)!;
		expect(after.data.version).toBe(2);
		expect(await (await blocksApi.download('101', 'pr-1', 'documenti', created.id)).text()).toBe('second version');
		expect(await (await blocksApi.download('101', 'pr-1', 'documenti', created.id, 1)).text()).toBe('v1 bytes');
		const gets = (await s.demo.requests()).filter((r: any) => r.method === 'GET' && r.path.endsWith('/file')) as any[];
		expect(gets.map((g) => g.query)).toEqual(['', '?v=1']);
	});

	it('percent-encodes every segment built from data', async () => {
		const err = await blocksApi.get('101', 'pr-1', 'lavori/../../x?y').then(() => null, (e) => e);
		expect(err.status).toBe(404);
		const paths = (await s.demo.requests()).map((r: any) => r.path);
		expect(paths).toContain('/app/blocks/101/pr-1/lavori%2F..%2F..%2Fx%3Fy');
	});

	it('keeps sending only GET while viewing as a client: reads work, writes never leave', async () => {
		s.token = await signIn(s.demo, 'staff@tavlo.studio');
		s.viewAs = '101';
		const data = await blocksApi.get('101', 'pr-1', 'lavori');
		expect(data.role).toBe('client');
		await s.demo.control('DELETE', '/__demo/requests');
		const card = data.items[0];
		const attempts = [
			() => blocksApi.update('101', 'pr-1', 'lavori', card.id, { data: { column: 'done' } }),
			() => blocksApi.create('101', 'pr-1', 'lavori', { title: 'x', column: 'todo' }),
			() => blocksApi.upload('101', 'pr-1', 'documenti', file('a.pdf', 'a')),
			() => blocksApi.comment('101', 'pr-1', 'lavori', card.id, 'hi'),
			() => messagesApi.create('101', { subject: 's', body: 'b' }),
			() => profileApi.update({ locale: 'en' })
		];
		for (const attempt of attempts) expect(await attempt().then(() => null, (e) => e)).toBeInstanceOf(LookOnlyError);
		await syncProfileLocale('it', profileApi.update);
		await messagesApi.list('101');
		const seen = (await s.demo.requests()) as any[];
		expect(seen.map((r) => r.method)).toEqual(['GET']);
		expect(seen[0].headers['x-tavlo-as-client']).toBe('101');
	});

	it('asks for image settings again after a failure', async () => {
		await s.demo.fault({ method: 'GET', path: '/app/companies/101/image-settings', status: 500 });
		await expect(imageSettingsFor('101')).rejects.toThrow();
		await expect(imageSettingsFor('101')).resolves.toMatchObject({ enabled: true });
		const deps = { inShell: () => true, optimize: async () => new Uint8Array([1, 2, 3]).buffer, failedText: (d: string) => `failed: ${d}` };
		const out = await optimizeForUpload('101', new File(['xxxx'], '.png', { type: 'image/png' }), false, deps);
		expect([out.name, out.type, out.size]).toEqual(['immagine.webp', 'image/webp', 3]);
		const same = new File(['abc'], 'pic.WEBP', { type: 'image/webp' });
		expect(await optimizeForUpload('101', same, false, deps)).toBe(same);
		const failing = { ...deps, optimize: async () => Promise.reject(new Error('bad data')) };
		await expect(optimizeForUpload('101', new File(['x'], 'a.jpg'), false, failing)).rejects.toThrow('failed: a.jpg, bad data');
		const outside = new File(['x'], 'a.jpg');
		expect(await optimizeForUpload('101', outside, false, { ...deps, inShell: () => false })).toBe(outside);
	});
});

describe('requests against the demo server', () => {
	it('creates a request with two attachments, reads them back, and the counter rises on an answer', async () => {
		const a = await messagesApi.uploadFile('101', new File(['one'], 'uno.txt', { type: 'text/plain' }));
		const b = await messagesApi.uploadFile('101', new File(['two'], '', { type: '' }));
		const uploads = (await s.demo.requests()).filter((r: any) => r.method === 'PUT') as any[];
		expect(uploads.map((u) => u.query)).toEqual(['?name=uno.txt', '?name=file']);
		const created = await messagesApi.create('101', { subject: 'Due file', body: 'Eccoli', attachments: [a.id, b.id], context: null });
		expect(created.messages[0].attachments!.map((x) => x.name)).toEqual(['uno.txt', 'file']);
		expect(await (await messagesApi.file('101', created.thread.id, a.id)).text()).toBe('one');

		const notes: string[] = [];
		const counter = new UnreadCounter({
			fetch: () => messagesApi.unread(),
			notify: (title) => notes.push(title),
			texts: () => ({ fromCompany: (n) => `from ${n}`, newReply: 'new reply', openRequests: 'open' }),
			log: () => {}
		});
		await counter.refresh();
		const before = counter.count('101');
		await s.demo.control('POST', '/__demo/answer', { company: '101', thread: created.thread.id, body: 'Ricevuti' });
		await counter.refresh();
		expect(counter.count('101')).toBe(before + 1);
		expect(notes).toEqual(['new reply']);
	});

	it('pages the list newest first with the counts of the whole list, and answers it whole without a limit', async () => {
		await s.demo.control('POST', '/__demo/requests/seed', { company: '102', threads: 250 });
		const whole = (await messagesApi.list('102')).threads;
		expect(whole.length).toBe(250);
		const seen: string[] = [];
		let after: string | null | undefined = undefined;
		let pages = 0;
		do {
			const page = await messagesApi.page('102', 100, after);
			expect(page.counts).toEqual({ open: 84, closed: 166, all: 250, unread: whole.filter((t) => t.unread).length });
			seen.push(...page.threads.map((t) => t.id));
			after = page.next;
			pages++;
		} while (after);
		expect(pages).toBe(3);
		const newest = [...whole].sort((a, b) => b.lastMessageAt - a.lastMessageAt).map((t) => t.id);
		expect(seen).toEqual(newest);
		await expect(messagesApi.page('102', 0)).rejects.toMatchObject({ status: 400 });
	});

	it('a reply to a closed request reopens it', async () => {
		const r = await messagesApi.reply('101', 'th-2', 'Ancora una cosa');
		expect(r.thread.status).toBe('open');
		expect(r.message.mine).toBe(true);
	});

	it('the to-do list of a company', async () => {
		const items = await todoApi.get('101');
		expect(items.map((i) => i.kind)).toEqual(['question', 'approve', 'task']);
	});
});
