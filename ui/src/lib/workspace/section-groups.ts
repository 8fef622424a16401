// The open view's sections as the navigations show them: in their groups, each with its badge or
// its unread mark.
import type { Section } from './sections.svelte';

export const SECTION_GROUPS = ['general', 'client', 'admin'] as const;
export type SectionGroup = (typeof SECTION_GROUPS)[number];

/** The groups in their order, a section without one counting as general; empty groups are left out. */
export function groupSections(sections: Section[]): { group: SectionGroup; sections: Section[] }[] {
	return SECTION_GROUPS.map((group) => ({ group, sections: sections.filter((s) => (s.group ?? 'general') === group) })).filter(
		(g) => g.sections.length > 0
	);
}

export type SectionMark = { kind: 'badge'; text: string; label: string } | { kind: 'unread' } | null;

/** A badge when the section has one (named by its label, else its text), else a dot when it is unread. */
export function sectionMark(s: Pick<Section, 'badge' | 'badgeLabel' | 'unread'>): SectionMark {
	if (s.badge) return { kind: 'badge', text: s.badge, label: s.badgeLabel || s.badge };
	return s.unread ? { kind: 'unread' } : null;
}
