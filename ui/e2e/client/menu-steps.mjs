// The account menu at the sidebar's foot: opening it, its profile item and its language sub-menu.
export async function openUserMenu(page) {
	await page.locator('[data-user-menu-trigger]').click();
	await page.locator('[data-user-menu-content]').waitFor();
}

export async function openProfile(page) {
	await openUserMenu(page);
	await page.locator('[data-user-menu-content]').getByRole('menuitem', { name: /^(Profilo|Profile)$/ }).click();
}

/** Opens the language sub-menu and leaves it open. */
export async function openLanguages(page) {
	await openUserMenu(page);
	await page.locator('[data-menu-language]').click();
	await page.getByRole('menuitemradio').first().waitFor();
}

export async function pickLanguage(page, name) {
	await openLanguages(page);
	await page.getByRole('menuitemradio', { name }).click();
}

export async function signOut(page) {
	await openUserMenu(page);
	await page.locator('[data-user-menu-content] [data-sign-out]').click();
}
