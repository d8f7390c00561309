// Pelquin browser client: one function per endpoint, each a promise of the
// answer record, over fetch or JSONP, and the push channel of card reads.
// A plain module; the push channel needs the socket.io 2 client script that
// the push server serves (<script src="http://localhost:5000/socket.io.js">).
//
//   import { createClient, createPushChannel } from './pelquin.js';
//   const pelquin = createClient({ base: 'http://localhost:8989' });
//   const card = await pelquin.readMsg({ cardImg: 1, waitTime: 5 });
//   if (card.code === '0') console.log(card.name);

let jsonpCounter = 0;

// Query text of the parameters that are set.
function query(params) {
  const pairs = Object.entries(params || {})
    .filter(([, value]) => value !== undefined && value !== null && value !== '')
    .map(([key, value]) => `${encodeURIComponent(key)}=${encodeURIComponent(value)}`);
  return pairs.length ? `?${pairs.join('&')}` : '';
}

// A GET answered as JSONP: for pages that cannot use CORS. The record comes
// back through a callback of this module's own, a dotted name the service accepts.
function jsonp(url, timeoutMs) {
  return new Promise((resolve, reject) => {
    const name = `cb${Date.now().toString(36)}${++jsonpCounter}`;
    const registry = (window.__pelquinJsonp = window.__pelquinJsonp || {});
    const script = document.createElement('script');
    const done = () => { delete registry[name]; script.remove(); clearTimeout(timer); };
    const timer = setTimeout(() => { done(); reject(new Error(`no answer from ${url}`)); }, timeoutMs);
    registry[name] = (record) => { done(); resolve(record); };
    script.onerror = () => { done(); reject(new Error(`cannot reach ${url}`)); };
    script.src = `${url}${url.includes('?') ? '&' : '?'}callback=__pelquinJsonp.${name}`;
    document.head.appendChild(script);
  });
}

export function createClient({ base = 'http://localhost:8989', transport = 'fetch', timeoutMs = 120000 } = {}) {
  const root = base.replace(/\/$/, '');
  const get = (path, params) => {
    const url = `${root}${path}${query(params)}`;
    if (transport === 'jsonp') return jsonp(url, timeoutMs);
    return fetch(url).then((response) => response.json());
  };
  const post = (path, params, body, type) =>
    fetch(`${root}${path}${query(params)}`, { method: 'POST', headers: { 'Content-Type': type }, body })
      .then((response) => response.json());
  const form = (fields) => new URLSearchParams(fields).toString();

  return {
    base: root,
    // The exact address a call asks, for showing it beside its answer.
    url: (path, params) => `${root}${path}${query(params)}`,
    version: () => get('/api/Version'),
    // options: cardImg, Fp, NoPhoto, readOnce, PhotoQuality, waitTime
    readMsg: (options) => get('/api/ReadMsg', options),
    setPort: (port) => get('/api/SetPort', { port }),
    getSAMID: () => get('/api/GetSAMID'),
    getSAMStatus: () => get('/api/GetSAMStatus'),
    getIDSerialNo: () => get('/api/GetIDSerialNo'),
    m1Reset: (waitTime) => get('/api/M1Reset', { waitTime }),
    m1AuthenKey: (KeyType, BlockNo, Key) => get('/api/M1AuthenKey', { KeyType, BlockNo, Key }),
    m1ReadBlock: (BlockNo) => get('/api/M1ReadBlock', { BlockNo }),
    m1WriteBlock: (BlockNo, Data) => get('/api/M1WriteBlock', { BlockNo, Data }),
    m1Halt: () => get('/api/M1Halt'),
    beep: (options) => get('/api/Beep', options),
    playSound: (sound) => get('/api/playSound', { sound }),
    initFP: () => get('/api/InitFP'),
    getFPData: (options) => get('/api/GetFPData', options),
    // feature: 1024 or 2048 hexadecimal digits (a card's FpData)
    getFPMatch: (FpFeature, options) => get('/api/GetFPMatch', { FpFeature, ...options }),
    // list: [{ id, feature }]
    fpMatch: (FpFeature, list, options) =>
      post('/api/FPMatch', {}, form({ FpFeature, list: JSON.stringify(list), ...options }),
           'application/x-www-form-urlencoded'),
    closeFP: () => get('/api/CloseFP'),
    // image: base64 JPEG or BMP (a card's photobase64)
    faceMatch: (image, options) =>
      post('/api/FaceMatch', options, JSON.stringify({ image }), 'application/json'),
    takePhoto: (options) => get('/api/takePhoto', options),
  };
}

// The push channel: every card the continuous read finds, as the record
// /api/ReadMsg answers. Reconnects on its own after the service restarts
// and starts reading again if it was reading.
export function createPushChannel({ base = 'http://localhost:5000', io = window.io } = {}) {
  if (typeof io !== 'function') throw new Error('load the socket.io client script first');
  const listeners = { card: [], error: [], connect: [], disconnect: [] };
  const emit = (event, value) => listeners[event].forEach((listener) => listener(value));
  let socket = null;
  let reading = null;  // the switches of the running read
  // The two switches are events of their own, sent before the start.
  const startRead = () => {
    socket.emit('readOnce', reading.readOnce);
    socket.emit('readFp', reading.readFp);
    socket.emit('startRead');
  };

  const decode = (text) => {
    const bytes = Uint8Array.from(atob(text), (c) => c.charCodeAt(0));
    return JSON.parse(new TextDecoder().decode(bytes));
  };
  const connect = () => {
    socket = io(base, { transports: ['websocket', 'polling'], reconnection: true });
    socket.on('connect', () => {
      emit('connect');
      if (reading) startRead();
    });
    socket.on('disconnect', () => emit('disconnect'));
    socket.on('card message', (text) => {
      try { emit('card', decode(text)); } catch (e) { emit('error', `无法解析的读卡结果: ${e}`); }
    });
    socket.on('error message', (text) => emit('error', text));
  };

  return {
    on(event, listener) { listeners[event].push(listener); return this; },
    // readOnce: each card once (true) or again and again; fp: with fingerprints
    start({ readOnce = true, fp = false } = {}) {
      reading = { readOnce: String(readOnce), readFp: String(fp) };
      if (!socket) connect();
      else if (socket.connected) startRead();
      return this;
    },
    stop() {
      reading = null;
      if (socket) socket.emit('stopRead');
      return this;
    },
    close() {
      reading = null;
      if (socket) socket.close();
      socket = null;
    },
  };
}
