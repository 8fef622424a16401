// Sign-in settings of the build. The defaults point at the local demo server, which plays the shop's
// customer-account service on https://localhost:8787.
const env = import.meta.env;

export const SHOP_ID: string = env.VITE_TAVLO_SHOP_ID || '484202766105';
export const CLIENT_ID: string = env.VITE_TAVLO_CLIENT_ID || '7d3c7f3e-2b8a-4c55-9d1e-6f0a4e9b1c21';
/** The shop's customer-account host (authorize and token endpoints). */
export const ACCOUNT_BASE: string = (env.VITE_TAVLO_ACCOUNT_BASE || 'https://localhost:8787').replace(/\/+$/, '');
/** The shop platform's customer-account API host (the account query). */
export const ACCOUNT_API_BASE: string = (env.VITE_TAVLO_ACCOUNT_API_BASE || 'https://localhost:8787').replace(/\/+$/, '');
/** The 12-digit id of the shop's app for this product, which names the metafield namespace. */
export const SHOP_APP_ID: string = env.VITE_TAVLO_SHOP_APP_ID || '311874011137';

export const REDIRECT_SCHEME = `shop.${SHOP_ID}.app`;
export const REDIRECT_URI = `${REDIRECT_SCHEME}://callback`;
export const SCOPE = 'openid email customer-account-api:full';
export const AUTHORIZE_ENDPOINT = `${ACCOUNT_BASE}/authentication/oauth/authorize`;
export const TOKEN_ENDPOINT = `${ACCOUNT_BASE}/authentication/oauth/token`;
export const ACCOUNT_API_ENDPOINT = `${ACCOUNT_API_BASE}/${SHOP_ID}/account/customer/api/2026-10/graphql`;
export const METAFIELD_NAMESPACE = `app--${SHOP_APP_ID}`;

export const PENDING_MAX_AGE_MS = 600_000;
export const SIGN_IN_TIMEOUT_MS = 300_000;
