// Native steps the block views and the requests need: saving into Downloads and showing the file.
import { invoke, invokeRaw, isDesktop, headerText } from '$lib/shell';

/** Saves bytes into the Downloads folder through the shell; answers the saved path (null outside). */
export async function saveDownload(bytes: Blob, name: string): Promise<string | null> {
	if (!isDesktop()) {
		const url = URL.createObjectURL(bytes);
		const a = document.createElement('a');
		a.href = url;
		a.download = name;
		a.click();
		setTimeout(() => URL.revokeObjectURL(url), 10_000);
		return null;
	}
	return invokeRaw<string>('save_download', bytes, { 'x-file-name': headerText(name) });
}

export async function revealItem(path: string | null) {
	if (!path || !isDesktop()) return;
	try {
		await invoke('plugin:opener|reveal_item_in_dir', { path });
	} catch (e) {
		console.warn('Reveal failed', e);
	}
}

export async function optimizeImage(bytes: ArrayBuffer, maxSide: number, quality: number): Promise<ArrayBuffer> {
	const out = await invokeRaw<ArrayBuffer | Uint8Array | Blob>('optimize_image', bytes, {
		'x-max-side': String(maxSide),
		'x-quality': String(quality)
	});
	if (out instanceof Blob) return out.arrayBuffer();
	if (out instanceof Uint8Array) return out.slice().buffer as ArrayBuffer;
	return out as ArrayBuffer;
}
