// The push benchmark's client side: N WebSocket clients of socket.io 2 on
// one server, a continuous read started, and for every "card message" the
// time each client got it. Broadcast time of one message: from the first
// client's receipt to the last one's. Also the server's resident memory
// with the clients connected.
// Usage: node push_bench.js PORT PID CLIENTS ROUNDS [PAYLOAD_OUT]
'use strict';
const fs = require('fs');
const io = require('socket.io-client');

const [port, pid, clientsArg, roundsArg, payloadOut] = process.argv.slice(2);
const clients = Number(clientsArg);
const rounds = Number(roundsArg);

const rssMb = () => {
  const status = fs.readFileSync(`/proc/${pid}/status`, 'utf8');
  return Number(/VmRSS:\s+(\d+)/.exec(status)[1]) / 1024;
};

function connect(i, received) {
  return new Promise((resolve, reject) => {
    const socket = io(`http://127.0.0.1:${port}`, {
      transports: ['websocket'], reconnection: false, forceNew: true, timeout: 60000,
    });
    socket.on('card message', (text) => {
      received[i].push(process.hrtime.bigint());
      if (i === 0 && received[0].length === 1 && payloadOut) fs.writeFileSync(payloadOut, text);
    });
    socket.on('connect', () => resolve(socket));
    socket.on('connect_error', reject);
  });
}

(async () => {
  const before = rssMb();
  const received = Array.from({ length: clients }, () => []);
  const sockets = [];
  for (let i = 0; i < clients; i += 50) {
    const batch = [];
    for (let k = i; k < Math.min(clients, i + 50); k++) batch.push(connect(k, received));
    sockets.push(...(await Promise.all(batch)));
  }
  await new Promise((r) => setTimeout(r, 1000));
  const connected = rssMb();
  sockets[0].emit('readOnce', 'false');
  sockets[0].emit('startRead');
  const deadline = Date.now() + 60000 + rounds * 2000;
  while (received.some((r) => r.length < rounds) && Date.now() < deadline) {
    await new Promise((r) => setTimeout(r, 50));
  }
  sockets[0].emit('stopRead');
  const spreads = [];
  for (let k = 0; k < rounds; k++) {
    const times = received.filter((r) => r.length > k).map((r) => r[k]);
    if (times.length < clients) break;
    let min = times[0], max = times[0];
    for (const t of times) { if (t < min) min = t; if (t > max) max = t; }
    spreads.push(Number(max - min) / 1e6);
  }
  spreads.sort((a, b) => a - b);
  const at = (q) => (spreads.length ? spreads[Math.min(spreads.length - 1, Math.floor(q * spreads.length))] : NaN);
  process.stdout.write(JSON.stringify({
    clients, rounds: spreads.length,
    rss_idle_mb: +before.toFixed(1), rss_connected_mb: +connected.toFixed(1),
    broadcast_ms_median: +at(0.5).toFixed(2), broadcast_ms_p90: +at(0.9).toFixed(2),
  }) + '\n');
  for (const s of sockets) s.close();
  setTimeout(() => process.exit(0), 200);
})().catch((e) => { process.stderr.write(String(e) + '\n'); process.exit(1); });
