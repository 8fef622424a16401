/**
 * The account menu's initials: the display name split at spaces, "@" and ".", the first letters of
 * the first two parts, upper-cased ("Anna Maria Rossi" gives "AM", "giulia.rossi@example.com" "GR").
 * The people's avatars use a rule of their own (first and last word).
 */
export function menuInitials(name: string | null | undefined): string {
	const parts = (name ?? '').split(/[\s@.]+/).filter(Boolean);
	return parts
		.slice(0, 2)
		.map((p) => [...p][0] ?? '')
		.join('')
		.toUpperCase();
}
