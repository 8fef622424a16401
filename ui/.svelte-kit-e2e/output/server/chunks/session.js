import "clsx";
const API_BASE = "http://localhost:35939".replace(/\/+$/, "");
function bridge() {
  if (typeof window === "undefined") return null;
  const b = window.__TAVLO__;
  return b && typeof b.ipc === "string" && typeof b.token === "string" ? b : null;
}
function isDesktop() {
  return bridge() !== null;
}
function windowLabel() {
  return bridge()?.label ?? null;
}
class InvokeError extends Error {
  command;
  constructor(command, message) {
    super(message);
    this.name = "InvokeError";
    this.command = command;
  }
}
const channels = /* @__PURE__ */ new Map();
const eventHandlers = /* @__PURE__ */ new Map();
let listening = false;
function deliver(batch) {
  if (!Array.isArray(batch)) return;
  for (const item of batch) {
    if (!Array.isArray(item)) continue;
    if (item[0] === "c") channels.get(Number(item[1]))?.deliver(item[2]);
    else if (item[0] === "e") dispatchEvent(String(item[1]), item[2]);
  }
}
function dispatchEvent(name, payload) {
  const set = eventHandlers.get(name);
  if (!set) return;
  for (const handler of [...set]) {
    try {
      handler({ event: name, payload });
    } catch (e) {
      console.error(`Event handler for ${name} failed`, e);
    }
  }
}
function ensureListening() {
  if (listening || typeof window === "undefined" || !bridge()) return;
  if (typeof window.__tavloListen !== "function") return;
  listening = true;
  window.__tavloListen(deliver);
}
let nextChannelId = Date.now() * 1024;
class Channel {
  id;
  handler = null;
  queued = [];
  constructor(onmessage) {
    this.id = nextChannelId++;
    if (onmessage) this.handler = onmessage;
    channels.set(this.id, this);
    ensureListening();
  }
  set onmessage(handler) {
    this.handler = handler;
    const queued = this.queued;
    this.queued = [];
    for (const m of queued) handler(m);
  }
  /** Stops delivery; later messages for this channel are dropped. */
  close() {
    channels.delete(this.id);
    this.handler = null;
    this.queued = [];
  }
  /** @internal */
  deliver(message) {
    if (this.handler) this.handler(message);
    else this.queued.push(message);
  }
  toJSON() {
    return { __tavloChannel: this.id };
  }
}
async function listen(name, handler) {
  ensureListening();
  let set = eventHandlers.get(name);
  if (!set) eventHandlers.set(name, set = /* @__PURE__ */ new Set());
  const h = handler;
  set.add(h);
  return () => {
    eventHandlers.get(name)?.delete(h);
  };
}
async function once(name, handler) {
  const stop = await listen(name, (e) => {
    stop();
    handler(e);
  });
  return stop;
}
async function emit(name, payload) {
  if (!isDesktop()) {
    dispatchEvent(name, payload ?? null);
    return;
  }
  await invoke("plugin:event|emit", { event: name, payload: payload ?? null });
}
async function emitTo(target, name, payload) {
  if (!isDesktop()) {
    if (target === "main") dispatchEvent(name, payload ?? null);
    return;
  }
  await invoke("plugin:event|emit_to", { target, event: name, payload: payload ?? null });
}
const FETCH_SLOTS = 2;
let fetchesInFlight = 0;
async function viaFetch(b, command, body, headers, signal) {
  const response = await fetch(`${b.ipc}/invoke/${encodeURIComponent(command)}`, {
    method: "POST",
    headers: { ...headers, "x-tavlo-token": b.token },
    body,
    signal
  });
  if (!response.ok) throw new InvokeError(command, await response.text());
  return response;
}
async function answer(response) {
  const type = response.headers.get("content-type") ?? "";
  if (type.startsWith("application/octet-stream")) return new Uint8Array(await response.arrayBuffer());
  const text2 = await response.text();
  return text2 === "" ? null : JSON.parse(text2);
}
const PIECE = 256 << 10;
function joined(pieces, size) {
  if (pieces.length === 1) return pieces[0];
  const out = new Uint8Array(size);
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.byteLength;
  }
  return out;
}
class PageSocket {
  ws;
  ready;
  calls = /* @__PURE__ */ new Map();
  nextId = 1;
  gone = null;
  constructor(b) {
    this.ws = new WebSocket(`${b.ipc.replace(/^http/, "ws")}/ws`);
    this.ws.binaryType = "arraybuffer";
    this.ready = new Promise((resolve, reject) => {
      this.ws.onopen = () => {
        this.ws.send(b.token);
        resolve();
      };
      this.ws.onclose = () => {
        this.gone = new Error("the command channel closed");
        reject(this.gone);
        for (const [, c] of this.calls) {
          c.reject(new InvokeError(c.command, "the command channel closed"));
          c.stream?.fail?.(new InvokeError(c.command, "the command channel closed"));
        }
        this.calls.clear();
        if (socket === this) socket = null;
      };
    });
    this.ready.catch(() => {
    });
    this.ws.onmessage = (e) => this.received(e.data);
  }
  received(data) {
    if (typeof data === "string") {
      const m = JSON.parse(data);
      const c2 = this.calls.get(m.id);
      if (!c2) return;
      if ("ok" in m) {
        this.calls.delete(m.id);
        c2.resolve(m.ok);
      } else if ("err" in m && !("end" in m)) {
        this.calls.delete(m.id);
        c2.reject(new InvokeError(c2.command, m.err));
      } else if ("raw" in m) {
        this.expect(c2, m.raw, (bytes) => {
          this.calls.delete(m.id);
          c2.resolve(bytes);
        });
      } else if ("stream" in m) {
        c2.resolve(this.streamOf(m.id, c2));
      } else if ("part" in m) {
        this.expect(c2, m.part, (bytes) => {
          const want = c2.stream?.wanted;
          if (c2.stream) c2.stream.wanted = null;
          want?.(bytes);
        });
      } else if ("end" in m) {
        this.calls.delete(m.id);
        if (m.err !== void 0) c2.stream?.fail?.(new InvokeError(c2.command, m.err));
        else {
          const want = c2.stream?.wanted;
          if (c2.stream) c2.stream.wanted = null;
          want?.(null);
        }
      }
      return;
    }
    const buffer = data;
    const id = new DataView(buffer).getUint32(0);
    const c = this.calls.get(id);
    if (!c?.bytes) return;
    const piece = new Uint8Array(buffer, 4);
    c.bytes.pieces.push(piece);
    c.bytes.got += piece.byteLength;
    if (c.bytes.got >= c.bytes.size) {
      const { pieces, size, done } = c.bytes;
      c.bytes = void 0;
      done(joined(pieces, size));
    }
  }
  expect(c, size, done) {
    if (size === 0) return done(new Uint8Array(0));
    c.bytes = { size, pieces: [], got: 0, done };
  }
  // A streamed reply as a Response whose body asks for one part at a time.
  streamOf(id, c) {
    c.stream = { wanted: null, fail: null };
    const body = new ReadableStream(
      {
        pull: (controller) => new Promise((resolve) => {
          if (!c.stream) return resolve();
          if (this.gone) {
            controller.error(new InvokeError(c.command, "the command channel closed"));
            return resolve();
          }
          c.stream.wanted = (part) => {
            if (part) controller.enqueue(part);
            else controller.close();
            resolve();
          };
          c.stream.fail = (e) => {
            controller.error(e);
            resolve();
          };
          this.ws.send(JSON.stringify({ pull: id }));
        }),
        cancel: () => {
          this.calls.delete(id);
          if (this.ws.readyState === WebSocket.OPEN) this.ws.send(JSON.stringify({ cancel: id }));
        }
      },
      { highWaterMark: 0 }
    );
    return new Response(body, { headers: { "content-type": "application/octet-stream" } });
  }
  async call(command, body, headers, signal) {
    await this.ready;
    const id = this.nextId++;
    const result = new Promise((resolve, reject) => this.calls.set(id, { command, resolve, reject }));
    const xHeaders = {};
    for (const [k, v] of Object.entries(headers)) if (k.toLowerCase().startsWith("x-")) xHeaders[k] = v;
    if (typeof body === "string") {
      this.ws.send(`{"id":${id},"cmd":${JSON.stringify(command)},"headers":${JSON.stringify(xHeaders)},"args":${body || "{}"}}`);
    } else {
      const bytes = body instanceof Blob ? new Uint8Array(await body.arrayBuffer()) : body instanceof Uint8Array ? body : new Uint8Array(body);
      this.ws.send(JSON.stringify({ id, cmd: command, headers: xHeaders, raw: bytes.byteLength }));
      for (let at = 0; at < bytes.byteLength; at += PIECE) {
        const n = Math.min(PIECE, bytes.byteLength - at);
        const frame = new Uint8Array(4 + n);
        new DataView(frame.buffer).setUint32(0, id);
        frame.set(bytes.subarray(at, at + n), 4);
        this.ws.send(frame);
      }
    }
    if (signal) {
      const stop = () => {
        const c = this.calls.get(id);
        if (!c) return;
        this.calls.delete(id);
        if (c.stream) this.ws.send(JSON.stringify({ cancel: id }));
        c.reject(new DOMException("The request was aborted", "AbortError"));
        c.stream?.fail?.(new DOMException("The request was aborted", "AbortError"));
      };
      if (signal.aborted) stop();
      else signal.addEventListener("abort", stop, { once: true });
    }
    return result;
  }
}
let socket = null;
async function send(command, body, headers) {
  const b = bridge();
  if (!b) throw new InvokeError(command, "not inside the desktop shell");
  ensureListening();
  if (fetchesInFlight >= FETCH_SLOTS && typeof WebSocket !== "undefined") {
    return (socket ??= new PageSocket(b)).call(command, body, headers);
  }
  fetchesInFlight++;
  try {
    return await answer(await viaFetch(b, command, body, headers));
  } finally {
    fetchesInFlight--;
  }
}
async function invokeStreamed(command, args, signal) {
  const b = bridge();
  if (!b) throw new InvokeError(command, "not inside the desktop shell");
  const body = JSON.stringify(args);
  const headers = { "content-type": "application/json" };
  if (fetchesInFlight >= FETCH_SLOTS && typeof WebSocket !== "undefined") {
    const response = await (socket ??= new PageSocket(b)).call(command, body, headers, signal);
    return { response, release: () => {
    } };
  }
  fetchesInFlight++;
  let released = false;
  const release = () => {
    if (!released) fetchesInFlight--;
    released = true;
  };
  try {
    const response = await viaFetch(b, command, body, headers, signal);
    if (!response.body) throw new InvokeError(command, "the body stream is missing");
    return { response, release };
  } catch (e) {
    release();
    throw e;
  }
}
function invoke(command, args = {}) {
  return send(command, JSON.stringify(args), { "content-type": "application/json" });
}
function invokeRaw(command, bytes, headers = {}) {
  for (const name of Object.keys(headers)) {
    if (!name.toLowerCase().startsWith("x-")) {
      return Promise.reject(new InvokeError(command, `header ${name} is not an x- header`));
    }
  }
  return send(command, bytes, { ...headers, "content-type": "application/octet-stream" });
}
function headerText(value) {
  return encodeURIComponent(value);
}
const sets = /* @__PURE__ */ Object.assign({ "./sets/app.ts": () => import("./app.js"), "./sets/deep-link.ts": () => import("./deep-link.js"), "./sets/dialog.ts": () => import("./dialog.js"), "./sets/event.ts": () => import("./event.js"), "./sets/fs.ts": () => import("./fs.js"), "./sets/http.ts": () => import("./http.js"), "./sets/notification.ts": () => import("./notification.js"), "./sets/opener.ts": () => import("./opener.js"), "./sets/os.ts": () => import("./os.js"), "./sets/path.ts": () => import("./path.js"), "./sets/process.ts": () => import("./process.js"), "./sets/updater.ts": () => import("./updater.js"), "./sets/webview.ts": () => import("./webview.js"), "./sets/window.ts": () => import("./window.js") });
async function loadSet(name) {
  const load = sets[`./sets/${name}.ts`];
  if (!load) return null;
  try {
    return await load();
  } catch (e) {
    console.error(`Command set ${name} could not be loaded`, e);
    return null;
  }
}
let shellFetch = null;
async function httpFetch(url, init) {
  if (isDesktop()) {
    shellFetch ??= loadSet("http").then((set) => set?.fetch ?? null);
    const fn = await shellFetch;
    if (fn) return fn(url, init);
  }
  return globalThis.fetch(url, init);
}
class TavloApiError extends Error {
  status;
  constructor(status) {
    super(`tavlo-api answered ${status}`);
    this.name = "TavloApiError";
    this.status = status;
  }
}
class ApiAnswerError extends Error {
  status;
  constructor(status, message) {
    super(message);
    this.status = status;
  }
}
class AdminApiError extends ApiAnswerError {
  constructor(status, message) {
    super(status, message);
    this.name = "AdminApiError";
  }
}
async function answerMessage(response) {
  let body = null;
  try {
    body = await response.json();
  } catch {
    body = null;
  }
  const message = body?.error?.message;
  return typeof message === "string" && message ? message : `tavlo-api ${response.status}`;
}
const KNOWN_MODULES = [
  "site_builder",
  "site_feedback",
  "whatsapp",
  "telegram",
  "quotes",
  "mcp",
  "archivio",
  "progetto",
  "manutenzione",
  "conformita",
  "analisi",
  "automazioni",
  "onboarding",
  "bandi",
  "contenuti",
  "fatture",
  "brand"
];
const MODULE_GROUPS = ["sites", "messaging", "admin", "integrations", "other"];
const MODULES_HEADER_NAME = "X-Tavlo-Modules";
const MODULES_HEADER_VALUE = KNOWN_MODULES.join(",");
const known = new Set(KNOWN_MODULES);
const groups = new Set(MODULE_GROUPS);
const text = (v) => typeof v === "string" ? v : "";
function normalizeModules(answer2) {
  const out = {};
  const companies = answer2?.companies;
  if (!Array.isArray(companies)) return out;
  for (const c of companies) {
    if (!c || typeof c !== "object" || c.id == null) continue;
    const list = [];
    for (const m of Array.isArray(c.modules) ? c.modules : []) {
      if (!m || typeof m !== "object" || !known.has(m.id)) continue;
      if (m.status !== "active" && m.status !== "trial") continue;
      list.push({
        id: m.id,
        instance: m.instance == null ? "" : String(m.instance),
        label: text(m.label),
        description: text(m.description),
        icon: text(m.icon),
        iconUrl: typeof m.iconUrl === "string" ? m.iconUrl : null,
        group: groups.has(m.group) ? m.group : "",
        status: m.status,
        endsAt: typeof m.endsAt === "string" ? m.endsAt : null,
        blocks: Array.isArray(m.blocks) ? m.blocks : []
      });
    }
    out[String(c.id)] = list;
  }
  return out;
}
const viewAsState = { company: null };
function viewAsHeaders() {
  const id = viewAsState.company?.id;
  if (!id) return {};
  const segments = String(id).split("/");
  return { "X-Tavlo-As-Client": segments[segments.length - 1] };
}
function headerObject(init) {
  const out = {};
  if (!init) return out;
  new Headers(init).forEach((value, name) => {
    out[name] = value;
  });
  return out;
}
function merged(...parts) {
  const out = new Headers();
  for (const part of parts) for (const [k, v] of Object.entries(part)) out.set(k, v);
  return headerObject(out);
}
function createApiClient({ tokens: tokens2, http, base }) {
  async function authorised(p, options, extra, fail) {
    const token = await tokens2.getAccessToken();
    if (!token) throw new TavloApiError(401);
    const send2 = (t) => http(`${base}/app${p}`, {
      ...options,
      headers: merged(headerObject(options.headers), extra(), { [MODULES_HEADER_NAME]: MODULES_HEADER_VALUE }, { Authorization: `Bearer ${t}` })
    });
    let response = await send2(token);
    if (response.status === 401) {
      const next = await tokens2.forceRefresh();
      if (!next) throw new TavloApiError(401);
      response = await send2(next);
    }
    if (!response.ok) throw fail(response.status, await answerMessage(response));
    return response;
  }
  function apiFetch(p, options = {}) {
    return authorised(p, options, viewAsHeaders, (s, m) => new ApiAnswerError(s, m));
  }
  function adminFetch(p, options = {}) {
    return authorised(p, options, () => ({}), (s, m) => new AdminApiError(s, m));
  }
  async function fetchModules(accessToken) {
    const response = await http(`${base}/app/modules`, {
      headers: merged(viewAsHeaders(), { [MODULES_HEADER_NAME]: MODULES_HEADER_VALUE }, { Authorization: `Bearer ${accessToken}` })
    });
    if (!response.ok) throw new TavloApiError(response.status);
    return normalizeModules(await response.json());
  }
  return { apiFetch, adminFetch, fetchModules };
}
function desktopBackend(sep = "/") {
  let loaded = null;
  const fs = () => loaded ??= loadSet("fs").then((set) => {
    if (!set) throw new Error("the file-access command set is not available");
    return set;
  });
  const base = async () => (await fs()).BaseDirectory.AppData;
  return {
    sep,
    exists: async (p) => (await fs()).exists(p, { baseDir: await base() }),
    readText: async (p) => (await fs()).readTextFile(p, { baseDir: await base() }),
    writeText: async (p, text2, options) => (await fs()).writeTextFile(p, text2, { baseDir: await base(), createNew: options?.createNew }),
    rename: async (a, b) => (await fs()).rename(a, b, { oldPathBaseDir: await base(), newPathBaseDir: await base() }),
    remove: async (p) => (await fs()).remove(p, { baseDir: await base() }),
    mkdirAll: async (p) => (await fs()).mkdir(p, { baseDir: await base(), recursive: true })
  };
}
function normalizePath(path, sep) {
  return path.split(/[\\/]+/).filter((p) => p !== "").join(sep);
}
function parentOf(path, sep) {
  const parts = normalizePath(path, sep).split(sep);
  parts.pop();
  return parts.join(sep);
}
const caches = /* @__PURE__ */ new WeakMap();
function cacheOf(fs) {
  let c = caches.get(fs);
  if (!c) caches.set(fs, c = /* @__PURE__ */ new Map());
  return c;
}
function copy(value) {
  const text2 = JSON.stringify(value);
  return text2 === void 0 ? void 0 : JSON.parse(text2);
}
function isObject(v) {
  return typeof v === "object" && v !== null && !Array.isArray(v);
}
async function ensureParent(fs, path) {
  const parent = parentOf(path, fs.sep);
  if (!parent) return;
  try {
    if (!await fs.exists(parent)) await fs.mkdirAll(parent);
  } catch (e) {
    console.error(`Could not create the folder ${parent}`, e);
  }
}
async function writeJsonAtomic(fs, path, value, pretty = true) {
  const target = normalizePath(path, fs.sep);
  const text2 = typeof value === "string" ? value : JSON.stringify(value, null, pretty ? 2 : void 0);
  await ensureParent(fs, target);
  const tmp = `${target}.tmp`;
  await fs.writeText(tmp, text2);
  try {
    await fs.rename(tmp, target);
  } catch (e) {
    try {
      await fs.remove(tmp);
    } catch {
    }
    throw e;
  }
}
async function createWithDefaults(fs, path, defaults) {
  try {
    await fs.writeText(path, JSON.stringify(defaults, null, 2), { createNew: true });
  } catch {
    console.error(`Could not create ${path} with defaults`);
  }
}
async function readJsonOrReset(fs, path, defaults, now = Date.now) {
  const p = normalizePath(path, fs.sep);
  await ensureParent(fs, p);
  let text2;
  try {
    text2 = await fs.readText(p);
  } catch (e) {
    let exists = true;
    try {
      exists = await fs.exists(p);
    } catch {
      exists = true;
    }
    if (exists) throw e;
    await createWithDefaults(fs, p, defaults);
    return copy(defaults);
  }
  try {
    return JSON.parse(text2);
  } catch {
    const aside = `${p}.corrupt-${now()}`;
    await fs.rename(p, aside);
    console.warn(`Unreadable JSON in ${p}, moved to ${aside}`);
    await createWithDefaults(fs, p, defaults);
    return copy(defaults);
  }
}
class JsonFileStore {
  path;
  fs;
  constructor(fs, name) {
    this.fs = fs;
    this.path = normalizePath(`stores/${name}`, fs.sep);
  }
  async open() {
    const cache = cacheOf(this.fs);
    const existing = cache.get(this.path);
    if (existing) {
      await existing.loaded;
      return existing;
    }
    const entry = { data: {}, loaded: Promise.resolve(), saved: Promise.resolve() };
    cache.set(this.path, entry);
    entry.loaded = (async () => {
      try {
        const value = await readJsonOrReset(this.fs, this.path, {});
        entry.data = isObject(value) ? value : {};
      } catch (e) {
        cache.delete(this.path);
        throw e;
      }
    })();
    await entry.loaded;
    return entry;
  }
  save(entry) {
    const write = entry.saved.then(() => writeJsonAtomic(this.fs, this.path, entry.data));
    entry.saved = write.catch(() => void 0);
    return write;
  }
  async get(key) {
    const entry = await this.open();
    return key in entry.data ? copy(entry.data[key]) : void 0;
  }
  /** The value as the file holds it now, past this page's cache (another window may have written it). */
  async peek(key) {
    try {
      const value = JSON.parse(await this.fs.readText(this.path));
      return isObject(value) && key in value ? value[key] : void 0;
    } catch {
      return void 0;
    }
  }
  async set(key, value) {
    const entry = await this.open();
    const c = copy(value);
    if (c === void 0) delete entry.data[key];
    else entry.data[key] = c;
    await this.save(entry);
    return value;
  }
  async del(key) {
    const entry = await this.open();
    delete entry.data[key];
    await this.save(entry);
  }
  async clear() {
    const entry = await this.open();
    entry.data = {};
    await this.save(entry);
  }
}
const PREFIX = "tavlo-file:";
function localStorageBackend(storage = localStorage) {
  const key = (p) => PREFIX + p;
  return {
    sep: "/",
    async exists(p) {
      return storage.getItem(key(p)) !== null || Object.keys(storage).some((k) => k.startsWith(key(p) + "/"));
    },
    async readText(p) {
      const v = storage.getItem(key(p));
      if (v === null) throw new Error(`No such file: ${p}`);
      return v;
    },
    async writeText(p, text2, options) {
      if (options?.createNew && storage.getItem(key(p)) !== null) throw new Error(`File exists: ${p}`);
      storage.setItem(key(p), text2);
    },
    async rename(a, b) {
      const v = storage.getItem(key(a));
      if (v === null) throw new Error(`No such file: ${a}`);
      storage.setItem(key(b), v);
      storage.removeItem(key(a));
    },
    async remove(p) {
      storage.removeItem(key(p));
    },
    async mkdirAll() {
    }
  };
}
let platform = null;
function platformBackend() {
  return platform ??= isDesktop() ? desktopBackend() : localStorageBackend();
}
function openStore(name) {
  return new JsonFileStore(platformBackend(), name);
}
const ACCOUNT_QUERY = `query Account($ns: String!) {
  customer {
    displayName
    emailAddress { emailAddress }
    companyContacts(first: 20) {
      nodes {
        company {
          id
          name
          logo: metafield(namespace: $ns, key: "brand_logo") { reference { ... on MediaImage { image { url altText } } } }
          color: metafield(namespace: $ns, key: "brand_color") { value }
          colorSecondary: metafield(namespace: $ns, key: "brand_color_secondary") { value }
        }
      }
    }
  }
}`;
class CustomerApiError extends Error {
  kind;
  constructor(kind, message) {
    super(message);
    this.name = "CustomerApiError";
    this.kind = kind;
  }
}
function colour(v) {
  const text2 = typeof v === "string" ? v.trim() : "";
  return /^#[0-9a-fA-F]{6}$/.test(text2) ? text2.toLowerCase() : null;
}
function mapAccount(data) {
  const customer = data?.customer ?? {};
  const seen = /* @__PURE__ */ new Set();
  const companies = [];
  const contacts = customer.companyContacts?.nodes ?? customer.companyContacts?.edges?.map((e) => e.node) ?? [];
  for (const contact of contacts) {
    const c = contact?.company;
    if (!c || typeof c.id !== "string" || seen.has(c.id)) continue;
    seen.add(c.id);
    const name = typeof c.name === "string" ? c.name : "";
    const image = c.logo?.reference?.image;
    companies.push({
      id: c.id,
      name,
      logo: image && typeof image.url === "string" && image.url ? { url: image.url, alt: image.altText || name } : null,
      color: colour(c.color?.value),
      colorSecondary: colour(c.colorSecondary?.value)
    });
  }
  const collator = new Intl.Collator("it");
  companies.sort((a, b) => collator.compare(a.name, b.name));
  const email = customer.emailAddress?.emailAddress ?? "";
  return { name: customer.displayName || email, email, companies };
}
class AccountService {
  store;
  tokens;
  o;
  constructor(options) {
    this.o = options;
    this.store = options.store;
    this.tokens = options.tokens;
  }
  hasSession() {
    return this.tokens.hasSession();
  }
  saveToken(record) {
    return this.tokens.saveToken({ ...record, clientId: record.clientId || this.o.clientId });
  }
  async chosenCompany() {
    return await this.store.get("company") ?? null;
  }
  async chooseCompany(company) {
    if (company == null) await this.store.del("company");
    else await this.store.set("company", company);
  }
  async query(token) {
    const response = await this.o.http(this.o.accountEndpoint, {
      method: "POST",
      headers: { "Content-Type": "application/json", Authorization: token },
      body: JSON.stringify({ query: ACCOUNT_QUERY, variables: { ns: this.o.namespace } })
    });
    if (response.status === 401 || response.status === 403) {
      throw new CustomerApiError("unauthorized", "Customer Account API rejected the token");
    }
    if (!response.ok) throw new CustomerApiError("http_error", `Customer Account API returned ${response.status}`);
    const body = await response.json();
    if (Array.isArray(body?.errors) && body.errors.length > 0) {
      throw new CustomerApiError("graphql_error", body.errors.map((e) => e?.message ?? "").join("; "));
    }
    return mapAccount(body?.data);
  }
  /** The signed-in account, or null when there is no usable session. */
  async account() {
    const token = await this.tokens.getAccessToken();
    if (!token) return null;
    try {
      return await this.query(token);
    } catch (e) {
      if (!(e instanceof CustomerApiError && e.kind === "unauthorized")) {
        console.warn("Account lookup failed", e);
        throw e;
      }
    }
    const next = await this.tokens.forceRefresh();
    if (!next) return null;
    try {
      return await this.query(next);
    } catch (e) {
      if (e instanceof CustomerApiError && e.kind === "unauthorized") {
        console.warn("Account lookup failed after refresh", e);
        await this.tokens.clear();
        return null;
      }
      console.warn("Account lookup failed", e);
      throw e;
    }
  }
  async modules() {
    const token = await this.tokens.getAccessToken();
    if (!token) return null;
    try {
      return await this.o.fetchModules(token);
    } catch (e) {
      const status = e instanceof TavloApiError ? e.status : 0;
      if (status === 401) {
        const next = await this.tokens.forceRefresh();
        if (!next) return null;
        return this.o.fetchModules(next);
      }
      if (status === 0 || status >= 500) {
        await (this.o.sleep ?? ((ms) => new Promise((r) => setTimeout(r, ms))))(2e3);
        return this.o.fetchModules(token);
      }
      throw e;
    }
  }
  async logout() {
    try {
      await this.tokens.clear();
    } catch (e) {
      console.error("Sign-out could not clear the store", e);
    }
    try {
      await this.chooseCompany(null);
    } catch (e) {
      console.error("Sign-out could not clear the store", e);
    }
    (this.o.leave ?? (() => location.replace("/")))();
  }
}
const __vite_import_meta_env__ = { "VITE_TAVLO_ACCOUNT_API_BASE": "http://localhost:35939", "VITE_TAVLO_ACCOUNT_BASE": "http://localhost:35939" };
const env = __vite_import_meta_env__;
const SHOP_ID = env.VITE_TAVLO_SHOP_ID || "484202766105";
const CLIENT_ID = env.VITE_TAVLO_CLIENT_ID || "7d3c7f3e-2b8a-4c55-9d1e-6f0a4e9b1c21";
const ACCOUNT_BASE = env.VITE_TAVLO_ACCOUNT_BASE.replace(/\/+$/, "");
const ACCOUNT_API_BASE = env.VITE_TAVLO_ACCOUNT_API_BASE.replace(/\/+$/, "");
const SHOP_APP_ID = env.VITE_TAVLO_SHOP_APP_ID || "311874011137";
const REDIRECT_SCHEME = `shop.${SHOP_ID}.app`;
const REDIRECT_URI = `${REDIRECT_SCHEME}://callback`;
const SCOPE = "openid email customer-account-api:full";
const AUTHORIZE_ENDPOINT = `${ACCOUNT_BASE}/authentication/oauth/authorize`;
const TOKEN_ENDPOINT = `${ACCOUNT_BASE}/authentication/oauth/token`;
const ACCOUNT_API_ENDPOINT = `${ACCOUNT_API_BASE}/${SHOP_ID}/account/customer/api/2026-10/graphql`;
const METAFIELD_NAMESPACE = `app--${SHOP_APP_ID}`;
const PENDING_MAX_AGE_MS = 6e5;
const SIGN_IN_TIMEOUT_MS = 3e5;
function base64url(bytes) {
  let s = "";
  for (const b of bytes) s += String.fromCharCode(b);
  return btoa(s).replace(/\+/g, "-").replace(/\//g, "_").replace(/=+$/, "");
}
function base64urlDecode(text2) {
  const b64 = text2.replace(/-/g, "+").replace(/_/g, "/");
  const padded = b64 + "=".repeat((4 - b64.length % 4) % 4);
  const bin = atob(padded);
  return Uint8Array.from(bin, (c) => c.charCodeAt(0));
}
function randomToken(bytes) {
  const buf = new Uint8Array(bytes);
  crypto.getRandomValues(buf);
  return base64url(buf);
}
async function codeChallenge(verifier) {
  const digest = await crypto.subtle.digest("SHA-256", new TextEncoder().encode(verifier));
  return base64url(new Uint8Array(digest));
}
async function pkceValues() {
  const state = randomToken(32);
  const nonce = randomToken(16);
  const codeVerifier = randomToken(32);
  return { state, nonce, codeVerifier, codeChallenge: await codeChallenge(codeVerifier) };
}
function decodeJwt(token) {
  const parts = token.split(".");
  if (parts.length !== 3) throw new Error("not a JWT");
  const payload = JSON.parse(new TextDecoder().decode(base64urlDecode(parts[1])));
  if (!payload || typeof payload !== "object") throw new Error("the payload is not an object");
  return payload;
}
class AuthError extends Error {
  code;
  detail;
  constructor(code, detail) {
    super(`${code}: ${detail}`);
    this.name = "AuthError";
    this.code = code;
    this.detail = detail;
  }
}
const PENDING = "pendingAuth";
async function buildAuthorizeUrl(s, extra = {}) {
  const { state, nonce, codeVerifier, codeChallenge: codeChallenge2 } = await pkceValues();
  const record = {
    state,
    nonce,
    codeVerifier,
    redirectUri: s.redirectUri,
    clientId: s.clientId,
    createdAt: (s.now ?? Date.now)()
  };
  await s.store.set(PENDING, record);
  const url = new URL(s.authorizeEndpoint);
  const q = url.searchParams;
  q.set("scope", SCOPE);
  q.set("client_id", s.clientId);
  q.set("response_type", "code");
  q.set("redirect_uri", s.redirectUri);
  q.set("state", state);
  q.set("nonce", nonce);
  q.set("code_challenge", codeChallenge2);
  q.set("code_challenge_method", "S256");
  if (extra.acr_values) q.set("acr_values", extra.acr_values);
  if (extra.login_hint) q.set("login_hint", extra.login_hint);
  return url.toString();
}
function schemeAndPath(u) {
  return [u.protocol, u.pathname.replace(/^\/\/[^/]*/, "") || "/"];
}
async function exchangeCallback(address, s) {
  const now = s.now ?? Date.now;
  let url;
  try {
    url = new URL(address);
  } catch {
    throw new AuthError("STATE_MISMATCH", `Unparseable callback URL: ${address}`);
  }
  const expected = new URL(s.redirectUri);
  const [scheme, p] = schemeAndPath(url);
  const [eScheme, eP] = schemeAndPath(expected);
  if (scheme !== eScheme || p !== eP) {
    throw new AuthError("STATE_MISMATCH", `Unexpected callback target: ${url.protocol}//${url.host}${url.pathname}`);
  }
  const q = url.searchParams;
  const error = q.get("error");
  if (error !== null) {
    const detail = q.get("error_description") ?? error;
    throw new AuthError(error === "access_denied" ? "OAUTH_DENIED" : "OAUTH_ERROR", detail);
  }
  const pending = await s.store.get(PENDING);
  if (!pending) throw new AuthError("STATE_EXPIRED", "No login was in progress");
  if (now() - pending.createdAt > PENDING_MAX_AGE_MS) {
    await s.store.del(PENDING);
    throw new AuthError("STATE_EXPIRED", "The login attempt timed out");
  }
  if (q.get("state") !== pending.state) throw new AuthError("STATE_MISMATCH", "State parameter did not match");
  const code = q.get("code");
  if (!code) throw new AuthError("OAUTH_ERROR", "Callback carried no authorization code");
  await s.store.del(PENDING);
  const form = new URLSearchParams();
  form.set("grant_type", "authorization_code");
  form.set("client_id", pending.clientId);
  form.set("redirect_uri", pending.redirectUri);
  form.set("code", code);
  form.set("code_verifier", pending.codeVerifier);
  let response;
  try {
    response = await s.http(s.tokenEndpoint, {
      method: "POST",
      headers: { "Content-Type": "application/x-www-form-urlencoded" },
      body: form.toString()
    });
  } catch (e) {
    throw new AuthError("NETWORK_UNAVAILABLE", e instanceof Error ? e.message : String(e));
  }
  if (response.status >= 500) throw new AuthError("SHOPIFY_UNAVAILABLE", `Token endpoint returned ${response.status}`);
  let body;
  try {
    body = await response.json();
  } catch {
    throw new AuthError("SHOPIFY_UNAVAILABLE", "Token endpoint returned an unreadable body");
  }
  if (!response.ok || typeof body?.access_token !== "string" || !body.access_token) {
    const err = typeof body?.error === "string" ? body.error : "";
    const detail = `${err || response.status}: ${body?.error_description ?? ""}`;
    const code2 = err === "invalid_client" || err === "invalid_request" ? "CLIENT_MISCONFIGURED" : "CODE_EXCHANGE_FAILED";
    throw new AuthError(code2, detail);
  }
  if (typeof body.id_token === "string") {
    let payload;
    try {
      payload = decodeJwt(body.id_token);
    } catch (e) {
      throw new AuthError("NONCE_MISMATCH", `id_token could not be decoded: ${e instanceof Error ? e.message : e}`);
    }
    if (payload.nonce !== pending.nonce) throw new AuthError("NONCE_MISMATCH", "id_token nonce did not match");
  }
  const expiresIn = typeof body.expires_in === "number" ? body.expires_in : 3600;
  const record = {
    accessToken: body.access_token,
    refreshToken: typeof body.refresh_token === "string" ? body.refresh_token : "",
    expiresAt: now() + expiresIn * 1e3,
    clientId: pending.clientId
  };
  if (typeof body.id_token === "string") record.idToken = body.id_token;
  return record;
}
class SignInController {
  status = "idle";
  error = null;
  timer = null;
  ports;
  constructor(ports) {
    this.ports = ports;
  }
  stopTimer() {
    if (this.timer !== null) clearTimeout(this.timer);
    this.timer = null;
  }
  fail(error) {
    this.stopTimer();
    this.error = error;
    this.status = "error";
  }
  async startLogin() {
    this.stopTimer();
    this.error = null;
    let url;
    try {
      url = await buildAuthorizeUrl(this.ports.settings());
    } catch (e) {
      this.fail(e instanceof AuthError ? e : new AuthError("CLIENT_MISCONFIGURED", e instanceof Error ? e.message : String(e)));
      return;
    }
    this.status = "awaiting";
    try {
      await this.ports.openWindow(url);
    } catch (e) {
      this.fail(new AuthError("BROWSER_OPEN_FAILED", e instanceof Error ? e.message : String(e)));
      return;
    }
    if (this.status !== "awaiting") return;
    this.timer = setTimeout(
      () => {
        this.timer = null;
        if (this.status !== "awaiting") return;
        void this.ports.closeWindows().catch(() => void 0);
        this.fail(new AuthError("TIMEOUT", "The sign-in window was still open after the time-out"));
      },
      this.ports.timeoutMs ?? SIGN_IN_TIMEOUT_MS
    );
  }
  /** Checks a redirect address, exchanges its code and saves the tokens; true when signed in. */
  async handleCallback(address) {
    this.stopTimer();
    this.status = "exchanging";
    try {
      const record = await exchangeCallback(address, this.ports.settings());
      await this.ports.saveToken(record);
      this.error = null;
      this.status = "signed-in";
      return true;
    } catch (e) {
      const err = e instanceof AuthError ? e : new AuthError("CODE_EXCHANGE_FAILED", e instanceof Error ? e.message : String(e));
      if (err.code === "STATE_EXPIRED") {
        let session = false;
        try {
          session = await this.ports.hasSession();
        } catch {
          session = false;
        }
        if (session) {
          this.error = null;
          this.status = "signed-in";
          return true;
        }
      }
      console.warn("Login failed", err.code, err.detail);
      this.fail(err);
      return false;
    }
  }
  async cancel() {
    this.stopTimer();
    try {
      await this.ports.closeWindows();
    } catch {
    }
    try {
      await this.ports.settings().store.del("pendingAuth");
    } catch (e) {
      console.error("Pending sign-in not cleared", e);
    }
    this.status = "idle";
    this.error = null;
  }
  windowClosed() {
    if (this.status === "awaiting") void this.cancel();
  }
  reset() {
    this.stopTimer();
    this.status = "idle";
    this.error = null;
  }
}
const EARLY_MS = 12e4;
const KEY = "token";
function hasTokens(v) {
  const r = v;
  return !!r && typeof r.accessToken === "string" && typeof r.refreshToken === "string";
}
function metadata(record) {
  const { accessToken, refreshToken, ...rest } = record;
  return { ...rest, secrets: "keychain" };
}
function webLock(name) {
  return (fn) => {
    const locks = typeof navigator === "undefined" ? void 0 : navigator.locks;
    return locks ? locks.request(name, fn) : fn();
  };
}
class TokenManager {
  current = null;
  loaded = false;
  loading = null;
  inFlight = null;
  lastFailure = null;
  unsaved = false;
  o;
  constructor(options) {
    this.o = { ...options, lock: options.lock ?? ((fn) => fn()), now: options.now ?? Date.now };
  }
  getLastFailure() {
    return this.lastFailure ? { ...this.lastFailure } : null;
  }
  async hasSession() {
    await this.load();
    return this.current !== null;
  }
  async getAccessToken() {
    await this.load();
    if (!this.current) return null;
    if (this.unsaved) await this.persist();
    if (this.current.expiresAt - EARLY_MS > this.o.now()) return this.current.accessToken;
    return this.refresh();
  }
  /** Refreshes now, joining a refresh that is already running. */
  async forceRefresh() {
    await this.load();
    if (!this.current) return null;
    return this.refresh(true);
  }
  async saveToken(record) {
    this.current = { ...record };
    this.loaded = true;
    this.lastFailure = null;
    this.unsaved = true;
    await this.persist();
  }
  async clear() {
    this.current = null;
    this.loaded = true;
    this.unsaved = false;
    await this.o.store.del(KEY);
    try {
      await this.o.secrets.delete();
    } catch (e) {
      console.error("The keychain entry could not be removed", e);
    }
  }
  // ---- storage ----
  load() {
    if (this.loaded) return Promise.resolve();
    this.loading ??= (async () => {
      try {
        const record = await this.readStorage();
        if (!this.loaded) {
          this.current = record;
          this.loaded = true;
        }
      } finally {
        this.loading = null;
      }
    })();
    return this.loading;
  }
  async readStorage() {
    const meta = await this.o.store.get(KEY);
    if (!meta || typeof meta !== "object") return null;
    if (meta.secrets === "keychain") {
      let parsed;
      try {
        const text2 = await this.o.secrets.get();
        parsed = text2 ? JSON.parse(text2) : null;
      } catch {
        return null;
      }
      if (!hasTokens(parsed)) return null;
      const { secrets, ...rest } = meta;
      return { ...rest, accessToken: parsed.accessToken, refreshToken: parsed.refreshToken };
    }
    if (!hasTokens(meta)) return null;
    const record = { ...meta };
    try {
      await this.writeStorage(record);
    } catch (e) {
      console.error("The token could not leave the file", e);
      this.unsaved = true;
      try {
        await this.o.store.del(KEY);
      } catch (err) {
        console.error("The plain token could not be removed from the file", err);
      }
    }
    return record;
  }
  async writeStorage(record) {
    await this.o.secrets.set(JSON.stringify({ accessToken: record.accessToken, refreshToken: record.refreshToken }));
    await this.o.store.set(KEY, metadata(record));
  }
  async persist() {
    const record = this.current;
    if (!record) return;
    try {
      await this.writeStorage(record);
      if (this.current === record) this.unsaved = false;
    } catch (e) {
      console.error("Token could not be saved; retrying on next use", e);
    }
  }
  // ---- refresh ----
  async refresh(forced = false) {
    if (!this.inFlight) {
      const record = this.current;
      this.inFlight = this.o.lock(() => this.refreshUnderLock(record, forced)).finally(() => {
        this.inFlight = null;
      });
    }
    await this.inFlight;
    return this.lastFailure ? null : this.current?.accessToken ?? null;
  }
  async refreshUnderLock(record, forced) {
    if (!record) return;
    const fresh = await this.storedTokens();
    if (fresh) {
      const meta = await this.o.store.peek(KEY);
      const expiresAt = typeof meta?.expiresAt === "number" ? meta.expiresAt : 0;
      const valid = meta?.secrets === "keychain" && expiresAt - EARLY_MS > this.o.now();
      if (valid && (!forced || fresh.accessToken !== record.accessToken)) {
        this.current = { ...record, ...fresh, expiresAt };
        this.lastFailure = null;
        return;
      }
      if (meta?.secrets === "keychain") record = { ...record, ...fresh };
    }
    await this.refreshOnce(record);
  }
  async storedTokens() {
    try {
      const text2 = await this.o.secrets.get();
      const parsed = text2 ? JSON.parse(text2) : null;
      return hasTokens(parsed) ? parsed : null;
    } catch {
      return null;
    }
  }
  async refreshOnce(record) {
    const clientId = record.clientId || this.o.clientId;
    const body = new URLSearchParams();
    body.set("grant_type", "refresh_token");
    body.set("client_id", clientId);
    body.set("refresh_token", record.refreshToken);
    let response;
    try {
      response = await this.o.http(this.o.tokenEndpoint, {
        method: "POST",
        headers: { "Content-Type": "application/x-www-form-urlencoded" },
        body: body.toString()
      });
    } catch (e) {
      console.warn("Token refresh: network failure", e);
      this.lastFailure = { kind: "network_unavailable" };
      return;
    }
    let json = null;
    try {
      json = await response.json();
    } catch {
      json = null;
    }
    if (response.status >= 500 || !json || typeof json !== "object") {
      this.lastFailure = { kind: "shopify_unavailable" };
      return;
    }
    const error = typeof json.error === "string" ? json.error : "";
    if ((response.status === 400 || response.status === 401) && (error === "invalid_grant" || error === "unsupported_grant_type")) {
      console.warn("Token refresh rejected", response.status, error, json.error_description ?? "");
      this.lastFailure = { kind: "session_expired" };
      try {
        await this.clear();
      } catch (e) {
        console.error("Spent token could not be removed from the store", e);
      }
      return;
    }
    if (!response.ok || typeof json.access_token !== "string") {
      console.warn("Token refresh failed", response.status, error);
      this.lastFailure = { kind: "shopify_unavailable" };
      return;
    }
    const expiresIn = typeof json.expires_in === "number" ? json.expires_in : 3600;
    const next = {
      accessToken: json.access_token,
      refreshToken: typeof json.refresh_token === "string" && json.refresh_token ? json.refresh_token : record.refreshToken,
      expiresAt: this.o.now() + expiresIn * 1e3,
      idToken: typeof json.id_token === "string" ? json.id_token : record.idToken,
      clientId
    };
    if (next.idToken === void 0) delete next.idToken;
    this.current = next;
    this.lastFailure = null;
    this.unsaved = true;
    await this.persist();
  }
}
function credentialSecrets() {
  return {
    get: () => invoke("token_secret_get"),
    set: async (value) => {
      await invoke("token_secret_set", { value });
    },
    delete: async () => {
      await invoke("token_secret_delete");
    }
  };
}
function memorySecrets() {
  let value = null;
  return {
    get: async () => value,
    set: async (v) => {
      value = v;
    },
    delete: async () => {
      value = null;
    }
  };
}
const accountStore = openStore("account.json");
const tokens = new TokenManager({
  store: accountStore,
  secrets: isDesktop() ? credentialSecrets() : memorySecrets(),
  http: httpFetch,
  tokenEndpoint: TOKEN_ENDPOINT,
  clientId: CLIENT_ID,
  lock: webLock("tavlo-token-refresh")
});
const api = createApiClient({ tokens, http: httpFetch, base: API_BASE });
const accountService = new AccountService({
  store: accountStore,
  tokens,
  http: httpFetch,
  accountEndpoint: ACCOUNT_API_ENDPOINT,
  namespace: METAFIELD_NAMESPACE,
  clientId: CLIENT_ID,
  fetchModules: api.fetchModules
});
function redirectUri() {
  if (isDesktop() || typeof location === "undefined") return REDIRECT_URI;
  return `${location.origin}/login`;
}
function signInSettings() {
  return {
    authorizeEndpoint: AUTHORIZE_ENDPOINT,
    tokenEndpoint: TOKEN_ENDPOINT,
    clientId: CLIENT_ID,
    redirectUri: redirectUri(),
    http: httpFetch,
    store: accountStore
  };
}
async function openWindow(url) {
  if (isDesktop()) {
    await invoke("sign_in_window", { url, scheme: REDIRECT_SCHEME });
    return;
  }
  const popup = window.open(url, "tavlo-sign-in", "popup,width=480,height=720");
  if (!popup) throw new Error("the sign-in popup was blocked");
}
async function closeWindows() {
  if (isDesktop()) await invoke("sign_in_window_close", {});
}
const signInController = new SignInController({
  settings: signInSettings,
  openWindow,
  closeWindows,
  saveToken: (record) => accountService.saveToken(record),
  hasSession: () => tokens.hasSession()
});
export {
  Channel as C,
  InvokeError as I,
  emitTo as a,
  invokeRaw as b,
  invokeStreamed as c,
  isDesktop as d,
  emit as e,
  headerText as h,
  invoke as i,
  listen as l,
  once as o,
  signInController as s,
  viewAsState as v,
  windowLabel as w
};
