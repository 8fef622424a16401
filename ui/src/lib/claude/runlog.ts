// What the run log shows of a run's events.
import type { ClaudeEvent } from './events';

/** The session of the log: the given one, else the first start event's. */
export function runSession(events: ClaudeEvent[], session?: string | null): string | null {
	if (session) return session;
	for (const e of events) if (e.kind === 'start' && e.sessionId) return e.sessionId;
	return null;
}

/** The events that get a row: all but the start events. */
export function listedEvents(events: ClaudeEvent[]): Exclude<ClaudeEvent, { kind: 'start' }>[] {
	return events.filter((e): e is Exclude<ClaudeEvent, { kind: 'start' }> => e.kind !== 'start');
}

type Texts = {
	resultOk: string;
	resultFailed: string;
	turns: (n: number) => string;
};

/** The text of a result row. */
export function resultLine(e: Extract<ClaudeEvent, { kind: 'result' }>, t: Texts): string {
	let line = e.ok ? t.resultOk : t.resultFailed;
	if (e.turns !== null) line += ` · ${t.turns(e.turns)}`;
	if (e.costUsd !== null) line += ` · $${e.costUsd.toFixed(3)}`;
	return line;
}
