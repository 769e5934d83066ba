'use strict';
// Phone-sync server: serves the project's current bundle to a phone on the local network.
//
//   node index.js <type code> <port> <item> <bundle file> [host]
//
// The bundle is answered at http://<host>:<port>/<item> (any query string); every other URL is
// refused with 404. No URL is ever turned into a file path: the one file served is the bundle
// named on the command line, opened afresh for each request so that a repack is picked up, and
// streamed (never read whole). It is served only while it is a regular file with one name in a
// real folder below the project's build folder (build/<platform>/): a link at the file or at
// either folder, or a hard link at the file (a received project may plant one to the user's
// other files), is refused. build/ is opened without following a link, then the platform folder
// from that folder's handle, then the file from the platform folder's handle, each with
// O_NOFOLLOW: a link swapped in between two steps is never followed.
// A connection that has not sent a whole request within a few seconds is dropped; one phone
// (one address) holds at most one answer and a few connections at a time. The places are shared
// between addresses so that one more phone always gets in, however many others hold places: a
// new connection takes the place of one of the address holding the most, a new answer the slot
// of the address that has held slots longest, and an answer that moves less than a minimum rate
// is dropped.
// The server ends when its parent closes our standard input (the editor quit or stopped it).

const http = require('http');
const fs = require('fs');
const os = require('os');
const path = require('path');

function fail(message) {
  process.stderr.write('sync server: ' + message + '\n');
  process.exit(2);
}

const [typeCode, portText, item, bundlePath, host = '0.0.0.0'] = process.argv.slice(2);

if (!/^[0-9]+$/.test(typeCode || '')) fail('the type code must be a number');
if (!/^[0-9]{1,5}$/.test(portText || '')) fail('bad port: ' + portText);
const port = Number(portText);
if (port < 1 || port > 65535) fail('bad port: ' + portText);
if (!/^[A-Za-z0-9_-]+$/.test(item || '')) fail('the item may hold only letters, digits, "_" and "-"');
if (!bundlePath) fail('no bundle file given');

function answer(res, status, text, headers = {}) {
  res.writeHead(status, Object.assign({
    'Content-Type': 'text/plain; charset=utf-8',
    'Content-Length': Buffer.byteLength(text),
    'Cache-Control': 'no-store',
  }, headers));
  res.end(text);
}

// At most this many bundle answers are sent at once. Each answer streams the file in small pieces
// and waits for the phone to take them, so the server's memory stays the same whether one phone
// or many fetch the bundle, quickly or slowly.
const MAX_ACTIVE = 8;
// One phone, one answer at a time; a few connections per phone.
const MAX_ANSWERS_PER_CLIENT = 1;
const MAX_CONNECTIONS_PER_CLIENT = 8;
// Open connections in all. When they are all taken, a new one takes the place of an open
// connection (not one being answered) of the address holding the most, so that a phone at an
// address with fewer always gets in, whatever the others hold.
const MAX_CONNECTIONS = 64;
// A connection must have sent a whole request this long after it opened (or after its last
// answer, when it is kept open for the next one); otherwise it is dropped.
const IDLE_MS = 4000;
// An answer must move at least MIN_RATE bytes a second over every RATE_WINDOW_MS (what the
// kernel's buffers swallow at the start would hide a reader that then trickles, were the rate
// counted from the start): a reader below it is dropped, and so is one that takes nothing.
let MIN_RATE = 16 * 1024;
let RATE_WINDOW_MS = 10000;
// Each address's share is the time its answers have held a slot, halved every
// SHARE_HALF_LIFE_MS. When every slot is taken, a request from an address with no answer running
// takes the slot of the answer whose address has the largest share, if that is larger than the
// asker's by more than SHARE_MARGIN_MS: a phone that comes is answered while others hold every
// slot, and holders cannot take slots back from each other at once.
const SHARE_HALF_LIFE_MS = 60000;
const SHARE_MARGIN_MS = 2000;

