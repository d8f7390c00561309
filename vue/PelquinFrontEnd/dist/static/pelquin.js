// Pelquin browser client: one function per endpoint, each taking one
// options object and giving a promise of the answer record, and the push
// channel of card reads. A plain module with no dependencies; the push
// channel loads the socket.io 2 client script of the push server itself.
//
//   import { createClient } from 'http://localhost:8989/static/pelquin.js';
//   const pelquin = createClient({ base: 'http://localhost:8989' });
//   try {
//     const card = await pelquin.readMsg({ cardImg: true, waitTime: 5 });
//     console.log(card.name, card.cardno);
//   } catch (error) {
//     console.log(error.kind, error.message);   // 'no-card', 'busy', ...
//   }
//
// Every answer that means success resolves, with `ok: true` added (and
// `match` for the fingerprint and face comparisons); every other outcome
// rejects with a PelquinError whose `kind` says what happened.

// ---- errors ----

// The outcome of a call that did not succeed. `kind` is one of: 'busy',
// 'no-card', 'no-reader', 'device', 'network', 'timeout', 'aborted',
// 'refused', 'options', 'protocol'. Answers of the service keep their
// envelope in `code`, `retcode`, `retmsg`, `errmsg` and the whole record in
// `record`.
export class PelquinError extends Error {
  constructor(kind, message, details = {}) {
    super(message);
    this.name = 'PelquinError';
    this.kind = kind;
    this.url = details.url || '';
    this.record = details.record || null;
    this.code = details.record ? String(details.record.code ?? '') : '';
    this.retcode = details.record ? String(details.record.retcode ?? '') : '';
    this.retmsg = details.record ? String(details.record.retmsg ?? '') : '';
    this.errmsg = details.record ? String(details.record.errmsg ?? '') : '';
    this.status = details.status || 0;
    if (details.cause !== undefined) this.cause = details.cause;
  }
}
// The reader lock is held by another request or the continuous read.
export class BusyError extends PelquinError {
  constructor(message, details) { super('busy', message, details); this.name = 'BusyError'; }
}
// No card on the reader (or none newly laid on it).
export class NoCardError extends PelquinError {
  constructor(message, details) { super('no-card', message, details); this.name = 'NoCardError'; }
}
// No reader answers on the configured port, or the port cannot serve the call.
export class NoReaderError extends PelquinError {
  constructor(message, details) { super('no-reader', message, details); this.name = 'NoReaderError'; }
}
// Any other failure the device or the service reports in its envelope.
export class DeviceError extends PelquinError {
  constructor(message, details) { super('device', message, details); this.name = 'DeviceError'; }
}
// The service could not be reached (not running, wrong address, blocked).
export class NetworkError extends PelquinError {
  constructor(message, details) { super('network', message, details); this.name = 'NetworkError'; }
}
// No answer within the call's time limit.
export class TimeoutError extends PelquinError {
  constructor(message, details) { super('timeout', message, details); this.name = 'TimeoutError'; }
}
// The caller's AbortSignal ended the call. Named like the browser's own
// abort so that `error.name === 'AbortError'` tests keep working.
export class AbortedError extends PelquinError {
  constructor(message, details) { super('aborted', message, details); this.name = 'AbortError'; }
}
// The service's allow-list does not admit this page's origin (status 403).
export class RefusedError extends PelquinError {
  constructor(message, details) { super('refused', message, details); this.name = 'RefusedError'; }
}
// The options given to a call are not ones it takes; nothing was sent.
export class OptionsError extends PelquinError {
  constructor(message, details) { super('options', message, details); this.name = 'OptionsError'; }
}
// An answer that is not the endpoint's record (a status other than 200, a
// body that is not JSON).
export class ProtocolError extends PelquinError {
  constructor(message, details) { super('protocol', message, details); this.name = 'ProtocolError'; }
}

// ---- options ----

