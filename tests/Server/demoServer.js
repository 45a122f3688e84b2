// An example verification server for the two example hosts: one process, one port on 127.0.0.1,
// the liveness side at the path "/liveness/v1/" and the document side at "/ocr/v1/". It plays a
// scripted, believable session on each; it is a peer for demonstrations and tests, not a real
// verification service (it analyses nothing).
//
//   node tests/Server/demoServer.js --port 8080      (then --url http://127.0.0.1:8080 --insecure)
//
// It runs until it is stopped (Ctrl-C, SIGTERM); its first output line is {"port":N} and a line
// on standard error says where it listens. --help (-h) prints the usage; an unknown argument or a bad
// value prints it on standard error and exits 2; a port it cannot listen on is one line and exit 1.
//
// Built on the scripted Socket.IO server (sioPeer.js: same output lines and commands; its commands
// reach the liveness side only). Its arguments:
//   --scenario demo|serverError|silent   (default demo)
//       demo         liveness: "onInitLibrary", face-status hints, the centre, left and right targets
//                    advanced by the frames it receives, "onFaceImage" with a received frame, status
//                    10, passive-check progress, status 0. Document: "onInitLibrary", acknowledged
//                    frames, then "finalFrameResponse" with an invented result for the service asked.
//       serverError  as demo until a second of frames has arrived, then "serverError".
//       silent       connections are accepted and nothing is ever sent or acknowledged.
//   --pace <factor>  multiplies every delay of the script (default 1; 0.5 plays twice as fast).
//   --port <n>       the port to listen on (default 0: a free one).
// The client-log upload (POST /api/v1/session/<case>/client/log) is answered 200 "ok"; any other
// path 404, a WebSocket upgrade too. Each such request is printed as
// {"event":"request","method","path","status","body"}.
// Each scripted step is printed as {"event":"demo","side":"liveness"|"scan","step":...}.
"use strict";
const sio = require("socket.io");
const httpModule = require("http");
const { out, installLogEndpoint } = require("./peerSupport.js");

const usage = 'usage: node demoServer.js [--scenario demo|serverError|silent] [--pace F] [--port N]\n' +
    'An example verification server on 127.0.0.1: the liveness side at /liveness/v1/, the documents\n' +
    'side at /ocr/v1/. It runs until stopped (Ctrl-C).\n\n' +
    '  --scenario S   demo (the default): a whole session on each side; serverError: a server error\n' +
    '                 after a second of frames; silent: connections accepted, nothing ever sent\n' +
    '  --pace F       multiplies every delay of the script (default 1; 0.5 plays twice as fast)\n' +
    '  --port N       the port to listen on (default 0: a free one)\n' +
    '  --help, -h     this text\n\n' +
    'exit status:\n' +
    '  0  stopped by a signal (Ctrl-C), or --help\n' +
    '  1  the port cannot be listened on\n' +
    '  2  an unknown argument or a bad value\n';
// Each argument's check of its value: an error text, or null when accepted.
const checks = {
    scenario: (v) => (['demo', 'serverError', 'silent'].includes(v) ? null : 'demo, serverError or silent'),
    pace: (v) => (Number(v) > 0 ? null : 'a positive factor'),
    port: (v) => (/^[0-9]+$/.test(v) && Number(v) < 65536 ? null : 'a port number from 0 to 65535'),
};
const options = {
    scenario: 'demo',
    pace: '1',
    port: '0'
};
for (let i = 2; i < process.argv.length; i++) {
    const arg = process.argv[i];
    const refuse = (why) => {
        process.stderr.write(`demo server: ${why}\n\n${usage}`);
        process.exit(2);
    };
    if (arg === '--help' || arg === '-h') {
        process.stdout.write(usage);
        process.exit(0);
    }
    const name = arg.startsWith('--') ? arg.slice(2) : null;
    if (!name || !Object.hasOwn(checks, name)) refuse(`unknown argument ${JSON.stringify(arg)}`);
    if (i + 1 >= process.argv.length) refuse(`${arg} needs a value`);
    const value = process.argv[++i];
    const wanted = checks[name](value);
    if (wanted) refuse(`${arg} wants ${wanted}, not ${JSON.stringify(value)}`);
    options[name] = value;
}
const {scenario} = options;
const pace = Number(options.pace);
const port = Number(options.port);
// sioPeer.js reads the rest of the command line; the demo server's arguments are its own.
process.argv.splice(2);
const later = (seconds, fn) => setTimeout(fn, seconds * 1000 * pace);

