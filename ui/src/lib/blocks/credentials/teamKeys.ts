// The one keyring of the interface, wired to the staff's team-key endpoints.
import { adminApi } from '$lib/api';
import { blocksApi } from '../api';
import { TeamKeyring } from './keyring.svelte';

export const teamKeys = new TeamKeyring({
	list: async () => (await adminApi.teamKeys()) ?? [],
	register: (publicKey, wrapped) => adminApi.createTeamKey(publicKey as never, wrapped),
	current: () => blocksApi.teamKey()
});