// How an option's value is written into the request. Booleans become the
// "1" the switches need (false leaves the switch out), numbers their
// decimal text; anything that would reach the service as something else
// than the caller meant is refused before a request is made.
const kinds = {
  // on only when "1": true, 1 and '1' switch it on; false, 0, '0' leave it out
  switch(value) {
    if (value === true || value === 1 || value === '1') return '1';
    if (value === false || value === 0 || value === '0') return undefined;
    return null;
  },
  integer(value) {
    if (typeof value === 'number' && Number.isInteger(value)) return String(value);
    if (typeof value === 'string' && /^[+-]?\d+$/.test(value.trim())) return value.trim();
    return null;
  },
  number(value) {
    if (typeof value === 'number' && Number.isFinite(value)) return String(value);
    if (typeof value === 'string' && value.trim() !== '' && Number.isFinite(Number(value))) return value.trim();
    return null;
  },
  text(value) {
    if (typeof value === 'string') return value;
    if (typeof value === 'number' && Number.isFinite(value)) return String(value);
    return null;
  },
  // the face program's switches are the words "true" and "false"
  word(value) {
    if (value === true || value === 'true') return 'true';
    if (value === false || value === 'false') return 'false';
    return null;
  },
  // the 1:N list: [{ id, feature }], sent as its JSON text
  list(value) {
    if (Array.isArray(value)) return JSON.stringify(value.map(({ id, feature }) => ({ id: String(id), feature })));
    if (typeof value === 'string') return value;
    return null;
  },
};

// Options every call takes besides its own.
const CALL_OPTIONS = ['signal', 'timeoutMs'];

// ---- endpoints ----

const codeIs = (value) => (record) => record.code === value;
const retcodeIs = (value) => (record) => record.retcode === value;
// A comparison that ran: its verdict is in retmsg.
const FP_VERDICTS = { 核验成功: true, 核验失败: false };
const fpVerdict = (record) => (record.retcode === '1' && record.retmsg in FP_VERDICTS
  ? FP_VERDICTS[record.retmsg] : undefined);
// The face program says "成功" for a match and "失败" ("比对失败") for a
// comparison that found another face; any other status (no camera, no
// face found, nothing said) is no verdict at all.
const faceVerdict = (record) => {
  if (record.retcode === '0') return true;
  if (record.retcode === '-1' && String(record.retmsg).includes('失败')) return false;
  return undefined;
};

// Per endpoint: path, method, options, what success looks like, and the
// default time limit (ms, plus the call's own waitTime). `form`: options
// that go in a POST's form body; the others go in the query.
const ENDPOINTS = {
  version: { path: '/api/Version', ok: codeIs('0') },
  readMsg: {
    path: '/api/ReadMsg', ok: codeIs('0'), waits: 'waitTime',
    options: { cardImg: 'switch', Fp: 'switch', fp: 'switch', NoPhoto: 'switch', readOnce: 'switch',
               PhotoQuality: 'integer', waitTime: 'integer' },
  },
  setPort: { path: '/api/SetPort', ok: retcodeIs('0x00'), options: { port: 'integer' }, required: ['port'], limit: 30000 },
  getSAMID: { path: '/api/GetSAMID', ok: retcodeIs('0') },
  getSAMStatus: { path: '/api/GetSAMStatus', ok: retcodeIs('0x90') },
  getIDSerialNo: { path: '/api/GetIDSerialNo', ok: retcodeIs('0') },
  m1Reset: { path: '/api/M1Reset', ok: codeIs('0'), waits: 'waitTime', options: { waitTime: 'integer' } },
  m1AuthenKey: {
    path: '/api/M1AuthenKey', ok: codeIs('0'), options: { KeyType: 'integer', BlockNo: 'integer', Key: 'text' },
    required: ['KeyType', 'BlockNo', 'Key'],
  },
  m1ReadBlock: { path: '/api/M1ReadBlock', ok: codeIs('0'), options: { BlockNo: 'integer' }, required: ['BlockNo'] },
  m1WriteBlock: {
    path: '/api/M1WriteBlock', ok: codeIs('0'), options: { BlockNo: 'integer', Data: 'text' },
    required: ['BlockNo', 'Data'],
  },
  m1Halt: { path: '/api/M1Halt', ok: codeIs('0') },
  beep: { path: '/api/Beep', ok: retcodeIs('0'), options: { BeepTime: 'integer' } },
  playSound: {
    path: '/api/playSound', ok: retcodeIs('0'), options: { sound: 'text', selfDefSound: 'text' }, limit: 30000,
  },
  initFP: { path: '/api/InitFP', ok: retcodeIs('1') },
  getFPData: {
    path: '/api/GetFPData', ok: retcodeIs('1'), waits: 'waitTime',
    options: { waitTime: 'integer', waitScanScore: 'integer' },
  },
  getFPMatch: {
    path: '/api/GetFPMatch', verdict: fpVerdict, waits: 'waitTime', required: ['FpFeature'],
    options: { FpFeature: 'text', threshold: 'number', waitTime: 'integer', waitScanScore: 'integer' },
  },
  fpMatch: {
    path: '/api/FPMatch', method: 'POST', verdict: fpVerdict, required: ['FpFeature', 'list'],
    options: { FpFeature: 'text', list: 'list', threshold: 'number', findfirst: 'switch' },
    form: ['FpFeature', 'list', 'threshold', 'findfirst'],
  },
  // waits for the reader, also behind a capture of up to a minute
  closeFP: { path: '/api/CloseFP', ok: retcodeIs('0'), limit: 90000 },
  faceMatch: {
    path: '/api/FaceMatch', method: 'POST', verdict: faceVerdict, required: ['image'], limit: 60000,
    options: { image: 'text', threshold: 'integer', detect_count: 'integer', whole_image: 'word', voice: 'word' },
    form: ['image'],
  },
  takePhoto: { path: '/api/takePhoto', ok: retcodeIs('0'), options: { whole_image: 'word', voice: 'word' }, limit: 60000 },
};

