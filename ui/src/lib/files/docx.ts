const REMOVE = 'script, iframe, frame, object, embed, link, meta, base, form, input, button, textarea, select';
const MEDIA = new Set(['img', 'image', 'source', 'video', 'audio']);
const MEDIA_ATTRS = ['src', 'href', 'xlink:href', 'srcset'];

/** Strips active content and outside addresses from rendered Word HTML, in place. */
export function sanitizeDocx(root: Element): Element {
	for (const el of Array.from(root.querySelectorAll(REMOVE))) el.remove();
	for (const el of [root, ...Array.from(root.querySelectorAll('*'))]) {
		for (const attr of Array.from(el.attributes)) {
			const name = attr.name.toLowerCase();
			if (name.startsWith('on') || name === 'srcdoc' || name === 'formaction') el.removeAttribute(attr.name);
		}
		if (MEDIA.has(el.localName.toLowerCase())) {
			for (const attr of Array.from(el.attributes)) {
				if (MEDIA_ATTRS.includes(attr.name.toLowerCase()) && !attr.value.trim().toLowerCase().startsWith('data:')) {
					el.removeAttribute(attr.name);
				}
			}
		}
	}
	return root;
}

/** Renders a Word document into a detached element, then cleans it. */
export async function renderDocx(bytes: Uint8Array): Promise<Element> {
	const { renderAsync } = await import('docx-preview');
	const body = document.createElement('div');
	const styles = document.createElement('div');
	await renderAsync(bytes, body, styles, {
		inWrapper: true,
		ignoreLastRenderedPageBreak: true,
		breakPages: true,
		useBase64URL: true,
		renderComments: false,
		renderChanges: false,
		experimental: false,
	} as never);
	const out = document.createElement('div');
	out.append(...Array.from(styles.childNodes), ...Array.from(body.childNodes));
	return sanitizeDocx(out);
}
