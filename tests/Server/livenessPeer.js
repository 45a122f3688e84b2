// The liveness server for the engine's tests: the scripted Socket.IO server (sioPeer.js, same
// arguments, commands and output lines) at the path "/liveness/v1", plus
//   - the client-log endpoint: every other HTTP request is answered 200 "ok" and printed as
//     {"event":"request","method","path","headers","body"};
//   - for each frame event ("plugin:frameRecorder:recordFrame", "frameRequest") one more line
//     {"event":"frame","name","keys","types","jpeg":[width,height] or null,"timestamp","index"};
//   - --onConnect <event>: the server emits that event (without items) to each socket that joins.
"use strict";
const sio = require("socket.io");
const { out, jpegSize, installLogEndpoint, takeOnConnect } = require("./peerSupport.js");

const typeOf = (v) => (Buffer.isBuffer(v) ? "binary" : Number.isInteger(v) ? "integer" : typeof v);
installLogEndpoint({ withHeaders: true });
const onConnect = takeOnConnect();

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
