// Starting deploy, GitHub and script jobs as fresh turns of a project session.
import { claudeBridge, findMcpServer, mcpToolPrefix, type ClaudeCodeBridge } from '$lib/claude';
import { DEPLOY_BASE_TOOLS, deployJob, scriptItemsAfter, scriptJob, type DeployJob } from './jobs';
import type { ProjectSession } from './store.svelte';

export class NoWebflowServer extends Error {}

async function webflowPrefix(bridge: Pick<ClaudeCodeBridge, 'mcpServers'>): Promise<string | null> {
	const server = findMcpServer(await bridge.mcpServers(), 'webflow');
	return server ? mcpToolPrefix(server.name) : null;
}

/** The tools a deploy job gets, or a NoWebflowServer failure for a Webflow job without its server. */
export async function deployTools(job: DeployJob, session: Pick<ProjectSession, 'project'>, bridge: Pick<ClaudeCodeBridge, 'mcpServers'> = claudeBridge) {
	const { prompt, bash } = deployJob(job, session.project);
	const prefix = await webflowPrefix(bridge);
	if (job === 'webflow' && !prefix) throw new NoWebflowServer();
	const tools = [...DEPLOY_BASE_TOOLS, ...bash, ...(job === 'webflow' && prefix ? [prefix] : [])];
	return { prompt, tools: [...new Set(tools)] };
}

export async function startDeployJob(job: DeployJob, session: ProjectSession, bridge: Pick<ClaudeCodeBridge, 'mcpServers'> = claudeBridge) {
	const { prompt, tools } = await deployTools(job, session, bridge);
	await session.run(prompt, tools, { label: job === 'github' ? 'github' : 'deploy', fresh: true });
}

/** Starts a script job; false when nothing started (blank request, no bucket, or a bucket the storage would refuse). */
export async function startScriptJob(request: string, session: ProjectSession, bridge: Pick<ClaudeCodeBridge, 'mcpServers'> = claudeBridge): Promise<boolean> {
	const text = request.trim();
	if (!text || !session.project.scripts?.bucket) return false;
	const job = scriptJob(text, session.project);
	if (!job) return false;
	const prefix = await webflowPrefix(bridge);
	const tools = [...new Set([...DEPLOY_BASE_TOOLS, ...job.bash, ...(prefix ? [prefix] : [])])];
	recordScripts(session);
	await session.run(job.prompt, tools, { label: 'script', fresh: true });
	return true;
}

const recording = new WeakSet<ProjectSession>();

/** From now on, every script turn of the session that ends done adds the script it reports to the
 * record, whichever tab is on screen (also after questions answered in the Build tab). */
export function recordScripts(session: ProjectSession) {
	if (recording.has(session)) return;
	recording.add(session);
	session.onTurnEnd((s) => {
		if (s.label !== 'script' || s.status !== 'done' || !s.project.scripts) return;
		const items = scriptItemsAfter(s.project, s.result);
		if (items.length === (s.project.scripts.items ?? []).length) return;
		s.project = { ...s.project, scripts: { ...s.project.scripts, items } };
		void s.saveProject().catch(() => {});
	});
}
