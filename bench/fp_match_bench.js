// POSTs a 1:N match of one probe against COUNT stored features (a form body
// of about 1 KB an entry) ROUNDS times; prints the body size and the time
// from request to answer of each round, and checks the answer found the
// planted entry.
// Usage: node fp_match_bench.js PORT COUNT ROUNDS
const http = require('http');
const crypto = require('crypto');

const [port, count, rounds] = [Number(process.argv[2]), Number(process.argv[3] || 10000),
                               Number(process.argv[4] || 5)];

// A feature the stand-in algorithm reads: enrolled (byte 4), descriptor
// bytes 12 to 511 with four levels.
function feature(levels) {
  const bytes = Buffer.alloc(512);
  bytes[4] = 1;
  for (let i = 12; i < 512; ++i) bytes[i] = levels[i - 12];
  return bytes.toString('hex');
}
const random = () => Array.from(crypto.randomBytes(500), (b) => b & 3);
const probeLevels = random();
const list = [];
for (let i = 0; i < count; ++i) list.push({ id: `person-${i}`, feature: feature(random()) });
// One entry the probe matches (a few bytes changed): the best of the list.
const planted = probeLevels.slice();
for (let i = 0; i < 20; ++i) planted[i] = (planted[i] + 1) & 3;
list[Math.floor(count * 0.7)] = { id: 'planted', feature: feature(planted) };
const body = `FpFeature=${feature(probeLevels)}&threshold=0.6&list=${encodeURIComponent(JSON.stringify(list))}`;

function post() {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    const req = http.request({
      host: '127.0.0.1', port, path: '/api/FPMatch', method: 'POST',
      headers: { 'Content-Type': 'application/x-www-form-urlencoded', 'Content-Length': Buffer.byteLength(body) },
    }, (res) => {
      let text = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => { text += chunk; });
      res.on('end', () => resolve({ ms: Number(process.hrtime.bigint() - started) / 1e6, text }));
    });
    req.on('error', reject);
    req.end(body);
  });
}

(async () => {
  console.log(JSON.stringify({ entries: count, body_bytes: Buffer.byteLength(body) }));
  for (let round = 0; round < rounds; ++round) {
    const { ms, text } = await post();
    const answer = JSON.parse(text);
    if (answer.Finger !== 'planted') throw new Error(`unexpected answer ${text.slice(0, 200)}`);
    console.log(JSON.stringify({ round, ms: Number(ms.toFixed(1)), score: answer.score }));
  }
})().catch((e) => { console.error(e); process.exit(1); });
