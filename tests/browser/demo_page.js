// The demo page in headless Chromium (Debian's, driven by playwright-core)
// against the running service and its stand-ins. Each step asserts what a
// user sees; a screenshot of each is kept in SCREENSHOTS.
// Usage: node demo_page.js HTTP_PORT PUSH_PORT PELQUIN_SIM FIXTURES_JSON SCREENSHOTS
const assert = require('assert');
const fs = require('fs');
const http = require('http');
const path = require('path');
const { execFileSync } = require('child_process');
const { chromium } = require('playwright-core');

const [httpPort, pushPort, simTool, fixturesFile, screenshots] = process.argv.slice(2);
const fixtures = JSON.parse(fs.readFileSync(fixturesFile, 'utf8'));
const service = `http://127.0.0.1:${httpPort}`;
const dist = path.join(__dirname, '../../vue/PelquinFrontEnd/dist');
fs.mkdirSync(screenshots, { recursive: true });

function sim(...args) { execFileSync(simTool, args, { stdio: 'pipe' }); }
function placeCard(name) {
  const file = path.join(screenshots, `${name}.json`);
  fs.writeFileSync(file, JSON.stringify(fixtures[name]));
  sim('card', 'place', file);
}
function getJson(url) {
  return new Promise((resolve, reject) => {
    http.get(url, (res) => {
      let body = '';
      res.setEncoding('utf8');
      res.on('data', (c) => { body += c; });
      res.on('end', () => resolve(JSON.parse(body)));
    }).on('error', reject);
  });
}

// An integrator's page on another origin, calling the service through a copy
// of the client module over JSONP.
const integratorPage = `<!DOCTYPE html><meta charset="utf-8"><title>integrator</title>
<script type="module">
  import { createClient } from '/static/pelquin.js';
  const pelquin = createClient({ base: '${service}', transport: 'jsonp' });
  window.readCard = () => pelquin.readMsg({ waitTime: 5 });
  pelquin.version().then((record) => { document.title = record.retmsg; });
</script>`;

// A page origin other than the service's: a plain static server of the
// front end's files and the integrator's page.
function otherOrigin() {
  const server = http.createServer((req, res) => {
    if (req.url === '/') {
      res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
      res.end(integratorPage);
      return;
    }
    const file = path.join(dist, decodeURIComponent(req.url.split('?')[0]));
    if (!file.startsWith(dist) || !fs.existsSync(file)) { res.writeHead(404); res.end(); return; }
    const types = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css' };
    res.writeHead(200, { 'Content-Type': `${types[path.extname(file)] || 'text/plain'}; charset=utf-8` });
    res.end(fs.readFileSync(file));
  });
  return new Promise((resolve) => server.listen(0, '127.0.0.1', () => resolve(server)));
}

async function step(page, name, body) {
  try {
    await body();
    console.log(`ok ${name}`);
  } finally {
    await page.screenshot({ path: path.join(screenshots, `${name}.png`), fullPage: true });
  }
}

(async () => {
  const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'] });
  const page = await browser.newPage();
  page.on('pageerror', (e) => { console.error(`page error: ${e.message}`); process.exitCode = 1; });
  await page.goto(`${service}/`);

  await step(page, 'version', async () => {
    await page.waitForFunction(() => document.getElementById('version').textContent === 'v3.3.4');
  });

  await step(page, 'read-without-card', async () => {
    sim('card', 'remove');
    await page.fill('input[name=waitTime]', '1');
    await page.click('#read');
    await page.waitForSelector('#read-notice:not([hidden])');
    const notice = await page.textContent('#read-notice');
    assert.ok(notice.length > 0 && !notice.includes('undefined'), `notice: ${notice}`);
    assert.match(await page.textContent('#read-url'), /\/api\/ReadMsg\?waitTime=1$/);
  });

  await step(page, 'read-card', async () => {
    placeCard('holder');
    await page.check('input[name=cardImg]');
    await page.fill('input[name=waitTime]', '5');
    await page.click('#read');
    await page.waitForSelector('dd[data-field=name]');
    assert.strictEqual(await page.textContent('dd[data-field=name]'), fixtures.holder.name);
    for (const id of ['portrait', 'front', 'back']) {
      const width = await page.$eval(`#${id}`, (img) => img.complete ? img.naturalWidth : 0);
      assert.ok(width > 0, `${id} image shown`);
    }
    assert.match(await page.textContent('#read-url'), /\/api\/ReadMsg\?cardImg=1&waitTime=5$/);
    assert.match(await page.textContent('#read-json'), /"retmsg"/);
  });

  await step(page, 'busy', async () => {
    sim('card', 'remove');
    // Another program holds the reader with a waiting read.
    const waiting = getJson(`${service}/api/ReadMsg?waitTime=3`);
    await new Promise((r) => setTimeout(r, 300));
    await page.click('#reader-panel button[data-call=getSAMStatus]');
    await page.waitForFunction(() => /读卡中，请稍后重试/.test(document.querySelector('#reader-panel pre').textContent));
    assert.ok(await page.$('#reader-panel pre.failed'), 'the busy answer is shown as a failure');
    await waiting;
  });

  await step(page, 'push-channel', async () => {
    await page.click('#push-start');
    await page.waitForFunction(() => /读卡中/.test(document.getElementById('push-state').textContent));
    placeCard('holder');
    await page.waitForSelector(`#push-cards li[data-name="${fixtures.holder.name}"]`, { timeout: 15000 });
    sim('card', 'remove');
    placeCard('other');
    await page.waitForSelector(`#push-cards li[data-name="${fixtures.other.name}"]`, { timeout: 15000 });
    await page.click('#push-stop');
    assert.strictEqual(await page.textContent('#push-state'), '已停止');
    assert.strictEqual(await page.$$eval('#push-cards li', (items) => items.length), 2);
  });

  await step(page, 'push-resumes-after-restart', async () => {
    sim('card', 'remove');
    await page.click('#push-start');
    await page.waitForFunction(() => /读卡中/.test(document.getElementById('push-state').textContent));
    // The test restarts the service, then says so on standard input.
    const restarted = new Promise((resolve) => process.stdin.once('data', () => {
      process.stdin.destroy();  // or it would keep the script alive
      resolve();
    }));
    console.log('restart-service');
    await restarted;
    await page.waitForFunction(() => document.getElementById('push-state').textContent === '已连接，读卡中',
                               null, { timeout: 30000 });
    placeCard('holder');
    await page.waitForFunction((name) => document.querySelectorAll(`#push-cards li[data-name="${name}"]`).length === 2,
                               fixtures.holder.name, { timeout: 30000 });
    await page.click('#push-stop');
  });

  const server = await otherOrigin();
  const other = await browser.newPage();
  await step(other, 'jsonp-from-another-origin', async () => {
    await other.goto(`http://127.0.0.1:${server.address().port}/`);
    await other.waitForFunction(() => document.title === 'v3.3.4');
    sim('card', 'remove');
    placeCard('holder');
    const card = await other.evaluate(() => window.readCard());
    assert.strictEqual(card.name, fixtures.holder.name);
    assert.ok((await other.$$eval('script[src*="callback=__pelquinJsonp."]', (s) => s.length)) === 0,
              'JSONP script tags are removed once answered');
  });
  server.close();
  await browser.close();
})().catch((error) => {
  console.error(error.stack || String(error));
  process.exit(1);
});
