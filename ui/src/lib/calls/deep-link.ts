// A link that names a call opens that call's window.
import { callsApi } from './api';
import { openCallWindow } from './window';

export async function openCallFromLink(id: string): Promise<void> {
	const call = await callsApi.get(id);
	await openCallWindow({ id, mode: call.mode, company: call.title ?? '' });
}
