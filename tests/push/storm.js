// Misbehaving raw engine.io peers, for the end-to-end tests.
// Usage: node storm.js PORT MODE
//   frames:  a WebSocket session that sends a flood of pings and binary frames,
//            then, once answered, a message beyond the size limit
//   error:   a WebSocket session that reports an error packet, then stays
// Prints one JSON line when done: what the server sent back.
'use strict';
const WebSocket = require('ws');

const [port, mode] = process.argv.slice(2);
const ws = new WebSocket(`ws://127.0.0.1:${port}/socket.io/?EIO=3&transport=websocket`);
const received = [];
let cookie = '';
ws.on('upgrade', (response) => { cookie = String(response.headers['set-cookie'] || ''); });
ws.on('message', (data) => received.push(String(data)));
ws.on('open', () => {
  if (mode === 'frames') {
    for (let i = 0; i < 20000; i++) ws.send('2');
    for (let i = 0; i < 100; i++) ws.send(Buffer.from([0xff, 0, 1]));  // binary frames
    // Once every ping is answered (or after 20 s), one message beyond the limit.
    const started = Date.now();
    const wait = setInterval(() => {
      if (received.filter((m) => m === '3').length >= 20000 || Date.now() - started > 20000) {
        clearInterval(wait);
        ws.send('4' + 'x'.repeat(2 * 1024 * 1024));
      }
    }, 20);
  } else if (mode === 'error') {
    ws.send('44"boom"');
    setTimeout(() => ws.close(), 500);
  }
});
ws.on('close', (code) => {
  const pongs = received.filter((m) => m === '3').length;
  process.stdout.write(JSON.stringify({ code, pongs, cookie, first: received.slice(0, 2) }) + '\n');
  process.exit(0);
});
ws.on('error', (e) => {
  process.stdout.write(JSON.stringify({ error: String(e.message) }) + '\n');
  process.exit(0);
});
