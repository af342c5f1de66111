// A loopback stand-in for the OpenAI Responses API that plays a scripted conversation.
//
// Usage: node openai_stub.mjs <script.json> <requests.jsonl>
// Prints the chosen port on its first line of standard output, then serves until killed.
//
// The script is an array of steps; each step is the array of output items of one model reply
// ({type:"reasoning",text}, {type:"message",text}, {type:"function_call",name,arguments} with
// the arguments as an object, and an optional `namespace`). Call ids carry their step, so the
// step answered is one past the latest step whose call output the request carries. Every request
// is appended to <requests.jsonl>.
import fs from 'node:fs';
import http from 'node:http';

const [scriptPath, logPath] = process.argv.slice(2);
const steps = JSON.parse(fs.readFileSync(scriptPath, 'utf8'));

function replyItems(request) {
    let done = 0;
    for (const match of JSON.stringify(request.input ?? []).matchAll(/"call_id":"call_stub_(\d+)_/g))
        done = Math.max(done, Number(match[1]) + 1);
    return steps[Math.min(done, steps.length - 1)].map((step, i) => {
        const id = `${done}_${i}`;
        if (step.type === 'reasoning')
            return { type: 'reasoning', id: `rs_${id}`, summary: [{ type: 'summary_text', text: step.text }] };
        if (step.type === 'message')
            return { type: 'message', id: `msg_${id}`, role: 'assistant', status: 'completed',
                content: [{ type: 'output_text', text: step.text, annotations: [] }] };
        return { type: 'function_call', id: `fc_${id}`, call_id: `call_stub_${id}`, status: 'completed',
            name: step.name, ...(step.namespace ? { namespace: step.namespace } : {}),
            arguments: JSON.stringify(step.arguments) };
    });
}

function sse(res, data) {
    res.write(`event: ${data.type}\ndata: ${JSON.stringify(data)}\n\n`);
}

const log = fs.openSync(logPath, 'a');
const server = http.createServer((req, res) => {
    const chunks = [];
    req.on('data', (c) => chunks.push(c));
    req.on('end', () => {
        const body = Buffer.concat(chunks).toString('utf8');
        fs.writeSync(log, JSON.stringify({ method: req.method, url: req.url, body: body ? JSON.parse(body) : null }) + '\n');
        if (req.method !== 'POST' || !req.url.endsWith('/responses')) {
            res.writeHead(404, { 'content-type': 'application/json' });
            res.end(JSON.stringify({ error: { message: 'not here', type: 'invalid_request_error' } }));
            return;
        }
        const items = replyItems(JSON.parse(body));
        const response = { id: 'resp_stub', object: 'response', status: 'in_progress', output: [] };
        res.writeHead(200, { 'content-type': 'text/event-stream', 'cache-control': 'no-cache' });
        sse(res, { type: 'response.created', response });
        items.forEach((item, index) => {
            sse(res, { type: 'response.output_item.added', output_index: index, item });
            if (item.type === 'message')
                sse(res, { type: 'response.output_text.delta', item_id: item.id, output_index: index, content_index: 0,
                    delta: item.content[0].text });
            sse(res, { type: 'response.output_item.done', output_index: index, item });
        });
        sse(res, { type: 'response.completed', response: { ...response, status: 'completed', output: items,
            usage: { input_tokens: 200, input_tokens_details: { cached_tokens: 50 }, output_tokens: 30,
                output_tokens_details: { reasoning_tokens: 10 }, total_tokens: 230 } } });
        res.end();
    });
});
server.listen(0, '127.0.0.1', () => console.log(server.address().port));
