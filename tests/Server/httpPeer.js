// A plain HTTP peer for URLSession tests (node's own `http` module only).
// Prints {"port":N} once it listens on 127.0.0.1, then one line per request received:
// {"event":"request","method":...,"path":...,"headers":{...},"body":"..."} (headers as received,
// names in lower case; rawHeaders keeps their order and spelling).
// Arguments: --status N (default 200), --body TEXT (default "ok"), --hang (never answer).
'use strict';
const http = require('http');

const args = process.argv.slice(2);
function option(name, fallback) {
  const i = args.indexOf(name);
  return i >= 0 && i + 1 < args.length ? args[i + 1] : fallback;
}
const status = Number(option('--status', '200'));
const body = option('--body', 'ok');
const hang = args.includes('--hang');

const server = http.createServer((req, res) => {
  const chunks = [];
  req.on('data', (c) => chunks.push(c));
  req.on('end', () => {
    const line = {
      event: 'request',
      method: req.method,
      path: req.url,
      headers: req.headers,
      rawHeaders: req.rawHeaders,
      body: Buffer.concat(chunks).toString('utf8'),
    };
    process.stdout.write(JSON.stringify(line) + '\n');
    if (hang) return;
    res.writeHead(status, { 'Content-Type': 'text/plain', 'X-Peer': 'httpPeer' });
    res.end(body);
  });
});
server.listen(0, '127.0.0.1', () => {
  process.stdout.write(JSON.stringify({ port: server.address().port }) + '\n');
});
process.stdin.on('end', () => process.exit(0));
process.stdin.resume();
