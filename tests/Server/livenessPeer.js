// The liveness server for the engine's tests: the scripted Socket.IO server (sioPeer.js, same
// arguments, commands and output lines) at the path "/liveness/v1", plus
//   - the client-log endpoint: every other HTTP request is answered 200 "ok" and printed as
//     {"event":"request","method","path","headers","body"};
//   - for each frame event ("plugin:frameRecorder:recordFrame", "frameRequest") one more line
//     {"event":"frame","name","keys","types","jpeg":[width,height] or null,"timestamp","index"};
//   - --onConnect <event>: the server emits that event (without items) to each socket that joins.
"use strict";
const httpModule = require("http");
const sio = require("socket.io");

const out = (obj) => process.stdout.write(JSON.stringify(obj) + "\n");

// Width and height from a JPEG's start-of-frame marker, or null.
const jpegSize = (buf) => {
  if (!Buffer.isBuffer(buf) || buf.length < 4 || buf[0] !== 0xff || buf[1] !== 0xd8) return null;
  let i = 2;
  while (i + 9 < buf.length) {
    if (buf[i] !== 0xff) return null;
    const marker = buf[i + 1];
    const length = buf.readUInt16BE(i + 2);
    if (marker >= 0xc0 && marker <= 0xcf && marker !== 0xc4 && marker !== 0xc8 && marker !== 0xcc) {
      return [buf.readUInt16BE(i + 7), buf.readUInt16BE(i + 5)];
    }
    i += 2 + length;
  }
  return null;
};
const typeOf = (v) => (Buffer.isBuffer(v) ? "binary" : Number.isInteger(v) ? "integer" : typeof v);

const createServer = httpModule.createServer;
httpModule.createServer = (...args) => {
  const server = createServer(...args);
  // Socket.IO keeps this listener for every path that is not its own.
  server.on("request", (req, res) => {
    const chunks = [];
    req.on("data", (c) => chunks.push(c));
    req.on("end", () => {
      out({ event: "request", method: req.method, path: req.url, headers: req.headers,
        body: chunks.length ? Buffer.concat(chunks).toString("utf8") : null });
      res.end("ok");
    });
  });
  return server;
};

const onConnectAt = process.argv.indexOf("--onConnect");
const onConnect = onConnectAt > 0 ? process.argv.splice(onConnectAt, 2)[1] : null;

class LivenessServer extends sio.Server {
  constructor(...args) {
    super(...args);
    this.on("connection", (socket) => {
      if (onConnect) setImmediate(() => socket.emit(onConnect));
      socket.onAny((name, item) => {
        if (name !== "plugin:frameRecorder:recordFrame" && name !== "frameRequest") return;
        const ok = item && typeof item === "object";
        out({ event: "frame", name, keys: ok ? Object.keys(item).sort() : null,
          types: ok ? Object.fromEntries(Object.entries(item).map(([k, v]) => [k, typeOf(v)])) : null,
          jpeg: ok ? jpegSize(item.frame) : null, timestamp: ok ? item.timestamp : null,
          index: ok ? item.index : null });
      });
    });
  }
}
sio.Server = LivenessServer;

process.argv.splice(2, 0, "--path", "/liveness/v1");
require("./sioPeer.js");
