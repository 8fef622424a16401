// The home page's invitation cards: each is dismissed for good by one value in local storage. When
// storage refuses, the card stays hidden for this run only.
export class DismissedCard {
	hidden = $state(false);
	constructor(private key: string, private storage: () => Storage | undefined = () => globalThis.localStorage) {
		try {
			this.hidden = this.storage()?.getItem(key) === 'hidden';
		} catch {
			this.hidden = false;
		}
	}
	hide() {
		this.hidden = true;
		try {
			this.storage()?.setItem(this.key, 'hidden');
		} catch {
			/* hidden for this run */
		}
	}
}

export const claudeConnectCard = new DismissedCard('tavlo:claude-connect-card:v1');
export const phoneAppsCard = new DismissedCard('tavlo:phone-apps-card:v2');
