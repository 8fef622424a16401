// What the archive's screen shows for its status and phase, and how it writes install progress.
import type { ArchivioStatus, InstallProgress } from './bridge';

export type Phase = 'idle' | 'installing' | 'starting' | 'ready' | 'failed';
export type ScreenView = 'loading' | 'unsupported' | 'setup' | 'starting' | 'failed' | 'sections';

export const installed = (s: ArchivioStatus) => !!s.version && s.modelsReady === true;

export function screenView(status: ArchivioStatus | null, phase: Phase): ScreenView {
	// A status that could not be read at all leaves the retry, not an endless spinner.
	if (!status) return phase === 'failed' ? 'failed' : 'loading';
	if (status.supported === false) return 'unsupported';
	if (phase === 'idle' || phase === 'installing' || (phase === 'failed' && !installed(status))) return 'setup';
	if (phase === 'starting') return 'starting';
	if (phase === 'failed') return 'failed';
	return 'sections';
}

export function progressPercent(p: InstallProgress | null | undefined): number {
	if (!p || !p.total) return 0;
	return Math.round((p.done / p.total) * 100);
}

// Megabytes rounded to whole ones; what would round to 0 MB is written in whole kilobytes, so a small
// package never reads "0 MB / 0 MB".
const size = (bytes: number) => (bytes > 0 && bytes < 524_288 ? `${Math.max(1, Math.round(bytes / 1024))} kB` : `${Math.round(bytes / 1_048_576)} MB`);
/** The received and expected sizes beside the bar; nothing until the expected size is known. */
export function progressSizes(p: InstallProgress | null | undefined): string {
	return p && p.total > 0 ? `${size(p.done)} / ${size(p.total)}` : '';
}

/** The catalogue key of the setup card's label above the bar. */
export const downloadLabel = (p: InstallProgress | null | undefined) => (p?.what === 'model' ? 'downloadingModel' : 'downloadingEngine');

/** The least memory for which the screen offers the local model. */
export const LOCAL_MIN_RAM_GB = 28;
export const localMinRam = (_s: ArchivioStatus | null) => LOCAL_MIN_RAM_GB;

/** An error's message, or its text when it is not an error object. */
export function errorText(e: unknown): string {
	if (e instanceof Error) return e.message;
	if (e && typeof e === 'object' && typeof (e as { message?: unknown }).message === 'string') return (e as { message: string }).message;
	return String(e);
}

/** The terms as typed in the dialog: one per line, blank lines kept as they are. */
export const termsFromText = (text: string) => text.split('\n');
