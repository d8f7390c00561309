// The demo page: every endpoint through pelquin.js, each answer shown with
// the exact request address; failures and busy answers as their retmsg.
import { createClient, createPushChannel } from './pelquin.js';

const params = new URLSearchParams(location.search);
// The page calls the service that served it, and learns the push channel's
// port from it: never an address from its own URL, which any link could set.
const base = location.origin;
async function pushAddress() {
  const response = await fetch('/service.json');
  if (!response.ok) throw new Error(`推送服务地址不可得: ${response.status}`);
  const { socketioPort } = await response.json();
  return `http://${location.hostname}:${socketioPort}`;
}

// The socket.io 2 client script, served beside this page.
function loadScript(src) {
  return new Promise((resolve, reject) => {
    const script = document.createElement('script');
    script.src = src;
    script.onload = resolve;
    script.onerror = () => reject(new Error(`推送服务不可达: ${src}`));
    document.head.appendChild(script);
  });
}
const pelquin = createClient({ base, transport: params.get('transport') || 'fetch' });
const $ = (id) => document.getElementById(id);
let lastCard = null;

const FIELDS = [
  ['name', '姓名'], ['sex', '性别'], ['nation', '民族/国籍'], ['born', '出生'],
  ['address', '住址'], ['cardno', '证件号码'], ['police', '签发机关'],
  ['userlifeb', '有效期起'], ['userlifee', '有效期止'], ['EngName', '英文名'],
  ['PassID', '通行证号码'], ['CardTypeName', '证件类型'], ['FpDescribe', '指纹'],
];

// Long base64 texts are shown by their size only.
function shown(record) {
  const copy = { ...record };
  for (const [key, value] of Object.entries(copy)) {
    if (typeof value === 'string' && value.length > 200) copy[key] = `(${value.length} 个字符)`;
  }
  return JSON.stringify(copy, null, 2);
}

function failed(record) {
  return record.code !== undefined ? record.code !== '0' : !['0', '1', '0x90'].includes(record.retcode);
}

// Runs a call, showing its address and answer in `raw` (the .raw box).
async function run(raw, url, call) {
  raw.querySelector('.url').textContent = url;
  const pre = raw.querySelector('pre');
  pre.textContent = '…';
  pre.classList.remove('failed');
  try {
    const record = await call();
    pre.textContent = shown(record);
    if (failed(record)) pre.classList.add('failed');
    return record;
  } catch (error) {
    pre.textContent = `请求失败: ${error.message}`;
    pre.classList.add('failed');
    return null;
  }
}

function showCard(record) {
  $('portrait').src = record.photobase64 ? `data:image/jpeg;base64,${record.photobase64}` : '';
  $('front').src = record.frontImg ? `data:image/jpeg;base64,${record.frontImg}` : '';
  $('back').src = record.backImg ? `data:image/jpeg;base64,${record.backImg}` : '';
  $('fields').innerHTML = '';
  for (const [key, label] of FIELDS) {
    if (!record[key]) continue;
    const dt = document.createElement('dt');
    dt.textContent = `${label} ${key}`;
    const dd = document.createElement('dd');
    dd.textContent = record[key];
    dd.dataset.field = key;
    $('fields').append(dt, dd);
  }
}

// ---- read ----
$('read-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const options = {};
  for (const element of event.target.elements) {
    if (!element.name) continue;
    if (element.type === 'checkbox') { if (element.checked) options[element.name] = element.value; }
    else if (element.value !== '') options[element.name] = element.value;
  }
  const notice = $('read-notice');
  notice.hidden = true;
  const record = await run($('read-panel').querySelector('.raw'), pelquin.url('/api/ReadMsg', options),
                           () => pelquin.readMsg(options));
  if (!record) return;
  if (failed(record)) {
    notice.textContent = record.retmsg || record.errmsg || '读卡失败';
    notice.hidden = false;
    return;
  }
  lastCard = record;
  showCard(record);
});

