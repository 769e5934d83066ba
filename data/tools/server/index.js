'use strict';
// Phone-sync server: serves the project's current bundle to a phone on the local network.
//
//   node index.js <type code> <port> <item> <bundle file> [host]
//
// The bundle is answered at http://<host>:<port>/<item> (any query string); every other URL is
// refused with 404. No URL is ever turned into a file path: the one file served is the bundle
// named on the command line, read afresh for each request so that a repack is picked up. It is
// served only while it is a regular file in a real folder below the project's build folder
// (build/<platform>/): a link at the file or at either folder (a received project may plant
// one to the user's other files) is refused, the file itself opened with O_NOFOLLOW.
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

const server = http.createServer((req, res) => {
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
  const data = readBundle();
  if (data === null) {
    answer(res, 404, 'bundle not packed\n');
    return;
  }
  res.writeHead(200, {
    'Content-Type': 'application/octet-stream',
    'Content-Length': data.length,
    'Content-Disposition': 'attachment; filename="' + item + '.bundle"',
    'Cache-Control': 'no-store',
    'X-Bundle-Type': typeCode,
  });
  res.end(req.method === 'HEAD' ? undefined : data);
});

// The bundle's bytes, or null when it is missing or not a regular file of the build folder.
function readBundle() {
  const platformDir = path.dirname(path.resolve(bundlePath));
  const buildDir = path.dirname(platformDir);
  if (path.basename(buildDir) !== 'build') return null;
  let fd = -1;
  try {
    for (const dir of [buildDir, platformDir]) {
      const st = fs.lstatSync(dir);
      if (st.isSymbolicLink() || !st.isDirectory()) {
        process.stderr.write('sync server: ' + dir + ' is not a real folder; nothing is served\n');
        return null;
      }
    }
    fd = fs.openSync(bundlePath, fs.constants.O_RDONLY | fs.constants.O_NOFOLLOW | fs.constants.O_NONBLOCK);
    const st = fs.fstatSync(fd);
    if (!st.isFile()) return null;
    return fs.readFileSync(fd);
  } catch (err) {
    if (err.code === 'ELOOP') process.stderr.write('sync server: ' + bundlePath + ' is a link; it is not served\n');
    return null;
  } finally {
    if (fd >= 0) fs.closeSync(fd);
  }
}

server.on('error', (err) => fail('cannot serve on ' + host + ':' + port + ': ' + err.message));
server.listen(port, host, () => {
  process.stdout.write('serving ' + bundlePath + ' at http://' + host + ':' + port + '/' + item + '\n');
});

process.stdin.on('end', () => process.exit(0));
process.stdin.on('error', () => process.exit(0));
process.stdin.resume();
process.on('SIGTERM', () => process.exit(0));
