export { accountService, tokens, signInController, redirectUri } from './session';
export type { Account, Company } from './account';
export type { TokenRecord, LastFailure, FailureKind } from './tokens';
export { AuthError, type AuthErrorCode } from './signin';
