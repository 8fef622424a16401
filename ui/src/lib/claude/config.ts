// Settings of the Claude Code screens: the hosts of the MCP servers recognised by kind, and the vendor's
// published install scripts.
const env = import.meta.env ?? {};

export const MCP_HOSTS = {
	webflow: String(env.VITE_TAVLO_WEBFLOW_MCP_HOST || 'mcp.webflow.com'),
	lumaro: String(env.VITE_TAVLO_LUMARO_MCP_HOST || 'mcp.lumaro.app'),
	figma: String(env.VITE_TAVLO_FIGMA_MCP_HOST || 'mcp.figma.com'),
};

export const CLAUDE_INSTALL_SCRIPT_URL: string = String(
	env.VITE_TAVLO_CLAUDE_INSTALL_SCRIPT_URL || 'https://claude.ai/install.ps1',
);
export const CLAUDE_INSTALL_SHELL_SCRIPT_URL: string = String(
	env.VITE_TAVLO_CLAUDE_INSTALL_SHELL_SCRIPT_URL || 'https://claude.ai/install.sh',
);

/** The one-liner that installs the CLI from a terminal of this system. */
export function installOneLiner(userAgent: string): string {
	return userAgent.includes('Windows')
		? `irm ${CLAUDE_INSTALL_SCRIPT_URL} | iex`
		: `curl -fsSL ${CLAUDE_INSTALL_SHELL_SCRIPT_URL} | bash`;
}
