// Icons of the messaging module's tabs, request kinds and metrics, by icon-set name.
import {
	AudioLines, Ban, BookOpen, Building2, CalendarCheck, CalendarClock, ClipboardList, Clock, Coins, FileText, FlaskConical, FolderOpen, Inbox, Kanban,
	KeyRound, LayoutDashboard, Library, Link, Megaphone, MessageCircleQuestionMark, MessagesSquare, Package, PenLine, Plug, Receipt, Scale, ScrollText,
	Send, Settings, Stamp, Tag, UserRound, Users, Wrench
} from '@lucide/svelte';

// eslint-disable-next-line @typescript-eslint/no-explicit-any
export const WA_ICONS: Record<string, any> = {
	'layout-dashboard': LayoutDashboard, 'user-round': UserRound, package: Package, 'book-open': BookOpen, wrench: Wrench, users: Users, kanban: Kanban,
	stamp: Stamp, receipt: Receipt, 'clipboard-list': ClipboardList, 'folder-open': FolderOpen, inbox: Inbox, 'key-round': KeyRound, send: Send,
	library: Library, link: Link, settings: Settings, 'flask-conical': FlaskConical, 'scroll-text': ScrollText, plug: Plug, tag: Tag,
	'message-circle-question-mark': MessageCircleQuestionMark, clock: Clock, scale: Scale, ban: Ban, 'audio-lines': AudioLines, 'calendar-clock': CalendarClock,
	'pen-line': PenLine, 'file-text': FileText, megaphone: Megaphone, 'building-complex': Building2, 'messages-square': MessagesSquare,
	'calendar-check': CalendarCheck, coins: Coins
};

export const KIND_ICONS: Record<string, string> = {
	activation: 'plug', services: 'tag', faq: 'message-circle-question-mark', hours: 'clock', policies: 'scale', dont_say: 'ban', handoff: 'user-round',
	tone: 'audio-lines', calendar: 'calendar-clock', correction: 'pen-line', document: 'file-text', tool: 'wrench', notice: 'megaphone'
};
export const kindIcon = (kind: string) => WA_ICONS[KIND_ICONS[kind] ?? 'file-text'];
