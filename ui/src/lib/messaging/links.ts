// Addresses outside the application that the messaging screens open in the system browser.
export const TELEGRAM_LINK = 'https://t.me';
export const META_BUSINESS = 'https://business.facebook.com';

/** Meta's WhatsApp Manager home page for an account (empty id when there is none). */
export function whatsAppManager(wabaId: string | null | undefined): string {
	const u = new URL('/wa/manage/home/', META_BUSINESS);
	u.searchParams.set('waba_id', wabaId ?? '');
	return u.toString();
}
