import { describe, expect, it } from 'vitest';
import { ParkedItems, type ParkApi } from './parked.svelte';

// A console API whose answers the test releases by hand, recording what was asked.
function api(parked: string[]) {
	const calls: string[] = [];
	const gates: { release: () => void; fail: (e: Error) => void }[] = [];
	const gate = () => new Promise<void>((release, fail) => gates.push({ release, fail }));
	const a: ParkApi = {
		async waitingParked() {
			calls.push('list');
			await gate();
			return parked;
		},
		async park(company, ref, on = true) {
			calls.push(`park ${company} ${ref} ${on}`);
			await gate();
		}
	};
	return { a, calls, gates };
}
const tick = () => new Promise((r) => setTimeout(r, 0));

describe('parkedItems', () => {
	it('asks for the parked references once, sharing the pending request, and again only when forced', async () => {
		const { a, calls, gates } = api(['item:n1', 'thread:t1']);
		const p = new ParkedItems(() => a);
		const first = p.load();
		const second = p.load();
		await tick();
		expect(calls).toEqual(['list']);
		expect(p.has('item:n1')).toBe(false);
		gates[0].release();
		await Promise.all([first, second]);
		expect(p.has('item:n1')).toBe(true);
		await p.load();
		expect(calls).toEqual(['list']);
		const forced = p.load(true);
		await tick();
		gates[1].release();
		await forced;
		expect(calls).toEqual(['list', 'list']);
	});

	it('a failed load leaves the set as it was', async () => {
		const { a, gates } = api([]);
		const p = new ParkedItems(() => a);
		const load = p.load();
		await tick();
		gates[0].fail(new Error('offline'));
		await load;
		expect([...p.refs]).toEqual([]);
	});

	it('parks at once, and puts the set back and passes the failure on when the server refuses', async () => {
		const { a, calls, gates } = api([]);
		const p = new ParkedItems(() => a);
		const ok = p.set('101', 'item:n2', true);
		expect(p.has('item:n2')).toBe(true);
		await tick();
		gates[0].release();
		await ok;
		expect(calls).toEqual(['park 101 item:n2 true']);

		const refused = p.set('101', 'item:n2', false);
		expect(p.has('item:n2')).toBe(false);
		await tick();
		gates[1].fail(new Error('Riferimento non valido'));
		await expect(refused).rejects.toThrow('Riferimento non valido');
		expect(p.has('item:n2')).toBe(true);
	});
});
