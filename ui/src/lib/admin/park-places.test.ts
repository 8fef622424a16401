// Where the staff park what waits on them: an open request in its thread, and in the questions block an
// answered question of the team or an open question of the client; never for a client, never elsewhere.
import { describe, expect, it } from 'vitest';
import { render } from 'svelte/server';
import ThreadView from '$lib/requests/ThreadView.svelte';
import QuestionsBlock from '$lib/blocks/questions/QuestionsBlock.svelte';
import { questionParkRef } from '$lib/blocks/questions/logic';
import type { ThreadSummary } from '$lib/requests/api';

const parks = (html: string) => [...html.matchAll(/data-park="([^"]+)"/g)].map((m) => m[1]);

describe('the park control of a request', () => {
	const thread = (status: 'open' | 'closed'): ThreadSummary => ({
		id: 'th-7', subject: 'Orari di apertura', status, context: null, unread: false, waitingSince: null, lastMessageAt: 1_800_000_000,
		lastAuthor: { name: 'Anna Neri', role: 'client' }, snippet: '', messageCount: 1, createdAt: 1_800_000_000
	});
	it.each([
		['staff, open', 'admin', 'open', ['thread:th-7']],
		['staff, closed', 'admin', 'closed', []],
		['a client, open', 'client', 'open', []]
	] as const)('%s: %j', (_, role, status, want) => {
		const html = render(ThreadView, { props: { companyId: '104', role, thread: thread(status), messages: [], onchanged: () => {} } }).body;
		expect(parks(html)).toEqual(want);
	});
});

describe('the park control of a question', () => {
	let n = 0;
	const item = (source: string, status: string) => ({
		id: `q-${++n}`, position: n, authorRole: source === 'client' ? 'client' : 'admin', authorCustomerId: 'x', createdAt: 1_800_000_000 + n, updatedAt: 1_800_000_000 + n,
		data: { question: `Domanda ${n}`, context: '', choices: [], blocking: false, files: [], source, status, answer: status === 'answered' ? { text: 'Sì', choice: null, at: '2027-01-01T10:00:00Z', by: 'client', files: [] } : null, earlier: [], notifiedAt: null, replies: [] }
	});
	const draw = (role: 'admin' | 'client', items: ReturnType<typeof item>[]) =>
		render(QuestionsBlock, {
			props: {
				data: { block: { key: 'domande', type: 'questions', title: 'Domande', description: '', visibility: 'client_write' }, items, role, me: 'me', canWrite: true, canMoveAll: false } as never,
				companyId: '101', instance: 'mn-1', onchange: async () => true
			}
		}).body;

	it.each([
		['team', 'open', false],
		['team', 'answered', true],
		['team', 'draft', false],
		['team', 'closed', false],
		['team', 'withdrawn', false],
		['client', 'open', true],
		['client', 'closed', false],
		['client', 'withdrawn', false]
	] as const)('a %s question %s: parked %s', (source, status, parkable) => {
		const q = item(source, status);
		expect(questionParkRef({ id: q.id, source, status })).toBe(parkable ? `item:${q.id}` : null);
	});

	it('drawn in the open filter: staff get the control on the client question, not on their own; a client never', () => {
		const team = item('team', 'open');
		const client = item('client', 'open');
		expect(parks(draw('admin', [team, client]))).toEqual([`item:${client.id}`]);
		expect(parks(draw('client', [team, client]))).toEqual([]);
	});
});
