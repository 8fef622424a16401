import { isDesktop, invokeRaw } from '$lib/shell';
import { avatarSize } from './phone';

/** Shrinks a profile photo: through the shell's image optimiser, else on a canvas in the page. */
export async function optimizeAvatar(file: File): Promise<Blob> {
	if (isDesktop()) {
		try {
			const out = await invokeRaw<ArrayBuffer | Uint8Array>('optimize_image', await file.arrayBuffer(), { 'x-max-side': '512', 'x-quality': '85' });
			return new Blob([out as BlobPart], { type: 'image/webp' });
		} catch {
			/* fall back to the canvas */
		}
	}
	const bitmap = await createImageBitmap(file);
	const { width, height } = avatarSize(bitmap.width, bitmap.height);
	const canvas = document.createElement('canvas');
	canvas.width = width;
	canvas.height = height;
	canvas.getContext('2d')?.drawImage(bitmap, 0, 0, width, height);
	const png = file.type === 'image/png';
	const blob = await new Promise<Blob | null>((r) => canvas.toBlob(r, png ? 'image/png' : 'image/jpeg', png ? undefined : 0.88));
	if (!blob) throw new Error('canvas');
	return blob;
}
