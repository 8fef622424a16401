// The review note and the pure rules around it: page paths, the page records a note carries, the
// screenshot clip of an element, and the shapes the overlay draws.

export type NoteStatus = 'open' | 'resolved' | 'rejected' | 'closed';
export type NoteAction = 'reply' | 'resolve' | 'reject' | 'reopen' | 'close' | 'verify';

export interface Rect {
	x: number;
	y: number;
	width: number;
	height: number;
}

export interface NoteElement {
	kind?: 'area' | 'page';
	tag?: string;
	selector?: string;
	text?: string;
	rect?: Rect;
	[key: string]: unknown;
}

export interface Person {
	id?: string;
	name?: string;
	email?: string;
}

export interface Reply {
	at: string;
	by: string;
	text: string;
	author?: Person;
	images?: string[];
}

export interface ReviewNote {
	id: string;
	note: string;
	type: string;
	severity: string;
	status: NoteStatus;
	url?: string | null;
	title?: string;
	window?: Record<string, unknown>;
	element?: NoteElement;
	consoleErrors?: ConsoleRecord[];
	failedRequests?: NetworkRecord[];
	createdAt: number;
	authorRole: 'admin' | 'client' | string;
	resolution?: { at: string; text: string } | null;
	replies: Reply[];
	attachments: string[];
	author?: Person;
}

export interface ConsoleRecord {
	at: string;
	kind: 'console' | 'exception';
	text: string;
}

export interface NetworkRecord {
	at: string;
	url: string;
	status: number;
	error: string;
}

export interface ClaudeState {
	working: boolean;
	answer: string | null;
}

/** Where the notes are kept: the feedback block's items, or a web project's folder (which hands
 *  Claude the note in its own file form, hence the note type). */
export interface ReviewNotesBackend<Note = ReviewNote> {
	create(fields: Record<string, unknown>): Promise<string>;
	attach(id: string, name: 'window' | 'element', png: Uint8Array): Promise<void>;
	act(id: string, action: NoteAction, text: string): Promise<void>;
	claude?(note: Note, steer: string): Promise<void>;
	claudeOf?(id: string): ClaudeState | null;
	watch?(onChange: (finished: boolean) => void): () => void;
}

/** The path of an address without trailing slashes; the text itself when it is no absolute URL. */
export function pagePath(url: string | null | undefined): string {
	if (!url) return '';
	let parsed: URL;
	try {
		parsed = new URL(url);
	} catch {
		return url;
	}
	const p = parsed.pathname.replace(/\/+$/, '');
	return p === '' ? '/' : p;
}

/** The records that arrived less than two minutes ago, at most the last ten. */
export function recentRecords<T extends { at: string }>(records: T[], now: number): T[] {
	const fresh = records.filter((r) => {
		const at = Date.parse(r.at);
		return Number.isFinite(at) && now - at < 120_000;
	});
	return fresh.slice(-10);
}

const MARGIN = 24;

/** The screenshot clip around an element: its window box grown by a margin, cut at the window, in page pixels. */
export function elementClip(
	rect: Rect,
	viewport: { width: number; height: number },
	scroll: { x: number; y: number }
): Rect | null {
	const left = Math.max(0, rect.x - MARGIN);
	const top = Math.max(0, rect.y - MARGIN);
	const right = Math.min(viewport.width, rect.x + rect.width + MARGIN);
	const bottom = Math.min(viewport.height, rect.y + rect.height + MARGIN);
	if (right - left < 2 || bottom - top < 2) return null;
	return {
		x: Math.round(left + scroll.x),
		y: Math.round(top + scroll.y),
		width: Math.round(right - left),
		height: Math.round(bottom - top)
	};
}

export interface OverlayNote {
	id: string;
	note: string;
	type: string;
	severity: string;
	status: NoteStatus;
	stage: 'open' | 'published';
	label: string;
	selector: string;
	tag: string;
	text: string;
	answer: string;
	replies: { by: string; text: string }[];
	device: 'desktop';
	kind: string;
	rect: Rect | undefined;
	pending: boolean;
	team: boolean;
	claude: ClaudeState | null;
}

export type StatusLabels = Record<NoteStatus, string>;

