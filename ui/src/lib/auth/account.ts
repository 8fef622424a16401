import type { HttpFetch } from '$lib/api/http';
import { TavloApiError } from '$lib/api/errors';
import type { ModuleInstance } from '$lib/api/modules';
import type { JsonFileStore } from '$lib/settings';
import type { TokenManager, TokenRecord } from './tokens';

export interface Company {
	id: string;
	name: string;
	logo: { url: string; alt: string } | null;
	color: string | null;
	colorSecondary: string | null;
}

export interface Account {
	name: string;
	email: string;
	companies: Company[];
}

export const ACCOUNT_QUERY = `query Account($ns: String!) {
  customer {
    displayName
    emailAddress { emailAddress }
    companyContacts(first: 20) {
      nodes {
        company {
          id
          name
          logo: metafield(namespace: $ns, key: "brand_logo") { reference { ... on MediaImage { image { url altText } } } }
          color: metafield(namespace: $ns, key: "brand_color") { value }
          colorSecondary: metafield(namespace: $ns, key: "brand_color_secondary") { value }
        }
      }
    }
  }
}`;

export class CustomerApiError extends Error {
	readonly kind: 'unauthorized' | 'http_error' | 'graphql_error';
	constructor(kind: CustomerApiError['kind'], message: string) {
		super(message);
		this.name = 'CustomerApiError';
		this.kind = kind;
	}
}

function colour(v: unknown): string | null {
	const text = typeof v === 'string' ? v.trim() : '';
	return /^#[0-9a-fA-F]{6}$/.test(text) ? text.toLowerCase() : null;
}

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export function mapAccount(data: any): Account {
	const customer = data?.customer ?? {};
	const seen = new Set<string>();
	const companies: Company[] = [];
	const contacts = customer.companyContacts?.nodes ?? customer.companyContacts?.edges?.map((e: { node: unknown }) => e.node) ?? [];
	for (const contact of contacts) {
		const c = contact?.company;
		if (!c || typeof c.id !== 'string' || seen.has(c.id)) continue;
		seen.add(c.id);
		const name = typeof c.name === 'string' ? c.name : '';
		const image = c.logo?.reference?.image;
		companies.push({
			id: c.id,
			name,
			logo: image && typeof image.url === 'string' && image.url ? { url: image.url, alt: image.altText || name } : null,
			color: colour(c.color?.value),
			colorSecondary: colour(c.colorSecondary?.value),
		});
	}
	const collator = new Intl.Collator('it');
	companies.sort((a, b) => collator.compare(a.name, b.name));
	const email = customer.emailAddress?.emailAddress ?? '';
	return { name: customer.displayName || email, email, companies };
}

export interface AccountServiceOptions {
	store: JsonFileStore;
	tokens: TokenManager;
	http: HttpFetch;
	accountEndpoint: string;
	namespace: string;
	clientId: string;
	fetchModules: (accessToken: string) => Promise<Record<string, ModuleInstance[]>>;
	sleep?: (ms: number) => Promise<void>;
	leave?: () => void;
}

export class AccountService {
	readonly store: JsonFileStore;
	readonly tokens: TokenManager;
	private readonly o: AccountServiceOptions;

	constructor(options: AccountServiceOptions) {
		this.o = options;
		this.store = options.store;
		this.tokens = options.tokens;
	}

	hasSession() {
		return this.tokens.hasSession();
	}

	saveToken(record: TokenRecord) {
		return this.tokens.saveToken({ ...record, clientId: record.clientId || this.o.clientId });
	}

	async chosenCompany<T = Company>(): Promise<T | null> {
		return ((await this.store.get<T>('company')) ?? null) as T | null;
	}

	async chooseCompany(company: unknown): Promise<void> {
		if (company == null) await this.store.del('company');
		else await this.store.set('company', company);
	}

	private async query(token: string): Promise<Account> {
		const response = await this.o.http(this.o.accountEndpoint, {
			method: 'POST',
			headers: { 'Content-Type': 'application/json', Authorization: token },
			body: JSON.stringify({ query: ACCOUNT_QUERY, variables: { ns: this.o.namespace } }),
		});
		if (response.status === 401 || response.status === 403) {
			throw new CustomerApiError('unauthorized', 'Customer Account API rejected the token');
		}
		if (!response.ok) throw new CustomerApiError('http_error', `Customer Account API returned ${response.status}`);
		const body = await response.json();
		if (Array.isArray(body?.errors) && body.errors.length > 0) {
			throw new CustomerApiError('graphql_error', body.errors.map((e: { message?: string }) => e?.message ?? '').join('; '));
		}
		return mapAccount(body?.data);
	}

	/** The signed-in account, or null when there is no usable session. */
	async account(): Promise<Account | null> {
		const token = await this.tokens.getAccessToken();
		if (!token) return null;
		try {
			return await this.query(token);
		} catch (e) {
			if (!(e instanceof CustomerApiError && e.kind === 'unauthorized')) {
				console.warn('Account lookup failed', e);
				throw e;
			}
		}
		const next = await this.tokens.forceRefresh();
		if (!next) return null;
		try {
			return await this.query(next);
		} catch (e) {
			if (e instanceof CustomerApiError && e.kind === 'unauthorized') {
				// a second refusal: the session is spent
				console.warn('Account lookup failed after refresh', e);
				await this.tokens.clear();
				return null;
			}
			console.warn('Account lookup failed', e);
			throw e;
		}
	}

	async modules(): Promise<Record<string, ModuleInstance[]> | null> {
		const token = await this.tokens.getAccessToken();
		if (!token) return null;
		try {
			return await this.o.fetchModules(token);
		} catch (e) {
			const status = e instanceof TavloApiError ? e.status : 0;
			if (status === 401) {
				const next = await this.tokens.forceRefresh();
				if (!next) return null;
				return this.o.fetchModules(next);
			}
			if (status === 0 || status >= 500) {
				await (this.o.sleep ?? ((ms) => new Promise((r) => setTimeout(r, ms))))(2000);
				return this.o.fetchModules(token);
			}
			throw e;
		}
	}

	async logout(): Promise<void> {
		try {
			await this.tokens.clear();
		} catch (e) {
			console.error('Sign-out could not clear the store', e);
		}
		try {
			await this.chooseCompany(null);
		} catch (e) {
			console.error('Sign-out could not clear the store', e);
		}
		(this.o.leave ?? (() => location.replace('/')))();
	}
}
