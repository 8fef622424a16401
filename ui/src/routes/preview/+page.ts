// The design gallery has no page of its own: it is served through the router's fallback.
export const prerender = false;
