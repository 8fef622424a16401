// Copying text for the block views. The asynchronous clipboard can wait without end in a window
// that does not have the focus, so it gets a moment, and then the page's own copy command does it.
export async function copyText(text: string, waitMs = 800): Promise<void> {
	const viaApi = navigator.clipboard?.writeText(text);
	if (viaApi) {
		const outcome = await Promise.race([
			viaApi.then(() => 'done' as const, () => 'failed' as const),
			new Promise<'slow'>((r) => setTimeout(() => r('slow'), waitMs))
		]);
		if (outcome === 'done') return;
	}
	const area = document.createElement('textarea');
	area.value = text;
	area.setAttribute('readonly', '');
	area.style.position = 'fixed';
	area.style.opacity = '0';
	document.body.append(area);
	const active = document.activeElement as HTMLElement | null;
	try {
		area.select();
		if (!document.execCommand('copy')) throw new Error('copy refused');
	} finally {
		area.remove();
		active?.focus?.();
	}
}
