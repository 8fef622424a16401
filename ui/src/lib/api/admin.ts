import { path, jsonBody, type ApiClient } from './client';

type Json = Record<string, unknown>;

// The staff console's operations. Every company id, module instance, contact and key id is one
// percent-encoded path segment.
export function createAdminApi(client: Pick<ApiClient, 'adminFetch'>) {
	const f = client.adminFetch;
	const json = async (p: string, init?: RequestInit) => (await f(p, init)).json();
	const none = async (p: string, init?: RequestInit) => {
		await f(p, init);
	};
	const send = (method: string, body?: unknown): RequestInit =>
		body === undefined ? { method } : { method, ...jsonBody(body) };
	const bytes = (method: string, file: Blob): RequestInit => ({
		method,
		body: file,
		headers: { 'Content-Type': file.type || 'application/octet-stream' },
	});
	const query = (params: Record<string, string>) => new URLSearchParams(params).toString();

	return {
		me: () => json('/me'),
		manifests: async () => (await json('/admin/manifests')).manifests,
		companies: async () => (await json('/admin/companies')).companies,
		createCompany: (name: string) => json('/admin/companies', send('POST', { name })),
		updateCompany: (c: string, changes: Json) => none(path`/admin/companies/${c}`, send('PATCH', changes)),
		telegram: () => json('/admin/telegram'),
		telegramLink: () => json('/admin/telegram/link', send('POST')),
		telegramUnlink: () => none('/admin/telegram/link', send('DELETE')),
		telegramTest: () => none('/admin/telegram/test', send('POST')),
		testWebhook: (c: string, url: string, company: unknown) =>
			none(path`/admin/companies/${c}/webhook-test`, send('POST', { url, company })),
		uploadLogo: (c: string, file: File, alt: string) =>
			none(`${path`/admin/companies/${c}/logo`}?${query({ filename: file.name, alt })}`, bytes('PUT', file)),
		removeLogo: (c: string) => none(path`/admin/companies/${c}/logo`, send('DELETE')),
		addContact: async (c: string, email: string, notify = false) => {
			const response = await f(path`/admin/companies/${c}/contacts`, send('POST', { email, notify }));
			if (!notify || response.status === 204) return null;
			try {
				return (await response.json()).onboarding ?? null;
			} catch {
				return null;
			}
		},
		// A contact's role and weekly e-mail are addressed by the contact's customer id; its removal by the
		// contact's own id.
		setContactRole: (c: string, customerId: string, role: string, modules: string[] = []) =>
			none(path`/admin/companies/${c}/contacts/${customerId}/role`, send('PUT', { role, modules })),
		setContactWeekly: (c: string, customerId: string, on: boolean) =>
			none(path`/admin/companies/${c}/contacts/${customerId}/weekly`, send('PUT', { on })),
		removeContact: (c: string, id: string) => none(path`/admin/companies/${c}/contacts/${id}`, send('DELETE')),
		addModule: async (c: string, module: string, extra: Json = {}) =>
			(await json(path`/admin/companies/${c}/modules`, send('POST', { ...extra, module }))).instance,
		setModule: (c: string, i: string, changes: Json) => none(path`/admin/companies/${c}/modules/${i}`, send('PUT', changes)),
		removeModule: (c: string, i: string) => none(path`/admin/companies/${c}/modules/${i}`, send('DELETE')),
		uploadModuleLogo: (c: string, i: string, file: File) =>
			none(`${path`/admin/companies/${c}/modules/${i}/logo`}?${query({ filename: file.name })}`, bytes('PUT', file)),
		moduleLogoFromSite: (c: string, i: string, siteUrl: string) =>
			none(path`/admin/companies/${c}/modules/${i}/logo/favicon`, send('POST', { siteUrl })),
		removeModuleLogo: (c: string, i: string) => none(path`/admin/companies/${c}/modules/${i}/logo`, send('DELETE')),
		teamKeys: async () => {
			try {
				return (await json('/admin/team-key')).keys;
			} catch (e) {
				if ((e as { status?: number }).status === 404) return [];
				throw e;
			}
		},
		createTeamKey: async (publicKey: string, wrapped: unknown) =>
			(await json('/admin/team-key', send('POST', { publicKey, wrapped }))).id,
		waiting: async () => {
			const a = await json('/admin/waiting');
			return { threads: a.threads ?? [], items: a.items ?? [] };
		},
		waitingParked: async () => (await json('/admin/waiting')).parked ?? [],
		park: (company: string, ref: string, parked = true) => none('/admin/waiting/park', send('PUT', { company, ref, parked })),
		calendar: async (from: string, to: string) => (await json(`/admin/calendar?${query({ from, to })}`)).items,
		addCalendarEvent: (event: Json) => json('/admin/calendar', send('POST', event)),
		removeCalendarEvent: (id: string) => none(path`/admin/calendar/${id}`, send('DELETE')),
		liveKeys: async () => (await json('/admin/live-keys')).keys,
		createLiveKey: (label: string) => json('/admin/live-keys', send('POST', { label })),
		revokeLiveKey: (id: string) => none(path`/admin/live-keys/${id}`, send('DELETE')),
		today: () => json('/admin/today'),
		todayDone: (key: string) => none('/admin/today/done', send('POST', { key })),
	};
}

export type AdminApi = ReturnType<typeof createAdminApi>;
