// Test support for the Windows build's end-to-end tests: Pelquin.exe and
// pelquin-sim.exe of one Windows folder (x64 or x86) under Wine, driven from
// Linux with real sockets and real clients. run_e2e.sh sets the Wine prefix
// and the folder.
import { spawn, spawnSync } from 'node:child_process';
import fs from 'node:fs';
import http from 'node:http';
import https from 'node:https';
import net from 'node:net';
import os from 'node:os';
import path from 'node:path';
import { setTimeout as sleep } from 'node:timers/promises';
import { fileURLToPath } from 'node:url';

export const repo = path.resolve(path.dirname(fileURLToPath(import.meta.url)), '../..');
export const installDir = path.resolve(
  process.env.PELQUIN_WINDOWS_DIR || path.join(repo, 'build/windows-x64/pelquin'));
export const fixtures = path.join(repo, 'sim/fixtures');

// The folder's architecture, "x64" or "x86", as its Pelquin.exe's PE header
// names it (the folder is a copy whose name says nothing), and the other one.
export const arch = (() => {
  const exe = fs.readFileSync(path.join(installDir, 'Pelquin.exe'));
  const machine = exe.readUInt16LE(exe.readUInt32LE(0x3c) + 4);
  const name = { 0x8664: 'x64', 0x14c: 'x86' }[machine];
  if (!name) throw new Error(`Pelquin.exe: unknown machine type 0x${machine.toString(16)}`);
  return name;
})();
export const otherArch = arch === 'x64' ? 'x86' : 'x64';
const wineRun = path.join(repo, 'tests/windows/wine_run.sh');

if (!process.env.WINEPREFIX) throw new Error('WINEPREFIX is not set: run tests/windows/run_e2e.sh');
export const winePrefix = process.env.WINEPREFIX;

// %APPDATA%\Morvenca as Linux sees it: Wine gives every program the
// profile folders of its prefix, whatever APPDATA the Linux side has.
export const dataFolder = path.join(winePrefix, 'drive_c/users', os.userInfo().username,
                                    'AppData/Roaming/Morvenca');

// Makes APPDATA of the programs started from now on `windowsFolder` (as
// logging on sets it: the session's volatile environment), and gives
// back the data folder as Linux sees it. Undone by restoreAppData().
export function setAppData(windowsFolder) {
  setVolatileAppData(windowsFolder);
  const under = windowsFolder.replace(/^C:\\/i, '').replaceAll('\\', '/');
  return path.join(winePrefix, 'drive_c', under, 'Morvenca');
}

export function restoreAppData() {
  setVolatileAppData(`C:\\users\\${os.userInfo().username}\\AppData\\Roaming`);
}

function setVolatileAppData(value) {
  // Wine reads its arguments in the Linux side's character set.
  const r = spawnSync(wineRun, ['reg', 'add', 'HKCU\\Volatile Environment', '/v', 'APPDATA',
                                '/t', 'REG_SZ', '/d', value, '/f'],
                      { encoding: 'utf8', env: { ...process.env, LANG: 'C.UTF-8', LC_ALL: 'C.UTF-8' },
                        timeout: 60000 });
  if (r.status !== 0) throw new Error(`reg add APPDATA failed: ${r.status} ${r.stderr}`);
}

// Only one Pelquin runs per machine, and the rule counts processes by name:
// a Linux Pelquin of the other tests would make ours the second instance
// (and ours theirs). Asked before every test.
const linuxPelquin = process.env.PELQUIN_LINUX_SERVICE_PATTERN ||
                     'build/test/pelquin/Pelquin|build/platform/pelquin/Pelquin';
export function assertNoLinuxPelquin() {
  const r = spawnSync('pgrep', ['-f', linuxPelquin], { encoding: 'utf8' });
  if (r.status === 0) {
    throw new Error(`a Linux Pelquin runs (pgrep -f "${linuxPelquin}": ${r.stdout.trim()}); ` +
                    'the single-instance rule forbids a second one');
  }
}

// A Linux path as the Windows programs see it (Wine's Z: drive).
export function windowsPath(linuxPath) {
  return 'Z:' + path.resolve(linuxPath).replaceAll('/', '\\');
}

export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = net.createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

