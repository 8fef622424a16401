// The page of the page test: it drives the command sets through the interface's wrappers and sends
// everything it saw back in one "report" command.
import { invoke } from '../../../ui/src/lib/shell/index';
import * as dialog from '../../../ui/src/lib/shell/sets/dialog';
import * as fs from '../../../ui/src/lib/shell/sets/fs';
import * as http from '../../../ui/src/lib/shell/sets/http';
import * as path from '../../../ui/src/lib/shell/sets/path';
import { getCurrentWindow } from '../../../ui/src/lib/shell/sets/window';

const message = (e: unknown) => (e instanceof Error ? e.message : String(e));

async function hex(buf: ArrayBuffer) {
	return [...new Uint8Array(await crypto.subtle.digest('SHA-256', buf))]
		.map((b) => b.toString(16).padStart(2, '0'))
		.join('');
}

(async () => {
	const r: Record<string, unknown> = {};
	try {
		// The page keeps its window open when asked to close, and says so.
		await getCurrentWindow().onCloseRequested(async (e) => {
			e.preventDefault();
			await invoke('close_prevented', {});
		});
		const config = await (await fetch('/config.json')).json();
		const appData = fs.BaseDirectory.AppData;
		await fs.mkdir('stores', { baseDir: appData, recursive: true });
		await fs.writeTextFile('stores/account.json.tmp', '{"token":"è"}', { baseDir: appData });
		await fs.rename('stores/account.json.tmp', 'stores/account.json', { oldPathBaseDir: appData, newPathBaseDir: appData });
		r.storesRead = await fs.readTextFile('stores/account.json', { baseDir: appData });
		r.storesExists = await fs.exists('stores/account.json', { baseDir: appData });

		const doc = (await path.homeDir()) + '/Documents/brief.txt';
		try {
			r.docBefore = await fs.readTextFile(doc);
		} catch (e) {
			r.docBefore = message(e);
		}
		r.picked = await dialog.open({ title: 'Scegli' });
		r.docAfter = await fs.readTextFile(doc);

		try {
			await http.fetch('http://127.0.0.1:9/');
			r.plainHttp = 'sent';
		} catch (e) {
			r.plainHttp = message(e);
		}
		try {
			await http.fetch('http://localhost:8787/', { method: 'POST', body: 'x' });
			r.localHttp = 'sent';
		} catch (e) {
			r.localHttp = message(e);
		}

		const res = await http.fetch(config.big, { headers: { Authorization: 'Bearer t' } });
		r.bigStatus = res.status;
		const big = await res.arrayBuffer();
		r.bigSize = big.byteLength;
		r.bigSha = await hex(big);

		const posted = await http.fetch(config.echo, { method: 'PUT', body: new Uint8Array([0, 1, 2, 255]) });
		r.echo = [...new Uint8Array(await posted.arrayBuffer())];
		// A picked file goes as it is, byte for byte; an empty one sends no body.
		const file = new File([new Uint8Array([7, 0, 255]), 'è'], 'a.bin', { type: 'text/plain' });
		r.echoFile = [...new Uint8Array(await (await http.fetch(config.echo, { method: 'PUT', body: file })).arrayBuffer())];
		r.echoEmptyFile = (await (await http.fetch(config.echo, { method: 'PUT', body: new Blob([]) })).arrayBuffer()).byteLength;

		// The same body through the script stream, read piece by piece.
		const streamed = await http.fetch(config.big, { headers: { Authorization: 'Bearer t' } });
		const reader = streamed.body!.getReader();
		const parts: Uint8Array[] = [];
		for (;;) {
			const { done, value } = await reader.read();
			if (done) break;
			parts.push(value);
		}
		r.streamedSha = await hex(await new Blob(parts as BlobPart[]).arrayBuffer());

		// A body is read once, whichever way: after json() it counts as used and reads no more.
		const json = await http.fetch(config.echo, { method: 'POST', body: '{"a":"è"}' });
		r.json = await json.json();
		r.usedAfterJson = json.bodyUsed;
		r.streamLockedAfterJson = json.body?.locked ?? null;
		r.secondRead = await json.text().then(
			() => 'read twice',
			(e) => (e instanceof TypeError ? 'TypeError' : message(e)),
		);
		const text = await http.fetch(config.echo, { method: 'POST', body: 'riga è' });
		r.text = await text.text();
		r.blobSize = (await (await http.fetch(config.echo, { method: 'POST', body: 'abc' })).blob()).size;
		// Once the stream has a reader, the whole-body methods refuse, as the platform's own do.
		const mixed = await http.fetch(config.echo, { method: 'POST', body: new Uint8Array(100) });
		const first = await mixed.body!.getReader().read();
		r.mixedFirst = first.value?.byteLength ?? 0;
		r.mixedRest = await mixed.arrayBuffer().then(
			() => 'read again',
			(e) => (e instanceof TypeError ? 'TypeError' : message(e)),
		);

		await fs.mkdir('calls', { baseDir: appData, recursive: true });
		const f = await fs.open('calls/c.webm', { baseDir: appData, write: true, append: true, create: true });
		await f.write(new Uint8Array([5, 6, 7]));
		await f.write(new Blob([new Uint8Array([8])]));
		r.fileSize = (await f.stat()).size;
		await f.close();
		const g = await fs.open('calls/c.webm', { baseDir: appData, read: true });
		await g.seek(1, fs.SeekMode.Start);
		r.tail = [...(await g.read(10))];
		await g.close();
		r.calls = (await fs.readDir('calls', { baseDir: appData })).map((e) => e.name);
	} catch (e) {
		r.error = message(e);
	}
	await invoke('report', r);
})();
