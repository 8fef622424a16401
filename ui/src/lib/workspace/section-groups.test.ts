import { describe, expect, it } from 'vitest';
import { groupSections, sectionMark } from './section-groups';
import type { Section } from './sections.svelte';
import { messagingTabs } from '$lib/messaging/model';
import { blockBadge, isUnread } from '$lib/blocks/model';
import { sampleBlockData, sampleMessagingView, sampleThreads, siteReviewBlocks } from '$lib/gallery/screen-samples';

const s = (value: string, more: Partial<Section> = {}): Section => ({ value, label: value, ...more });

describe('the sections in their groups', () => {
	it('keeps the order general, client, admin, counts a section without a group as general and hides empty groups', () => {
		const groups = groupSections([s('log', { group: 'admin' }), s('overview'), s('send', { group: 'client' }), s('tools', { group: 'general' }), s('kb', { group: 'admin' })]);
		expect(groups.map((g) => [g.group, g.sections.map((x) => x.value)])).toEqual([
			['general', ['overview', 'tools']],
			['client', ['send']],
			['admin', ['log', 'kb']]
		]);
		expect(groupSections([s('a'), s('b')]).map((g) => g.group)).toEqual(['general']);
		expect(groupSections([])).toEqual([]);
	});

	it.each([
		['a badge with its label', { badge: '2', badgeLabel: '2 domande senza risposta', unread: true }, { kind: 'badge', text: '2', label: '2 domande senza risposta' }],
		['a badge without a label is named by its text', { badge: '3' }, { kind: 'badge', text: '3', label: '3' }],
		['unread without a badge', { unread: true }, { kind: 'unread' }],
		['nothing', { unread: false }, null],
		['an empty badge counts as none', { badge: '', unread: true }, { kind: 'unread' }]
	])('marks %s', (_, more, expected) => {
		expect(sectionMark(more)).toEqual(expected);
	});
});

describe("the gallery's samples as the sidebar counts them", () => {
	it("a Telegram bot's staff view: its own tabs in the general group, the setup with the staff's", () => {
		const view = sampleMessagingView('live', 'admin', 'telegram');
		const tabs = messagingTabs(view);
		const groups = groupSections(tabs.map((d) => s(d.value, { group: d.group })));
		expect(groups.map((g) => g.group)).toEqual(['general', 'client', 'admin']);
		expect(groups[0].sections.map((x) => x.value)).toEqual(expect.arrayContaining(['people', 'segnalazioni', 'approvals', 'expenses', 'rapportini', 'documenti']));
		expect(groups[2].sections.map((x) => x.value)).toContain('telegram');
		expect(groups[2].sections.map((x) => x.value)).not.toContain('meta');
		const client = messagingTabs(sampleMessagingView('live', 'client', 'telegram')).map((d) => d.value);
		expect(client).not.toContain('telegram');
		expect(client).toContain('approvals');
	});

	it('the WhatsApp sample shows none of the bot tabs', () => {
		const values = messagingTabs(sampleMessagingView('live', 'admin')).map((d) => d.value);
		for (const v of ['people', 'approvals', 'expenses', 'telegram']) expect(values).not.toContain(v);
		expect(values).toContain('meta');
	});

	it("the questionnaire's badge counts its one unanswered question; an item newer than the mark is unread", () => {
		const blocks = siteReviewBlocks(null);
		const form = sampleBlockData('blocks', blocks, 'form', 'admin', new Map());
		expect(blockBadge(form, 'admin')).toBe(1);
		const files = sampleBlockData('blocks', blocks, 'files', 'client', new Map());
		const newest = Math.max(...files.items.map((i) => i.updatedAt ?? 0));
		expect(isUnread(files, false, newest - 1)).toBe(true);
		expect(isUnread(files, true, newest - 1)).toBe(false);
		expect(isUnread(files, false, newest)).toBe(false);
	});

	it('the requests entry counts one unread thread, for a client and, with the marks swapped, for staff', () => {
		const { threads } = sampleThreads();
		expect(threads.filter((t) => t.unread).map((t) => t.id)).toEqual(['th-1']);
		[threads[0].unread, threads[1].unread] = [threads[1].unread, threads[0].unread];
		expect(threads.filter((t) => t.unread).map((t) => t.id)).toEqual(['th-2']);
	});
});
