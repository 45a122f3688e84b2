// What the scripted servers built on sioPeer.js share: their output lines, the JPEG size of a frame,
// the client-log endpoint and the --onConnect option.
"use strict";
const httpModule = require("http");

// One JSON object per line on the standard output.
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

// The client-log endpoint on every HTTP server made from now on: each request Socket.IO does not
// take (it keeps this listener for every path that is not its own) is answered 200 "ok" and printed
// as {"event":"request","method","path",["headers",]"body"}. With `statusOf(req)` the answer has
// that status (other than 200: "not found"), also printed as "status". Call it before sioPeer.js starts.
const installLogEndpoint = ({ withHeaders, statusOf = null }) => {
  const createServer = httpModule.createServer;
  httpModule.createServer = (...args) => {
    const server = createServer(...args);
    server.on("request", (req, res) => {
      const chunks = [];
      req.on("data", (c) => chunks.push(c));
      req.on("end", () => {
        const body = chunks.length ? Buffer.concat(chunks).toString("utf8") : null;
        const status = statusOf ? statusOf(req) : 200;
        out({ event: "request", method: req.method, path: req.url, ...(withHeaders && { headers: req.headers }),
          ...(statusOf && { status }), body });
        res.statusCode = status;
        res.end(status === 200 ? "ok" : "not found\n");
      });
    });
    return server;
  };
};

// Takes "--onConnect <event>" off the command line: the event (or null) to emit to each socket that joins.
const takeOnConnect = () => {
  const at = process.argv.indexOf("--onConnect");
  return at > 0 ? process.argv.splice(at, 2)[1] : null;
};

module.exports = { out, jpegSize, installLogEndpoint, takeOnConnect };
