
import root from '../root.js';
import { set_building, set_prerendering } from '$app/env/internal';
import { set_assets } from '$app/paths/internal/server';
import { set_manifest, set_read_implementation } from '__sveltekit/server';
import { set_private_env, set_public_env } from '../../../node_modules/@sveltejs/kit/src/runtime/shared-server.js';
import error from '../shared/error-template.js';

export const options = {
	app_template_contains_nonce: false,
	async: false,
	csp: {"mode":"auto","directives":{"upgrade-insecure-requests":false,"block-all-mixed-content":false},"reportOnly":{"upgrade-insecure-requests":false,"block-all-mixed-content":false}},
	csrf_check_origin: true,
	csrf_trusted_origins: [],
	embedded: false,
	env_public_prefix: 'PUBLIC_',
	env_private_prefix: '',
	hash_routing: false,
	hooks: null, // added lazily, via `get_hooks`
	preload_strategy: "modulepreload",
	root,
	service_worker: false,
	service_worker_options: undefined,
	server_error_boundaries: false,
	templates: {
		app: ({ head, body, assets, nonce, env }) => "<!doctype html>\n<html lang=\"it\" spellcheck=\"false\">\n\t<head>\n\t\t<meta charset=\"utf-8\" />\n\t\t<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\" />\n\t\t<title>Tavlo</title>\n\t\t" + head + "\n\t\t<style>html,body{margin:0;height:100%;background:#fbfaf8;overflow:hidden}</style>\n\t</head>\n\t<body data-sveltekit-preload-data=\"hover\">\n\t\t<script>\n\t\t\t(function () {\n\t\t\t\tif (navigator.userAgent.indexOf('Mac') !== -1) document.documentElement.setAttribute('data-os', 'mac');\n\t\t\t\tfunction quiet(el) {\n\t\t\t\t\tif (!el || !el.tagName) return;\n\t\t\t\t\tvar tag = el.tagName;\n\t\t\t\t\tvar editable = el.isContentEditable || tag === 'TEXTAREA' || (tag === 'INPUT');\n\t\t\t\t\tif (!editable) return;\n\t\t\t\t\tel.setAttribute('autocorrect', 'off');\n\t\t\t\t\tel.setAttribute('autocapitalize', 'off');\n\t\t\t\t\tel.spellcheck = false;\n\t\t\t\t}\n\t\t\t\tdocument.addEventListener('focusin', function (e) { quiet(e.target); }, true);\n\t\t\t})();\n\t\t</script>\n\t\t<div style=\"display: contents\">" + body + "</div>\n\t</body>\n</html>\n",
		error
	},
	version_hash: "qfouom"
};

export async function get_hooks() {
	let handle;
	let handleFetch;
	let handleError;
	let handleValidationError;
	let init;
	

	let reroute;
	let transport;
	

	return {
		handle,
		handleFetch,
		handleError,
		handleValidationError,
		init,
		reroute,
		transport
	};
}

export { set_assets, set_building, set_manifest, set_prerendering, set_private_env, set_public_env, set_read_implementation };