// ---- push channel ----
let channel = null;
$('push-start').addEventListener('click', async () => {
  if (!channel) {
    try {
      if (typeof window.io !== 'function') await loadScript('/static/socket.io.js');
      channel = createPushChannel({ base: await pushAddress() });
    } catch (error) {
      $('push-state').textContent = error.message;
      return;
    }
    channel.on('connect', () => { $('push-state').textContent = '已连接，读卡中'; })
      .on('disconnect', () => { $('push-state').textContent = '连接断开，重连中'; })
      .on('card', (record) => {
        lastCard = record;
        showCard(record);
        const item = document.createElement('li');
        item.textContent = `${new Date().toLocaleTimeString()} ${record.name || ''} ${record.cardno || ''}`;
        item.dataset.name = record.name || '';
        $('push-cards').prepend(item);
      })
      .on('error', (text) => {
        const item = document.createElement('li');
        item.textContent = text;
        $('push-notices').prepend(item);
      });
  }
  channel.start({ readOnce: $('push-once').checked, fp: $('push-fp').checked });
  $('push-state').textContent = '读卡中';
});
$('push-stop').addEventListener('click', () => {
  if (channel) channel.stop();
  $('push-state').textContent = '已停止';
});

// ---- panels of single calls ----
const CALLS = {
  setPort: () => ['/api/SetPort', { port: $('port').value }, () => pelquin.setPort($('port').value)],
  getSAMID: () => ['/api/GetSAMID', {}, pelquin.getSAMID],
  getSAMStatus: () => ['/api/GetSAMStatus', {}, pelquin.getSAMStatus],
  getIDSerialNo: () => ['/api/GetIDSerialNo', {}, pelquin.getIDSerialNo],
  m1Reset: () => ['/api/M1Reset', {}, () => pelquin.m1Reset()],
  m1AuthenKey: () => {
    const args = { KeyType: $('m1-keytype').value, BlockNo: $('m1-block').value, Key: $('m1-key').value };
    return ['/api/M1AuthenKey', args, () => pelquin.m1AuthenKey(args.KeyType, args.BlockNo, args.Key)];
  },
  m1ReadBlock: () => ['/api/M1ReadBlock', { BlockNo: $('m1-block').value },
                      () => pelquin.m1ReadBlock($('m1-block').value)],
  m1WriteBlock: () => ['/api/M1WriteBlock', { BlockNo: $('m1-block').value, Data: $('m1-data').value },
                       () => pelquin.m1WriteBlock($('m1-block').value, $('m1-data').value)],
  m1Halt: () => ['/api/M1Halt', {}, pelquin.m1Halt],
  initFP: () => ['/api/InitFP', {}, pelquin.initFP],
  getFPData: () => ['/api/GetFPData', { waitTime: 5 }, () => pelquin.getFPData({ waitTime: 5 })],
  getFPMatch: () => {
    const feature = lastCard && lastCard.FpData;
    return ['/api/GetFPMatch', { FpFeature: feature ? '(上一张卡的 FpData)' : '' },
            () => pelquin.getFPMatch(feature || '', { waitTime: 5 })];
  },
  closeFP: () => ['/api/CloseFP', {}, pelquin.closeFP],
  faceMatch: () => ['/api/FaceMatch (POST)', {},
                    () => pelquin.faceMatch((lastCard && lastCard.photobase64) || '')],
  takePhoto: () => ['/api/takePhoto', {}, () => pelquin.takePhoto()],
};

document.querySelectorAll('button[data-call]').forEach((button) => {
  button.addEventListener('click', async () => {
    const [path, args, call] = CALLS[button.dataset.call]();
    const panel = button.closest('section');
    const record = await run(panel.querySelector('.raw'), pelquin.url(path, args), call);
    if (!record) return;
    if (record.FpBmpImg) $('fp-image').src = `data:image/bmp;base64,${record.FpBmpImg}`;
    if (record.CamImg) $('cam-image').src = `data:image/jpeg;base64,${record.CamImg}`;
  });
});

pelquin.version().then((record) => { $('version').textContent = record.retmsg; })
  .catch(() => { $('version').textContent = '服务未运行'; });
