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
const sio = require("socket.io");
const { out, jpegSize, installLogEndpoint, takeOnConnect } = require("./peerSupport.js");

installLogEndpoint({ withHeaders: true });
const onConnect = takeOnConnect();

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
