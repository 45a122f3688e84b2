// The document server for the scan engine's tests: the scripted Socket.IO server (sioPeer.js, same
// arguments, commands and output lines) at the path "/ocr/v1", plus
//   - the client-log endpoint: every other HTTP request is answered 200 "ok" and printed as
//     {"event":"request","method","path","headers","body"};
//   - for each "frameRequest" one more line
//     {"event":"frame","argc","binary","jpeg":[width,height] or null,"inFlight"}, where inFlight counts
//     the frames whose acknowledgement the server had not sent yet when this one came (0 expected);
//   - {"event":"ack","name"} when the server sends an acknowledgement;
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

class DocumentServer extends sio.Server {
  constructor(...args) {
    super(...args);
    this.on("connection", (socket) => {
      if (onConnect) setImmediate(() => socket.emit(onConnect));
      let inFlight = 0;
      // Runs before the scripted server's own handler: wraps each acknowledgement so that its sending
      // is seen, and prints the frame line.
      const onAny = socket.onAny.bind(socket);
      socket.onAny = (listener) => onAny((name, ...args) => {
        const last = args[args.length - 1];
        if (typeof last === "function") {
          let sent = false;
          const isFrame = name === "frameRequest";
          args[args.length - 1] = (...items) => {
            if (sent) return;
            sent = true;
            if (isFrame) inFlight--;
            out({ event: "ack", name });
            last(...items);
          };
        }
        if (name === "frameRequest") {
          const items = typeof last === "function" ? args.slice(0, -1) : args;
          out({ event: "frame", argc: items.length, binary: Buffer.isBuffer(items[0]), jpeg: jpegSize(items[0]),
            inFlight });
          if (typeof last === "function") inFlight++;
        }
        listener(name, ...args);
      });
    });
  }
}
sio.Server = DocumentServer;

process.argv.splice(2, 0, "--path", "/ocr/v1");
require("./sioPeer.js");
