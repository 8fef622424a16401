import { beforeEach, describe, expect, it, vi } from 'vitest';

const fs = {
	BaseDirectory: { AppData: 14 },
	exists: vi.fn<(path: string, options?: unknown) => Promise<boolean>>(),
	readDir: vi.fn<(path: string, options?: unknown) => Promise<{ name: string }[]>>(),
};
vi.mock('$lib/shell', () => ({ isDesktop: () => true, loadSet: async () => fs }));

const { listPendingRecordings } = await import('./recordings');

describe('the recordings a previous run left', () => {
	beforeEach(() => {
		fs.exists.mockReset();
		fs.readDir.mockReset();
		// reading a folder that is not there fails, as the shell's command does
		fs.readDir.mockRejectedValue(Object.assign(new Error('400'), { status: 400 }));
	});

	it('does not ask to read calls/ before a recording made it', async () => {
		fs.exists.mockResolvedValue(false);
		expect(await listPendingRecordings()).toEqual([]);
		expect(fs.exists).toHaveBeenCalledWith('calls', { baseDir: 14 });
		expect(fs.readDir).not.toHaveBeenCalled();
	});

	it('lists the manifests of the folder, sorted', async () => {
		fs.exists.mockResolvedValue(true);
		fs.readDir.mockResolvedValue([{ name: 'b-2.json' }, { name: 'b-2.webm' }, { name: 'a-1.json' }, { name: 'a-1.audio.m4a' }]);
		expect(await listPendingRecordings()).toEqual(['calls/a-1.json', 'calls/b-2.json']);
	});

	it('gives an empty list when the folder cannot be read', async () => {
		fs.exists.mockResolvedValue(true);
		expect(await listPendingRecordings()).toEqual([]);
	});
});
