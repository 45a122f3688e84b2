// The server side of bench/socketio_throughput: a Socket.IO server on 127.0.0.1 that counts, for each
// connection, the events it receives and when the first and the last arrived, so both clients' rates
// are counted where the messages are delivered. Events asking for an acknowledgement get [{}] at once.
// It also takes its own CPU time from the first message to the disconnect (the server idles after the
// last one), so the benchmark can tell when the server, not the client, bounds the rate.
// Prints {"port":N}, then on each disconnect {"event":"count","count","seconds","serverCpuSeconds","transport"}.
// Arguments: <folder holding node_modules/socket.io>
"use strict";
const path = require("path");
const { Server } = require(require.resolve("socket.io", { paths: [path.resolve(process.argv[2] || ".")] }));

const out = (obj) => process.stdout.write(JSON.stringify(obj) + "\n");
const http = require("http").createServer();
const io = new Server(http, { maxHttpBufferSize: 1e8, perMessageDeflate: false });

io.on("connection", (socket) => {
  let count = 0;
  let first = 0n;
  let last = 0n;
  let cpu0;
  socket.onAny((...args) => {
    const now = process.hrtime.bigint();
    if (count++ === 0) {
      first = now;
      cpu0 = process.cpuUsage();
    }
    last = now;
    const ack = args[args.length - 1];
    if (typeof ack === "function") ack({});
  });
  socket.on("disconnect", () => {
    const cpu = cpu0 ? process.cpuUsage(cpu0) : { user: 0, system: 0 };
    out({ event: "count", count, seconds: Number(last - first) / 1e9, serverCpuSeconds: (cpu.user + cpu.system) / 1e6,
          transport: socket.conn.transport.name });
  });
});
process.stdin.on("end", () => process.exit(0));
process.stdin.resume();
http.listen(0, "127.0.0.1", () => out({ port: http.address().port }));
