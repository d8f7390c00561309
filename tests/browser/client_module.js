// The client module (static/pelquin.js) as another site's page uses it, in
// headless Chromium (Debian's, driven by playwright-core) against the
// running service and its stand-ins. The other site is a server of this
// script on 127.0.0.1; the service is asked as localhost, so the browser
// treats them as two sites.
// Usage: node client_module.js open|listed HTTP_PORT PUSH_PORT PELQUIN_SIM FIXTURE_JSON SCREENSHOTS
//   open:   the service runs without an allow-list;
//   listed: it runs with one that does not name the other site.
const assert = require('assert');
const fs = require('fs');
const path = require('path');
const {
  placeCard: placeRecord, rawGet, runWithBrowser, serveOrigin, simTool, stepper,
} = require('./support');

const [mode, httpPort, pushPort, simPath, fixtureFile, screenshots] = process.argv.slice(2);
const fixture = JSON.parse(fs.readFileSync(fixtureFile, 'utf8'));
const service = `http://localhost:${httpPort}`;
const pushService = `http://localhost:${pushPort}`;
const root = path.join(__dirname, '../..');
const moduleFile = path.join(root, 'vue/PelquinFrontEnd/dist/static/pelquin.js');
const sim = simTool(simPath);
const step = stepper(screenshots, `${mode}-`);
const placeCard = (record) => placeRecord(sim, screenshots, record);

// The README's snippet for another site's page, as it stands, pointed at
// this service's ports.
function readmeSnippet() {
  const readme = fs.readFileSync(path.join(root, 'README.md'), 'utf8');
  const section = readme.slice(readme.indexOf('## Calling the service from a page'));
  const snippet = /```html\n([\s\S]*?)```/.exec(section)[1];
  return snippet.replaceAll('localhost:8989', `localhost:${httpPort}`)
    .replaceAll('localhost:5000', `localhost:${pushPort}`);
}

// The other site: its pages, a copy of the module (as its own build would
// hold the npm package), and an answer that is not JSON.
function otherSite() {
  const pages = {
    '/readme.html': () => `<!DOCTYPE html><meta charset="utf-8"><title>readme</title>\n${readmeSnippet()}`,
    '/blank.html': () => '<!DOCTYPE html><meta charset="utf-8"><title>blank</title>',
    '/own/pelquin.js': () => fs.readFileSync(moduleFile, 'utf8'),
  };
  return serveOrigin((req, res) => {
    const url = req.url.split('?')[0];
    if (url.startsWith('/garbage/')) {
      res.writeHead(200, { 'Content-Type': 'application/json', 'Access-Control-Allow-Origin': '*' });
      res.end('<html>not json</html>');
      return;
    }
    if (url.startsWith('/missing/')) {
      res.writeHead(404, { 'Access-Control-Allow-Origin': '*' });
      res.end();
      return;
    }
    const page = pages[url];
    if (!page) { res.writeHead(404); res.end(); return; }
    const type = url.endsWith('.js') ? 'text/javascript' : 'text/html';
    res.writeHead(200, { 'Content-Type': `${type}; charset=utf-8` });
    res.end(page());
  });
}

// Runs `body` in the page with the module imported from `moduleUrl` as
// `m`; its result (or error, described) comes back.
async function inPage(page, moduleUrl, body, arg) {
  return page.evaluate(async ([url, source, value]) => {
    const m = await import(url);
    const describe = (e) => ({
      threw: true, name: e && e.name, kind: e && e.kind, pelquin: e instanceof m.PelquinError,
      retcode: e && e.retcode, retmsg: e && e.retmsg, message: String(e && e.message),
    });
    try {
      // eslint-disable-next-line no-new-func
      return await new Function('m', 'arg', `return (async () => { ${source} })();`)(m, value);
    } catch (e) {
      return describe(e);
    }
  }, [moduleUrl, body, arg]);
}

