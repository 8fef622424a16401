import { describe, expect, it, vi } from 'vitest';
import { PromptRunController, type RunnerDeps } from './runner.svelte';
import type { ClaudeEvent } from '$lib/claude';
import type { Prompt, RunReport } from './model';

const prompt: Prompt = { id: 4, name: 'p', title: 'P', description: '', args: [], visible: true };

function deferred<T>() {
	let resolve!: (v: T) => void, reject!: (e: unknown) => void;
	const promise = new Promise<T>((a, b) => ((resolve = a), (reject = b)));
	return { promise, resolve, reject };
}

function harness(over: Partial<RunnerDeps> = {}) {
	const reports: RunReport[] = [];
	const stops: number[] = [];
	let emit: (e: ClaudeEvent) => void = () => {};
	let finished = deferred<void>();
	const deps: RunnerDeps = {
		startRun: async () => ({ run: 77, name: 'crm', text: 't', url: 'u', key: 'k' }),
		finishRun: async (_c, _i, run, report) => {
			expect(run).toBe(77);
			reports.push(report);
		},
		promptRun: async (_run, onEvent) => {
			emit = onEvent;
			return 5;
		},
		stop: async (job) => {
			stops.push(job);
		},
		...over
	};
	const c = new PromptRunController('1', 'x', () => finished.resolve(), deps);
	return {
		c, reports, stops,
		emit: (e: ClaudeEvent) => emit(e),
		finished: () => finished.promise.then(() => (finished = deferred<void>()))
	};
}

describe('PromptRunController', () => {
	it('names the steps of its own server without the prefix and reports the result', async () => {
		const h = harness();
		await h.c.start(prompt, {});
		expect(h.c.status).toBe('running');
		h.emit({ kind: 'start', model: null, sessionId: null });
		h.emit({ kind: 'tool', tool: 'mcp__crm__find_orders', target: '' });
		h.emit({ kind: 'tool', tool: 'mcp__other__x', target: '' });
		h.emit({ kind: 'result', ok: true, text: '**3 orders**', costUsd: 0, turns: 2 });
		h.emit({ kind: 'exit', code: 0 });
		await h.finished();
		expect(h.c.steps).toEqual([{ tool: 'find_orders' }, { tool: 'mcp__other__x' }]);
		expect(h.c.status).toBe('done');
		expect(h.c.output).toBe('**3 orders**');
		expect(h.reports).toEqual([{ ok: true, ms: expect.any(Number), output: '**3 orders**', error: null }]);
	});

	it.each([
		['the last standard-error line', ['first', '  boom  '], 'boom'],
		['the exit code without standard error', [], 'Claude Code exit 1']
	])('a failed exit reports %s', async (_n, lines, error) => {
		const h = harness();
		await h.c.start(prompt, {});
		for (const text of lines) h.emit({ kind: 'stderr', text });
		h.emit({ kind: 'exit', code: 1 });
		await h.finished();
		expect(h.c.status).toBe('failed');
		expect(h.c.error).toBe(error);
		expect(h.reports[0]).toMatchObject({ ok: false, output: '', error });
	});

	it('a result that is an error fails with its text', async () => {
		const h = harness();
		await h.c.start(prompt, {});
		h.emit({ kind: 'result', ok: false, text: 'Not logged in', costUsd: null, turns: null });
		h.emit({ kind: 'exit', code: 1 });
		await h.finished();
		expect(h.c.error).toBe('Not logged in');
	});

	it('stopping while the start request is on its way reports stopped and never starts Claude Code', async () => {
		const start = deferred<any>();
		const promptRun = vi.fn();
		const h = harness({ startRun: () => start.promise, promptRun });
		const running = h.c.start(prompt, {});
		h.c.stop();
		expect(h.c.status).toBe('stopped');
		start.resolve({ run: 77, name: 'crm', text: '', url: '', key: '' });
		await running;
		await h.finished();
		expect(promptRun).not.toHaveBeenCalled();
		expect(h.reports).toEqual([{ ok: false, ms: expect.any(Number), output: '', error: 'stopped' }]);
		expect(h.c.status).toBe('stopped');
	});

	it('stopping a started job stops it; the later exit reports stopped', async () => {
		const h = harness();
		await h.c.start(prompt, {});
		h.c.stop();
		expect(h.stops).toEqual([5]);
		h.c.stop();
		expect(h.stops).toEqual([5]);
		h.emit({ kind: 'result', ok: true, text: 'late', costUsd: 0, turns: 1 });
		h.emit({ kind: 'exit', code: 143 });
		await h.finished();
		expect(h.c.status).toBe('stopped');
		expect(h.reports[0].error).toBe('stopped');
	});

	it('a server that refuses to start fails without a report; a CLI that cannot start reports its text', async () => {
		const refused = harness({ startRun: async () => { throw new Error('no such prompt'); } });
		await refused.c.start(prompt, {});
		expect([refused.c.status, refused.c.error, refused.reports.length]).toEqual(['failed', 'no such prompt', 0]);

		const h = harness({ promptRun: async () => { throw new Error('Claude Code non è installato'); } });
		await h.c.start(prompt, {});
		await h.finished();
		expect([h.c.status, h.c.error]).toEqual(['failed', 'Claude Code non è installato']);
		expect(h.reports[0].error).toBe('Claude Code non è installato');
	});

	it('ignores a second start while busy and reset while busy', async () => {
		const startRun = vi.fn(async () => ({ run: 77, name: 'crm', text: '', url: '', key: '' }));
		const h = harness({ startRun });
		await h.c.start(prompt, {});
		await h.c.start(prompt, {});
		h.c.reset();
		expect(startRun).toHaveBeenCalledTimes(1);
		expect(h.c.prompt).toBe(prompt);
	});
});
