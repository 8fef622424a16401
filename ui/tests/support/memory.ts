import type { SecretStore } from '../../src/lib/auth/tokens';

/** A credential entry in memory; `failing` makes every call refuse, like a locked keyring. */
export function memorySecrets(): SecretStore & { value: string | null; failing: boolean } {
	const s = {
		value: null as string | null,
		failing: false,
		async get() {
			if (s.failing) throw new Error('credential store unavailable');
			return s.value;
		},
		async set(v: string) {
			if (s.failing) throw new Error('credential store unavailable');
			s.value = v;
		},
		async delete() {
			if (s.failing) throw new Error('credential store unavailable');
			s.value = null;
		},
	};
	return s;
}
