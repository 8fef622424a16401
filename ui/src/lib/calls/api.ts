// The calls client bound to the signed-in user's API fetch.
import { apiFetch } from '$lib/api';
import { createCallsApi } from './records';

export * from './records';
export const callsApi = createCallsApi((p, init) => apiFetch(p, init));
