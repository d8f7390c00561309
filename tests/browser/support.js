// What the browser tests share: the stand-ins' tool, requests sent as a
// local program sends them, a page origin of the test's own, a screenshot
// of every step, and the browser's launch.
const fs = require('fs');
const http = require('http');
const path = require('path');
const { execFileSync } = require('child_process');
const { chromium } = require('playwright-core');

// The stand-ins' tool at `tool` as a function: its standard output.
function simTool(tool) {
  return (...args) => execFileSync(tool, args, { stdio: 'pipe', encoding: 'utf8' });
}

// Puts `record` on the stand-in reader; its file is written to `folder`.
function placeCard(sim, folder, record, name = 'card') {
  const file = path.join(folder, `${name}.json`);
  fs.writeFileSync(file, JSON.stringify(record));
  sim('card', 'place', file);
}

// A GET as a local program sends it, on a connection of its own:
// { status, headers, body }.
function rawGet(port, target, headers = {}) {
  return new Promise((resolve, reject) => {
    http.get({ host: '127.0.0.1', port, path: target, headers, agent: false }, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (c) => { body += c; });
      res.on('end', () => resolve({ status: res.statusCode, headers: res.headers, body }));
    }).on('error', reject);
  });
}

// Another site: `handler` served on a port of its own: { server, origin }.
function serveOrigin(handler) {
  const server = http.createServer(handler);
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => {
    resolve({ server, origin: `http://127.0.0.1:${server.address().port}` });
  }));
}

// step(page, name, body): runs one named step, says "ok NAME" when it
// passes, and keeps the page's screenshot either way (NAME prefixed).
function stepper(screenshots, prefix = '') {
  fs.mkdirSync(screenshots, { recursive: true });
  return async (page, name, body) => {
    try {
      await body();
      console.log(`ok ${name}`);
    } finally {
      await page.screenshot({ path: path.join(screenshots, `${prefix}${name}.png`), fullPage: true });
    }
  };
}

// Runs `main(browser)` in the machine's Chromium; a failure ends the script
// with 1 and its stack.
function runWithBrowser(main) {
  (async () => {
    const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
    await main(browser);
    await browser.close();
  })().catch((error) => {
    console.error(error.stack || String(error));
    process.exit(1);
  });
}

module.exports = { placeCard, rawGet, runWithBrowser, serveOrigin, simTool, stepper };