// The tests shorten the rate window (a drop would otherwise take the default window to show):
// MX_SYNC_TEST_LIMITS="minRate=<bytes a second>,window=<ms>".
for (const setting of (process.env.MX_SYNC_TEST_LIMITS || '').split(',').filter(Boolean)) {
  const m = /^(minRate|window)=([0-9]{1,9})$/.exec(setting);
  if (!m || Number(m[2]) === 0) fail('bad MX_SYNC_TEST_LIMITS setting: ' + setting);
  if (m[1] === 'minRate') MIN_RATE = Number(m[2]);
  else RATE_WINDOW_MS = Number(m[2]);
}

const answers = new Set();          // the answers being sent: { who, started, socket, res, samples, end }
const answersOf = new Map();        // address -> answers being sent to it
const connections = new Set();      // open connections, oldest first
const connectionsOf = new Map();    // address -> open connections
const slotTimeOf = new Map();       // address -> { ms, at }: slot time of its ended answers

function count(map, who, step) {
  const n = (map.get(who) || 0) + step;
  if (n > 0) map.set(who, n);
  else map.delete(who);
  return n;
}

// Drops socket unless a whole request arrives within IDLE_MS.
function awaitRequest(socket) {
  clearTimeout(socket.mxIdle);
  socket.mxIdle = setTimeout(() => socket.destroy(), IDLE_MS);
}

// The slot time of who's ended answers at now, halved every SHARE_HALF_LIFE_MS since.
function pastShare(who, now) {
  const held = slotTimeOf.get(who);
  return held ? held.ms * Math.pow(0.5, (now - held.at) / SHARE_HALF_LIFE_MS) : 0;
}

function shareOf(who, now) {
  let share = pastShare(who, now);
  for (const a of answers)
    if (a.who === who) share += now - a.started;
  return share;
}

// Frees a slot for who when every slot is taken: ends the answer of the address with the largest
// share when that exceeds who's by more than SHARE_MARGIN_MS. False when no answer gives way.
function takeSlotFor(who, now) {
  let victim = null;
  let most = 0;
  for (const a of answers) {
    const share = shareOf(a.who, now);
    if (victim === null || share > most) {
      victim = a;
      most = share;
    }
  }
  if (victim === null || most <= shareOf(who, now) + SHARE_MARGIN_MS) return false;
  drop(victim);
  return true;
}

// Ends answer a at once: its connection is reset, so that neither our buffers nor the kernel's
// keep what the phone was not given.
function drop(a) {
  a.end();
  a.socket.resetAndDestroy();
}

// The key of an IPv4 connection in the kernel's table of TCP connections (/proc/net/tcp):
// "<local address>:<port> <remote address>:<port>" in its hexadecimal, the address as a native
// 32-bit word. Null for other connections.
function tableKey(socket) {
  const hex = (address, port) => {
    const bytes = /^[0-9]{1,3}(\.[0-9]{1,3}){3}$/.test(address || '') ? address.split('.').map(Number) : null;
    if (bytes === null) return null;
    if (os.endianness() === 'LE') bytes.reverse();
    return bytes.map((b) => b.toString(16).padStart(2, '0')).join('').toUpperCase() + ':' +
           port.toString(16).toUpperCase().padStart(4, '0');
  };
  const local = hex(socket.localAddress, socket.localPort);
  const remote = hex(socket.remoteAddress, socket.remotePort);
  return local && remote ? local + ' ' + remote : null;
}

// The bytes the kernel holds unacknowledged, by table key, for every open IPv4 connection.
function unacknowledged() {
  const out = new Map();
  let text = '';
  try {
    text = fs.readFileSync('/proc/net/tcp', 'latin1');
  } catch (err) {
    return out;
  }
  for (const line of text.split('\n')) {
    // sl local_address rem_address st tx_queue:rx_queue ...; TIME_WAIT (06) and LISTEN (0A) hold no data.
    const f = line.trim().split(/\s+/);
    if (f.length < 5 || f[3] === '06' || f[3] === '0A') continue;
    out.set(f[1] + ' ' + f[2], parseInt(f[4].split(':')[0], 16) || 0);
  }
  return out;
}

