// The demo page in headless Chromium (Debian's, driven by playwright-core)
// against the running service and its stand-ins. Each step asserts what a
// user sees; a screenshot of each is kept in SCREENSHOTS.
// Usage: node demo_page.js HTTP_PORT PUSH_PORT PELQUIN_SIM FIXTURES_JSON SCREENSHOTS
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const {
  placeCard: placeRecord, rawGet, runWithBrowser, serveOrigin, simTool, stepper,
} = require('./support');

const [httpPort, pushPort, simPath, fixturesFile, screenshots] = process.argv.slice(2);
const fixtures = JSON.parse(fs.readFileSync(fixturesFile, 'utf8'));
const service = `http://127.0.0.1:${httpPort}`;
const dist = path.join(__dirname, '../../vue/PelquinFrontEnd/dist');
const sim = simTool(simPath);
const step = stepper(screenshots);
const placeCard = (name) => placeRecord(sim, screenshots, fixtures[name], name);
const getJson = async (target) => JSON.parse((await rawGet(httpPort, target)).body);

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
  return serveOrigin((req, res) => {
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
}

const visible = (selector) => (page) => page.isVisible(selector);
// Every picture on the page is either hidden or really shown: no broken
// image icons.
async function noBrokenImages(page) {
  const broken = await page.$$eval('img', (images) => images
    .filter((img) => !img.hidden && !img.closest('[hidden]') && !(img.complete && img.naturalWidth > 0))
    .map((img) => img.id));
  assert.deepStrictEqual(broken, [], 'broken images');
}

async function read(page, { waitTime = 0, cardImg = false, fp = false } = {}) {
  await page.setChecked('input[name=cardImg]', cardImg);
  await page.setChecked('input[name=Fp]', fp);
  await page.fill('input[name=waitTime]', String(waitTime));
  await page.click('#read');
  await page.waitForFunction(() => !document.getElementById('read').disabled, null, { timeout: 20000 });
}

async function cardFailure(page) {
  assert.ok(await page.isVisible('#card-failure'), 'the failure shows in the card\'s place');
  assert.strictEqual(await page.$$eval('#fields dd', (dds) => dds.length), 0, 'no fields of a card stay');
  assert.strictEqual(await page.isVisible('#portrait'), false, 'no portrait stays');
  return page.textContent('#card-failure .clerk');
}

runWithBrowser(async (browser) => {
  const page = await browser.newPage({ viewport: { width: 1366, height: 900 } });
  page.on('pageerror', (e) => { console.error(`page error: ${e.message}`); process.exitCode = 1; });
  await page.goto(`${service}/`);

  await step(page, 'version', async () => {
    await page.waitForFunction(() => document.getElementById('version').textContent === 'v3.3.4');
    assert.match(await page.getAttribute('meta[name=viewport]', 'content'), /width=device-width/);
    await noBrokenImages(page);
  });

  await step(page, 'read-without-card', async () => {
    sim('card', 'remove');
    const reads = [];
    page.on('request', (request) => { if (request.url().includes('/api/ReadMsg')) reads.push(request.url()); });
    await page.fill('input[name=waitTime]', '2');
    await page.click('#read');
    // While it waits: a countdown on a disabled button; a second click asks nothing.
    assert.match(await page.textContent('#read'), /^等待放卡 [12] 秒$/);
    assert.strictEqual(await page.isDisabled('#read'), true);
    await page.click('#read', { force: true });
    await page.waitForFunction(() => !document.getElementById('read').disabled, null, { timeout: 10000 });
    assert.strictEqual(reads.length, 1, `one read asked: ${reads}`);
    assert.strictEqual(await page.textContent('#read'), '读卡');
    assert.strictEqual(await cardFailure(page), '请将证件放在读卡器上');
    // The raw answer is one click away.
    assert.strictEqual(await page.isVisible('#read-json'), false);
    await page.click('#read-panel summary');
    assert.match(await page.textContent('#read-json'), /"retcode"/);
    assert.match(await page.textContent('#read-url'), /\/api\/ReadMsg\?waitTime=2$/);
  });

  await step(page, 'read-card', async () => {
    placeCard('holder');
    await read(page, { waitTime: 5, cardImg: true, fp: true });
    const field = (key) => page.textContent(`dd[data-field=${key}]`);
    for (const key of ['name', 'sex', 'nation', 'address', 'cardno', 'police']) {
      assert.strictEqual(await field(key), fixtures.holder[key], key);
    }
    assert.strictEqual(await field('born'), '1990-04-12');
    assert.strictEqual(await field('userlifee'), '2040-01-01');
    for (const id of ['portrait', 'front', 'back', 'reference-image']) {
      const width = await page.$eval(`#${id}`, (img) => img.complete ? img.naturalWidth : 0);
      assert.ok(width > 0, `${id} image shown`);
    }
    await noBrokenImages(page);
  });

  await step(page, 'failed-read-clears-the-card', async () => {
    // Each failure: what happens to the service, and what the clerk reads.
    const cases = [
      ['no card', () => sim('card', 'remove'), '请将证件放在读卡器上'],
      ['no reader', () => sim('reader', 'detach'), '请检查读卡器连接'],
      ['service down', () => page.route('**/api/ReadMsg*', (route) => route.abort()), '读卡服务未运行'],
    ];
    for (const [label, arrange, said] of cases) {
      sim('card', 'remove');
      placeCard('holder');
      sim('reader', 'attach', '1001');
      await read(page);
      assert.strictEqual(await page.textContent('dd[data-field=name]'), fixtures.holder.name, label);
      await arrange();
      await read(page);
      assert.strictEqual(await cardFailure(page), said, label);
    }
    await page.unroute('**/api/ReadMsg*');
    assert.match(await page.textContent('#notices'), /\d{2}:\d{2}:\d{2}读卡服务未运行/);
    sim('reader', 'attach', '1001');
  });

  await step(page, 'busy', async () => {
    sim('card', 'remove');
    // Another program holds the reader with a waiting read.
    const waiting = getJson('/api/ReadMsg?waitTime=3');
    await new Promise((r) => setTimeout(r, 300));
    await page.click('#reader-panel button[data-call=getSAMStatus]');
    await page.waitForFunction(() => document.querySelector('#reader-panel .status').textContent === '读卡器正忙，请稍后重试');
    assert.ok(await page.$('#reader-panel .status.failed'), 'the busy answer is shown as a failure');
    await waiting;
  });

  await step(page, 'successes-look-like-successes', async () => {
    const cases = [
      ['#reader-panel', 'setPort', /^操作成功端口设置为:1001$/],
      ['#reader-panel', 'getSAMStatus', /^SAM状态正常$/],
      ['#fp-panel', 'initFP', /^指纹仪已打开$/],
    ];
    for (const [panel, call, said] of cases) {
      await page.click(`${panel} button[data-call=${call}]`);
      await page.waitForFunction((p) => !document.querySelector(`${p} .status`).hidden &&
        !document.querySelector(`${p} button[disabled]`), panel);
      assert.match(await page.textContent(`${panel} .status`), said, call);
      assert.ok(await page.$(`${panel} .status.ok`), `${call} is shown as a success`);
    }
  });

  await step(page, 'fingerprint-verdicts', async () => {
    // A failed read forgets the card: the check needs a new read, here
    // with the holder's fingerprints.
    sim('card', 'remove');
    placeCard('holder');
    await read(page, { waitTime: 5, cardImg: true, fp: true });
    const cases = [['lin-xiaolan', '本人 ✔'], ['somebody-else', '非本人 ✘']];
    for (const [person, verdict] of cases) {
      sim('finger', 'place', '11', '--person', person);
      await page.click('#fp-panel button[data-call=getFPMatch]');
      await page.waitForSelector('#fp-verdict:not([hidden])', { timeout: 15000 });
      assert.strictEqual(await page.textContent('#fp-verdict strong'), verdict, person);
      assert.strictEqual(await page.$eval('#fp-panel .status', (p) => p.className), verdict.startsWith('本人') ? 'status ok' : 'status failed');
      assert.match(await page.textContent('#fp-verdict .figures'), /相似度 \d\.\d{6} \/ 阈值 0\.6/);
    }
    sim('finger', 'remove');
  });

  await step(page, 'face-verdicts', async () => {
    const portrait = path.join(screenshots, 'portrait.jpg');
    const photo = await page.$eval('#portrait', (img) => img.src.replace(/^data:image\/jpeg;base64,/, ''));
    fs.writeFileSync(portrait, Buffer.from(photo, 'base64'));
    const front = path.join(screenshots, 'front.jpg');
    fs.writeFileSync(front, Buffer.from(await page.$eval('#front', (img) => img.src.split(',')[1]), 'base64'));
    const cases = [[portrait, '本人 ✔'], [front, '非本人 ✘']];
    for (const [picture, verdict] of cases) {
      sim('camera', 'show', picture);
      await page.click('#face-panel button[data-call=faceMatch]');
      await page.waitForSelector('#face-verdict:not([hidden])', { timeout: 20000 });
      assert.strictEqual(await page.textContent('#face-verdict strong'), verdict);
      assert.match(await page.textContent('#face-verdict .figures'), /得分 \d+ \/ 阈值 70/);
      assert.ok(await page.isVisible('#reference-image') && await page.isVisible('#cam-image'),
                'the reference photo beside the camera picture');
      const [a, b] = await page.$$eval('#face-reference, #face-camera', (f) => f.map((e) => e.getBoundingClientRect().top));
      assert.ok(Math.abs(a - b) < 5, 'side by side');
    }
    await page.screenshot({ path: path.join(screenshots, 'face-mismatch.png'), fullPage: true });
    sim('camera', 'none');
    await page.click('#face-panel button[data-call=takePhoto]');
    await page.waitForFunction(() => /摄像头/.test(document.querySelector('#face-panel .status').textContent), null,
                               { timeout: 20000 });
    assert.strictEqual(await page.isVisible('#cam-image'), false, 'no camera picture stays');
    await noBrokenImages(page);
  });

  await step(page, 'notices-deduplicated', async () => {
    sim('reader', 'detach');
    await page.click('#push-start');
    await page.waitForFunction(() => Number((document.querySelector('#push-notices li') || { dataset: {} }).dataset.count) >= 3,
                               null, { timeout: 15000 });
    assert.strictEqual(await page.$$eval('#push-notices li', (items) => items.length), 1);
    assert.match(await page.textContent('#push-notices li'), /^\d{2}:\d{2}:\d{2}请检查读卡器连接 \(打开端口错误\)×\d+$/);
    await page.click('#push-stop');
    sim('reader', 'attach', '1001');
  });

  await step(page, 'push-channel', async () => {
    sim('card', 'remove');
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

  await step(page, 'phone-width', async () => {
    await page.setViewportSize({ width: 390, height: 844 });
    sim('card', 'remove');
    placeCard('holder');
    await read(page, { waitTime: 5, cardImg: true });
    assert.strictEqual(await page.textContent('dd[data-field=name]'), fixtures.holder.name);
    const width = await page.evaluate(() => document.documentElement.scrollWidth);
    assert.ok(width <= 390, `the page is ${width} px wide at 390`);
    await noBrokenImages(page);
  });

  const site = await otherOrigin();
  const other = await browser.newPage();
  await step(other, 'jsonp-from-another-origin', async () => {
    await other.goto(`${site.origin}/`);
    await other.waitForFunction(() => document.title === 'v3.3.4');
    sim('card', 'remove');
    placeCard('holder');
    const card = await other.evaluate(() => window.readCard());
    assert.strictEqual(card.name, fixtures.holder.name);
    assert.ok((await other.$$eval('script[src*="callback=__pelquinJsonp."]', (s) => s.length)) === 0,
              'JSONP script tags are removed once answered');
  });
  site.server.close();
});
