import { api } from '$lib/auth/session';
import { createAdminApi } from './admin';

export const apiFetch = api.apiFetch;
export const adminFetch = api.adminFetch;
export const fetchModules = api.fetchModules;
export const adminApi = createAdminApi(api);

export { API_BASE } from './config';
export { viewAsState, viewAsHeaders, jsonBody, path, seg } from './client';
export { TavloApiError, AdminApiError, ApiAnswerError, isConflict } from './errors';
export { httpFetch, setHttpTransport, type HttpFetch } from './http';
export {
	KNOWN_MODULES,
	MODULE_GROUPS,
	MODULES_HEADER_NAME,
	MODULES_HEADER_VALUE,
	normalizeModules,
	type ModuleId,
	type ModuleGroup,
	type ModuleInstance,
} from './modules';