const DEFAULT_LIMIT = 15000;

// The request's query and form values from a call's options, or an
// OptionsError naming what is wrong.
function requestValues(name, endpoint, options, { complete = true } = {}) {
  if (options === undefined || options === null) options = {};
  if (typeof options !== 'object' || Array.isArray(options)) {
    throw new OptionsError(`${name}: options must be an object, e.g. ${name}({ … })`);
  }
  const accepted = endpoint.options || {};
  const query = {};
  const form = {};
  for (const [key, value] of Object.entries(options)) {
    if (CALL_OPTIONS.includes(key)) continue;
    const kind = accepted[key];
    if (!kind) {
      const names = Object.keys(accepted).concat(CALL_OPTIONS).join(', ');
      throw new OptionsError(`${name}: unknown option "${key}" (it takes: ${names})`);
    }
    if (value === undefined || value === null) continue;
    const written = kinds[kind](value);
    if (written === null) {
      throw new OptionsError(`${name}: option "${key}" cannot be ${JSON.stringify(value)} (expected: ${kind})`);
    }
    if (written === undefined) continue;
    ((endpoint.form || []).includes(key) ? form : query)[key] = written;
  }
  for (const key of complete ? endpoint.required || [] : []) {
    if (query[key] === undefined && form[key] === undefined) {
      throw new OptionsError(`${name}: option "${key}" is required`);
    }
  }
  if (options.signal !== undefined && options.signal !== null &&
      (typeof options.signal !== 'object' || typeof options.signal.aborted !== 'boolean')) {
    throw new OptionsError(`${name}: option "signal" must be an AbortSignal`);
  }
  if (options.timeoutMs !== undefined && !(Number.isFinite(options.timeoutMs) && options.timeoutMs > 0)) {
    throw new OptionsError(`${name}: option "timeoutMs" must be a positive number of milliseconds`);
  }
  return { query, form };
}

function queryText(values) {
  const text = new URLSearchParams(values).toString();
  return text ? `?${text}` : '';
}

// The time limit of one call: the caller's, else the endpoint's default
// plus the seconds it was asked to wait for a card or a finger.
function timeLimit(endpoint, options, clientLimit) {
  if (options && options.timeoutMs) return options.timeoutMs;
  const waitSeconds = endpoint.waits && options ? Number(options[endpoint.waits]) || 0 : 0;
  return Math.max(endpoint.limit || 0, clientLimit) + Math.max(0, waitSeconds) * 1000;
}

// What a record means: resolves with ok (and match) added, or throws the
// typed error of its failure.
export function interpret(name, record, url = '') {
  const endpoint = ENDPOINTS[name];
  if (!record || typeof record !== 'object' || Array.isArray(record)) {
    throw new ProtocolError(`${name}: the answer is not a record`, { url });
  }
  const details = { record, url };
  const said = record.retmsg || record.errmsg || record.retcode || '';
  if (record.code === '-6' && record.retcode === '0xFA') {
    throw new BusyError(record.retmsg || 'the reader is busy', details);
  }
  if (endpoint.verdict) {
    const match = endpoint.verdict(record);
    if (match !== undefined) return { ...record, ok: true, match };
  } else if (endpoint.ok(record)) {
    return { ...record, ok: true };
  }
  const failure = classify(name, record);
  throw new failure(said || `${name} failed`, details);
}

