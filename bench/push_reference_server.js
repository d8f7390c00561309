// The reference for the push benchmark: a socket.io 2 server (Node) that
// does what Pelquin's push channel does on the wire: every client joins the
// room "readCard"; after a "startRead" it broadcasts "card message" with the
// given payload every 500 ms until "stopRead".
// Usage: node push_reference_server.js PORT PAYLOAD_FILE
'use strict';
const fs = require('fs');
const http = require('http');

const [port, payloadFile] = process.argv.slice(2);
const payload = fs.readFileSync(payloadFile, 'utf8');
const server = http.createServer();
const io = require('socket.io')(server, { pingInterval: 25000, pingTimeout: 60000 });
let timer = null;
io.on('connection', (socket) => {
  socket.join('readCard');
  socket.on('startRead', () => {
    if (!timer) timer = setInterval(() => io.to('readCard').emit('card message', payload), 500);
  });
  socket.on('stopRead', () => {
    clearInterval(timer);
    timer = null;
  });
});
server.listen(Number(port), '127.0.0.1', () => process.stdout.write('ready\n'));