export async function portAccepts(port) {
  return new Promise((resolve) => {
    const socket = net.connect({ port, host: '127.0.0.1' });
    socket.once('connect', () => { socket.destroy(); resolve(true); });
    socket.once('error', () => resolve(false));
  });
}

export async function waitUntil(what, condition, timeoutMs = 30000) {
  const end = Date.now() + timeoutMs;
  for (;;) {
    if (await condition()) return;
    if (Date.now() > end) throw new Error(`timed out waiting for ${what}`);
    await sleep(50);
  }
}

// A fresh state folder for the stand-ins, shared by the service and the tool.
export function newSimFolder() {
  return fs.mkdtempSync(path.join(os.tmpdir(), 'pelquin-wine-sim-'));
}

// pelquin-sim.exe under Wine on `simFolder`: { status, stdout, stderr }.
export function sim(simFolder, ...args) {
  const r = spawnSync(wineRun, [path.join(installDir, 'pelquin-sim.exe'), ...args], {
    encoding: 'utf8',
    env: { ...process.env, PELQUIN_SIM_DIR: windowsPath(simFolder) },
    timeout: 60000,
  });
  return { status: r.status, stdout: r.stdout, stderr: r.stderr };
}

// config.ini in the data folder, as a user would write it: CRLF lines,
// ports of the test's own, no desktop presence.
export function writeConfig(ports, { enableUI = false, folder = dataFolder } = {}) {
  fs.mkdirSync(folder, { recursive: true });
  const text = `[Ports]\r\nwebapiPort: ${ports.http}\r\nsocketioPort: ${ports.socketio}\r\n\r\n` +
               `[Https]\r\nwebapiPort: ${ports.https}\r\n\r\n` +
               `[Access]\r\nLocalhostOnly: true\r\nenableQuit: true\r\nenableUI: ${enableUI}\r\n`;
  fs.writeFileSync(path.join(folder, 'config.ini'), text);
}

export async function testPorts() {
  const ports = { http: await freePort() };
  do ports.https = await freePort(); while (ports.https === ports.http);
  do ports.socketio = await freePort(); while ([ports.http, ports.https].includes(ports.socketio));
  return ports;
}

const logFileNames = ['pelquin.log.3', 'pelquin.log.2', 'pelquin.log.1', 'pelquin.log'];

// Services of this run that have not ended yet.
let servicesRunning = 0;

// The data folder is shared by every service of the run: a service started
// while none runs gets a fresh log, so that what it logs is its own (a
// wait for a line must not find an earlier run's).
function removeLogFiles(folder) {
  for (const name of logFileNames) {
    fs.rmSync(path.join(folder, 'logs', name), { force: true });
  }
}

// Log lines without their "YYYY/MM/DD hh:mm:ss " stamp.
function unstamped(text) {
  return text.split('\n').map((line) => line.replace(/^\d{4}\/\d\d\/\d\d \d\d:\d\d:\d\d /, ''));
}

// The service's log files in a data folder, oldest first.
function logFileText(dataFolderUsed) {
  const folder = path.join(dataFolderUsed, 'logs');
  let text = '';
  for (const name of logFileNames) {
    try { text += fs.readFileSync(path.join(folder, name), 'utf8'); } catch { /* not there */ }
  }
  return text;
}

// One Pelquin.exe under Wine, started in the installed folder (its working
// directory, as on Windows), its standard error collected. Its log goes to
// the log file in the data folder (standard error is no console here):
// `stderr` is what standard error received followed by that file.
export class Service {
  // `folder`: the data folder it uses (see setAppData), when not the run's
  // usual one.
  constructor({ simFolder, extraEnv = {}, folder = dataFolder } = {}) {
    this.simFolder = simFolder;
    this.extraEnv = extraEnv;
    this.dataFolder = folder;
    this.stderrText = '';
    this.exit = null;
  }

  get stderr() { return this.stderrText + logFileText(this.dataFolder); }

  launch() {
    if (servicesRunning === 0) removeLogFiles(this.dataFolder);
    servicesRunning += 1;
    this.child = spawn(wineRun, [path.join(installDir, 'Pelquin.exe')], {
      cwd: installDir,
      env: { ...process.env, ...this.extraEnv,
             ...(this.simFolder ? { PELQUIN_SIM_DIR: windowsPath(this.simFolder) } : {}) },
      stdio: ['ignore', 'ignore', 'pipe'],
    });
    this.child.stderr.setEncoding('utf8');
    this.child.stderr.on('data', (text) => { this.stderrText += text; });
    this.exited = new Promise((resolve) => {
      this.child.on('exit', (code, signal) => {
        servicesRunning -= 1;
        this.exit = { code, signal };
        resolve(this.exit);
      });
    });
    return this;
  }

