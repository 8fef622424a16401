// What a failure says to the person: the thrown error's message, or the thrown value as text.
export const errorMessage = (e: unknown): string => (e instanceof Error ? e.message : String(e));
