// Pelquin.exe of the x64 or the x86 folder under Wine, end to end: its
// settings file in %APPDATA%\Morvenca, its start-up lines, the web API over
// HTTP and HTTPS, a card read through the stand-in DLLs, a wrapper's log line
// with the system's own error text, the single-instance rule, the push
// channel and shutdown.
// Run by tests/windows/run_e2e.sh; no display is needed.
import assert from 'node:assert/strict';
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import { createRequire } from 'node:module';
import path from 'node:path';
import { afterEach, beforeEach, describe, test } from 'node:test';
import { setTimeout as sleep } from 'node:timers/promises';

import {
  arch, assertNoLinuxPelquin, dataFolder, fixtures, get, getJson, installDir, newSimFolder,
  otherArch, portAccepts, repo, restoreAppData, Service, setAppData, sim, testPorts, waitUntil, windowsPath, writeConfig,
} from './support.mjs';

const io = createRequire(path.join(repo, 'tests/package.json'))('socket.io-client');

const kVersionJson = '{"code":"0","retcode":"0","retmsg":"v3.3.4","errmsg":""}';
const resident = JSON.parse(fs.readFileSync(path.join(fixtures, 'resident.json'), 'utf8'));

// The size of a JPEG from its frame header, or null when it is none.
function jpegSize(base64) {
  const bytes = Buffer.from(base64, 'base64');
  if (bytes[0] !== 0xff || bytes[1] !== 0xd8) return null;
  for (let at = 2; at + 9 < bytes.length && bytes[at] === 0xff;) {
    const marker = bytes[at + 1];
    if (marker >= 0xc0 && marker <= 0xc2) {
      return { height: bytes.readUInt16BE(at + 5), width: bytes.readUInt16BE(at + 7) };
    }
    at += 2 + bytes.readUInt16BE(at + 2);
  }
  return null;
}

function expectResidentRecord(answer) {
  assert.equal(answer.code, '0', JSON.stringify(answer).slice(0, 300));
  assert.equal(answer.retcode, '0x90 0x1');
  assert.equal(answer.retmsg, '操作成功||相片解码解码正确');
  for (const key of ['CardType', 'name', 'sex', 'nation', 'born', 'address', 'cardno', 'police',
                     'userlifeb', 'userlifee']) {
    assert.equal(answer[key], resident[key], key);
  }
  assert.deepEqual(jpegSize(answer.photobase64), { width: 102, height: 126 });
}

// The text FormatMessageW gives for error 126 (a module that is not there):
// Wine's words or Windows' own.
const kModuleNotFound = /^(Module not found\.|The specified module could not be found\.)$/;

// Each test ends as failed after five minutes, so that a hang names its
// test; the file as a whole has run_e2e.sh's longer limit.
const kEachTest = { timeout: 300000 };

