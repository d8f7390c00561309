// Sends one hostile request (or series) to Pelquin and prints
// {"attack", "ms", "status", "answer"} when the answer is in; the memory
// figures are read by the calling script from /proc.
// With HOSTILE_BENCH_NOTE=1 it prints one line for a table's note instead.
// Usage: node hostile_bodies_bench.js HTTP_PORT PUSH_PORT ATTACK [SIZE]
'use strict';
const http = require('http');

const [httpPort, pushPort, attack, sizeArg] = process.argv.slice(2);
const size = Number(sizeArg || 16 * 1024 * 1024 - 1024);

// `item` repeated after `head` until the text is about `size` bytes, then `tail`.
function repeated(head, item, tail) {
  const count = Math.max(0, Math.floor((size - head.length - tail.length) / item.length));
  return head + item.repeat(count) + tail;
}

function post(port, path, type, body) {
  return new Promise((resolve, reject) => {
    const request = http.request({ host: '127.0.0.1', port, path, method: 'POST',
      headers: { 'Content-Type': type, 'Content-Length': Buffer.byteLength(body) } }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, body: text }));
    });
    request.on('error', reject);
    request.end(body);
  });
}

function get(port, path) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path }, (res) => {
      let text = '';
      res.on('data', (d) => { text += d; });
      res.on('end', () => resolve({ status: res.statusCode, body: text }));
    }).on('error', reject);
  });
}

const probe = 'FpFeature=' + '0'.repeat(1024);
const bodies = {
  'multipart-semicolons': () => ['/api/FaceMatch', 'multipart/form-data; boundary=zz',
    repeated('--zz\r\nContent-Disposition: form-data; name="a', ';', '="\r\n\r\nx\r\n--zz--\r\n')],
  'form-pairs': () => ['/api/FaceMatch', 'application/x-www-form-urlencoded', repeated('', 'a&', 'a')],
  'feature-list': () => ['/api/FPMatch', 'application/x-www-form-urlencoded',
    repeated(probe + '&list=[', '{},', '{}]')],
  'json-nesting': () => ['/api/FaceMatch', 'application/json',
    '['.repeat(Math.floor(size / 2)) + ']'.repeat(Math.floor(size / 2))],
  'xml-elements': () => ['/api/FaceMatch', 'application/xml', repeated('', '<a/>', '')],
  'plain-text': () => ['/api/FaceMatch', 'text/plain', 'x'.repeat(size)],
};

async function pushOutbox() {
  // A polling session that POSTs pings of a megabyte and never GETs.
  const polling = '/socket.io/?EIO=3&transport=polling';
  const open = await get(pushPort, polling);
  const sid = /"sid":"([^"]+)"/.exec(open.body)[1];
  const ping = '2' + 'p'.repeat(1000000);
  const payload = ping.length + ':' + ping;
  let sent = 0;
  let last = { status: 200, body: '' };
  for (; sent < 40; ++sent) {
    last = await post(pushPort, polling + '&sid=' + sid, 'text/plain;charset=UTF-8', payload);
    if (last.status !== 200) break;
  }
  return { status: last.status, body: `${sent} pings posted, then ${last.status} ${last.body}` };
}

async function faceSearches() {
  // Each FaceMatch looks for the face program among the machine's processes
  // and logs what it sees: with the service's standard output a pipe nobody
  // reads, none of that may hold it.
  const card = JSON.parse((await get(httpPort, '/api/ReadMsg')).body);
  const form = 'image=' + encodeURIComponent(card.photobase64 || '');
  let last = { status: 0, body: '' };
  for (let i = 0; i < 20; ++i) {
    last = await post(httpPort, '/api/FaceMatch', 'application/x-www-form-urlencoded', form);
  }
  return { status: last.status, body: `20 face matches, the last: ${last.body}` };
}

(async () => {
  const start = process.hrtime.bigint();
  let result;
  if (attack === 'push-outbox') {
    result = await pushOutbox();
  } else if (attack === 'face-searches') {
    result = await faceSearches();
  } else {
    const [path, type, body] = bodies[attack]();
    result = await post(httpPort, path, type, body);
  }
  const ms = Number(process.hrtime.bigint() - start) / 1e6;
  if (process.env.HOSTILE_BENCH_NOTE === '1') {
    const answer = result.body.replace(/\s+/g, ' ').replace(/\|/g, '/').slice(0, 70);
    console.log(`${result.status} in ${Math.round(ms)} ms: ${answer}`);
    return;
  }
  console.log(JSON.stringify({ attack, ms: Math.round(ms), status: result.status,
    answer: result.body.slice(0, 160) }));
})().catch((e) => { console.error(e.message); process.exit(1); });