  // Starts and waits until `port` accepts connections.
  async start(port) {
    this.launch();
    await waitUntil(`Pelquin.exe listening on ${port}`, async () => {
      if (this.exit) throw new Error(`Pelquin.exe ended: ${JSON.stringify(this.exit)}\n${this.stderr}`);
      return portAccepts(port);
    }, 60000);
    return this;
  }

  async waitForLog(text, timeoutMs = 30000) {
    await waitUntil(`the log line "${text}" in\n${this.stderr}`, () => this.stderr.includes(text),
                    timeoutMs);
  }

  // The lines of standard error without their "YYYY/MM/DD hh:mm:ss " stamp.
  messages() { return unstamped(this.stderr); }

  // The same of the log files alone, where each line stands once (standard
  // error gets every line too).
  logMessages() { return unstamped(logFileText(this.dataFolder)); }

  async waitForExit(timeoutMs = 30000) {
    const timer = sleep(timeoutMs).then(() => null);
    return Promise.race([this.exited, timer]);
  }

  // Asks Pelquin.exe to end as "End task" and stop.bat do: taskkill sends its
  // windows WM_CLOSE (or `command` does, run in the installed folder). Ends
  // it by force when it has not ended in time.
  //
  // An ask still unanswered after 15 s is made once more, and said so on
  // standard output: a close request Wine's taskkill sends can be lost
  // before it reaches the service's window. A service that ignores close
  // requests still fails: it ignores the second too. What each ask printed, with its exit status,
  // is in `stopOutput`; `lastAsked` is the last ask's time.
  async stop(timeoutMs = 30000, command = ['taskkill', '/im', 'Pelquin.exe']) {
    if (!this.child || this.exit) return this.exit;
    const kAskAgainAfterMs = 15000;
    this.stopOutput = '';
    this.askToEnd(command);
    let exit = await this.waitForExit(Math.min(timeoutMs, kAskAgainAfterMs));
    if (!exit && timeoutMs > kAskAgainAfterMs) {
      console.log(`Pelquin.exe still ran ${kAskAgainAfterMs} ms after asking (${this.stopOutput.trim()}); asking again`);
      this.askToEnd(command);
      exit = await this.waitForExit(timeoutMs - kAskAgainAfterMs);
    }
    if (!exit) {
      this.kill();
      await this.exited;
      return null;
    }
    return exit;
  }

  askToEnd(command) {
    this.lastAsked = Date.now();
    const run = spawnSync(wineRun, command, { cwd: installDir, encoding: 'utf8', timeout: 30000 });
    this.stopOutput += `${command.join(' ')} (status ${run.status}): ${run.stdout}${run.stderr}\n`;
  }

  kill() {
    if (this.child && !this.exit) {
      spawnSync(wineRun, ['taskkill', '/f', '/im', 'Pelquin.exe'], { timeout: 30000 });
      this.child.kill('SIGKILL');
    }
  }
}

// An HTTP or HTTPS GET: { status, headers, body, alpn }.
export function get(port, target, { tls = false, timeoutMs = 30000 } = {}) {
  return new Promise((resolve, reject) => {
    const options = { host: '127.0.0.1', port, path: target, timeout: timeoutMs };
    if (tls) Object.assign(options, { rejectUnauthorized: false, ALPNProtocols: ['http/1.1'] });
    const request = (tls ? https : http).get(options, (response) => {
      const alpn = tls ? response.socket.alpnProtocol : undefined;
      let body = '';
      response.setEncoding('utf8');
      response.on('data', (chunk) => { body += chunk; });
      response.on('end', () => resolve({
        status: response.statusCode, headers: response.headers, body, alpn,
      }));
    });
    request.on('timeout', () => request.destroy(new Error(`GET ${target} timed out`)));
    request.on('error', reject);
  });
}

export async function getJson(port, target, options) {
  const answer = await get(port, target, options);
  return JSON.parse(answer.body);
}
