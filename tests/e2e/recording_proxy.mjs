// An HTTP proxy on 127.0.0.1 that lets nothing through: it records the host of every request a client
// sends it (CONNECT host:port for https and websockets, an absolute address for plain http) and refuses
// it. A browser or a program started with it as its proxy shows which hosts it tries to reach (and with
// which user agent: a browser names itself, libcurl sends none).
import net from 'node:net';

export async function startRecordingProxy() {
  const seen = [];
  const record = (kind, target, head) => {
    let host = target;
    try {
      host = kind === 'CONNECT' ? new URL(`http://${target}`).hostname : new URL(target).hostname;
    } catch {}
    const agent = /\r\nuser-agent:\s*([^\r\n]*)/i.exec(head)?.[1] ?? '';
    seen.push({ kind, target, host: host.replace(/^\[|\]$/g, '').toLowerCase(), agent, at: Date.now() });
  };
  const server = net.createServer((socket) => {
    let head = '';
    socket.on('error', () => {});
    socket.setTimeout(10000, () => socket.destroy());
    socket.on('data', (d) => {
      head += d.toString('latin1');
      const end = head.indexOf('\r\n\r\n');
      if (end < 0) {
        if (head.length > 65536) socket.destroy();
        return;
      }
      const [method, target] = head.slice(0, head.indexOf('\r\n')).split(' ');
      record(method === 'CONNECT' ? 'CONNECT' : method, target ?? '', head.slice(0, end));
      socket.end('HTTP/1.1 403 Forbidden\r\nContent-Length: 0\r\nConnection: close\r\n\r\n');
      socket.removeAllListeners('data');
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  const { port } = server.address();
  return {
    port,
    url: `http://127.0.0.1:${port}`,
    seen,
    hosts: () => [...new Set(seen.map((s) => s.host))].sort(),
    close: () => new Promise((resolve) => server.close(resolve)),
  };
}
