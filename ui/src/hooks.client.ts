import type { HandleClientError } from '@sveltejs/kit';
import { reportError } from '$lib/crash';

export const handleError: HandleClientError = ({ error, status, message }) => {
	const err = error instanceof Error ? error : new Error(String(error ?? message));
	if (status !== 404) reportError('web', err.message, err.stack);
	return { message: err.message || message };
};
