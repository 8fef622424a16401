import { b as invokeRaw, h as headerText, i as invoke, c as invokeStreamed, I as InvokeError } from "./session.js";
const NULL_BODY = /* @__PURE__ */ new Set([101, 103, 204, 205, 304]);
async function bodyBytes(body) {
  if (body == null) return null;
  if (typeof body === "string") return new TextEncoder().encode(body);
  if (body instanceof Uint8Array) return body;
  if (body instanceof ArrayBuffer) return new Uint8Array(body);
  if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
  return new Uint8Array(await new Response(body).arrayBuffer());
}
async function bodyReply(rid, abort, release) {
  const { response, release: done } = await invokeStreamed("plugin:http|fetch_read_body", { rid, stream: true }, abort);
  release(done);
  return response;
}
const WHOLE = ["arrayBuffer", "blob", "bytes", "json", "text"];
function readWholeDirectly(response, stream, isTaken, whole) {
  let used = false;
  for (const name of WHOLE) {
    const own = Response.prototype[name];
    if (!own) continue;
    Object.defineProperty(response, name, {
      configurable: true,
      value: async function() {
        if (used || isTaken() || stream.locked) {
          if (used) throw new TypeError("the response body was already read");
          return own.call(response);
        }
        used = true;
        stream.getReader();
        Object.defineProperty(response, "bodyUsed", { configurable: true, get: () => true });
        const buffer = await whole();
        switch (name) {
          case "arrayBuffer":
            return buffer;
          case "bytes":
            return new Uint8Array(buffer);
          case "blob":
            return new Blob([buffer], { type: response.headers.get("content-type")?.toLowerCase() ?? "" });
          case "text":
            return new TextDecoder().decode(buffer);
          case "json":
            return JSON.parse(new TextDecoder().decode(buffer));
        }
      }
    });
  }
}
function closeRid(rid) {
  invoke("plugin:resources|close", { rid }).catch(() => {
  });
}
async function fetch(input, init) {
  const request = input instanceof Request ? input : null;
  const url = request ? request.url : String(input);
  const method = (init?.method ?? request?.method ?? "GET").toUpperCase();
  const headers = new Headers(init?.headers ?? request?.headers);
  let body = await bodyBytes(init?.body ?? (request && method !== "GET" && method !== "HEAD" ? await request.arrayBuffer() : null));
  if (init?.body instanceof URLSearchParams && !headers.has("content-type"))
    headers.set("content-type", "application/x-www-form-urlencoded;charset=UTF-8");
  const signal = init?.signal ?? request?.signal ?? null;
  if (signal?.aborted) throw new DOMException("The request was aborted", "AbortError");
  const description = { method, url, headers: [...headers.entries()] };
  const rid = body && body.byteLength > 0 ? await invokeRaw("plugin:http|fetch", body, { "x-request": headerText(JSON.stringify(description)) }) : await invoke("plugin:http|fetch", description);
  body = null;
  const abort = () => {
    invoke("plugin:http|fetch_cancel", { rid }).catch(() => {
    });
  };
  signal?.addEventListener("abort", abort, { once: true });
  let head;
  try {
    head = await invoke("plugin:http|fetch_send", { rid });
  } catch (e) {
    signal?.removeEventListener("abort", abort);
    closeRid(rid);
    if (signal?.aborted) throw new DOMException("The request was aborted", "AbortError");
    throw new TypeError(e instanceof Error ? e.message : String(e));
  }
  let finished = false;
  const channel = new AbortController();
  let releaseReply = null;
  const held = (r) => {
    if (channel.signal.aborted) r();
    else releaseReply = r;
  };
  const finish = () => {
    if (finished) return;
    finished = true;
    signal?.removeEventListener("abort", abort);
    closeRid(rid);
  };
  const stopChannel = () => {
    signal?.removeEventListener("abort", stopChannel);
    channel.abort();
    releaseReply?.();
    releaseReply = null;
  };
  signal?.addEventListener("abort", stopChannel, { once: true });
  const broken = (e) => signal?.aborted ? new DOMException("The request was aborted", "AbortError") : e instanceof InvokeError ? e : new TypeError("the response body was broken off");
  let taken = false;
  let reader = null;
  const stream = NULL_BODY.has(head.status) || method === "HEAD" ? null : new ReadableStream({
    async pull(controller) {
      taken = true;
      try {
        reader ??= bodyReply(rid, channel.signal, held).then((r2) => r2.body.getReader());
        const r = await reader;
        for (; ; ) {
          const { done, value } = await r.read();
          if (done) {
            stopChannel();
            finish();
            controller.close();
            return;
          }
          if (value.byteLength > 0) return controller.enqueue(value);
        }
      } catch (e) {
        stopChannel();
        finish();
        controller.error(broken(e));
      }
    },
    cancel() {
      taken = true;
      invoke("plugin:http|fetch_cancel_body", { rid }).catch(() => {
      });
      stopChannel();
      finish();
    }
  }, { highWaterMark: 0 });
  if (!stream) {
    stopChannel();
    finish();
  }
  const response = new Response(stream, { status: head.status, statusText: head.statusText, headers: head.headers });
  Object.defineProperty(response, "url", { value: head.url });
  if (stream)
    readWholeDirectly(
      response,
      stream,
      () => taken,
      async () => {
        try {
          return await (await bodyReply(rid, channel.signal, held)).arrayBuffer();
        } catch (e) {
          throw broken(e);
        } finally {
          stopChannel();
          finish();
        }
      }
    );
  return response;
}
export {
  fetch
};