// The bytes the phone has received on a's connection: those the kernel took from us, less those
// it still holds unacknowledged. What the kernel took alone will not do: its buffers take
// megabytes at once, which hides a phone that then trickles, and then take more only in jumps of
// a third of their size, which would look like a stall of a phone reading well above the minimum.
// Null for a connection the kernel's table does not list (IPv6): its rate is not judged.
function bytesReceived(a, unacked) {
  if (a.key === null || !unacked.has(a.key)) return null;
  return (a.socket.bytesWritten || 0) - a.socket.writableLength - unacked.get(a.key);
}

// Drops every answer that moved less than MIN_RATE over the last RATE_WINDOW_MS, and forgets the
// shares that have faded.
function checkAnswers() {
  const now = performance.now();
  const unacked = answers.size > 0 ? unacknowledged() : new Map();
  for (const a of answers) {
    const taken = bytesReceived(a, unacked);
    if (taken === null) continue;
    a.samples.push({ at: now, taken });
    // The oldest sample kept is the newest one at least a window old.
    while (a.samples.length > 1 && a.samples[1].at <= now - RATE_WINDOW_MS) a.samples.shift();
    const base = a.samples[0];
    if (now - base.at >= RATE_WINDOW_MS && taken - base.taken < MIN_RATE * (now - base.at) / 1000)
      drop(a);
  }
  for (const who of slotTimeOf.keys())
    if (pastShare(who, now) < 100) slotTimeOf.delete(who);
}
setInterval(checkAnswers, Math.max(50, Math.min(1000, RATE_WINDOW_MS / 10))).unref();

const server = http.createServer({ connectionsCheckingInterval: 1000 }, (req, res) => {
  const socket = req.socket;
  clearTimeout(socket.mxIdle);
  // Kept open for a next request, the connection has as long for it as a new one.
  res.on('finish', () => { if (!socket.destroyed) awaitRequest(socket); });
  let pathname = null;
  try {
    pathname = new URL(req.url, 'http://localhost').pathname;
  } catch (err) {
    pathname = null;
  }
  if (pathname !== '/' + item) {
    answer(res, 404, 'not found\n');
    return;
  }
  if (req.method !== 'GET' && req.method !== 'HEAD') {
    answer(res, 405, 'method not allowed\n', { Allow: 'GET, HEAD' });
    return;
  }
  const who = socket.remoteAddress || '';
  const now = performance.now();
  const busy = () => answer(res, 503, 'busy, try again\n', { 'Retry-After': '2', Connection: 'close' });
  if ((answersOf.get(who) || 0) >= MAX_ANSWERS_PER_CLIENT) {
    busy();
    return;
  }
  const bundle = openBundle();
  if (bundle === null) {
    answer(res, 404, 'bundle not packed\n');
    return;
  }
  if (answers.size >= MAX_ACTIVE && !takeSlotFor(who, now)) {
    fs.closeSync(bundle.fd);
    busy();
    return;
  }
  // Its rate is measured from the next check on (samples: { at, taken }).
  const entry = { who, started: now, socket, res, key: tableKey(socket), samples: [], end: null };
  entry.end = () => {
    if (!answers.delete(entry)) return;
    count(answersOf, who, -1);
    socket.mxAnswering = false;
    const at = performance.now();
    slotTimeOf.set(who, { ms: pastShare(who, at) + (at - entry.started), at });
  };
  answers.add(entry);
  count(answersOf, who, 1);
  socket.mxAnswering = true;
  res.on('close', entry.end);
  res.writeHead(200, {
    'Content-Type': 'application/octet-stream',
    'Content-Length': bundle.size,
    'Content-Disposition': 'attachment; filename="' + item + '.bundle"',
    'Cache-Control': 'no-store',
    'X-Bundle-Type': typeCode,
  });
  if (req.method === 'HEAD' || bundle.size === 0) {
    fs.close(bundle.fd, () => {});
    res.end();
    return;
  }
  // The descriptor opened above is read, never the name again: a repack that renames a new
  // bundle into place is served from the next request on.
  const stream = fs.createReadStream(null, { fd: bundle.fd, start: 0, end: bundle.size - 1, autoClose: true });
  stream.on('error', () => res.destroy());
  stream.pipe(res);
  res.on('close', () => stream.destroy());
});

