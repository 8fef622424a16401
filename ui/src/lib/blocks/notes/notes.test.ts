import { describe, expect, it } from 'vitest';
import { blockDrafts } from '../drafts';
import { NOTE_MAX, noteShown, noteTooLong } from './logic';

describe('note bound', () => {
	it('takes a note of the most characters and refuses one more, blanks at the ends not counting', () => {
		expect(noteTooLong('a'.repeat(NOTE_MAX))).toBe(false);
		expect(noteTooLong(`  ${'a'.repeat(NOTE_MAX)}\n`)).toBe(false);
		expect(noteTooLong('a'.repeat(NOTE_MAX + 1))).toBe(true);
		expect(noteTooLong('a'.repeat(242_000))).toBe(true);
	});
	it('draws an older, longer note cut until asked for whole', () => {
		const long = 'b'.repeat(242_000);
		expect(noteShown(long, false)).toHaveLength(NOTE_MAX);
		expect(noteShown(long, true)).toBe(long);
		expect(noteShown('breve', false)).toBe('breve');
	});
});

describe('drafts of the session', () => {
	it('keep a copy per company, module, block and part, and forget what holds nothing', () => {
		const key = blockDrafts.key('101', 'mn-1', 'accessi', 'form');
		const form = { label: 'Hosting', password: 'x' };
		blockDrafts.keep(key, form, false);
		form.label = 'changed after';
		expect(blockDrafts.get(key)).toEqual({ label: 'Hosting', password: 'x' });
		expect(blockDrafts.get(blockDrafts.key('102', 'mn-1', 'accessi', 'form'))).toBeNull();
		blockDrafts.keep(key, { label: '', password: '' }, true);
		expect(blockDrafts.get(key)).toBeNull();
	});
});
