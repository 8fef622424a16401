import { describe, expect, it } from 'vitest';
import { addClaudeLink, removeClaudeLink } from './link';

function sides(fail: { remove?: boolean; revoke?: boolean } = {}) {
	const log: string[] = [];
	const bridge = {
		mcpAdd: async (name: string, url: string, key: string) => void log.push(`add ${name} ${url} ${key}`),
		mcpRemove: async (name: string) => {
			log.push(`remove ${name}`);
			if (fail.remove) throw new Error('Failed to write the config');
		}
	};
	const api = {
		claudeKey: async () => ({ name: 'tavlo-1-x', url: 'https://api/mcp', key: 'tvk_1' }),
		claudeRevoke: async () => {
			log.push('revoke');
			if (fail.revoke) throw new Error('tavlo-api 500');
		}
	};
	return { log, bridge, api };
}

describe('the Claude link', () => {
	it('registers exactly the name, address and key the server issued', async () => {
		const s = sides();
		await addClaudeLink(s.bridge, s.api, '1', 'x');
		expect(s.log).toEqual(['add tavlo-1-x https://api/mcp tvk_1']);
	});
	it('removes from Claude Code before the API forgets the key', async () => {
		const s = sides();
		await removeClaudeLink(s.bridge, s.api, 'tavlo-1-x', '1', 'x');
		expect(s.log).toEqual(['remove tavlo-1-x', 'revoke']);
	});
	it('keeps the key when Claude Code refuses the removal', async () => {
		const s = sides({ remove: true });
		await expect(removeClaudeLink(s.bridge, s.api, 'tavlo-1-x', '1', 'x')).rejects.toThrow('Failed to write the config');
		expect(s.log).toEqual(['remove tavlo-1-x']);
	});
});
