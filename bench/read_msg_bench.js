// Sequential GET requests on one keep-alive connection; prints the latency
// distribution in milliseconds and the service's own cost beside the fixed
// pauses of one read attempt.
// Usage: node read_msg_bench.js PORT PATH COUNT PAUSE_MS
const http = require('http');

const [port, path, count, pauseMs] = [
  Number(process.argv[2]), process.argv[3], Number(process.argv[4] || 100),
  Number(process.argv[5] || 50),
];
const agent = new http.Agent({ keepAlive: true, maxSockets: 1 });

function get() {
  return new Promise((resolve, reject) => {
    const started = process.hrtime.bigint();
    http.get({ host: '127.0.0.1', port, path, agent }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (chunk) => { body += chunk; });
      res.on('end', () => {
        const ms = Number(process.hrtime.bigint() - started) / 1e6;
        resolve({ ms, body });
      });
    }).on('error', reject);
  });
}

// A moment between requests, so that the service's request thread of the
// previous read has ended before the next read arrives.
const settle = () => new Promise((resolve) => setTimeout(resolve, 5));

function quantile(sorted, q) {
  return sorted[Math.min(sorted.length - 1, Math.floor(q * sorted.length))];
}

// One successful read; a busy answer (the reader lock still held) is counted
// and the request sent again.
let busy = 0;
async function read() {
  for (;;) {
    await settle();
    const result = await get();
    if (JSON.parse(result.body).code !== '-6') return result;
    ++busy;
  }
}

(async () => {
  // A few rounds first so that caches and the stand-ins are warm.
  for (let i = 0; i < 5; ++i) await read();
  const times = [];
  for (let i = 0; i < count; ++i) {
    const { ms, body } = await read();
    const answer = JSON.parse(body);
    if (answer.code !== '0') throw new Error(`read failed: ${body.slice(0, 200)}`);
    times.push(ms);
  }
  times.sort((a, b) => a - b);
  const median = quantile(times, 0.5);
  const f = (x) => x.toFixed(2).padStart(7);
  console.log(`${path.padEnd(24)} n=${count}  median ${f(median)} ms  p90 ${f(quantile(times, 0.9))} ms` +
              `  min ${f(times[0])} ms  fixed pauses ${pauseMs} ms  service cost ${f(median - pauseMs)} ms  busy retries ${busy}`);
  agent.destroy();
})().catch((e) => { console.error(e.message); process.exit(1); });
