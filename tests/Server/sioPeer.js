// A scripted Socket.IO 4 server for the tests, on 127.0.0.1 and an ephemeral port.
//
// Arguments (all optional):
//   --path /socket.io          --transports polling,websocket   --maxHttpBufferSize 1e8
//   --pingInterval 25000       --pingTimeout 20000              --perMessageDeflate
//   --tlsCert file --tlsKey file (https)
//   --connect accept|never|reject:<message>|delay:<ms>   how CONNECT of a namespace is answered
//   --ack echo|none|late:<ms>|value:<json>                how events asking for an ack are answered
//   --quiet                                               no "message" lines (benchmarks)
//   --namespaces /,/other   the namespaces served, each scripted alike (default "/"; the commands
//                           act on "/")
//   --onProbe disconnect|close   when a WebSocket upgrade probe arrives: disconnect every socket of
//                                the connection, or close the Engine.IO connection
//   --otherPaths <status>[:<body>]   every request and WebSocket upgrade outside the path is answered
//                                with that status and body (default body "not found")
//
// Standard output, one JSON object a line: first {"port":N}, then events:
//   {"event":"connection","sid","nsp","query","cookie","url","transport","auth"}
//   {"event":"message","name","args","ack"}   (binary arguments as {"$bytes":length})
//   {"event":"upgrade","transport"}  {"event":"disconnect","reason","sid","nsp"}  {"event":"engineClose","reason"}
//   {"event":"done","cmd"} after each command.
// Standard input, one JSON command a line:
//   {"cmd":"emit","event","args"}  (an argument {"$bytes":N} becomes a Buffer of N bytes i % 251,
//                                  {"$base64":"..."} the decoded Buffer, {"$text":N} N times "x",
//                                  {"$utf16":[units]} the string
//                                  of those UTF-16 code units, {"$nest":N} an array nested N deep)
//   {"cmd":"emitWithAck","event","args","timeout"}  asks for an ack within timeout ms; prints
//                                  {"event":"ackResult","error","args"}
//   {"cmd":"raw","text"}           writes `text` as one Engine.IO message (a Socket.IO packet as is)
//   {"cmd":"disconnect"}  server-side namespace disconnect of every socket (then the connection closes)
//   {"cmd":"closeEngine"} close the Engine.IO connections
//   {"cmd":"stopHeartbeat"} stop pinging (and stop waiting for pongs)
//   {"cmd":"set","connect":...,"ack":...} change the modes above
"use strict";
const fs = require("fs");
const readline = require("readline");
const { Server } = require("socket.io");

const opts = { path: "/socket.io", transports: ["polling", "websocket"], maxHttpBufferSize: 1e8,
  pingInterval: 25000, pingTimeout: 20000, perMessageDeflate: false, connect: "accept", ack: "echo" };
const argv = process.argv.slice(2);
for (let i = 0; i < argv.length; i++) {
  const key = argv[i].replace(/^--/, "");
  if (key === "perMessageDeflate") { opts.perMessageDeflate = true; continue; }
  if (key === "quiet") { opts.quiet = true; continue; }
  const value = argv[++i];
  if (["maxHttpBufferSize", "pingInterval", "pingTimeout"].includes(key)) opts[key] = Number(value);
  else if (key === "transports") opts.transports = value.split(",");
  else opts[key] = value;
}

const out = (obj) => process.stdout.write(JSON.stringify(obj) + "\n");
const describe = (v) => {
  if (Buffer.isBuffer(v)) return { $bytes: v.length };
  if (Array.isArray(v)) return v.map(describe);
  if (v && typeof v === "object") return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, describe(x)]));
  return v;
};
const materialise = (v) => {
  if (Array.isArray(v)) return v.map(materialise);
  if (v && typeof v === "object") {
    if (typeof v.$bytes === "number") { const b = Buffer.alloc(v.$bytes); for (let i = 0; i < b.length; i++) b[i] = i % 251; return b; }
    if (typeof v.$base64 === "string") return Buffer.from(v.$base64, "base64");
    if (typeof v.$text === "number") return "x".repeat(v.$text);
    if (Array.isArray(v.$utf16)) return String.fromCharCode(...v.$utf16);
    if (typeof v.$nest === "number") { let a = []; for (let i = 1; i < v.$nest; i++) a = [a]; return a; }
    return Object.fromEntries(Object.entries(v).map(([k, x]) => [k, materialise(x)]));
  }
  return v;
};

let http;
if (opts.tlsCert) {
  http = require("https").createServer({ cert: fs.readFileSync(opts.tlsCert), key: fs.readFileSync(opts.tlsKey) });
} else {
  http = require("http").createServer();
}
const io = new Server(http, { path: opts.path, transports: opts.transports, maxHttpBufferSize: opts.maxHttpBufferSize,
  pingInterval: opts.pingInterval, pingTimeout: opts.pingTimeout, perMessageDeflate: opts.perMessageDeflate });

