// The design gallery is a build of its own (npm run build:gallery); the application keeps this address closed.
import { error } from '@sveltejs/kit';

export const prerender = false;

export function load(): never {
	error(404, 'Error: 404');
}