// The client-log endpoint (any other path not Socket.IO's gets 404), and the port of --port.
const logPath = /^\/api\/v1\/session\/[^/]+\/client\/log$/;
installLogEndpoint({ withHeaders: false,
  statusOf: (req) => (req.method === "POST" && logPath.test(req.url.split("?")[0]) ? 200 : 404) });
// The two Socket.IO servers take the upgrades of their paths, and leave the others alone (each must
// leave the other's); an upgrade to any other path is answered 404 here, as a request is.
const socketPaths = ['/liveness/v1/', '/ocr/v1/'];
const createServer = httpModule.createServer;
httpModule.createServer = (...args) => {
  const server = createServer(...args);
  server.on('upgrade', (req, socket) => {
      if (socketPaths.some((path) => req.url.startsWith(path))) return;
      out({event: 'request', method: req.method, path: req.url, status: 404, body: null});
      socket.on('error', () => {});
      socket.end('HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Length: 10\r\n\r\nnot found\n');
  });
  const listen = server.listen.bind(server);
  server.listen = (_port, host, callback) => {
      server.once('error', (error) => {
          const why = error.code === 'EADDRINUSE' ? 'the port is in use' : error.message;
          process.stderr.write(`demo server: cannot listen on ${host}:${port}: ${why}\n`);
          process.exit(1);
      });
      return listen(port, host, () => {
          process.stderr.write(
              `demo server: http://127.0.0.1:${server.address().port} (liveness /liveness/v1/, ` +
              `documents /ocr/v1/, scenario ${scenario}); Ctrl-C stops it\n`);
          callback();
      });
  };
  return server;
};

// Runs the steps of a timeline whose time has come, each once, in order. `tick` is called for
// every frame received, so the script advances only while frames arrive.
const timeline = (steps) => {
  let next = 0;
  let start = null;
  return () => {
    const now = Date.now();
    if (start === null) start = now;
    while (next < steps.length && now - start >= steps[next][0] * 1000 * pace) steps[next++][1]();
  };
};

const liveness = (socket) => {
  const step = (name, ...args) => {
    out({ event: "demo", side: "liveness", step: name, args: name === "onFaceImage" ? ["<jpeg>"] : args });
    socket.emit(name, ...args);
  };
  if (scenario === "silent") return;
  socket.on("report_failure", (item, ack) => typeof ack === "function" && ack());
  const target = (direction, p) => () => step("onTargetUpdate", { direction, directionProgress: p, waitProgress: p });
  let lastFrame = null;
  let ended = false;
  const passiveCheck = () => {
    step("status", 10);
    [0.25, 0.5, 0.75, 1].forEach((p, i) => later(0.5 * (i + 1), () => step("onPassiveCheckProgress", p)));
    later(2.5, () => step("status", 0));
  };
  const steps = [
    [0.0, () => step("status", 2)],  // align the face
    [0.8, () => step("status", 3)],  // face too small: come closer
    [1.6, () => step("status", 7)],  // face found
    [2.0, target(0, 0.25)], [2.5, target(0, 0.5)], [3.0, target(0, 0.75)], [3.5, target(0, 1)],
    [5.0, target(1, 0.2)], [5.4, target(1, 0.5)], [5.8, target(1, 0.8)], [6.2, target(1, 1)],
    [7.6, target(2, 0.2)], [8.0, target(2, 0.5)], [8.4, target(2, 0.8)], [8.8, target(2, 1)],
    [10.2, () => lastFrame && step("onFaceImage", "data:image/jpg;base64," + lastFrame.toString("base64"))],
    [10.3, () => { ended = true; passiveCheck(); }],
  ];
  if (scenario === "serverError") {
    steps.splice(2);
    steps.push([1.0, () => { ended = true; step("serverError", { message: "Face analysis is not available" }); }]);
  }
  const tick = timeline(steps);
  socket.on("frameRequest", (item, ack) => {
    if (item && Buffer.isBuffer(item.frame)) lastFrame = item.frame;
    // An analysing server answers each frame after a short while; the answer sets the frame rate.
    later(0.1, () => typeof ack === "function" && ack({ received: true }));
    if (!ended) tick();
  });
  later(0.3, () => step("onInitLibrary"));
};