// The bundle opened for reading, as { fd, size }, or null when it is missing or not a regular
// file of the build folder with no other name (a hard link planted at the bundle's name would
// serve a file of the user's from elsewhere). Each folder on the way is opened from the handle
// of the one before it (through /proc/self/fd, as Node has no openat), never by its name again.
function openBundle() {
  const platformDir = path.dirname(path.resolve(bundlePath));
  const buildDir = path.dirname(platformDir);
  if (path.basename(buildDir) !== 'build') return null;
  const { O_RDONLY, O_DIRECTORY, O_NOFOLLOW, O_NONBLOCK } = fs.constants;
  const folders = [];
  let fd = -1;
  let step = buildDir;
  try {
    folders.push(fs.openSync(buildDir, O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    step = platformDir;
    folders.push(fs.openSync('/proc/self/fd/' + folders[0] + '/' + path.basename(platformDir),
                             O_RDONLY | O_DIRECTORY | O_NOFOLLOW));
    step = bundlePath;
    fd = fs.openSync('/proc/self/fd/' + folders[1] + '/' + path.basename(bundlePath), O_RDONLY | O_NOFOLLOW | O_NONBLOCK);
    const st = fs.fstatSync(fd);
    if (!st.isFile()) {
      fs.closeSync(fd);
      return null;
    }
    if (st.nlink !== 1) {
      process.stderr.write('sync server: ' + bundlePath + ' has other names (a hard link); it is not served\n');
      fs.closeSync(fd);
      return null;
    }
    return { fd, size: st.size };
  } catch (err) {
    if (err.code === 'ELOOP' || err.code === 'ENOTDIR')
      process.stderr.write('sync server: ' + step + ' is a link or no folder; nothing is served\n');
    if (fd >= 0) fs.closeSync(fd);
    return null;
  } finally {
    for (const f of folders) fs.closeSync(f);
  }
}

// Requests that never finish their headers, and idle connections, do not stay open either.
server.headersTimeout = IDLE_MS;
server.requestTimeout = 15000;
server.keepAliveTimeout = IDLE_MS;

// The open connection (none being answered) that gives way to a new one from an address holding
// held connections: one of the address holding the most, its oldest; null when every address holds
// as few as the newcomer would (but an address with none always gets a place).
function connectionToGiveUp(held) {
  let victim = null;
  let most = 0;
  for (const socket of connections) {
    if (socket.mxAnswering) continue;
    const n = connectionsOf.get(socket.mxWho) || 0;
    if (n > most) {
      victim = socket;
      most = n;
    }
  }
  return victim !== null && (most > held + 1 || held === 0) ? victim : null;
}

function forget(socket) {
  clearTimeout(socket.mxIdle);
  if (connections.delete(socket)) count(connectionsOf, socket.mxWho, -1);
}

server.on('connection', (socket) => {
  const who = socket.remoteAddress || '';
  const held = connectionsOf.get(who) || 0;
  if (held >= MAX_CONNECTIONS_PER_CLIENT) {
    socket.destroy();
    return;
  }
  if (connections.size >= MAX_CONNECTIONS) {
    const victim = connectionToGiveUp(held);
    if (victim === null) {
      socket.destroy();
      return;
    }
    forget(victim);
    victim.destroy();
  }
  socket.mxWho = who;
  connections.add(socket);
  count(connectionsOf, who, 1);
  socket.on('close', () => forget(socket));
  awaitRequest(socket);
});

server.on('error', (err) => fail('cannot serve on ' + host + ':' + port + ': ' + err.message));
server.listen(port, host, () => {
  process.stdout.write('serving ' + bundlePath + ' at http://' + host + ':' + port + '/' + item + '\n');
});

process.stdin.on('end', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();
process.on('SIGTERM', () => process.exit(0));
