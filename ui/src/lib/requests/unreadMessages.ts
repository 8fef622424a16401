import { localeStore } from '$lib/i18n';
import { desktopNotifications } from '$lib/notifications/desktop';
import { messagesApi } from './api';
import { UnreadCounter } from './unread';

/** The one unread counter of the interface. */
export const unreadMessages = new UnreadCounter({
	fetch: () => messagesApi.unread(),
	notify: (title, body) => void desktopNotifications.send(title, body),
	texts: () => {
		const n = localeStore.t.notify;
		return { fromCompany: n.fromCompany, newReply: n.newReply, openRequests: n.openRequests };
	}
});
