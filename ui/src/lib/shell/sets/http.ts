// HTTP through the shell: `plugin:http|...`, a fetch with the page's usual Request/Response shapes.
// The request body goes as the raw body of the call (its description in the header x-request); the
// response body comes back as one streamed reply that the Response's body reads as it arrives.
import { headerText, invoke, invokeRaw, invokeStreamed, InvokeError } from '../index';
import { errorMessage } from '$lib/utils/error';

interface Head {
	status: number;
	statusText: string;
	headers: [string, string][];
	url: string;
	rid: number;
}

const NULL_BODY = new Set([101, 103, 204, 205, 304]);

// A Blob (a picked file) goes to the command channel as it is: the browser streams it from its own
// store, so a large upload is never copied into the page's memory first, and a DevTools client that
// watches the page's requests (which inlines in-memory request bodies into its events) never sees it.
async function bodyBytes(body: BodyInit | null | undefined): Promise<Uint8Array | Blob | null> {
	if (body == null) return null;
	if (body instanceof Blob) return body;
	if (typeof body === 'string') return new TextEncoder().encode(body);
	if (body instanceof Uint8Array) return body;
	if (body instanceof ArrayBuffer) return new Uint8Array(body);
	if (ArrayBuffer.isView(body)) return new Uint8Array(body.buffer, body.byteOffset, body.byteLength);
	// Blob, FormData, URLSearchParams, streams: let the platform encode them (with their content type).
	return new Uint8Array(await new Response(body).arrayBuffer());
}

// The rest of the body as one streamed reply of the command channel (`fetch_read_body` with
// `stream: true`); the native side pauses the transfer while this stream is not read. `release` is
// called once the body is done with.
async function bodyReply(rid: number, abort: AbortSignal, release: (r: () => void) => void): Promise<Response> {
	const { response, release: done } = await invokeStreamed('plugin:http|fetch_read_body', { rid, stream: true }, abort);
	release(done);
	return response;
}

// Reading methods that take the whole body at once read the streamed reply with the platform's own
// reader, with no script between its pieces (about a fifth faster on a large body than going through
// the script stream that `body` is). `body` stays the script stream, opened only when it is read.
const WHOLE = ['arrayBuffer', 'blob', 'bytes', 'json', 'text'] as const;

function readWholeDirectly(
	response: Response,
	stream: ReadableStream<Uint8Array>,
	isTaken: () => boolean,
	whole: () => Promise<ArrayBuffer>,
) {
	let used = false;
	for (const name of WHOLE) {
		const own = (Response.prototype as unknown as Record<string, (() => Promise<unknown>) | undefined>)[name];
		if (!own) continue;
		Object.defineProperty(response, name, {
			configurable: true,
			value: async function () {
				if (used || isTaken() || stream.locked) {
					if (used) throw new TypeError('the response body was already read');
					return own.call(response);
				}
				used = true;
				stream.getReader(); // the script stream now reads as used, like the platform's own body
				Object.defineProperty(response, 'bodyUsed', { configurable: true, get: () => true });
				const buffer = await whole();
				switch (name) {
					case 'arrayBuffer':
						return buffer;
					case 'bytes':
						return new Uint8Array(buffer);
					case 'blob':
						return new Blob([buffer], { type: response.headers.get('content-type')?.toLowerCase() ?? '' });
					case 'text':
						return new TextDecoder().decode(buffer);
					case 'json':
						return JSON.parse(new TextDecoder().decode(buffer));
				}
			},
		});
	}
}

function closeRid(rid: number) {
	invoke('plugin:resources|close', { rid }).catch(() => {});
}

export async function fetch(input: string | URL | Request, init?: RequestInit): Promise<Response> {
	const request = input instanceof Request ? input : null;
	const url = request ? request.url : String(input);
	const method = (init?.method ?? request?.method ?? 'GET').toUpperCase();
	const headers = new Headers(init?.headers ?? request?.headers);
	let body = await bodyBytes(init?.body ?? (request && method !== 'GET' && method !== 'HEAD' ? await request.arrayBuffer() : null));
	if (init?.body instanceof URLSearchParams && !headers.has('content-type'))
		headers.set('content-type', 'application/x-www-form-urlencoded;charset=UTF-8');
	const signal = init?.signal ?? request?.signal ?? null;
	if (signal?.aborted) throw new DOMException('The request was aborted', 'AbortError');

	const description = { method, url, headers: [...headers.entries()] };
	const rid =
		body && (body instanceof Blob ? body.size : body.byteLength) > 0
			? await invokeRaw<number>('plugin:http|fetch', body, { 'x-request': headerText(JSON.stringify(description)) })
			: await invoke<number>('plugin:http|fetch', description);
	body = null;
	const abort = () => {
		invoke('plugin:http|fetch_cancel', { rid }).catch(() => {});
	};
	signal?.addEventListener('abort', abort, { once: true });

	let head: Head;
	try {
		head = await invoke<Head>('plugin:http|fetch_send', { rid });
	} catch (e) {
		signal?.removeEventListener('abort', abort);
		closeRid(rid);
		if (signal?.aborted) throw new DOMException('The request was aborted', 'AbortError');
		throw new TypeError(errorMessage(e));
	}

	let finished = false;
	const channel = new AbortController();
	let releaseReply: (() => void) | null = null;
	const held = (r: () => void) => {
		if (channel.signal.aborted) r();
		else releaseReply = r;
	};
	const finish = () => {
		if (finished) return;
		finished = true;
		signal?.removeEventListener('abort', abort);
		closeRid(rid);
	};
	const stopChannel = () => {
		signal?.removeEventListener('abort', stopChannel);
		channel.abort();
		releaseReply?.();
		releaseReply = null;
	};
	signal?.addEventListener('abort', stopChannel, { once: true });
	const broken = (e: unknown) =>
		signal?.aborted
			? new DOMException('The request was aborted', 'AbortError')
			: e instanceof InvokeError
				? e
				: new TypeError('the response body was broken off');
	let taken = false;
	let reader: Promise<ReadableStreamDefaultReader<Uint8Array>> | null = null;
	const stream = NULL_BODY.has(head.status) || method === 'HEAD'
		? null
		: new ReadableStream<Uint8Array>({
				async pull(controller) {
					taken = true;
					try {
						reader ??= bodyReply(rid, channel.signal, held).then((r) => r.body!.getReader());
						const r = await reader;
						for (;;) {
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
					invoke('plugin:http|fetch_cancel_body', { rid }).catch(() => {});
					stopChannel();
					finish();
				},
			}, { highWaterMark: 0 }); // nothing is asked of the native side before the page reads
	if (!stream) {
		stopChannel();
		finish();
	}
	const response = new Response(stream, { status: head.status, statusText: head.statusText, headers: head.headers });
	Object.defineProperty(response, 'url', { value: head.url });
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
			},
		);
	return response;
}
