// A scripted peer for the real Claude Code CLI on 127.0.0.1: the Messages API (server-sent events) and a small
// MCP server (streamable HTTP, JSON answers) with one tool, search_products.
//
//   node model-server.mjs <script.json> <log.jsonl>
// prints "PORT <n>" once it listens. The script: {"text": "...", "tool": {"name": "...", "input": {...}},
// "mcpKey": "Bearer ...", "products": [...]}. Without "tool" every turn answers "text"; with it, a request that
// offers that tool gets the tool call first, and the turn after the tool's result gets "text".
import http from 'node:http';
import fs from 'node:fs';

const script = JSON.parse(fs.readFileSync(process.argv[2], 'utf8'));
const logFile = process.argv[3];
const log = (entry) => logFile && fs.appendFileSync(logFile, JSON.stringify(entry) + '\n');
let counter = 0;

function sse(res, events) {
  res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
  for (const e of events) res.write(`event: ${e.type}\ndata: ${JSON.stringify(e)}\n\n`);
  res.end();
}

// Whether the conversation already holds a tool's result: the CLI may add its own user messages after it.
function hasToolResult(messages) {
  return messages.some((m) => Array.isArray(m.content) && m.content.some((c) => c.type === 'tool_result'));
}

function answer(body) {
  const offered = (body.tools || []).map((t) => t.name);
  const useTool = script.tool && offered.includes(script.tool.name) && !hasToolResult(body.messages || []);
  const id = `msg_${++counter}`;
  const block = useTool
    ? { type: 'tool_use', id: `toolu_${counter}`, name: script.tool.name, input: script.tool.input }
    : { type: 'text', text: script.text ?? 'Fatto' };
  return { id, block, stop: useTool ? 'tool_use' : 'end_turn' };
}

function messages(req, res, body) {
  const a = answer(body);
  log({ kind: 'messages', model: body.model, tools: (body.tools || []).map((t) => t.name), answered: a.block.type });
  const usage = { input_tokens: 10, output_tokens: 5 };
  if (!body.stream) {
    res.writeHead(200, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ id: a.id, type: 'message', role: 'assistant', model: body.model, content: [a.block],
      stop_reason: a.stop, stop_sequence: null, usage }));
    return;
  }
  const start = a.block.type === 'text' ? { type: 'text', text: '' } : { ...a.block, input: {} };
  const delta = a.block.type === 'text'
    ? { type: 'text_delta', text: a.block.text }
    : { type: 'input_json_delta', partial_json: JSON.stringify(a.block.input) };
  sse(res, [
    { type: 'message_start', message: { id: a.id, type: 'message', role: 'assistant', model: body.model, content: [],
      stop_reason: null, stop_sequence: null, usage: { input_tokens: 10, output_tokens: 1 } } },
    { type: 'content_block_start', index: 0, content_block: start },
    { type: 'content_block_delta', index: 0, delta },
    { type: 'content_block_stop', index: 0 },
    { type: 'message_delta', delta: { stop_reason: a.stop, stop_sequence: null }, usage: { output_tokens: 5 } },
    { type: 'message_stop' },
  ]);
}

function mcp(req, res, body) {
  const auth = req.headers.authorization || '';
  log({ kind: 'mcp', method: body && body.method, authorization: auth, path: req.url });
  if (script.mcpKey && auth !== script.mcpKey) {
    res.writeHead(401, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ error: 'unauthorized' }));
    return;
  }
  if (!body || body.id === undefined) {
    res.writeHead(202);
    res.end();
    return;
  }
  let result;
  if (body.method === 'initialize') {
    result = { protocolVersion: body.params?.protocolVersion || '2025-03-26', capabilities: { tools: {} },
      serverInfo: { name: 'scripted', version: '1.0.0' } };
  } else if (body.method === 'tools/list') {
    result = { tools: [{ name: 'search_products', description: 'Searches the catalogue',
      inputSchema: { type: 'object', properties: { query: { type: 'string' } }, required: ['query'] } }] };
  } else if (body.method === 'tools/call') {
    result = { content: [{ type: 'text', text: JSON.stringify({ products: script.products || [] }) }] };
  } else {
    result = {};
  }
  res.writeHead(200, { 'content-type': 'application/json' });
  res.end(JSON.stringify({ jsonrpc: '2.0', id: body.id, result }));
}

const server = http.createServer((req, res) => {
  let data = '';
  req.on('data', (c) => (data += c));
  req.on('end', () => {
    let body = null;
    try { body = data ? JSON.parse(data) : null; } catch { body = null; }
    const path = req.url.split('?')[0];
    if (req.method === 'POST' && path === '/v1/messages') return messages(req, res, body || {});
    if (req.method === 'POST' && path === '/v1/messages/count_tokens') {
      res.writeHead(200, { 'content-type': 'application/json' });
      return res.end(JSON.stringify({ input_tokens: 10 }));
    }
    if (path.endsWith('/mcp')) {
      if (req.method !== 'POST') { res.writeHead(405); return res.end(); }
      return mcp(req, res, body);
    }
    log({ kind: 'other', method: req.method, path: req.url });
    res.writeHead(404, { 'content-type': 'application/json' });
    res.end(JSON.stringify({ type: 'error', error: { type: 'not_found_error', message: 'not found' } }));
  });
});
server.listen(0, '127.0.0.1', () => process.stdout.write(`PORT ${server.address().port}\n`));
