// A socket.io 2 client driven line by line, for the end-to-end tests.
// Usage: node peer.js URL TRANSPORTS [ORIGIN]
//   TRANSPORTS: "polling", "websocket" or "polling,websocket"; ORIGIN: sent as the
//   Origin header, as a page of that origin would (none by default, as local programs)
// Commands on standard input, one JSON object a line:
//   {"emit": "startRead", "args": ["x"]}        an event
//   {"ack": "isReading", "id": 7}               an event asking for an acknowledgement
//   {"emit": "stopRead", "repeat": 500}         the same event many times
//   {"nested": 100000, "packet": "event"}       a socket.io event (or "error" packet) whose
//                                               argument nests that many arrays, sent raw
//   {"errors": 500}                             that many error packets, each with a text of
//                                               its own ("flood 0", "flood 1", ...)
//   {"errors": 40, "size": 1000000}             that many error packets, all with one text of
//                                               that many "x"
//   {"close": true}                             disconnect and end
// What happens goes to standard output, one JSON object a line.
'use strict';
const io = require('socket.io-client');
const readline = require('readline');

const [url, transports, origin] = process.argv.slice(2);
const out = (o) => process.stdout.write(JSON.stringify(o) + '\n');

const socket = io(url, {
  transports: transports.split(','),
  reconnection: false,
  forceNew: true,
  timeout: 10000,
  ...(origin ? { extraHeaders: { Origin: origin } } : {}),
});
socket.io.engine.on('upgrade', (t) => out({ event: 'upgrade', transport: t.name }));
socket.on('connect', () => out({ event: 'connect', transport: socket.io.engine.transport.name }));
socket.on('connect_error', (e) => out({ event: 'connect_error', message: String((e && e.message) || e) }));
socket.on('disconnect', (reason) => out({ event: 'disconnect', reason }));
for (const name of ['card message', 'error message']) {
  socket.on(name, (...args) => out({ event: name, args, at: Date.now() }));
}

readline.createInterface({ input: process.stdin }).on('line', (line) => {
  const command = JSON.parse(line);
  if (command.emit) {
    for (let i = 0; i < (command.repeat || 1); ++i) socket.emit(command.emit, ...(command.args || []));
  }
  if (command.nested) {
    const deep = '['.repeat(command.nested) + ']'.repeat(command.nested);
    socket.io.engine.write(command.packet === 'error' ? '4' + deep : '2["readFp",' + deep + ']');
  }
  if (command.errors) {
    const same = command.size ? '4"' + 'x'.repeat(command.size) + '"' : null;
    for (let i = 0; i < command.errors; ++i) socket.io.engine.write(same || `4"flood ${i}"`);
  }
  if (command.ack) {
    socket.emit(command.ack, ...(command.args || []), (...args) => out({ event: 'ack', id: command.id, args }));
  }
  if (command.close) {
    socket.close();
    setTimeout(() => process.exit(0), 100);
  }
}).on('close', () => process.exit(0));
