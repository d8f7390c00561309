// Pages of another site against the running service, in headless Chromium
// (Debian's, driven by playwright-core): what they try, as a hostile site
// would, and what the demo page does under an allow-list. The other site is
// a server of this script on 127.0.0.1, the service is asked as localhost,
// so the browser treats them as two sites. A screenshot of each step is kept
// in SCREENSHOTS.
// Usage: node other_sites.js listed|open HTTP_PORT PUSH_PORT PELQUIN_SIM FIXTURE_JSON SCREENSHOTS
//   listed: the service runs with an allow-list that names neither site;
//   open:   the service runs without one.
const assert = require('assert');
const fs = require('fs');
const {
  placeCard, rawGet, runWithBrowser, serveOrigin, simTool, stepper,
} = require('./support');

const [mode, httpPort, pushPort, simPath, fixtureFile, screenshots] = process.argv.slice(2);
const fixture = JSON.parse(fs.readFileSync(fixtureFile, 'utf8'));
const service = `http://localhost:${httpPort}`;
const pushService = `http://localhost:${pushPort}`;
const sim = simTool(simPath);
const step = stepper(screenshots, `${mode}-`);

// The other site: serves the pages given by path and records every request.
async function otherSite(pages) {
  const seen = [];
  const site = await serveOrigin((req, res) => {
    seen.push(req.url);
    const page = pages[req.url.split('?')[0]];
    if (!page) { res.writeHead(404); res.end(); return; }
    res.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' });
    res.end(page());
  });
  return { ...site, seen };
}

const versionShown = () => document.getElementById('version').textContent === 'v3.3.4';

// Whether some frame of `page` shows the demo page (its version line).
async function framesShowingDemo(page) {
  let shown = 0;
  for (const frame of page.frames()) {
    if (frame === page.mainFrame()) continue;
    const text = await frame.evaluate(() => {
      const version = document.getElementById('version');
      return version ? version.textContent : '';
    }).catch(() => '');
    if (text) shown += 1;
  }
  return shown;
}

async function notFramed(browser, site) {
  const page = await browser.newPage();
  await step(page, 'demo-page-not-framed', async () => {
    await page.goto(`${site.origin}/frame.html`);
    await page.waitForTimeout(1500);
    assert.strictEqual(await framesShowingDemo(page), 0, 'another site shows the demo page in a frame');
  });
  await page.close();
}

async function listed(browser) {
  const block = '0102030405060708090a0b0c0d0e0f10';
  const site = await otherSite({
    // Hidden frames, an image, a script and a form: each a way a page makes
    // the browser ask without reading the answer.
    '/attack.html': () => `<!DOCTYPE html><title>attack</title>
      <iframe src="${service}/api/M1Reset"></iframe>
      <iframe src="${service}/api/M1AuthenKey?KeyType=1&BlockNo=4&Key=FFFFFFFFFFFF"></iframe>
      <iframe src="${service}/api/M1WriteBlock?BlockNo=4&Data=${block}"></iframe>
      <img src="${service}/api/Beep?BeepTime=7700">
      <script src="${service}/api/Beep?callback=x"></script>
      <iframe name="sink"></iframe>
      <form id="post" method="post" action="${service}/api/FaceMatch" target="sink"><input name="image" value="x"></form>
      <a id="api" href="${service}/api/Beep?BeepTime=5">beep</a>
      <a id="demo" href="${service}/">demo</a>`,
    '/frame.html': () => `<!DOCTYPE html><title>frame</title><iframe src="${service}/" width="800" height="600"></iframe>`,
  });
  const page = await browser.newPage();

  await step(page, 'side-effects-refused', async () => {
    sim('m1', 'place', '--blank');
    sim('log', 'clear');
    await page.goto(`${site.origin}/attack.html`, { waitUntil: 'load' });
    await page.evaluate(() => document.getElementById('post').submit());
    await page.waitForTimeout(500);
    // A link followed: the top-level page the browser opens is refused too.
    const [answer] = await Promise.all([page.waitForNavigation(), page.click('#api')]);
    assert.strictEqual(answer.status(), 403);
    assert.strictEqual((await page.textContent('body')).trim(), 'Forbidden');
    await page.goBack();
    await page.waitForTimeout(500);
    assert.strictEqual(sim('log'), '', 'another site reached a device');
  });

  await step(page, 'demo-page-opened-by-a-link', async () => {
    await Promise.all([page.waitForNavigation(), page.click('#demo')]);
    await page.waitForFunction(versionShown);
  });

  await step(page, 'demo-page-under-its-own-list', async () => {
    for (const origin of [service, `http://127.0.0.1:${httpPort}`]) {
      await page.goto(`${origin}/`);
      await page.waitForFunction(versionShown);
    }
    sim('card', 'remove');
    await page.click('#push-start');
    await page.waitForFunction(() => document.getElementById('push-state').textContent === '已连接，读卡中',
                               null, { timeout: 15000 });
    placeCard(sim, screenshots, fixture, 'holder');
    await page.waitForSelector(`#push-cards li[data-name="${fixture.name}"]`, { timeout: 15000 });
    await page.click('#push-stop');
    sim('card', 'remove');
    placeCard(sim, screenshots, fixture, 'holder');
    await page.evaluate(() => { document.getElementById('fields').innerHTML = ''; });
    await page.fill('input[name=waitTime]', '5');
    await page.click('#read');
    await page.waitForSelector('dd[data-field=name]');
    assert.strictEqual(await page.textContent('dd[data-field=name]'), fixture.name);
  });

  await notFramed(browser, site);
  site.server.close();
}

