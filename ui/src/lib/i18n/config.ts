/** The product's support address, shown by the sign-in errors that need a person to fix them. */
export const SUPPORT_EMAIL: string = import.meta.env.VITE_TAVLO_SUPPORT_EMAIL || 'supporto@tavlo.studio';
