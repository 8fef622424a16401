export class TavloApiError extends Error {
	readonly status: number;
	constructor(status: number) {
		super(`tavlo-api answered ${status}`);
		this.name = 'TavloApiError';
		this.status = status;
	}
}

/** A failed answer of the API server: its error.message, else "tavlo-api <status>". */
export class ApiAnswerError extends Error {
	readonly status: number;
	constructor(status: number, message: string) {
		super(message);
		this.status = status;
	}
}

export class AdminApiError extends ApiAnswerError {
	constructor(status: number, message: string) {
		super(status, message);
		this.name = 'AdminApiError';
	}
}

export async function answerMessage(response: Response): Promise<string> {
	let body: unknown = null;
	try {
		body = await response.json();
	} catch {
		body = null;
	}
	const message = (body as { error?: { message?: unknown } } | null)?.error?.message;
	return typeof message === 'string' && message ? message : `tavlo-api ${response.status}`;
}

export function isConflict(error: unknown): boolean {
	return (error as { status?: unknown })?.status === 409;
}
