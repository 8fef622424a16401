export const manifest = (() => {
function __memo(fn) {
	let value;
	return () => value ??= (value = fn());
}

return {
	appDir: "_app",
	appPath: "_app",
	assets: new Set(["stores/appstore-en.png","stores/appstore-it.png","stores/play-en.png","stores/play-it.png","tavlo-logo.svg","tavlo-mark.svg","tavlo-wordmark.svg"]),
	mimeTypes: {".png":"image/png",".svg":"image/svg+xml"},
	_: {
		client: {start:"_app/immutable/entry/start.mxKw_dKW.js",app:"_app/immutable/entry/app.Clq1x3CY.js",imports:["_app/immutable/entry/start.mxKw_dKW.js","_app/immutable/chunks/DzpfitAN.js","_app/immutable/chunks/DO0KNDEv.js","_app/immutable/chunks/CKI_3aX0.js","_app/immutable/entry/app.Clq1x3CY.js","_app/immutable/chunks/Ck6Mp9YX.js","_app/immutable/chunks/DO0KNDEv.js","_app/immutable/chunks/CB6q0DHf.js","_app/immutable/chunks/s8nj_2Ii.js","_app/immutable/chunks/CKI_3aX0.js","_app/immutable/chunks/DC3jZIIl.js","_app/immutable/chunks/D_n4MVV2.js"],stylesheets:[],fonts:[],uses_env_dynamic_public:false},
		nodes: [
			__memo(() => import('./nodes/0.js')),
			__memo(() => import('./nodes/1.js')),
			__memo(() => import('./nodes/7.js'))
		],
		remotes: {
			
		},
		routes: [
			{
				id: "/preview",
				pattern: /^\/preview\/?$/,
				params: [],
				page: { layouts: [0,], errors: [1,], leaf: 2 },
				endpoint: null
			}
		],
		prerendered_routes: new Set(["/","/login","/app","/admin","/call"]),
		matchers: async () => {
			
			return {  };
		},
		server_assets: {}
	}
}
})();
