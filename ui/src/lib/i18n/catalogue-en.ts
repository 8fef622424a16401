// The English catalogue as one module, so that a page loads only the catalogue of its language.
import { mergeParts, type Tree } from './merge';

const parts = import.meta.glob<{ default: Tree }>('./catalogues/*.en.ts', { eager: true });
export default mergeParts(parts);
