// Chapters of a tutorial video (a WebVTT file), the m:ss times the player writes, and the played-time
// count that decides when a video counts as watched.
export interface Chapter {
	t: number;
	title: string;
}

/** "01:02.500" is 62.5 s: each colon-separated number multiplies the sum so far by 60. */
export function readTimestamp(text: string): number {
	return text
		.trim()
		.split(':')
		.reduce((sum, part) => sum * 60 + Number(part), 0);
}

export function parseChapters(vtt: string): Chapter[] {
	const chapters: Chapter[] = [];
	for (const block of vtt.replace(/\r\n?/g, '\n').split(/\n\s*\n/)) {
		const lines = block.split('\n');
		const at = lines.findIndex((l) => l.includes('-->'));
		if (at < 0) continue;
		const title = lines
			.slice(at + 1)
			.map((l) => l.trim())
			.filter(Boolean)
			.join(' ')
			.trim();
		if (!title) continue;
		const t = readTimestamp(lines[at].slice(0, lines[at].indexOf('-->')));
		if (Number.isFinite(t)) chapters.push({ t, title });
	}
	return chapters;
}

/**
 * A chapter entry's name ("I documenti, a 0:04") cut around its time, so that the entry can show that very
 * text with the time set apart: what a speech user reads on it is then its name, word for word.
 */
export function chapterEntry(name: string, time: string): { before: string; time: string; after: string } {
	const at = name.lastIndexOf(time);
	return at < 0 ? { before: name, time: '', after: '' } : { before: name.slice(0, at), time, after: name.slice(at + time.length) };
}

/** Whole seconds, minutes and two-digit seconds; negative or unreadable values read as 0. */
export function formatTime(seconds: number): string {
	const s = Number.isFinite(seconds) && seconds > 0 ? Math.floor(seconds) : 0;
	return `${Math.floor(s / 60)}:${String(s % 60).padStart(2, '0')}`;
}

/** The last chapter starting at most 0.05 s after the position. */
export function currentChapter(chapters: Chapter[], position: number): Chapter | null {
	let found: Chapter | null = null;
	for (const c of chapters) if (c.t <= position + 0.05) found = c;
	return found;
}

/** PageDown: the first chapter starting more than 0.5 s after the position. */
export function nextChapter(chapters: Chapter[], position: number): Chapter | null {
	return chapters.find((c) => c.t > position + 0.5) ?? null;
}

/** PageUp: the last chapter starting more than 1.5 s before the position, else the first. */
export function previousChapter(chapters: Chapter[], position: number): Chapter | null {
	let found: Chapter | null = null;
	for (const c of chapters) if (c.t < position - 1.5) found = c;
	return found ?? chapters[0] ?? null;
}

/** The next speed of the speed button: 1 → 1.25 → 1.5 → 1; any other speed goes to 1. */
export function nextSpeed(speed: number): number {
	return speed === 1 ? 1.25 : speed === 1.25 ? 1.5 : 1;
}

/**
 * Counts the time really played: each time update adds the step since the previous one when it is a
 * plausible step of playback (above 0, below 1.5 × speed); the update after a seek adds nothing.
 * `update` answers true once, when the played time first reaches 90 % of the duration.
 */
export class WatchCounter {
	played = 0;
	private last = 0;
	private seeked = false;
	private done = false;

	reset() {
		this.played = 0;
		this.last = 0;
		this.seeked = false;
		this.done = false;
	}

	seek() {
		this.seeked = true;
	}

	update(position: number, playing: boolean, speed: number, duration: number): boolean {
		const delta = position - this.last;
		this.last = position;
		if (this.seeked) {
			this.seeked = false;
			return false;
		}
		if (playing && delta > 0 && delta < 1.5 * speed) this.played += delta;
		if (!this.done && duration > 0 && this.played >= 0.9 * duration) {
			this.done = true;
			return true;
		}
		return false;
	}
}
