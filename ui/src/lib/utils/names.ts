/**
 * The accessible name of a control that shows a short text but is known by a label of its own: the shown
 * text first, so that what a screen reader reads and what a speech user says begin with what the eye
 * sees, then the label ("Italiano, Lingua", "+39, Paese"). A label that already begins with the shown
 * text ("7 giorni" on a tab showing 7) is the name as it stands; with nothing shown it is the label.
 */
export function shownThenLabel(shown: string | number | null | undefined, label: string): string {
	const text = String(shown ?? '').trim();
	if (!text || label === text || label.startsWith(`${text} `)) return label;
	return `${text}, ${label}`;
}
