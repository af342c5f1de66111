// A loopback stand-in for the Anthropic Messages API that plays a scripted conversation.
//
// Usage: node anthropic_stub.mjs <script.json> <requests.jsonl>
// Prints the chosen port on its first line of standard output, then serves until killed.
//
// The script is an array of steps; each step is the array of content blocks of one assistant
// reply ({type:"text",text}, {type:"thinking",thinking}, {type:"tool_use",name,input}). Tool-use
// ids carry their step, so the step answered is one past the latest step whose tool result the
// request carries: the CLI's retries, side requests and rewrites of its history never move the
// conversation forward. Requests without tools (titles,
// summaries) get a short text. Every request is appended to <requests.jsonl>.
import fs from 'node:fs';
import http from 'node:http';

const [scriptPath, logPath] = process.argv.slice(2);
const steps = JSON.parse(fs.readFileSync(scriptPath, 'utf8'));

function replyBlocks(request) {
    if (!Array.isArray(request.tools) || request.tools.length === 0)
        return [{ type: 'text', text: 'ok' }];
    let done = 0;
    for (const match of JSON.stringify(request.messages).matchAll(/"tool_use_id":"toolu_stub_(\d+)_/g))
        done = Math.max(done, Number(match[1]) + 1);
    return steps[Math.min(done, steps.length - 1)].map((block, i) =>
        block.type === 'tool_use' ? { id: `toolu_stub_${done}_${i}`, ...block } : block);
}

function usage() {
    return { input_tokens: 120, cache_read_input_tokens: 30, cache_creation_input_tokens: 5, output_tokens: 40 };
}

function sse(res, event, data) {
    res.write(`event: ${event}\ndata: ${JSON.stringify({ type: event, ...data })}\n\n`);
}

// Streams text and thinking in small pieces, as the real service does, so the CLI emits partial
// message events.
function pieces(text) {
    const out = [];
    for (let i = 0; i < text.length; i += 7)
        out.push(text.slice(i, i + 7));
    return out.length ? out : [''];
}

function stream(res, request, blocks) {
    res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
    const stopReason = blocks.some((b) => b.type === 'tool_use') ? 'tool_use' : 'end_turn';
    sse(res, 'message_start', {
        message: { id: 'msg_stub', type: 'message', role: 'assistant', model: request.model, content: [],
            stop_reason: null, stop_sequence: null, usage: { ...usage(), output_tokens: 1 } },
    });
    blocks.forEach((block, index) => {
        if (block.type === 'text') {
            sse(res, 'content_block_start', { index, content_block: { type: 'text', text: '' } });
            for (const piece of pieces(block.text))
                sse(res, 'content_block_delta', { index, delta: { type: 'text_delta', text: piece } });
        } else if (block.type === 'thinking') {
            sse(res, 'content_block_start', { index, content_block: { type: 'thinking', thinking: '', signature: '' } });
            for (const piece of pieces(block.thinking))
                sse(res, 'content_block_delta', { index, delta: { type: 'thinking_delta', thinking: piece } });
            sse(res, 'content_block_delta', { index, delta: { type: 'signature_delta', signature: 'c3R1Yg==' } });
        } else {
            sse(res, 'content_block_start', { index, content_block: { type: 'tool_use', id: block.id, name: block.name, input: {} } });
            sse(res, 'content_block_delta', { index, delta: { type: 'input_json_delta', partial_json: JSON.stringify(block.input) } });
        }
        sse(res, 'content_block_stop', { index });
    });
    sse(res, 'message_delta', { delta: { stop_reason: stopReason, stop_sequence: null }, usage: usage() });
    sse(res, 'message_stop', {});
    res.end();
}

const log = fs.openSync(logPath, 'a');
const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
        const body = Buffer.concat(chunks).toString('utf8');
        fs.writeSync(log, JSON.stringify({ method: req.method, url: req.url, body: body ? JSON.parse(body) : null }) + '\n');
        if (req.method !== 'POST' || !req.url.startsWith('/v1/messages') || req.url.startsWith('/v1/messages/count_tokens')) {
            res.writeHead(req.method === 'HEAD' ? 200 : 404, { 'content-type': 'application/json' });
            res.end(req.method === 'HEAD' ? '' : JSON.stringify({ type: 'error', error: { type: 'not_found_error', message: 'not here' } }));
            return;
        }
        const request = JSON.parse(body);
        const blocks = replyBlocks(request);
        if (request.stream) {
            stream(res, request, blocks);
            return;
        }
        res.writeHead(200, { 'content-type': 'application/json' });
        res.end(JSON.stringify({ id: 'msg_stub', type: 'message', role: 'assistant', model: request.model, content: blocks,
            stop_reason: blocks.some((b) => b.type === 'tool_use') ? 'tool_use' : 'end_turn', stop_sequence: null, usage: usage() }));
    });
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
