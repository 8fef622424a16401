// Rules of the notes block: order, the edited mark and who may change a note.
import type { Item } from '../items';
export { canChangeOwn as canChangeNote } from '../links/logic';

export const newestFirst = (items: Item[]) => [...items].sort((a, b) => (b.createdAt ?? 0) - (a.createdAt ?? 0));
export const isEdited = (item: Item) => (item.updatedAt ?? 0) > (item.createdAt ?? 0);

/**
 * The most a note may hold, in characters. Longer texts belong in a file: a note is drawn whole in
 * the list, and a text of a few hundred thousand characters would make the block slow for everyone.
 */
export const NOTE_MAX = 20_000;
export const noteTooLong = (text: string) => text.trim().length > NOTE_MAX;
/** What the list draws of a note: all of it, or the first NOTE_MAX characters of an older, longer one until asked. */
export const noteShown = (text: string, whole: boolean) => (whole || text.length <= NOTE_MAX ? text : text.slice(0, NOTE_MAX));
