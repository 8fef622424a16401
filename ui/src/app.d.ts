declare global {
	namespace App {
		interface Error {
			message: string;
		}
	}
	interface Window {
		__TAVLO__?: { ipc: string; token: string; label: string };
		__tavloListen?: (handler: (batch: unknown[]) => void) => void;
		__tavloDeliver?: (batch: unknown[]) => void;
	}
}
export {};
