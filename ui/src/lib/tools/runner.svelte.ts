// One prompt run at a time: the API server starts it, Claude Code on this computer carries it out with the
// module's MCP server, and the outcome always goes back to the API server, also when the run was stopped.
import type { ClaudeEvent, PromptRunObject } from '$lib/claude';
import type { Prompt, RunReport } from './model';
import { errorMessage } from '$lib/utils/error';

export type RunStatus = 'idle' | 'starting' | 'running' | 'done' | 'failed' | 'stopped';

export interface RunnerDeps {
	startRun: (c: string, i: string, id: number, args: Record<string, unknown>) => Promise<PromptRunObject & { run: number }>;
	finishRun: (c: string, i: string, run: number, report: RunReport) => Promise<void>;
	promptRun: (run: PromptRunObject, onEvent: (e: ClaudeEvent) => void) => Promise<number>;
	stop: (job: number) => Promise<unknown>;
	now?: () => number;
}

type Result = Extract<ClaudeEvent, { kind: 'result' }>;

export class PromptRunController {
	prompt = $state<Prompt | null>(null);
	status = $state<RunStatus>('idle');
	steps = $state<{ tool: string }[]>([]);
	output = $state('');
	error = $state<string | null>(null);
	ms = $state(0);

	private job: number | null = null;
	private stopped = false;
	private generation = 0;

	constructor(
		private readonly company: string,
		private readonly instance: string,
		private readonly onfinish: () => void,
		private readonly deps: RunnerDeps
	) {}

	get busy(): boolean {
		return this.status === 'starting' || this.status === 'running';
	}

	private now(): number {
		return (this.deps.now ?? Date.now)();
	}

	async start(prompt: Prompt, values: Record<string, unknown>): Promise<void> {
		if (this.busy) return;
		const gen = ++this.generation;
		this.prompt = prompt;
		this.status = 'starting';
		this.steps = [];
		this.output = '';
		this.error = null;
		this.job = null;
		this.stopped = false;
		const started = this.now();
		const current = () => this.generation === gen;
		const live = () => current() && !this.stopped;

		let runObject: PromptRunObject & { run: number };
		try {
			runObject = await this.deps.startRun(this.company, this.instance, prompt.id, values);
		} catch (e) {
			if (live()) {
				this.status = 'failed';
				this.error = errorMessage(e);
			}
			return;
		}

		let result: Result | null = null;
		let stderr = '';
		let startError = '';
		let finished = false;
		const prefix = `mcp__${runObject.name}__`;

		const finish = (code: number | null) => {
			if (finished) return;
			finished = true;
			const ms = Math.max(0, Math.round(this.now() - started));
			const dropped = !live();
			const ok = !dropped && result?.ok === true;
			let error: string | null = null;
			if (!ok) {
				if (dropped) error = 'stopped';
				else {
					const lines = stderr.trim().split('\n');
					const lastLine = lines[lines.length - 1]?.trim() ?? '';
					error = [startError, result?.text ?? '', lastLine].find((t) => t !== '') ?? `Claude Code exit ${code ?? '?'}`;
				}
			}
			if (current()) {
				this.job = null;
				this.ms = ms;
				if (ok) {
					this.status = 'done';
					this.output = result?.text ?? '';
				} else if (dropped) this.status = 'stopped';
				else {
					this.status = 'failed';
					this.error = error;
				}
			}
			const report: RunReport = { ok, ms, output: ok ? (result?.text ?? '') : '', error };
			void this.deps
				.finishRun(this.company, this.instance, runObject.run, report)
				.catch(() => undefined)
				.then(() => this.onfinish());
		};

		if (!live()) {
			finish(null);
			return;
		}

		const onEvent = (e: ClaudeEvent) => {
			switch (e.kind) {
				case 'start':
					if (live()) this.status = 'running';
					break;
				case 'tool':
					if (live()) this.steps = [...this.steps, { tool: e.tool.startsWith(prefix) ? e.tool.slice(prefix.length) : e.tool }];
					break;
				case 'result':
					result = e;
					break;
				case 'stderr':
					stderr += e.text + '\n';
					break;
				case 'exit':
					finish(e.code);
					break;
			}
		};

		try {
			const job = await this.deps.promptRun(runObject, onEvent);
			if (finished) return;
			if (!live()) void Promise.resolve(this.deps.stop(job)).catch(() => undefined);
			else {
				this.job = job;
				this.status = 'running';
			}
		} catch (e) {
			startError = errorMessage(e);
			finish(null);
		}
	}

	stop(): void {
		if (!this.busy || this.stopped) return;
		this.stopped = true;
		this.status = 'stopped';
		this.error = null;
		const job = this.job;
		this.job = null;
		if (job !== null) void Promise.resolve(this.deps.stop(job)).catch(() => undefined);
	}

	/** Ends whatever runs, for a view that goes away: stopped the same way, so it is reported. */
	dispose(): void {
		this.stop();
	}

	reset(): void {
		if (this.busy) return;
		this.prompt = null;
		this.status = 'idle';
		this.steps = [];
		this.output = '';
		this.error = null;
		this.ms = 0;
	}
}