// Which typed error a failed record is.
function classify(name, record) {
  const { code, retcode, retmsg = '', errmsg = '' } = record;
  // no reader port, or a port that cannot be opened
  if (retcode === '0x1' || retcode === '0x01' || /打开端口/.test(retmsg) || errmsg === '端口暂时不可用') {
    return NoReaderError;
  }
  if (name === 'readMsg') {
    // no card (readOnce), or a search or read that found none
    if (code === '-2' || ['0x80', '0x81', '0x41'].includes(retcode)) return NoCardError;
  }
  // M1 and sounds answer -1 for a port they cannot serve; a parameter
  // error says so in errmsg.
  if (/^m1|^beep$|^playSound$/.test(name) && retcode === '-1' && !errmsg) return NoReaderError;
  if (name === 'm1Reset' && retmsg === '寻卡失败') return NoCardError;
  if (name === 'faceMatch' || name === 'takePhoto') {
    if (String(retmsg).includes('无摄像头')) return NoReaderError;
  }
  return DeviceError;
}

let jsonpCounter = 0;

// A GET answered as JSONP, for pages that cannot use CORS. The record comes
// back through a callback of this module's own (a dotted name the service
// accepts). A failed load cannot be told apart: it counts as a network error.
function jsonp(url, signal) {
  return new Promise((resolve, reject) => {
    const name = `cb${Date.now().toString(36)}${++jsonpCounter}`;
    const registry = (globalThis.__pelquinJsonp = globalThis.__pelquinJsonp || {});
    const script = document.createElement('script');
    const done = () => {
      // A late answer still finds a callback that does nothing.
      registry[name] = () => { delete registry[name]; };
      script.remove();
      signal.removeEventListener('abort', aborted);
    };
    const aborted = () => { done(); reject(signal.reason); };
    registry[name] = (record) => { done(); delete registry[name]; resolve(record); };
    script.onerror = () => { done(); reject(new TypeError('script load failed')); };
    signal.addEventListener('abort', aborted);
    script.src = `${url}${url.includes('?') ? '&' : '?'}callback=__pelquinJsonp.${name}`;
    document.head.appendChild(script);
  });
}

// ---- the client ----

