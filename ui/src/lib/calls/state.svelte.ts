// What the calls screens observe in one window: presence's configuration and the live calls.
import type { Call } from './records';

export const callsState = $state({
	/** calls are configured for this user */
	enabled: false,
	/** the user takes part as a staff member */
	team: false,
	/** live calls, newest first */
	live: [] as Call[],
	/** a window labelled "call" exists */
	windowOpen: false,
});
