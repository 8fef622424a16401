import { describe, expect, it } from 'vitest';
import { answeredCount, changedKeys, mergeSaved } from './logic';

const keys = ['a', 'b', 'c', 'd', 'e'];

describe('form draft', () => {
	it('a colleague answer reaches an untouched question without marking the form changed', () => {
		const base = { a: 'x' };
		const { draft, base: nb } = mergeSaved({ a: 'x' }, base, { a: 'x', b: 'colleague' }, keys);
		expect(draft.b).toBe('colleague');
		expect(changedKeys(draft, nb, keys)).toEqual([]);
	});
	it('after a conflict the user keeps the question both changed, and the form counts as changed', () => {
		const { draft, base } = mergeSaved({ a: 'mine' }, { a: 'old' }, { a: 'theirs' }, keys);
		expect(draft.a).toBe('mine');
		expect(changedKeys(draft, base, keys)).toEqual(['a']);
	});
	it('blanks are unanswered: 2 of 5', () => {
		expect(answeredCount({ a: 'yes', b: '  ', c: 'no' , d: ''}, keys.slice(0, 5))).toBe(2);
	});
});

describe('form drafts of the session', () => {
	it('keeps typed answers until they are saved, and forgets a draft equal to what is stored', async () => {
		const { formDrafts } = await import('./logic');
		const key = formDrafts.key('101', 'pr-1', 'questionario');
		formDrafts.keep(key, { a: 'tre furgoni' }, { a: '' }, keys);
		expect(formDrafts.get(key)).toEqual({ draft: { a: 'tre furgoni' }, base: { a: '' } });
		expect(formDrafts.get(formDrafts.key('102', 'pr-1', 'questionario'))).toBeNull();
		formDrafts.keep(key, { a: 'tre furgoni' }, { a: 'tre furgoni' }, keys);
		expect(formDrafts.get(key)).toBeNull();
	});
});
