import { afterEach, describe, expect, test } from 'vitest';
import { setTransport } from '$lib/workspace/http';
import { waAdminApi, waApi } from './api';

describe('the messaging clients send the paths and bodies of the API', () => {
	const seen: { path: string; method: string; body: unknown; type: string | null }[] = [];
	setTransport(async (path, init = {}) => {
		const type = new Headers(init.headers).get('content-type');
		const body = typeof init.body === 'string' ? JSON.parse(init.body) : init.body instanceof Blob ? `blob ${init.body.size}` : undefined;
		seen.push({ path, method: init.method ?? 'GET', body, type });
		return new Response(JSON.stringify({ approvals: [], expenses: [], servers: [] }), { headers: { 'content-type': 'application/json' } });
	});
	afterEach(() => {
		seen.length = 0;
	});

	test.each([
		['the client view', () => waAdminApi.view('101', 'wa-1'), 'GET', '/wa/101/wa-1', undefined],
		['the staff view', () => waAdminApi.admin('101', 'wa-1'), 'GET', '/admin/wa/101/wa-1', undefined],
		['the agent paused', () => waAdminApi.setAi('101', 'wa-1', false), 'POST', '/wa/101/wa-1/ai', { enabled: false }],
		['a number search without an account id', () => waAdminApi.reachable('101', 'wa-1', ''), 'GET', '/admin/wa/101/wa-1/meta/numbers', undefined],
		['a number search with one', () => waAdminApi.reachable('101', 'wa-1', '12 34&x'), 'GET', '/admin/wa/101/wa-1/meta/numbers?waba=12%2034%26x', undefined],
		['a template name with blanks and a slash', () => waAdminApi.deleteTemplate('101', 'wa-1', 'promo natale/2026'), 'DELETE', '/admin/wa/101/wa-1/meta/templates/promo%20natale%2F2026', undefined],
		['the key removed', () => waAdminApi.anthropicKey('101', 'wa-1', null), 'PUT', '/admin/wa/101/wa-1/anthropic', { key: null }],
		['the calendar without a typed key', () => waAdminApi.calendar('101', 'wa-1', { user: 'rossi', event: 'tagliando', key: '' }), 'PUT', '/admin/wa/101/wa-1/calendar', { user: 'rossi', event: 'tagliando' }],
		['the calendar with a new key', () => waAdminApi.calendar('101', 'wa-1', { user: 'rossi', event: 'tagliando', key: 'cal_1' }), 'PUT', '/admin/wa/101/wa-1/calendar', { user: 'rossi', event: 'tagliando', key: 'cal_1' }],
		['a request taken on, without a reason', () => waAdminApi.setRequest('r-1', 'working', 'ignored'), 'PATCH', '/admin/wa/requests/r-1', { status: 'working' }],
		['a request rejected with an empty reason', () => waAdminApi.setRequest('r-1', 'rejected', ''), 'PATCH', '/admin/wa/requests/r-1', { status: 'rejected', reason: '' }],
		['a notice rejected', () => waAdminApi.setNotice('101', 'wa-1', 'n-1', 'rejected', 'date'), 'PATCH', '/admin/wa/101/wa-1/notices/n-1', { status: 'rejected', reason: 'date' }],
		['price use, only the changed key', () => waAdminApi.setPriceUse('101', 'wa-1', { sayStock: true }), 'PUT', '/wa/101/wa-1/catalog', { sayStock: true }],
		['a restore', () => waAdminApi.restore('101', 'wa-1', 3), 'POST', '/admin/wa/101/wa-1/restore/3', undefined],
		['a test turn on the draft', () => waAdminApi.test('101', 'wa-1', [{ role: 'user', content: 'Ciao' }], true), 'POST', '/admin/wa/101/wa-1/worker/test', { messages: [{ role: 'user', content: 'Ciao' }], draft: true }],
		['a chat handed back', () => waAdminApi.worker('101', 'wa-1', 'unpause', { contact: '39333' }), 'POST', '/admin/wa/101/wa-1/worker/unpause', { contact: '39333' }],
		['an approval decided', () => waApi.decide('101', 'tg-1', 'ap-1', 'approved'), 'POST', '/wa/101/tg-1/tg/approvals/ap-1', { decision: 'approved' }],
		['a member whose id is not a path', () => waApi.removeMember('101', 'tg-1', '../x'), 'DELETE', '/wa/101/tg-1/tg/members/..%2Fx', undefined],
		['the MCP tools', () => waApi.mcp('101', 'tg-1'), 'GET', '/admin/wa/101/tg-1/tg/mcp', undefined],
		['a receipt', () => waApi.receipt('101', 'tg-1', 'ex-1'), 'GET', '/wa/101/tg-1/tg/expenses/ex-1/receipt', undefined]
	])('%s', async (_, call, method, path, body) => {
		await call();
		expect(seen.map((s) => [s.method, s.path, s.body])).toEqual([[method, path, body]]);
	});

	test('the profile photo goes as its own bytes with its type', async () => {
		await waAdminApi.setPhoto('101', 'wa-1', new Blob([new Uint8Array([1, 2, 3])], { type: 'image/png' }));
		expect(seen[0]).toMatchObject({ method: 'PUT', path: '/admin/wa/101/wa-1/meta/photo', body: 'blob 3', type: 'image/png' });
	});

	test('a version, a segment of dots or an empty id is never sent', async () => {
		await expect(async () => waApi.decide('101', 'tg-1', '..', 'approved')).rejects.toThrow();
		await expect(async () => waApi.dropInvite('101', 'tg-1', '')).rejects.toThrow();
		expect(seen).toEqual([]);
	});
});