// base: the service's HTTP or HTTPS address; transport: 'fetch' (CORS) or
// 'jsonp' (GET endpoints only); timeoutMs: the least time limit of a call.
export function createClient({ base = 'http://localhost:8989', transport = 'fetch', timeoutMs = DEFAULT_LIMIT, ...rest } = {}) {
  const unknown = Object.keys(rest);
  if (unknown.length) throw new OptionsError(`createClient: unknown option "${unknown[0]}" (it takes: base, transport, timeoutMs)`);
  if (!['fetch', 'jsonp'].includes(transport)) throw new OptionsError(`createClient: transport must be 'fetch' or 'jsonp'`);
  const root = String(base).replace(/\/+$/, '');

  async function call(name, options) {
    const endpoint = ENDPOINTS[name];
    const { query, form } = requestValues(name, endpoint, options);
    const url = `${root}${endpoint.path}${queryText(query)}`;
    const method = endpoint.method || 'GET';
    const limit = timeLimit(endpoint, options, timeoutMs);
    const callerSignal = options && options.signal;
    if (callerSignal && callerSignal.aborted) throw new AbortedError(`${name}: aborted`, { url, cause: callerSignal.reason });

    // One controller ends the request on the caller's abort or the time limit.
    const controller = new AbortController();
    let why = null;
    const onAbort = () => { why = 'aborted'; controller.abort(); };
    if (callerSignal) callerSignal.addEventListener('abort', onAbort, { once: true });
    const timer = setTimeout(() => { why = 'timeout'; controller.abort(); }, limit);
    try {
      let record;
      if (transport === 'jsonp' && method === 'GET') {
        record = await jsonp(url, controller.signal);
      } else {
        const init = { method, signal: controller.signal };
        // A form body keeps the request simple: no preflight, which the
        // service does not answer.
        if (method === 'POST') init.body = new URLSearchParams(form);
        const response = await fetch(url, init);
        if (response.status === 403) {
          throw new RefusedError(`${name}: the service does not admit this page (${globalThis.location ? globalThis.location.origin : 'no origin'})`,
                                 { url, status: 403 });
        }
        if (!response.ok) {
          throw new ProtocolError(`${name}: the service answered ${response.status} ${response.statusText}`,
                                  { url, status: response.status });
        }
        const text = await response.text();
        try {
          record = JSON.parse(text);
        } catch (cause) {
          throw new ProtocolError(`${name}: the answer is not JSON`, { url, status: response.status, cause });
        }
      }
      return interpret(name, record, url);
    } catch (error) {
      if (error instanceof PelquinError) throw error;
      if (why === 'timeout') throw new TimeoutError(`${name}: no answer within ${limit} ms`, { url, cause: error });
      if (why === 'aborted') throw new AbortedError(`${name}: aborted`, { url, cause: callerSignal.reason });
      throw new NetworkError(`${name}: the service at ${root} cannot be reached`, { url, cause: error });
    } finally {
      clearTimeout(timer);
      if (callerSignal) callerSignal.removeEventListener('abort', onAbort);
    }
  }

  const client = {
    base: root,
    // The address a call asks (its query options), for showing it; options
  // it needs may be left out.
    url(name, options) {
      const endpoint = ENDPOINTS[name];
      if (!endpoint) throw new OptionsError(`url: no endpoint "${name}"`);
      return `${root}${endpoint.path}${queryText(requestValues(name, endpoint, options, { complete: false }).query)}`;
    },
  };
  for (const name of Object.keys(ENDPOINTS)) client[name] = (options) => call(name, options);
  return client;
}

// ---- the push channel ----

const PUSH_EVENTS = ['card', 'error', 'state'];
const loadedScripts = new Map();

function loadScript(src) {
  if (!loadedScripts.has(src)) {
    loadedScripts.set(src, new Promise((resolve, reject) => {
      const script = document.createElement('script');
      script.src = src;
      script.onload = resolve;
      script.onerror = () => { loadedScripts.delete(src); script.remove(); reject(new NetworkError(`cannot load ${src}`, { url: src })); };
      document.head.appendChild(script);
    }));
  }
  return loadedScripts.get(src);
}

function decodeCard(text) {
  const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
  return JSON.parse(new TextDecoder().decode(bytes));
}