// Invented results, one per document service.
const documentResult = (service) => {
  const common = { service, confidence: 0.97, scanId: "demo-" + Date.now().toString(36) };
  switch (service) {
    case "IL_ID":
      return { ...common, documentType: "identityCard", idNumber: "000000018", firstName: "ישראל",
        lastName: "ישראלי", dateOfBirth: "1985-03-14", dateOfIssue: "2019-07-01", dateOfExpiry: "2029-07-01",
        gender: "M" };
    case "IL_DL":
      return { ...common, documentType: "drivingLicense", licenseNumber: "7654321", idNumber: "000000018",
        firstName: "ישראל", lastName: "ישראלי", categories: ["B"], dateOfExpiry: "2030-03-14" };
    case "MRZ":
      return { ...common, documentType: "P", issuingCountry: "ISR", surname: "ISRAELI", givenNames: "ISRAEL",
        documentNumber: "12345678", nationality: "ISR", dateOfBirth: "850314", dateOfExpiry: "300314",
        mrz: ["P<ISRISRAELI<<ISRAEL<<<<<<<<<<<<<<<<<<<<<<<<", "12345678<4ISR8503147M3003145<<<<<<<<<<<<<<02"] };
    default:
      return { ...common, documentType: "card", cardDetected: true,
        corners: [[0.18, 0.2], [0.82, 0.2], [0.82, 0.8], [0.18, 0.8]] };
  }
};

const scan = (socket) => {
  const step = (name, ...args) => {
    out({ event: "demo", side: "scan", step: name, args });
    socket.emit(name, ...args);
  };
  if (scenario === "silent") return;
  socket.on("report_failure", (item, ack) => typeof ack === "function" && ack());
  socket.on("client_configuration", (...args) => {
    const ack = args[args.length - 1];
    if (typeof ack === "function") ack();
  });
  const service = String(socket.handshake.query.ocrService || "");
  let frames = 0;
  let ended = false;
  const steps = scenario === "serverError"
    ? [[1.0, () => { ended = true; step("serverError", "The document reader is not available"); }]]
    : [[5.0, () => { ended = true; step("finalFrameResponse", documentResult(service)); }]];
  const tick = timeline(steps);
  socket.on("frameRequest", (frame, ack) => {
    frames += 1;
    const found = frames > 3;
    later(0.15, () => typeof ack === "function" && ack({ documentFound: found }));
    if (!ended) tick();
  });
  later(0.3, () => step("onInitLibrary"));
};

// One process serves both sides: the server that sioPeer.js makes answers the liveness path and
// brings a second one for the document path on the same HTTP server; sioPeer's connect answering
// and logging apply to both. The script's own handlers run first, so their acknowledgements win.
const BaseServer = sio.Server;
class DemoServer extends BaseServer {
  constructor(http, options) {
    super(http, { ...options, path: "/liveness/v1", destroyUpgrade: false });
    this.ocr = new BaseServer(http, { ...options, path: "/ocr/v1", destroyUpgrade: false });
    this.on("connection", liveness);
    this.ocr.on("connection", scan);
  }
  use(fn) {
    super.use(fn);
    if (this.ocr) this.ocr.use(fn);
    return this;
  }
  on(event, fn) {
    super.on(event, fn);
    if (event === "connection" && this.ocr && fn !== liveness) this.ocr.on(event, fn);
    return this;
  }
}
sio.Server = DemoServer;

// The script acknowledges what it answers; sioPeer answers nothing itself.
process.argv.splice(2, 0, "--ack", "none");
require("./sioPeer.js");
// It serves until stopped, also when its standard input closes (a server started in the background).
process.stdin.removeAllListeners("end");
for (const signal of ["SIGINT", "SIGTERM"]) process.on(signal, () => process.exit(0));
