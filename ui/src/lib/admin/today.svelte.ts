// The daily recap kept fresh for the console: the newest answer wins, each pushed recap raises one
// desktop notification (the push time notified is remembered across restarts), and ticks show at once.
import { adminApi } from '$lib/api';
import { localeStore } from '$lib/i18n';
import { desktopNotifications } from '$lib/notifications/desktop';
import { newestOnly } from './model';
import { RECAP_NOTIFIED_KEY, openItems, pushToNotify, readNotified, recapNotification, type Recap } from './recap';

const FOCUS_GAP_MS = 5_000;
const TIMER_MS = 300_000;

function storage(): Storage | null {
	try {
		return typeof localStorage === 'undefined' ? null : localStorage;
	} catch {
		return null;
	}
}

export class TodayStore {
	data = $state<Recap | null>(null);
	failed = $state(false);
	#gate = newestOnly();
	#last = 0;

	get open() {
		return this.data ? openItems(this.data).length : 0;
	}

	async refresh() {
		let recap: Recap | undefined;
		try {
			recap = await this.#gate.run('today', () => adminApi.today() as Promise<Recap>);
		} catch (e) {
			if (!this.data) this.failed = true;
			console.warn('Daily recap lookup failed', e);
			return;
		}
		if (!recap) return;
		this.data = { ...recap, items: recap.items ?? [] };
		this.failed = false;
		this.#notify(this.data);
	}

	#notify(recap: Recap) {
		const store = storage();
		let stored = 0;
		try {
			stored = readNotified(store?.getItem(RECAP_NOTIFIED_KEY) ?? null);
		} catch {
			stored = 0;
		}
		const push = pushToNotify(recap.pushed, stored, Math.floor(Date.now() / 1000));
		if (!push) return;
		try {
			store?.setItem(RECAP_NOTIFIED_KEY, String(push.at));
		} catch {
			// a full storage only risks one more notice
		}
		const { title, body } = recapNotification(push.kind, recap, localeStore.t.today);
		void desktopNotifications.send(title, body ?? '');
	}

	async markDone(key: string) {
		const flip = (done: boolean) => {
			if (this.data) this.data = { ...this.data, items: this.data.items.map((i) => (i.key === key ? { ...i, done } : i)) };
		};
		flip(true);
		try {
			await adminApi.todayDone(key);
		} catch (e) {
			flip(false);
			throw e;
		}
	}

	/** Refreshes now, on focus and visibility changes (at most once per 5 s, never while hidden), and every 5 minutes. */
	watch(): () => void {
		const trigger = () => {
			if (typeof document !== 'undefined' && document.hidden) return;
			const now = Date.now();
			if (now - this.#last < FOCUS_GAP_MS) return;
			this.#last = now;
			void this.refresh();
		};
		trigger();
		const timer = setInterval(() => void this.refresh(), TIMER_MS);
		document.addEventListener('visibilitychange', trigger);
		window.addEventListener('focus', trigger);
		return () => {
			clearInterval(timer);
			document.removeEventListener('visibilitychange', trigger);
			window.removeEventListener('focus', trigger);
		};
	}
}

export const todayStore = new TodayStore();
