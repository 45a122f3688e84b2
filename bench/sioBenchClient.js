// The npm socket.io-client side of bench/socketio_throughput: runs one workload against a server and
// prints {"count","seconds","cpuSeconds"} (the count as the library saw it; the benchmark takes the
// server's). It leaves only once the connection has closed, so the server sees the end at once also
// over long-polling.
// Arguments: <folder holding node_modules/socket.io-client> <url> <path> <websocket|polling> <ack|send>
//            <seconds> <bytes>
//   ack:  "frameRequest" with one binary item, the next one when the ack came (one in flight)
//   send: "recordFrame" with one binary item, the next one when it has been written to the network:
//         over WebSocket the engine's "drain" comes on the next tick, before the socket wrote anything,
//         so the client also waits until the WebSocket holds no unsent bytes (as the C++ client's
//         completion does); without that it queues unsent messages and starves its own event loop.
"use strict";
const nodePath = require("path");
const [modules, url, path, transport, mode, seconds, size] = process.argv.slice(2);
const { io } = require(require.resolve("socket.io-client", { paths: [nodePath.resolve(modules)] }));
const payload = Buffer.alloc(Number(size), 7);
const socket = io(url, { path, transports: [transport], reconnection: false });
socket.on("connect", () => {
  const engine = socket.io.engine;
  let count = 0;
  const cpu0 = process.cpuUsage();
  const t0 = process.hrtime.bigint();
  const end = t0 + BigInt(Math.round(Number(seconds) * 1e9));
  const finish = () => {
    const elapsed = Number(process.hrtime.bigint() - t0) / 1e9;
    const cpu = process.cpuUsage(cpu0);
    process.stdout.write(JSON.stringify({ count, seconds: elapsed, cpuSeconds: (cpu.user + cpu.system) / 1e6 }) + "\n");
    engine.on("close", () => process.exit(0));
    setTimeout(() => process.exit(0), 2000).unref();
    socket.close();
  };
  // Runs `fn` once the WebSocket has no bytes left to write (at once over polling, whose "drain"
  // already means the POST was answered). Waits on the socket's own "drain" when it has one due.
  const whenWritten = (fn) => {
    const ws = engine.transport.ws;
    if (!ws || !ws._socket || ws.bufferedAmount === 0) return fn();
    if (ws._socket.writableNeedDrain) return ws._socket.once("drain", () => whenWritten(fn));
    setImmediate(() => whenWritten(fn));
  };
  const next = () => {
    if (process.hrtime.bigint() >= end) return finish();
    if (mode === "ack") {
      socket.emit("frameRequest", { timestamp: count, frame: payload }, () => { ++count; next(); });
    } else {
      engine.once("drain", () => whenWritten(() => { ++count; next(); }));
      socket.emit("recordFrame", { timestamp: count, index: count, frame: payload });
    }
  };
  next();
});
socket.on("connect_error", (e) => { console.error(String(e)); process.exit(1); });