// The continuous read. The service has one read loop shared by every
// client: any client's stop, or any client leaving, stops it for all,
// without telling anyone. So the channel asks whether the loop still runs
// and starts it again while this page wants reading.
//
// Events: 'card' (the record), 'error' (a PelquinError: the loop's error
// messages, connection failures), 'state' ({ state, reason }) with state
// one of 'idle', 'connecting', 'reading', 'stopped', 'offline'.
export function createPushChannel({ base = 'http://localhost:5000', clientScript, io, checkEveryMs = 3000, ...rest } = {}) {
  const unknown = Object.keys(rest);
  if (unknown.length) throw new OptionsError(`createPushChannel: unknown option "${unknown[0]}" (it takes: base, clientScript, io, checkEveryMs)`);
  const root = String(base).replace(/\/+$/, '');
  const listeners = { card: [], error: [], state: [] };
  let socket = null;
  let wanted = null;  // the switches of the read this page wants, or null
  let state = 'idle';
  let checker = null;

  const emit = (event, value) => {
    for (const listener of listeners[event].slice()) {
      try { listener(value); } catch (e) { setTimeout(() => { throw e; }); }
    }
  };
  const setState = (next, reason = '') => {
    if (next === state && !reason) return;
    state = next;
    emit('state', { state: next, reason });
  };
  const checkEvent = (event) => {
    if (!PUSH_EVENTS.includes(event)) {
      throw new OptionsError(`push channel: no event "${event}" (events: ${PUSH_EVENTS.join(', ')})`);
    }
  };
  const sendStart = () => {
    socket.emit('readOnce', String(wanted.readOnce));
    socket.emit('readFp', String(wanted.fp));
    socket.emit('startRead');
  };
  // Whether the shared loop runs; when this page wants it and it does not,
  // it was stopped by someone else: say so and start it again.
  const check = () => {
    if (!socket || !socket.connected) return;
    socket.emit('isReading', (running) => {
      if (!socket || !socket.connected) return;
      if (running === true) {
        setState(wanted ? 'reading' : 'stopped', wanted ? '' : 'another client is reading');
        return;
      }
      if (wanted) {
        setState('stopped', 'stopped by another client; starting again');
        sendStart();
        setTimeout(check, 700);
      } else {
        setState('stopped');
      }
    });
  };

  async function connect() {
    let ioFunction = io || globalThis.io;
    if (typeof ioFunction !== 'function') {
      await loadScript(clientScript || `${root}/socket.io.js`);
      ioFunction = globalThis.io;
      if (typeof ioFunction !== 'function') throw new NetworkError(`${clientScript || `${root}/socket.io.js`} is no socket.io client`);
    }
    if (socket) return;
    setState('connecting');
    socket = ioFunction(root, { transports: ['websocket', 'polling'], reconnection: true });
    socket.on('connect', () => {
      if (wanted) sendStart();
      setState(wanted ? 'reading' : 'stopped', 'connected');
      setTimeout(check, 300);
    });
    socket.on('disconnect', (reason) => setState('offline', String(reason || 'disconnected')));
    const failed = (error) => {
      setState('offline', 'cannot connect');
      emit('error', new NetworkError(`push channel at ${root}: ${error && error.message ? error.message : error}`, { url: root, cause: error }));
    };
    socket.on('connect_error', failed);
    socket.on('connect_timeout', () => failed('timeout'));
    socket.on('reconnecting', () => setState('connecting', 'reconnecting'));
    socket.on('card message', (text) => {
      let record;
      try { record = decodeCard(text); } catch (cause) {
        emit('error', new ProtocolError('push channel: a card message that does not decode', { url: root, cause }));
        return;
      }
      emit('card', record);
    });
    socket.on('error message', (text) => {
      const said = String(text);
      const Kind = /打开端口/.test(said) ? NoReaderError : DeviceError;
      emit('error', new Kind(said, { url: root, record: { retmsg: said } }));
    });
    checker = setInterval(check, checkEveryMs);
  }

  const channel = {
    get state() { return state; },
    on(event, listener) {
      checkEvent(event);
      if (typeof listener !== 'function') throw new OptionsError(`push channel: on('${event}') needs a function`);
      listeners[event].push(listener);
      return channel;
    },
    off(event, listener) {
      checkEvent(event);
      listeners[event] = listener ? listeners[event].filter((l) => l !== listener) : [];
      return channel;
    },
    // readOnce: each card once (true) or again and again; fp: with the
    // fingerprint data. Resolves once the service has been asked to read.
    async start({ readOnce = true, fp = false, ...other } = {}) {
      const names = Object.keys(other);
      if (names.length) throw new OptionsError(`start: unknown option "${names[0]}" (it takes: readOnce, fp)`);
      wanted = { readOnce: readOnce === true || readOnce === 'true', fp: fp === true || fp === 'true' };
      try {
        if (!socket) await connect();
      } catch (error) {
        setState('offline', error.message);
        throw error;
      }
      if (socket.connected) {
        sendStart();
        setState('reading', 'started');
        return channel;
      }
      // Settles at the first connection (the start is sent on it) or the
      // first failure to connect; the channel keeps trying after one.
      const pending = socket;
      await new Promise((resolve, reject) => {
        const settle = () => { pending.off('connect', connected); pending.off('connect_error', failed); };
        const connected = () => { settle(); resolve(); };
        const failed = (error) => {
          settle();
          reject(new NetworkError(`push channel at ${root} cannot be reached`, { url: root, cause: error }));
        };
        pending.on('connect', connected);
        pending.on('connect_error', failed);
      });
      return channel;
    },
    // Stops the shared read loop: for every client of the service.
    stop() {
      wanted = null;
      if (socket && socket.connected) socket.emit('stopRead');
      setState('stopped', 'stopped');
      return channel;
    },
    // Ends the connection. The service stops its read loop when any client
    // leaves, so this stops reading for every client too.
    close() {
      wanted = null;
      clearInterval(checker);
      if (socket) socket.close();
      socket = null;
      setState('idle', 'closed');
    },
  };
  return channel;
}
