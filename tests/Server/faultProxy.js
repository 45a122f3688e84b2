// A scripted TCP fault proxy for the tests: listens on 127.0.0.1 (ephemeral port) and forwards every
// connection to 127.0.0.1:<--target>. Works for any TCP protocol; the HTTP-aware command
// (dropResponse) looks at the request line only, so it serves polling and WebSocket alike.
//
// Arguments: --target <port>
//
// Standard output, one JSON object a line: first {"port":N}, then events:
//   {"event":"open","id"}  {"event":"closed","id","by":"client"|"server"|"proxy"}
//   {"event":"dropped","id","method"}   a response was dropped (see dropResponse)
//   {"event":"done","cmd",...} after each command ("status" adds "open": connections open now).
// Standard input, one JSON command a line:
//   {"cmd":"stall"}             hold every byte both ways (connections stay open; new ones are
//                               accepted and held too) until "resume"
//   {"cmd":"resume"}            forward again, held bytes first
//   {"cmd":"cut","how":"reset"|"end"}  end every open connection (both sides): TCP reset (default) or FIN
//   {"cmd":"delay","ms":N}      forward each chunk N ms late (0: no delay), order kept
//   {"cmd":"dropResponse","method":"GET"|"POST","contains":"text"}
//                               once: when the server answers a request with that method (and, when
//                               given, the answer's first chunk holds "text"), close the client side
//                               instead of forwarding it; the server side stays as it was
//   {"cmd":"truncate","bytes":N} once: forward N more server-to-client bytes, then cut that connection
//   {"cmd":"delayResponse","method":"GET"|"POST","ms":N}
//                               once: hold the next answer to a request with that method N ms longer
//                               than the rest; a server that closes meanwhile still has it delivered
//   {"cmd":"status"}
"use strict";
const net = require("net");
const readline = require("readline");

let target = 0;
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i++) if (argv[i] === "--target") target = Number(argv[++i]);

const out = (obj) => process.stdout.write(JSON.stringify(obj) + "\n");
const conns = new Map();
let nextId = 1;
let stalled = false;
let delayMs = 0;
let dropRule = null;   // {method, contains}
let truncateLeft = -1; // bytes still forwarded server-to-client before a cut; -1: off
let delayRule = null;  // {method, ms}

// One direction of one connection: ordered, possibly delayed or held.
// `drained` is called once when nothing is held any more (at once when nothing is).
function pipe(conn, from, to, toClient) {
  const queue = [];
  let timerBusy = false;
  let onDrained = null;
  const pump = () => {
    if (stalled || timerBusy || conn.dead) return;
    const chunk = queue.shift();
    if (!chunk) {
      if (onDrained) { const f = onDrained; onDrained = null; f(); }
      return;
    }
    const send = () => {
      timerBusy = false;
      if (conn.dead) return;
      if (!forward(conn, chunk, to, toClient)) return;
      pump();
    };
    let wait = delayMs;
    if (toClient && delayRule && conn.method === delayRule.method) {
      wait += delayRule.ms;
      delayRule = null;
      out({ event: "delayed", id: conn.id, method: conn.method });
    }
    if (wait > 0) { timerBusy = true; setTimeout(send, wait); } else send();
  };
  from.on("data", (chunk) => { queue.push(chunk); pump(); });
  const drained = (f) => {
    if (queue.length === 0 && !timerBusy) return f();
    onDrained = f;
  };
  return { pump, drained };
}

function forward(conn, chunk, to, toClient) {
  if (!toClient) {
    const head = chunk.toString("latin1", 0, 8);
    const m = /^(GET|POST|PUT|DELETE|HEAD|OPTIONS) /.exec(head);
    if (m) conn.method = m[1];
    to.write(chunk);
    return true;
  }
  if (dropRule && conn.method === dropRule.method &&
      (!dropRule.contains || chunk.toString("latin1").includes(dropRule.contains))) {
    dropRule = null;
    out({ event: "dropped", id: conn.id, method: conn.method });
    conn.client.resetAndDestroy();
    return false;
  }
  if (truncateLeft >= 0) {
    if (chunk.length >= truncateLeft) {
      to.write(chunk.subarray(0, truncateLeft));
      truncateLeft = -1;
      kill(conn, "reset");
      return false;
    }
    truncateLeft -= chunk.length;
  }
  to.write(chunk);
  return true;
}

function kill(conn, how) {
  if (conn.dead) return;
  conn.dead = true;
  for (const s of [conn.client, conn.server]) {
    if (how === "end") s.end(); else s.resetAndDestroy();
  }
  closed(conn, "proxy");
}

function closed(conn, by) {
  if (!conns.has(conn.id)) return;
  conns.delete(conn.id);
  conn.dead = true;
  out({ event: "closed", id: conn.id, by });
}

const server = net.createServer((client) => {
  const conn = { id: nextId++, client, server: net.connect(target, "127.0.0.1"), dead: false, method: null };
  conns.set(conn.id, conn);
  client.setNoDelay(true);
  conn.server.setNoDelay(true);
  conn.up = pipe(conn, client, conn.server, false);
  conn.down = pipe(conn, conn.server, client, true);
  const onEnd = (by, other) => () => {
    if (conn.dead) return;
    // Let held bytes go first when not stalled; a half-closed peer ends the whole connection.
    other.end();
    closed(conn, by);
  };
  client.on("end", onEnd("client", conn.server));
  client.on("error", () => { conn.server.destroy(); closed(conn, "client"); });
  client.on("close", () => { conn.server.destroy(); closed(conn, "client"); });
  // The server going away lets the bytes it sent reach the client first (unless stalled: then the
  // client sees the close at once, as before).
  let serverGone = false;
  const onServerGone = (how) => () => {
    if (serverGone || conn.dead) return;
    serverGone = true;
    const finish = () => {
      if (conn.dead) return;
      if (how === "end") client.end(); else client.destroy();
      closed(conn, "server");
    };
    if (stalled) finish(); else conn.down.drained(finish);
  };
  conn.server.on("end", onServerGone("end"));
  conn.server.on("error", onServerGone("destroy"));
  conn.server.on("close", onServerGone("destroy"));
  out({ event: "open", id: conn.id });
});

readline.createInterface({ input: process.stdin }).on("line", (line) => {
  let c;
  try { c = JSON.parse(line); } catch (e) { return; }
  const extra = {};
  switch (c.cmd) {
    case "stall": stalled = true; break;
    case "resume":
      stalled = false;
      for (const conn of conns.values()) { conn.up.pump(); conn.down.pump(); }
      break;
    case "cut": for (const conn of [...conns.values()]) kill(conn, c.how || "reset"); break;
    case "delay": delayMs = Number(c.ms) || 0; break;
    case "dropResponse": dropRule = { method: c.method || "GET", contains: c.contains || "" }; break;
    case "truncate": truncateLeft = Number(c.bytes) || 0; break;
    case "delayResponse": delayRule = { method: c.method || "GET", ms: Number(c.ms) || 0 }; break;
    case "status": extra.open = conns.size; break;
  }
  out({ event: "done", cmd: c.cmd, ...extra });
});
process.stdin.on("end", () => process.exit(0));

server.listen(0, "127.0.0.1", () => out({ port: server.address().port }));
