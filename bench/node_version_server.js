// A minimal Node.js http server answering /api/Version with the same bytes
// as Pelquin: the reference the benchmark compares against.
const http = require('http');
const port = Number(process.argv[2] || 18990);
const body = '{"code":"0","retcode":"0","retmsg":"v3.3.4","errmsg":""}';
http.createServer((req, res) => {
  res.writeHead(200, {
    'Access-Control-Allow-Origin': '*',
    'Access-Control-Allow-Headers': 'Content-Type',
    'Content-Type': 'application/json; charset=utf-8',
    'X-Content-Type-Options': 'nosniff',
    'Content-Length': Buffer.byteLength(body),
  });
  res.end(body);
}).listen(port, '127.0.0.1');
