// Window commands: `plugin:window|...` for this window or another by label.
import { invoke, listen, windowLabel } from '../index';

export class LogicalSize {
	readonly type = 'Logical';
	constructor(readonly width: number, readonly height: number) {}
	toJSON() {
		return { Logical: { width: this.width, height: this.height } };
	}
}
export class PhysicalSize {
	readonly type = 'Physical';
	constructor(readonly width: number, readonly height: number) {}
	toJSON() {
		return { Physical: { width: this.width, height: this.height } };
	}
}

export interface Position {
	x: number;
	y: number;
}
export interface Size {
	width: number;
	height: number;
}
export interface Monitor {
	name: string | null;
	position: Position;
	size: Size;
	workArea: { position: Position; size: Size };
	scaleFactor: number;
}

export interface CloseRequestedEvent {
	preventDefault(): void;
	isPreventDefault(): boolean;
}

const CLOSE_REQUESTED = 'window://close-requested';

export class Window {
	constructor(readonly label: string) {}

	private call<T>(command: string, args: Record<string, unknown> = {}) {
		return invoke<T>(`plugin:window|${command}`, { label: this.label, ...args });
	}

	center = () => this.call<void>('center');
	close = () => this.call<void>('close');
	destroy = () => this.call<void>('destroy');
	setFocus = () => this.call<void>('set_focus');
	setAlwaysOnTop = (value: boolean) => this.call<void>('set_always_on_top', { value });
	setFullscreen = (value: boolean) => this.call<void>('set_fullscreen', { value });
	setResizable = (value: boolean) => this.call<void>('set_resizable', { value });
	setSize = (value: LogicalSize | PhysicalSize) => this.call<void>('set_size', { value });
	startDragging = () => this.call<void>('start_dragging');
	toggleMaximize = () => this.call<void>('internal_toggle_maximize');
	innerSize = () => this.call<Size>('inner_size');
	outerSize = () => this.call<Size>('outer_size');
	innerPosition = () => this.call<Position>('inner_position');
	outerPosition = () => this.call<Position>('outer_position');
	scaleFactor = () => this.call<number>('scale_factor');
	title = () => this.call<string>('title');
	isFullscreen = () => this.call<boolean>('is_fullscreen');
	isFocused = () => this.call<boolean>('is_focused');
	isVisible = () => this.call<boolean>('is_visible');
	isMaximized = () => this.call<boolean>('is_maximized');
	isMinimized = () => this.call<boolean>('is_minimized');
	isResizable = () => this.call<boolean>('is_resizable');
	isAlwaysOnTop = () => this.call<boolean>('is_always_on_top');
	currentMonitor = () => this.call<Monitor | null>('current_monitor');

	/**
	 * The window's close request. While a handler is registered the page decides: the window closes
	 * after the handlers ran unless one of them called preventDefault.
	 */
	async onCloseRequested(handler: (event: CloseRequestedEvent) => void | Promise<void>): Promise<() => void> {
		const id = await invoke<number>('plugin:event|listen', { event: CLOSE_REQUESTED, target: this.label });
		const stop = await listen(CLOSE_REQUESTED, async () => {
			let prevented = false;
			await handler({ preventDefault: () => (prevented = true), isPreventDefault: () => prevented });
			if (!prevented) await this.destroy();
		});
		return () => {
			stop();
			invoke('plugin:event|unlisten', { event: CLOSE_REQUESTED, eventId: id }).catch(() => {});
		};
	}
}

export function getCurrentWindow(): Window {
	return new Window(windowLabel() ?? 'main');
}

export const getAllWindows = async () =>
	(await invoke<string[]>('plugin:window|get_all_windows')).map((label) => new Window(label));
export const primaryMonitor = () => invoke<Monitor | null>('plugin:window|primary_monitor');
export const availableMonitors = () => invoke<Monitor[]>('plugin:window|available_monitors');
export const currentMonitor = () => getCurrentWindow().currentMonitor();
