// Client of the requests ("Richieste") endpoints.

import { clientFetch, getJson, sendJson } from '$lib/workspace/http';
import { path, query } from '$lib/utils/path';

export const REQUESTS_VIEW_ID = '@messages';

export interface RequestContext {
	instance: string;
	module: string;
	label: string;
}

export interface ThreadSummary {
	id: string;
	subject: string;
	status: 'open' | 'closed';
	context: RequestContext | null;
	unread: boolean;
	waitingSince?: number | null;
	lastMessageAt: number;
	lastAuthor: { name: string; role: string };
	snippet: string;
	messageCount: number;
	createdAt: number;
}

export interface MessageAttachment {
	id: string;
	name: string;
	type: string;
}

export interface ThreadMessage {
	id: string;
	role: 'admin' | 'client';
	author: { id: string; name: string; email: string };
	mine: boolean;
	body: string;
	attachments?: MessageAttachment[];
	createdAt: number;
}

export interface UnreadSummary {
	byCompany?: Record<string, number>;
	waiting?: Record<string, number>;
}

export interface NewRequest {
	subject: string;
	body: string;
	context?: RequestContext | null;
	attachments?: string[];
}

/** The counts of a whole list, beside one of its pages. */
export interface ThreadCounts {
	open: number;
	closed: number;
	all: number;
	unread: number;
}

/**
 * One page of the list, newest first. A server that pages answers `next` (the cursor of the following
 * page, null after the last) and `counts`; one that does not answers the whole list, which counts as its
 * only page.
 */
export interface ThreadPage {
	threads: ThreadSummary[];
	next?: string | null;
	counts?: ThreadCounts;
}

export const messagesApi = {
	list: (company: string, status = 'all') =>
		getJson<{ threads: ThreadSummary[] }>(path`/messages/${company}` + query([['status', status]])),
	page: (company: string, limit: number, after?: string | null) =>
		getJson<ThreadPage>(
			path`/messages/${company}` +
				query([['status', 'all'], ['limit', String(limit)], ...(after ? ([['after', after]] as [string, string][]) : [])]),
		),
	uploadFile: async (company: string, file: File) => {
		const r = await clientFetch(path`/messages/${company}/files` + query([['name', file.name || 'file']]), {
			method: 'PUT',
			headers: { 'Content-Type': file.type || 'application/octet-stream' },
			body: file
		});
		return (await r.json()) as MessageAttachment;
	},
	file: async (company: string, thread: string, file: string) => {
		const r = await clientFetch(path`/messages/${company}/${thread}/files/${file}`);
		return r.blob();
	},
	create: (company: string, req: NewRequest) => {
		const body: Record<string, unknown> = { subject: req.subject, body: req.body };
		if (req.context) body.context = req.context;
		if (req.attachments && req.attachments.length) body.attachments = req.attachments;
		return sendJson<{ thread: ThreadSummary; messages: ThreadMessage[] }>('POST', path`/messages/${company}`, body);
	},
	get: (company: string, thread: string) =>
		getJson<{ thread: ThreadSummary; messages: ThreadMessage[] }>(path`/messages/${company}/${thread}`),
	reply: (company: string, thread: string, body: string, attachments: string[] = []) =>
		sendJson<{ thread: ThreadSummary; message: ThreadMessage }>(
			'POST',
			path`/messages/${company}/${thread}`,
			attachments.length ? { body, attachments } : { body }
		),
	update: (company: string, thread: string, patch: { status: 'open' | 'closed' }) =>
		sendJson<{ thread: ThreadSummary }>('PATCH', path`/messages/${company}/${thread}`, patch),
	remove: async (company: string, thread: string) => {
		await clientFetch(path`/messages/${company}/${thread}`, { method: 'DELETE' });
	},
	unread: () => getJson<UnreadSummary>('/messages-unread')
};