if (opts.otherPaths) {
  const colon = opts.otherPaths.indexOf(":");
  const status = Number(colon < 0 ? opts.otherPaths : opts.otherPaths.slice(0, colon));
  const body = colon < 0 ? "not found" : opts.otherPaths.slice(colon + 1);
  const ours = (req) => req.url.startsWith(opts.path.replace(/\/$/, "") + "/");
  http.on("request", (req, res) => {
    if (!ours(req)) res.writeHead(status, { "Content-Type": "text/plain" }).end(body);
  });
  http.on("upgrade", (req, socket) => {
    if (ours(req)) return;
    socket.end(`HTTP/1.1 ${status} Refused\r\nConnection: close\r\nContent-Type: text/plain\r\n` +
      `Content-Length: ${Buffer.byteLength(body)}\r\n\r\n${body}`);
  });
}

io.engine.on("connection", (conn) => {
  conn.on("upgrade", (t) => out({ event: "upgrade", transport: t.name }));
  conn.on("close", (reason) => out({ event: "engineClose", reason }));
  conn.on("upgrading", () => {
    if (opts.onProbe === "close") return conn.close();
    if (opts.onProbe !== "disconnect") return;
    const joined = [...io.of("/").sockets.values()].filter((s) => s.conn === conn);
    if (joined.length === 0) conn.disconnectOnJoin = true;  // the probe came before the CONNECT
    for (const s of joined) s.disconnect(true);
  });
});

const answerConnect = (socket, next) => {
  const mode = String(opts.connect);
  if (mode === "never") return;
  if (mode.startsWith("reject:")) return next(new Error(mode.slice(7)));
  if (mode.startsWith("delay:")) return setTimeout(next, Number(mode.slice(6)));
  next();
};
// "/" through the server itself: scripts built on this one (demoServer.js) extend its use and on.
const namespaces = String(opts.namespaces || "/").split(",");
const namespace = (name) => (name === "/" ? io : io.of(name));
for (const name of namespaces) namespace(name).use(answerConnect);

const answerAck = (args, ack) => {
  const mode = String(opts.ack);
  if (mode === "none") return;
  if (mode.startsWith("late:")) return setTimeout(() => ack(...args), Number(mode.slice(5)));
  if (mode.startsWith("value:")) return ack(...materialise(JSON.parse(mode.slice(6))));
  ack(...args);
};

const onConnection = (socket) => {
  const req = socket.request;
  out({ event: "connection", sid: socket.id, nsp: socket.nsp.name, query: socket.handshake.query,
    cookie: socket.handshake.headers.cookie || null, url: req.url, transport: socket.conn.transport.name,
    auth: socket.handshake.auth });
  socket.onAny((name, ...args) => {
    const ack = typeof args[args.length - 1] === "function" ? args.pop() : null;
    if (!opts.quiet) out({ event: "message", name, args: describe(args), ack: !!ack });
    if (ack) answerAck(args, ack);
  });
  socket.on("disconnect", (reason) => out({ event: "disconnect", reason, sid: socket.id, nsp: socket.nsp.name }));
  if (socket.conn.disconnectOnJoin) socket.disconnect(true);
};
for (const name of namespaces) namespace(name).on("connection", onConnection);

readline.createInterface({ input: process.stdin }).on("line", (line) => {
  let c;
  try { c = JSON.parse(line); } catch (e) { return; }
  const sockets = [...io.of("/").sockets.values()];
  switch (c.cmd) {
    case "emit": for (const s of sockets) s.emit(c.event, ...materialise(c.args || [])); break;
    case "emitWithAck":
      for (const s of sockets) {
        s.timeout(c.timeout || 2000).emit(c.event, ...materialise(c.args || []), (err, ...resp) =>
          out({ event: "ackResult", error: err ? err.message : null, args: describe(resp) }));
      }
      break;
    case "raw": for (const s of sockets) s.conn.write(c.text); break;
    case "disconnect": for (const s of sockets) s.disconnect(true); break;
    case "closeEngine": for (const conn of Object.values(io.engine.clients)) conn.close(); break;
    case "stopHeartbeat":
      for (const conn of Object.values(io.engine.clients)) {
        clearTimeout(conn.pingIntervalTimer); clearTimeout(conn.pingTimeoutTimer);
        conn.schedulePing = () => {}; conn.resetPingTimeout = () => {};
      }
      break;
    case "set": if (c.connect) opts.connect = c.connect; if (c.ack) opts.ack = c.ack; break;
  }
  out({ event: "done", cmd: c.cmd });
});
process.stdin.on("end", () => process.exit(0));

http.listen(0, "127.0.0.1", () => out({ port: http.address().port }));