/** The notes of one page, shaped for the overlay. */
export function overlayPageNotes(
	notes: ReviewNote[],
	page: string,
	labels: StatusLabels,
	claudeOf: (id: string) => ClaudeState | null
): OverlayNote[] {
	const here = pagePath(page);
	return notes
		.filter((n) => n.status !== 'closed' && n.url && pagePath(n.url) === here)
		.map((n) => {
			const el = n.element ?? {};
			return {
				id: n.id,
				note: n.note,
				type: n.type,
				severity: n.severity,
				status: n.status,
				stage: n.status === 'open' ? 'open' : 'published',
				label: labels[n.status] ?? n.status,
				selector: typeof el.selector === 'string' ? el.selector : '',
				tag: typeof el.tag === 'string' ? el.tag : '',
				text: typeof el.text === 'string' ? el.text.slice(0, 120) : '',
				answer: n.resolution?.text ?? '',
				replies: (n.replies ?? []).map((r) => ({ by: r.by, text: r.text })),
				device: 'desktop',
				kind: el.kind ?? 'element',
				rect: el.rect,
				pending: n.id.startsWith('tmp-'),
				team: n.authorRole === 'admin',
				claude: claudeOf(n.id)
			};
		});
}

export interface NavEntry {
	id: string;
	page: string;
	device: 'desktop';
}

/** The notes the overlay's navigator steps through: open on the site, by page, then by age. */
export function overlayNav(notes: ReviewNote[]): NavEntry[] {
	return notes
		.filter((n) => n.status !== 'closed' && !!n.url)
		.map((n) => ({ n, page: pagePath(n.url) }))
		.sort((a, b) => a.page.localeCompare(b.page) || a.n.createdAt - b.n.createdAt)
		.map(({ n, page }) => ({ id: n.id, page, device: 'desktop' as const }));
}

/** A block item read as a note: its data, with the item's id, creation time and author role laid over. */
export function noteFromItem(item: {
	id: string;
	data: Record<string, any>;
	createdAt?: number;
	authorRole?: string;
}): ReviewNote {
	const d = item.data ?? {};
	return {
		...d,
		note: String(d.note ?? ''),
		type: String(d.type ?? 'other'),
		severity: String(d.severity ?? 'medium'),
		status: (d.status ?? 'open') as NoteStatus,
		replies: Array.isArray(d.replies) ? d.replies : [],
		attachments: Array.isArray(d.attachments) ? d.attachments : [],
		id: item.id,
		createdAt: item.createdAt ?? 0,
		authorRole: item.authorRole ?? 'client'
	} as ReviewNote;
}

/** The local effect of an action on a note's data, shown before the server answers. */
export function applyAction(
	data: Record<string, any>,
	action: NoteAction,
	text: string,
	staff: boolean,
	at: string = new Date().toISOString()
): Record<string, any> {
	const next = { ...data };
	if (action === 'resolve') (next.status = 'resolved'), (next.resolution = { at, text });
	else if (action === 'reject') (next.status = 'rejected'), (next.resolution = { at, text });
	else if (action === 'reopen') next.status = 'open';
	else if (action === 'close' || action === 'verify') next.status = 'closed';
	if (text) next.replies = [...(Array.isArray(data.replies) ? data.replies : []), { at, by: staff ? 'tavlo' : 'client', text }];
	return next;
}

/** The filter a note's status belongs to. */
export function filterOf(status: string): 'open' | 'answered' | 'closed' {
	if (status === 'open') return 'open';
	if (status === 'closed') return 'closed';
	return 'answered';
}

export const IMAGE_LIMIT = 8_388_608;
export const IMAGES_PER_REPLY = 4;

/** Whether a file may go with a reply. */
export function imageAccepted(file: { type: string; size: number }): boolean {
	return (file.type === 'image/png' || file.type === 'image/jpeg') && file.size <= IMAGE_LIMIT;
}

/** The attachment name of a reply's image. */
export const replyImageName = (reply: number, image: number) => `r${reply}-${image}`;

/** Claude's answer to a note, as the block's review run reads it back from the note's file. */
export interface NoteAnswer {
	outcome: 'fixed' | 'not_fixed' | 'question';
	cause: string;
	confidence: 'high' | 'medium' | 'low';
	message: string;
	changes: string[];
}

/**
 * What the staff's box of Claude's answer shows for a note: a note of the staff is answered to the
 * team and can be marked resolved at once; a client's note gets a proposal that becomes the reply's
 * draft. A note no longer open offers neither.
 */
export function answerBox(note: Pick<ReviewNote, 'status' | 'authorRole'>, answer: NoteAnswer) {
	const team = note.authorRole === 'admin';
	return {
		heading: team ? ('teamAnswer' as const) : ('proposal' as const),
		tone: answer.outcome === 'fixed' ? ('ok' as const) : ('idle' as const),
		cause: answer.cause.trim(),
		changes: answer.changes.join(' · '),
		changesTitle: answer.changes.join('\n'),
		offer: note.status !== 'open' ? null : team ? ('markResolved' as const) : ('useAnswer' as const)
	};
}

/** The park control's reference of a note: only a client's note waits on the staff. */
export const parkRef = (note: Pick<ReviewNote, 'id' | 'authorRole'>) => (note.authorRole === 'admin' ? null : `item:${note.id}`);
