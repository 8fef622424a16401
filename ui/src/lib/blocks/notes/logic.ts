// Rules of the notes block: order, the edited mark and who may change a note.
import type { Item } from '../items';
export { canChangeOwn as canChangeNote } from '../links/logic';

export const newestFirst = (items: Item[]) => [...items].sort((a, b) => (b.createdAt ?? 0) - (a.createdAt ?? 0));
export const isEdited = (item: Item) => (item.updatedAt ?? 0) > (item.createdAt ?? 0);
