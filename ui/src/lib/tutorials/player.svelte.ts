// The tutorial player's rules without markup: when its controls show, the seek bar's arithmetic
// (position, snapping to a chapter, the bubble's place), the volume's and the full-screen states.
import type { Chapter } from './chapters';

export const CONTROLS_IDLE_MS = 2500;
export const CONTROLS_LEAVE_MS = 600;
export const SNAP_PX = 6;

export interface Timers {
	set(fn: () => void, ms: number): unknown;
	clear(handle: unknown): void;
}
const realTimers: Timers = { set: (fn, ms) => setTimeout(fn, ms), clear: (h) => clearTimeout(h as ReturnType<typeof setTimeout>) };

/**
 * Whether the controls show: while paused or ended, within 2,500 ms of activity (pointer movement,
 * focus entering, a handled key), and while the focus is inside the player on anything but the
 * play/pause button; the pointer leaving the player hides them after 600 ms unless paused.
 */
export class ControlsVisibility {
	private recent = $state(true);
	paused = $state(true);
	/** The focus is inside the player, on an element other than the play/pause button. */
	focusHolds = $state(false);
	private timer: unknown = null;

	constructor(private readonly timers: Timers = realTimers) {}

	get visible(): boolean {
		return this.paused || this.recent || this.focusHolds;
	}

	activity(): void {
		this.recent = true;
		this.arm(CONTROLS_IDLE_MS);
	}

	leave(): void {
		if (this.paused) return;
		this.arm(CONTROLS_LEAVE_MS);
	}

	stop(): void {
		if (this.timer !== null) this.timers.clear(this.timer);
		this.timer = null;
	}

	private arm(ms: number) {
		this.stop();
		this.timer = this.timers.set(() => {
			this.timer = null;
			this.recent = false;
		}, ms);
	}
}

/** The time at `x` pixels along a bar `width` wide, snapped to a chapter whose tick is within 6 px. */
export function seekTime(x: number, width: number, duration: number, chapters: Chapter[]): number {
	if (width <= 0 || duration <= 0) return 0;
	const clamped = Math.min(Math.max(x, 0), width);
	for (const c of chapters) {
		if (c.t <= 0 || c.t >= duration) continue;
		if (Math.abs((c.t / duration) * width - clamped) <= SNAP_PX) return c.t;
	}
	return (clamped / width) * duration;
}

/** The bubble's centre along the bar, kept `margin` pixels (4.5 rem) from either end. */
export function bubbleAt(x: number, width: number, margin: number): number {
	if (width <= 2 * margin) return width / 2;
	return Math.min(Math.max(x, margin), width - margin);
}

/** The buffered share of the video: the end of its last buffered range over the duration. */
export function bufferedShare(ranges: { length: number; end(i: number): number } | null | undefined, duration: number): number {
	if (!ranges || ranges.length === 0 || duration <= 0) return 0;
	return Math.min(1, Math.max(0, ranges.end(ranges.length - 1) / duration));
}

/** Whether the page may set the volume here: a new video element set to 0.5 reads back 0.5. */
export function volumeSettable(make: () => { volume: number } = () => document.createElement('video')): boolean {
	try {
		const v = make();
		v.volume = 0.5;
		return v.volume === 0.5;
	} catch {
		return false;
	}
}

export type FullscreenState = 'none' | 'native' | 'window';

export interface FullscreenPort {
	/** The player in the web view's own full screen; rejects when that is not allowed. */
	requestNative(): Promise<void>;
	exitNative(): Promise<void>;
	/** The shell window in full screen or not; rejects where there is no shell window. */
	setWindow(on: boolean): Promise<void>;
	windowIsFull(): Promise<boolean>;
}

/**
 * The full-screen toggle: out of native or window full screen; else the web view's own full screen on
 * the player, and where that is refused the shell window's. Answers the state it reached (native is
 * confirmed by the document's change of full-screen element, which `native()` reports).
 */
export class Fullscreen {
	state = $state<FullscreenState>('none');

	constructor(private readonly port: FullscreenPort) {}

	async toggle(): Promise<FullscreenState> {
		if (this.state === 'native') {
			await this.port.exitNative().catch(() => {});
			return this.state;
		}
		if (this.state === 'window') {
			await this.port.setWindow(false).catch(() => {});
			this.state = 'none';
			return this.state;
		}
		try {
			await this.port.requestNative();
			return this.state;
		} catch {
			try {
				await this.port.setWindow(true);
				this.state = 'window';
			} catch {
				this.state = 'none';
			}
			return this.state;
		}
	}

	/** The document's full-screen element changed: native when it is the player, and over otherwise. */
	native(isPlayer: boolean): void {
		if (isPlayer) this.state = 'native';
		else if (this.state === 'native') this.state = 'none';
	}

	/** The window was resized: a window full screen the window no longer has (or cannot tell) is over. */
	async resized(): Promise<void> {
		if (this.state !== 'window') return;
		const full = await this.port.windowIsFull().catch(() => false);
		if (!full && this.state === 'window') this.state = 'none';
	}

	/** Leaves either full screen (Escape, the dialog closing). */
	async leave(): Promise<void> {
		if (this.state === 'native') await this.port.exitNative().catch(() => {});
		else if (this.state === 'window') {
			await this.port.setWindow(false).catch(() => {});
			this.state = 'none';
		}
	}
}