async function open(browser) {
  const flood = 1100;
  const site = await otherSite({
    '/frame.html': () => `<!DOCTYPE html><title>frame</title><iframe src="${service}/" width="800" height="600"></iframe>`,
    // Push-channel handshakes as plain image loads, which carry no Origin.
    '/flood.html': () => `<!DOCTYPE html><title>flood</title><script>
      window.done = 0;
      for (let i = 0; i < ${flood}; ++i) {
        const img = new Image();
        img.onload = img.onerror = () => { window.done += 1; };
        img.src = '${pushService}/socket.io/?EIO=3&transport=polling&t=' + i;
      }</script>`,
  });
  const page = await browser.newPage();

  await step(page, 'addresses-from-the-service', async () => {
    const link = encodeURIComponent(site.origin);
    await page.goto(`${service}/?base=${link}&push=${link}&transport=jsonp`);
    await page.waitForFunction(versionShown);
    sim('card', 'remove');
    await page.click('#push-start');
    await page.waitForFunction(() => document.getElementById('push-state').textContent === '已连接，读卡中',
                               null, { timeout: 15000 });
    await page.click('#push-stop');
    assert.deepStrictEqual(site.seen, [], 'the page asked the site its URL named');
  });

  await step(page, 'no-script-of-another-site', async () => {
    const header = (await page.request.get(`${service}/`)).headers()['content-security-policy'];
    assert.match(header || '', /script-src 'self'/);
    const outcome = await page.evaluate((src) => new Promise((resolve) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = () => resolve('ran');
      script.onerror = () => resolve('refused');
      document.head.appendChild(script);
    }), `${site.origin}/evil.js`);
    assert.strictEqual(outcome, 'refused');
    assert.deepStrictEqual(site.seen, [], 'the browser fetched another site\'s script for the page');
  });

  await notFramed(browser, site);

  await step(page, 'push-flood-held-to-its-share', async () => {
    await page.goto(`${site.origin}/flood.html`);
    await page.waitForFunction((n) => window.done === n, flood, { timeout: 60000 });
    // The same page's loads keep coming, as fast as this script sends them
    // (a slow browser's first sessions may have been dropped meanwhile):
    // they hold a quarter of the sessions and no more; local programs and
    // other pages still get in.
    const handshake = '/socket.io/?EIO=3&transport=polling';
    const more = await Promise.all(Array.from({ length: 300 }, () => rawGet(pushPort, handshake, {
      'Sec-Fetch-Site': 'cross-site', 'Sec-Fetch-Mode': 'no-cors', Referer: `${site.origin}/`,
    })));
    const refused = more.filter((answer) => answer.status === 503);
    assert.ok(refused.length > 0, 'the page took more than its share');
    assert.ok(refused.every((answer) => answer.body === 'too many connections from this origin'),
              refused.map((answer) => answer.body).join(', '));
    assert.strictEqual((await rawGet(pushPort, handshake)).status, 200);
    assert.strictEqual((await rawGet(pushPort, handshake, { Origin: 'https://his.example.org' })).status, 200);
  });
  site.server.close();
}

runWithBrowser((browser) => (mode === 'listed' ? listed(browser) : open(browser)));