describe('Pelquin.exe under Wine', () => {
  let service;
  let simFolder;
  let ports;

  beforeEach(async () => {
    assertNoLinuxPelquin();
    fs.rmSync(dataFolder, { recursive: true, force: true });
    simFolder = newSimFolder();
    ports = await testPorts();
    service = null;
  });

  afterEach(async () => {
    if (service) {
      service.kill();
      await service.waitForExit(10000);
    }
    fs.rmSync(simFolder, { recursive: true, force: true });
  });

  // Attached before the start, so that the start-up reader search finds it.
  async function startWithReader(options = {}) {
    assert.equal(sim(simFolder, 'reader', 'attach', '1001').status, 0);
    writeConfig(ports);
    service = new Service({ simFolder, ...options });
    await service.start(ports.http);
    await service.waitForLog('读卡器连接成功，端口:1001');
  }

  // The defaults ask for the desktop presence: tray icon and log window,
  // on the virtual display.
  test('without config.ini it writes the default file in CRLF and serves on the default port', kEachTest, async (t) => {
    if (await portAccepts(8989)) return t.skip('something else listens on 8989');
    service = new Service({ simFolder });
    await service.start(8989);
    assert.equal((await get(8989, '/api/Version')).body, kVersionJson);

    const text = fs.readFileSync(path.join(dataFolder, 'config.ini'), 'utf8');
    const lines = text.split('\r\n');
    assert.equal(lines.pop(), '', 'the file ends with a line break');
    for (const line of lines) assert.ok(!line.includes('\n'), `a bare line feed in ${JSON.stringify(line)}`);
    // The folder in its backslash form, as Windows names it.
    assert.match(lines[2], /^# C:\\users\\[^\\]+\\AppData\\Roaming\\Morvenca\\config\.ini$/);
    assert.deepEqual(lines.slice(lines.indexOf('[Ports]')), [
      '[Ports]', 'webapiPort: 8989', 'socketioPort: 5000', '',
      '[Https]', 'webapiPort: 9199', '',
      '[Access]', 'LocalhostOnly: true', 'enableQuit: true', 'enableUI: true', '']);
    assert.deepEqual(await service.stop(), { code: 0, signal: null }, `${service.stopOutput}\n${service.stderr}`);
  });

  test('logs the start-up lines with date and time and keeps its crash log beside the program', kEachTest, async () => {
    await startWithReader();
    await service.waitForLog(`Socket IO Serving at localhost:${ports.socketio}`);
    const messages = service.messages();
    const order = ['Ledano读卡WEBAPI服务启动，版本v3.3.4', 'Load SdtApi Success',
                   'Load QorIDCardAPI Success', 'Load WltRS Success',
                   ` ⇛ http server started on localhost:${ports.http}`];
    let last = -1;
    for (const line of order) {
      const at = messages.indexOf(line);
      assert.ok(at > last, `"${line}" after the lines before it in\n${service.stderr}`);
      last = at;
    }
    assert.match(service.stderr, /^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d Ledano读卡WEBAPI服务启动/m);
    assert.ok(fs.existsSync(path.join(installDir, 'logs/panic.log')));
  });

  test('HTTPS: a missing certificate is one line with the system text, then serves with one', kEachTest, async () => {
    writeConfig(ports);
    service = new Service({ simFolder });
    await service.start(ports.http);
    await service.waitForLog('server.crt');
    const line = service.messages().find((m) => m.includes('server.crt'));
    // The system's own text for a file that is not there (FormatMessageW).
    assert.match(line, /(File not found\.|The system cannot find the file specified\.)/, line);
    assert.equal(await portAccepts(ports.https), false);
    assert.deepEqual(await service.stop(), { code: 0, signal: null });

    const made = spawnSync('openssl', [
      'req', '-x509', '-newkey', 'rsa:2048', '-nodes', '-days', '2', '-subj', '/CN=localhost',
      '-keyout', path.join(dataFolder, 'server.key'), '-out', path.join(dataFolder, 'server.crt')],
    { encoding: 'utf8' });
    assert.equal(made.status, 0, made.stderr);
    service = new Service({ simFolder });
    await service.start(ports.http);
    await service.waitForLog(` ⇛ https server started on localhost:${ports.https}`);
    const answer = await get(ports.https, '/api/Version?ie=1', { tls: true });
    assert.equal(answer.alpn, 'http/1.1');
    assert.equal(answer.headers['content-type'], 'text/html; charset=utf-8');
    assert.equal(answer.body, kVersionJson);
  });

  test('reads a card through the stand-in DLLs, with its portrait and card faces', kEachTest, async () => {
    await startWithReader();
    assert.equal(sim(simFolder, 'card', 'place', path.join(fixtures, 'resident.json')).status, 0);
    const answer = await getJson(ports.http, '/api/ReadMsg?cardImg=1', { timeoutMs: 60000 });
    expectResidentRecord(answer);
    for (const side of ['frontImg', 'backImg']) {
      assert.ok(jpegSize(answer[side]), `${side} is a JPEG`);
    }
    const log = sim(simFolder, 'log').stdout;
    for (const call of ['SDT_OpenPort', 'SDT_ReadBaseMsg', 'GetBmp', 'Qor_GetIDFrontImage']) {
      assert.ok(log.includes(call), `${call} in the stand-ins' log:\n${log}`);
    }
  });

  // A user whose name is Chinese: the data folder is
  // C:\users\张三\AppData\Roaming\Morvenca, in whose working folder the
  // portrait and the card faces are decoded.
  test('a user whose name is Chinese gets the portrait and card faces too', kEachTest, async () => {
    const folder = setAppData('C:\\users\\张三\\AppData\\Roaming');
    fs.rmSync(folder, { recursive: true, force: true });
    try {
      assert.equal(sim(simFolder, 'reader', 'attach', '1001').status, 0);
      writeConfig(ports, { folder });
      // Wine names Linux files in the Linux side's character set.
      service = new Service({ simFolder, folder, extraEnv: { LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' } });
      await service.start(ports.http);
      await service.waitForLog('读卡器连接成功，端口:1001');
      assert.equal(sim(simFolder, 'card', 'place', path.join(fixtures, 'resident.json')).status, 0);
      const answer = await getJson(ports.http, '/api/ReadMsg?cardImg=1', { timeoutMs: 60000 });
      expectResidentRecord(answer);
      for (const side of ['frontImg', 'backImg']) {
        assert.ok(jpegSize(answer[side]), `${side} is a JPEG`);
      }
      assert.ok(!service.stderr.includes('compressBmp fail'), service.stderr);
      // Read in that very folder, and nothing of the portrait left there.
      assert.match(sim(simFolder, 'log').stdout, /GetBmp.*\\users\\张三\\AppData/);
      assert.deepEqual(fs.readdirSync(folder).filter((f) => !['config.ini', 'logs', 'work'].includes(f)), []);
      assert.deepEqual(fs.readdirSync(path.join(folder, 'work')), []);
    } finally {
      if (service) {
        service.kill();
        await service.waitForExit(10000);
        service = null;
      }
      restoreAppData();
      fs.rmSync(folder, { recursive: true, force: true });
    }
  });

  test("a wrapper's log line carries the system's text for the error the library left", kEachTest, async () => {
    await startWithReader();
    assert.equal(sim(simFolder, 'fail', 'SDT_GetSAMStatus', '0x21', '--times', '1',
                     '--leave-load-error').status, 0);
    const answer = await getJson(ports.http, '/api/GetSAMStatus');
    assert.equal(answer.retcode, '0x21');
    await service.waitForLog('SDT_GetSAMStatus  返回结果为:0x21 错误为:');
    const line = service.messages().find((m) => m.startsWith('SDT_GetSAMStatus  返回结果为:0x21'));
    const text = line.slice(line.indexOf('错误为:') + '错误为:'.length);
    assert.match(text, kModuleNotFound, line);

    // The next call leaves no error: no line.
    await getJson(ports.http, '/api/GetSAMStatus');
    await sleep(300);
    assert.equal(service.logMessages().filter((m) => m.startsWith('SDT_GetSAMStatus')).length, 1);
  });

  // A maker's library lacking a function, missing from the folder, or built
  // for the other architecture (a 32-bit DLL beside the 64-bit service, or
  // the other way round)
  // gives its load line; the service keeps serving and answers the reader's
  // calls with the load codes.
  test('a library lacking a function, missing or built for the other architecture is a load line, not a crash', kEachTest, async () => {
    const sdtapi = path.join(installDir, 'sdtapi.dll');
    const wltrs = path.join(installDir, 'WltRS.dll');
    const usbread = path.join(installDir, 'USBRead.dll');
    // make windows builds both folders.
    const foreignWltRS = path.join(repo, `build/windows-${otherArch}/pelquin/WltRS.dll`);
    const originals = { [sdtapi]: fs.readFileSync(sdtapi), [wltrs]: fs.readFileSync(wltrs),
                        [usbread]: fs.readFileSync(usbread) };
    try {
      // The export's name loses its last letter to the one before it, which
      // keeps the DLL's export table in order: only this one is missing. (The
      // name also stands in the stand-in's own texts: every copy changes.)
      const bytes = Buffer.from(originals[sdtapi]);
      const name = Buffer.from('SDT_ResetSAM\0', 'latin1');
      let patched = 0;
      for (let at = bytes.indexOf(name); at !== -1; at = bytes.indexOf(name, at + 1), ++patched) {
        bytes[at + name.length - 2] = 'L'.charCodeAt(0);
      }
      assert.ok(patched > 0);
      fs.writeFileSync(sdtapi, bytes);
      fs.copyFileSync(foreignWltRS, wltrs);
      fs.rmSync(usbread);

      writeConfig(ports);
      service = new Service({ simFolder });
      await service.start(ports.http);
      await service.waitForLog('Load SDT_ResetSAM Failure');
      await service.waitForLog('Load WltRS.dll Failure');
      await service.waitForLog('Load USBRead.dll Failure');
      assert.equal((await get(ports.http, '/api/Version')).body, kVersionJson);
      const answer = await getJson(ports.http, '/api/GetSAMStatus');
      assert.notEqual(answer.retcode, '0x90', JSON.stringify(answer));
      assert.deepEqual(await service.stop(), { code: 0, signal: null });
      service = null;
    } finally {
      for (const [file, bytes] of Object.entries(originals)) fs.writeFileSync(file, bytes);
    }
  });

  test('a second Pelquin.exe says so in a message box and exits with 1 while the first serves', kEachTest, async () => {
    await startWithReader();
    const second = new Service({ simFolder }).launch();
    // The box "提示" on Wine's display; dismissed with the keyboard, as a
    // user would (its OK button has the focus).
    let box = '';
    await waitUntil('the message box', () => {
      const found = spawnSync('xdotool', ['search', '--onlyvisible', '--name', '^提示$'],
                              { encoding: 'utf8' });
      box = found.status === 0 ? found.stdout.trim().split('\n')[0] : '';
      return box !== '';
    });
    assert.ok(second.stderr.includes('服务程序已经运行'), second.stderr);
    spawnSync('xdotool', ['windowfocus', '--sync', box]);
    spawnSync('xdotool', ['key', '--window', box, 'Return']);
    const exit = await second.waitForExit(30000);
    assert.deepEqual(exit, { code: 1, signal: null }, second.stderr);
    assert.ok(second.stderr.includes('服务程序已经运行'), second.stderr);
    assert.equal((await get(ports.http, '/api/Version')).body, kVersionJson);
  });

  test('an open installer is no second Pelquin.exe', kEachTest, async () => {
    // A program that stays until its input ends, under the installer's name.
    const setup = path.join(installDir, `Pelquin-setup-${arch}.exe`);
    fs.copyFileSync(path.join(installDir, 'AIFaceDemo/AIFaceDemo.exe'), setup);
    const installer = spawn(path.join(repo, 'tests/windows/wine_run.sh'), [setup], {
      stdio: ['pipe', 'ignore', 'ignore'],
      env: { ...process.env, PELQUIN_SIM_DIR: windowsPath(simFolder) },
    });
    try {
      await waitUntil('the installer running', () => sim(simFolder, 'log').stdout.includes('AIFaceDemo started'));
      await startWithReader();
      assert.ok(service.stderr.includes(`ProcessName : Pelquin-setup-${arch}.exe`), service.stderr);
      assert.ok(!service.stderr.includes('服务程序已经运行'), service.stderr);
      assert.equal((await get(ports.http, '/api/Version')).body, kVersionJson);
      assert.equal(service.exit, null);
    } finally {
      installer.stdin.end();
      await new Promise((resolve) => { if (installer.exitCode !== null) resolve(); else installer.once('exit', resolve); });
      fs.rmSync(setup, { force: true });
    }
  });

  test('the push channel sends a card placed on the reader to its socket.io clients', kEachTest, async () => {
    await startWithReader();
    await service.waitForLog(`Socket IO Serving at localhost:${ports.socketio}`);
    const url = `http://127.0.0.1:${ports.socketio}`;
    const clients = ['polling', 'websocket'].map((transport) => io(url, {
      transports: [transport], reconnection: false, forceNew: true, timeout: 20000,
    }));
    try {
      await Promise.all(clients.map((c) => new Promise((resolve, reject) => {
        c.once('connect', resolve);
        c.once('connect_error', reject);
      })));
      const cards = clients.map((c) => new Promise((resolve) => c.once('card message', resolve)));
      clients[0].emit('startRead');
      await service.waitForLog('开始读卡');
      assert.equal(sim(simFolder, 'card', 'place', path.join(fixtures, 'resident.json')).status, 0);
      const texts = await Promise.all(cards);
      assert.equal(texts[1], texts[0]);
      expectResidentRecord(JSON.parse(Buffer.from(texts[0], 'base64').toString('utf8')));
      clients[1].emit('stopRead');
      await service.waitForLog('停止读卡');
    } finally {
      for (const c of clients) c.close();
    }
  });

  test('stop.bat ends it with 0 after the shutdown steps free the libraries in order', kEachTest, async () => {
    await startWithReader({ extraEnv: { PELQUIN_SIM_RECORD_UNLOAD: '1' } });
    assert.equal((await get(ports.http, '/api/InitFP')).status, 200);  // loads the fingerprint DLLs
    assert.equal(sim(simFolder, 'log', 'clear').status, 0);

    const exit = await service.stop(35000, ['cmd', '/c', 'stop.bat']);
    assert.deepEqual(exit, { code: 0, signal: null }, `${service.stopOutput}\n${service.stderr}`);
    const took = Date.now() - service.lastAsked;
    assert.ok(took < 10000, `took ${took} ms`);
    assert.ok(service.stderr.includes('服务退出'), service.stderr);
    assert.equal(await portAccepts(ports.http), false);
    const unloaded = [...sim(simFolder, 'log').stdout.matchAll(/^unloaded (.+)$/gm)].map((m) => m[1]);
    assert.deepEqual(unloaded, ['ID_FprCap.dll', 'ID_Fpr.dll', 'WltRS.dll', 'USBRead.dll',
                                'QorIDCardAPI.dll', 'sdtapi.dll', 'QorImage.dll']);
  });

  test("the session's end waits for the shutdown steps before the process is ended", kEachTest, async () => {
    await startWithReader({ extraEnv: { PELQUIN_SIM_RECORD_UNLOAD: '1' } });
    assert.equal((await get(ports.http, '/api/InitFP')).status, 200);  // loads the fingerprint DLLs
    assert.equal(sim(simFolder, 'log', 'clear').status, 0);

    // Log-off: every program's windows are told that the session ends, and
    // what still runs afterwards is ended by force.
    const ended = spawnSync(path.join(repo, 'tests/windows/wine_run.sh'),
                            ['wineboot', '--end-session', '--kill'], { encoding: 'utf8', timeout: 60000 });
    assert.equal(ended.status, 0, ended.stderr);
    assert.ok(await service.waitForExit(20000), 'Pelquin.exe still runs');
    assert.ok(service.stderr.includes('服务退出'), service.stderr);
    const unloaded = [...sim(simFolder, 'log').stdout.matchAll(/^unloaded (.+)$/gm)].map((m) => m[1]);
    assert.deepEqual(unloaded, ['ID_FprCap.dll', 'ID_Fpr.dll', 'WltRS.dll', 'USBRead.dll',
                                'QorIDCardAPI.dll', 'sdtapi.dll', 'QorImage.dll']);
  });
});