async function open(browser) {
  const site = await otherSite();
  const moduleUrl = `${service}/static/pelquin.js`;

  const page = await browser.newPage();
  await step(page, 'readme-snippet-from-another-origin', async () => {
    sim('card', 'remove');
    placeCard(fixture.holder);
    const said = [];
    page.on('console', (message) => said.push(message.text()));
    await page.goto(`${site.origin}/readme.html`);
    const seen = (text) => said.some((line) => line === text);
    const waitFor = async (text) => {
      for (let i = 0; i < 150 && !seen(text); ++i) await page.waitForTimeout(100);
      assert.ok(seen(text), `console shows "${text}": ${JSON.stringify(said)}`);
    };
    await waitFor(`${fixture.holder.name} ${fixture.holder.cardno}`);
    await waitFor('reading connected');
    sim('card', 'remove');
    placeCard(fixture.other);
    await waitFor(fixture.other.name);
  });
  await page.close();

  const other = await browser.newPage();
  await other.goto(`${site.origin}/blank.html`);

  await step(other, 'served-with-the-api-rule-only', async () => {
    const origin = { Origin: site.origin };
    const cases = [
      // path, cross-origin header wanted
      ['/static/pelquin.js', '*'],
      ['/static/demo.js', undefined],
      ['/', undefined],
    ];
    for (const [target, allowed] of cases) {
      const answer = await rawGet(httpPort, target, origin);
      assert.strictEqual(answer.status, 200, target);
      assert.strictEqual(answer.headers['access-control-allow-origin'], allowed, target);
      assert.strictEqual(answer.headers['cache-control'], 'no-cache', target);
      assert.match(answer.headers.etag || '', /^"[0-9a-f]+-[0-9a-f]+"$/, target);
      const again = await rawGet(httpPort, target, { 'If-None-Match': answer.headers.etag });
      assert.strictEqual(again.status, 304, `${target} unchanged`);
      assert.strictEqual((await rawGet(httpPort, target, { 'If-None-Match': '"other"' })).status, 200, target);
    }
  });

  await step(other, 'options-normalised-and-checked', async () => {
    const result = await inPage(other, moduleUrl, `
      const c = m.createClient({ base: '${service}' });
      const refused = async (f) => { try { await f(); return 'resolved'; } catch (e) { return e.kind + ':' + (e instanceof m.OptionsError); } };
      return {
        url: c.url('readMsg', { cardImg: true, NoPhoto: false, Fp: 1, PhotoQuality: 90, waitTime: '5' }),
        face: c.url('takePhoto', { whole_image: false, voice: true }),
        unknown: await refused(() => c.readMsg({ cardimg: 1 })),
        wrongKind: await refused(() => c.readMsg({ waitTime: 'soon' })),
        notAnObject: await refused(() => c.setPort(1001)),
        missing: await refused(() => c.setPort({})),
        badSignal: await refused(() => c.version({ signal: 'stop' })),
        badClient: await refused(() => m.createClient({ bsae: 'x' })),
      };`);
    assert.deepStrictEqual(result, {
      url: `${service}/api/ReadMsg?cardImg=1&Fp=1&PhotoQuality=90&waitTime=5`,
      face: `${service}/api/takePhoto?whole_image=false&voice=true`,
      unknown: 'options:true', wrongKind: 'options:true', notAnObject: 'options:true',
      missing: 'options:true', badSignal: 'options:true', badClient: 'options:true',
    });
  });

  await step(other, 'each-endpoint-its-own-success', async () => {
    sim('card', 'remove');
    placeCard(fixture.holder);
    sim('finger', 'place', '11', '--person', 'lin-xiaolan');
    const card = await inPage(other, moduleUrl, `
      const card = await m.createClient({ base: '${service}' }).readMsg({ cardImg: true, Fp: true, waitTime: 2 });
      return { ok: card.ok, name: card.name, front: card.frontImg.length > 0, photo: card.photobase64 };`);
    assert.deepStrictEqual([card.ok, card.name, card.front], [true, fixture.holder.name, true], JSON.stringify(card));
    const portrait = path.join(screenshots, 'portrait.jpg');
    fs.writeFileSync(portrait, Buffer.from(card.photo, 'base64'));
    sim('camera', 'show', portrait);
    const result = await inPage(other, moduleUrl, `
      const c = m.createClient({ base: '${service}' });
      const out = {};
      const card = await c.readMsg({ Fp: true });
      out.version = (await c.version()).ok;
      out.setPort = (await c.setPort({ port: 1001 })).retcode;        // success is "0x00"
      out.samStatus = (await c.getSAMStatus()).retcode;              // success is "0x90"
      out.initFP = (await c.initFP()).retcode;                       // success is "1"
      out.closeFP = (await c.closeFP()).retcode;                     // success is "0"
      await c.initFP();
      const probe = (await c.getFPData({ waitTime: 2 })).FpFeature;
      // A POST as a form: no preflight, so it works from this origin.
      const hit = await c.fpMatch({ FpFeature: probe, list: [{ id: 'other', feature: card.FpFeature2 }, { id: 'mine', feature: probe }], threshold: 0.6 });
      out.fpMatch = [hit.ok, hit.match, hit.Finger];
      const one = await c.getFPMatch({ FpFeature: card.FpData, waitTime: 2 });
      out.getFPMatch = [one.ok, one.match];
      const face = await c.faceMatch({ image: card.photobase64, whole_image: true, voice: false });
      out.faceMatch = [face.ok, face.match, face.retcode];
      return out;`);
    sim('finger', 'remove');
    assert.ok(!result.threw, JSON.stringify(result));
    assert.deepStrictEqual(result, {
      version: true, setPort: '0x00', samStatus: '0x90', initFP: '1',
      closeFP: '0', fpMatch: [true, true, 'mine'], getFPMatch: [true, true], faceMatch: [true, true, '0'],
    });
  });

  await step(other, 'failures-are-typed', async () => {
    // Each case: what the service is made to do, the call, the kind wanted.
    let holder = null;
    const cases = [
      ['no card, readOnce', () => sim('card', 'remove'), `c.readMsg({ readOnce: true })`, 'no-card', 'NoCardError'],
      ['no card', () => sim('card', 'remove'), `c.readMsg()`, 'no-card', 'NoCardError'],
      ['no reader', () => sim('reader', 'detach'), `c.readMsg()`, 'no-reader', 'NoReaderError'],
      ['no camera', () => { sim('reader', 'attach', '1001'); sim('camera', 'none'); }, `c.takePhoto()`, 'no-reader', 'NoReaderError'],
      ['device', () => {}, `(await c.closeFP(), c.getFPData())`, 'device', 'DeviceError'],
      ['sound on a port that has none', () => {}, `c.beep()`, 'no-reader', 'NoReaderError'],
      ['M1 on a port that has none', () => sim('m1', 'place', '--blank'), `c.m1Reset()`, 'no-reader', 'NoReaderError'],
      ['face program ends without a reply', () => sim('fail', 'AIFaceDemo', '1'), `c.faceMatch({ image: 'AAAA' })`, 'device', 'DeviceError'],
      ['network', () => sim('fail', 'clear'), `m.createClient({ base: 'http://127.0.0.1:1' }).version()`, 'network', 'NetworkError'],
      ['not JSON', () => {}, `m.createClient({ base: '${site.origin}/garbage' }).version()`, 'protocol', 'ProtocolError'],
      ['not found', () => {}, `m.createClient({ base: '${site.origin}/missing' }).version()`, 'protocol', 'ProtocolError'],
      ['timeout', () => sim('card', 'remove'), `c.readMsg({ waitTime: 3, timeoutMs: 300 })`, 'timeout', 'TimeoutError'],
      ['abort', () => {}, `(await new Promise((r) => setTimeout(r, 3500)), (() => { const a = new AbortController(); setTimeout(() => a.abort(), 200); return c.readMsg({ waitTime: 3, signal: a.signal }); })())`, 'aborted', 'AbortError'],
      ['busy', async () => {
        // another program's read waits for a card, holding the reader
        await other.waitForTimeout(3500);
        holder = rawGet(httpPort, '/api/ReadMsg?waitTime=2');
        await other.waitForTimeout(300);
      }, `c.getSAMStatus()`, 'busy', 'BusyError'],
    ];
    for (const [label, arrange, call, kind, name] of cases) {
      await arrange();
      const result = await inPage(other, moduleUrl, `const c = m.createClient({ base: '${service}' }); return await ${call};`);
      assert.ok(result && result.threw, `${label}: rejected (${JSON.stringify(result)})`);
      assert.strictEqual(result.kind, kind, `${label}: ${JSON.stringify(result)}`);
      assert.strictEqual(result.name, name, label);
      assert.ok(result.pelquin, `${label}: a PelquinError, not a bare ${result.name}`);
    }
    await holder;  // the busy case's read ends
  });

  await step(other, 'push-channel-states-and-shared-loop', async () => {
    sim('card', 'remove');
    const result = await inPage(other, moduleUrl, `
      const out = { states: [] };
      try { m.createPushChannel({ base: '${pushService}' }).on('cards', () => {}); } catch (e) { out.badEvent = e.kind + ' ' + e.message; }
      const cards = [];
      const mine = m.createPushChannel({ base: '${pushService}', checkEveryMs: 400 })
        .on('state', ({ state, reason }) => out.states.push(state + (reason.includes('another') ? ' (another)' : '')))
        .on('card', (r) => cards.push(r.name));
      const started = mine.start({ readOnce: true });
      out.promise = started instanceof Promise;
      await started;
      out.afterStart = mine.state;
      // Another client stops the shared loop: this one starts it again.
      const theirs = m.createPushChannel({ base: '${pushService}' });
      await theirs.start();
      theirs.stop();
      await new Promise((r) => setTimeout(r, 2000));
      out.afterOtherStop = mine.state;
      window.__cards = cards;
      window.__mine = mine;
      window.__theirs = theirs;
      return out;`);
    assert.ok(!result.threw, JSON.stringify(result));
    assert.match(result.badEvent, /^options .*cards/);
    assert.strictEqual(result.promise, true);
    assert.strictEqual(result.afterStart, 'reading');
    assert.ok(result.states.includes('connecting'), JSON.stringify(result.states));
    assert.ok(result.states.includes('stopped (another)'), JSON.stringify(result.states));
    assert.strictEqual(result.afterOtherStop, 'reading', JSON.stringify(result.states));
    placeCard(fixture.holder);
    await other.waitForFunction((name) => window.__cards.includes(name), fixture.holder.name, { timeout: 15000 });
    // off(): no more cards reach the listener.
    await other.evaluate(() => { window.__mine.off('card'); window.__theirs.close(); });
    sim('card', 'remove');
    placeCard(fixture.other);
    await other.waitForTimeout(3000);
    assert.deepStrictEqual(await other.evaluate(() => window.__cards), [fixture.holder.name]);
    const offline = await inPage(other, moduleUrl, `
      window.__mine.close();
      const errors = [];
      const nowhere = m.createPushChannel({ base: 'http://127.0.0.1:1', clientScript: '${pushService}/socket.io.js' })
        .on('error', (e) => errors.push(e.kind));
      try { await nowhere.start(); return 'resolved'; } catch (e) {
        nowhere.close();
        return [e.kind, errors[0]];
      }`);
    assert.deepStrictEqual(offline, ['network', 'network']);
  });
  site.server.close();
}

async function listed(browser) {
  const site = await otherSite();
  const page = await browser.newPage();
  await page.goto(`${site.origin}/blank.html`);
  await step(page, 'refused-by-the-allow-list', async () => {
    // Not even the module is handed to an unlisted page.
    const imported = await page.evaluate((url) => import(url).then(() => 'imported', () => 'refused'),
                                         `${service}/static/pelquin.js`);
    assert.strictEqual(imported, 'refused');
    // With its own copy, the page is told plainly that it was refused.
    const result = await inPage(page, `${site.origin}/own/pelquin.js`,
                                `return await m.createClient({ base: '${service}' }).version();`);
    assert.strictEqual(result.kind, 'refused', JSON.stringify(result));
    assert.strictEqual(result.name, 'RefusedError');
    // A listed page gets the module with its origin echoed.
    const answer = await rawGet(httpPort, '/static/pelquin.js', { Origin: 'https://his.example.org' });
    assert.strictEqual(answer.status, 200);
    assert.strictEqual(answer.headers['access-control-allow-origin'], 'https://his.example.org');
    assert.match(answer.headers.vary || '', /Origin/);
  });
  site.server.close();
}

runWithBrowser((browser) => (mode === 'listed' ? listed(browser) : open(browser)));
