import { Marked, type Tokens } from 'marked';

const escapeHtml = (s: string) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;').replace(/"/g, '&quot;');
const isWeb = (href: string | null | undefined) => {
	if (!href) return false;
	try {
		const u = new URL(href);
		return u.protocol === 'http:' || u.protocol === 'https:';
	} catch {
		return false;
	}
};

const marked = new Marked({
	gfm: true,
	renderer: {
		html(token: Tokens.HTML | Tokens.Tag) {
			return escapeHtml(token.text);
		},
		link(token: Tokens.Link) {
			const inner = this.parser.parseInline(token.tokens);
			if (!isWeb(token.href)) return inner;
			const title = token.title ? ` title="${escapeHtml(token.title)}"` : '';
			return `<a href="${escapeHtml(token.href)}"${title} rel="noopener noreferrer">${inner}</a>`;
		},
		image(token: Tokens.Image) {
			if (!isWeb(token.href)) return escapeHtml(token.text);
			return `<img src="${escapeHtml(token.href)}" alt="${escapeHtml(token.text)}">`;
		},
	},
});

function escapeAll(text: string): string {
	return text
		.replace(/[&<>"']/g, (c) => `&#${c.charCodeAt(0)};`)
		.replace(/\r?\n/g, '<br>');
}

/** Markdown to HTML with raw HTML shown as text and only http and https links and images. */
export function renderMarkdown(text: unknown, options: { breaks?: boolean; inline?: boolean } = {}): string {
	const src = typeof text === 'string' ? text : '';
	try {
		const opts = { breaks: !!options.breaks, async: false as const };
		return options.inline ? (marked.parseInline(src, opts) as string) : (marked.parse(src, opts) as string);
	} catch {
		return escapeAll(src);
	}
}

export { isWeb as isWebAddress };
