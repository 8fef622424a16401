// The reply box's Markdown formatting: each rewrite takes the text and its selection and gives the new
// text with the part to select.

export type Format = 'bold' | 'italic' | 'list' | 'link';

export interface Edited {
	text: string;
	start: number;
	end: number;
}

const MARKERS = { bold: '**', italic: '_' } as const;

function wrap(text: string, start: number, end: number, m: string): Edited {
	const before = text.slice(0, start);
	const after = text.slice(end);
	const sel = text.slice(start, end);
	if (before.endsWith(m) && after.startsWith(m)) {
		return { text: before.slice(0, -m.length) + sel + after.slice(m.length), start: start - m.length, end: end - m.length };
	}
	if (sel.length > 2 * m.length && sel.startsWith(m) && sel.endsWith(m)) {
		const inner = sel.slice(m.length, -m.length);
		return { text: before + inner + after, start, end: start + inner.length };
	}
	const lead = /^\s*/.exec(sel)![0];
	const inner = sel.trim();
	const trail = sel.slice(lead.length + inner.length);
	const from = start + lead.length + m.length;
	return { text: before + lead + m + inner + m + trail + after, start: from, end: from + inner.length };
}

function list(text: string, start: number, end: number): Edited {
	const lineStart = text.lastIndexOf('\n', start - 1) + 1;
	const last = end > start && text[end - 1] === '\n' ? end - 1 : end;
	const found = text.indexOf('\n', last);
	const lineEnd = found < 0 ? text.length : found;
	const lines = text.slice(lineStart, lineEnd).split('\n');
	if (start === end && lines.length === 1 && lines[0].trim() === '') {
		const next = text.slice(0, start) + '- ' + text.slice(start);
		return { text: next, start: start + 2, end: start + 2 };
	}
	const filled = lines.filter((l) => l.trim() !== '');
	const all = filled.length > 0 && filled.every((l) => l.startsWith('- '));
	const changed = lines.map((l) => (l.trim() === '' ? l : all ? l.slice(2) : '- ' + l)).join('\n');
	return { text: text.slice(0, lineStart) + changed + text.slice(lineEnd), start: lineStart, end: lineStart + changed.length };
}

function link(text: string, start: number, end: number): Edited {
	const before = text.slice(0, start);
	const after = text.slice(end);
	const sel = text.slice(start, end);
	const address = sel.trim();
	if (/^https?:\/\/\S+$/.test(address)) {
		return { text: before + '[](' + address + ')' + after, start: start + 1, end: start + 1 };
	}
	const label = sel || 'link';
	const from = start + 1 + label.length + 2;
	return { text: before + '[' + label + '](https://)' + after, start: from, end: from + 'https://'.length };
}

export function applyFormat(format: Format, text: string, start: number, end: number): Edited {
	if (format === 'list') return list(text, start, end);
	if (format === 'link') return link(text, start, end);
	return wrap(text, start, end, MARKERS[format]);
}

/** Rewrites a text box and selects the result on the next frame. */
export function formatBox(box: HTMLTextAreaElement, format: Format, edit: (text: string) => void) {
	const r = applyFormat(format, box.value, box.selectionStart, box.selectionEnd);
	edit(r.text);
	requestAnimationFrame(() => {
		box.focus();
		box.setSelectionRange(r.start, r.end);
	});
}

/** Ctrl or Cmd with B or I (without Alt or Shift) in a reply box; true when handled. */
export function replyShortcut(event: KeyboardEvent, edit: (text: string) => void): boolean {
	if (!(event.ctrlKey || event.metaKey) || event.altKey || event.shiftKey) return false;
	const key = event.key.toLowerCase();
	if (key !== 'b' && key !== 'i') return false;
	const box = event.currentTarget ?? event.target;
	if (!(box instanceof HTMLTextAreaElement)) return false;
	event.preventDefault();
	formatBox(box, key === 'b' ? 'bold' : 'italic', edit);
	return true;
}
