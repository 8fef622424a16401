/** The API server's origin; every path of the interface lies under API_BASE + "/app". */
export const API_BASE: string = (import.meta.env.VITE_TAVLO_API_BASE || 'https://localhost:8787').replace(/\/+$/, '');
