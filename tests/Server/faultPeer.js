// The liveness or the document server (livenessPeer.js / ocrPeer.js: same arguments, commands and
// output lines) with what the fault matrix and the soak need beyond them:
//   --peer liveness|ocr   which server (default liveness)
//   --port N              listen on this port instead of an ephemeral one (a restarted server
//                         comes back where the clients look for it)
//   --soak K              each socket whose "caseId" starts with "outcome" gets "status" 0 and
//                         "finalFrameResponse" {} once the server has seen K "frameRequest" from it
"use strict";
const net = require("net");
const sio = require("socket.io");

const take = (name) => {
  const at = process.argv.indexOf(name);
  return at > 1 ? process.argv.splice(at, 2)[1] : null;
};
const peer = take("--peer") || "liveness";
const port = Number(take("--port") || 0);
const soak = Number(take("--soak") || 0);

if (port) {
  const listen = net.Server.prototype.listen;
  net.Server.prototype.listen = function (p, ...rest) {
    return listen.call(this, p === 0 ? port : p, ...rest);
  };
}

if (soak > 0) {
  const Base = sio.Server;
  sio.Server = class SoakServer extends Base {
    constructor(...args) {
      super(...args);
      this.on("connection", (socket) => {
        if (!String(socket.handshake.query.caseId || "").startsWith("outcome")) return;
        let frames = 0;
        socket.onAny((name) => {
          if (name !== "frameRequest" || ++frames !== soak) return;
          socket.emit("status", 0);
          socket.emit("finalFrameResponse", {});
        });
      });
    }
  };
}

require(peer === "ocr" ? "./ocrPeer.js" : "./livenessPeer.js");
