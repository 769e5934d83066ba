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
// (one address) holds at most one answer and a few connections at a time.
// The server ends when its parent closes our standard input (the editor quit or stopped it).

const http = require('http');
const fs = require('fs');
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

// At most this many bundle answers are sent at once; a further request is told to come back. Each
// answer streams the file in small pieces and waits for the phone to take them, so the server's
// memory stays the same whether one phone or many fetch the bundle, quickly or slowly.
const MAX_ACTIVE = 8;
// One phone, one answer at a time; a few connections per phone, so that one address cannot
// hold every connection.
const MAX_ANSWERS_PER_CLIENT = 1;
const MAX_CONNECTIONS_PER_CLIENT = 8;
// A connection must have sent a whole request this long after it opened (or after its last
// answer, when it is kept open for the next one); otherwise it is dropped.
const IDLE_MS = 4000;
// An answer whose phone takes nothing for this long is dropped, so that stalled phones cannot
// hold every place.
const STALL_MS = 30000;
let active = 0;
const answersOf = new Map();
const connectionsOf = new Map();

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
  if (active >= MAX_ACTIVE || (answersOf.get(who) || 0) >= MAX_ANSWERS_PER_CLIENT) {
    answer(res, 503, 'busy, try again\n', { 'Retry-After': '2', Connection: 'close' });
    return;
  }
  const bundle = openBundle();
  if (bundle === null) {
    answer(res, 404, 'bundle not packed\n');
    return;
  }
  active += 1;
  count(answersOf, who, 1);
  let done = false;
  const finish = () => {
    if (done) return;
    done = true;
    active -= 1;
    count(answersOf, who, -1);
  };
  res.on('close', finish);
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
  res.setTimeout(STALL_MS, () => res.destroy());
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
server.maxConnections = 64;

server.on('connection', (socket) => {
  const who = socket.remoteAddress || '';
  const n = count(connectionsOf, who, 1);
  socket.on('close', () => {
    clearTimeout(socket.mxIdle);
    count(connectionsOf, who, -1);
  });
  if (n > MAX_CONNECTIONS_PER_CLIENT) {
    socket.destroy();
    return;
  }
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
