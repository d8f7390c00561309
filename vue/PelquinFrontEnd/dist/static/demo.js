// The demo page: every endpoint through pelquin.js. A clerk sees what an
// answer means (a card, a verdict, a sentence saying what to do); the
// request address and raw answer are one click away.
import { createClient, createPushChannel } from './pelquin.js';

const params = new URLSearchParams(location.search);
// The page calls the service that served it, and learns the push channel's
// port from it: never an address from its own URL, which any link could set.
const base = location.origin;
async function pushAddress() {
  let response;
  try {
    response = await fetch('/service.json');
  } catch {
    throw new Error('读卡服务未运行');
  }
  if (!response.ok) throw new Error(`推送服务地址不可得: ${response.status}`);
  const { socketioPort } = await response.json();
  return `http://${location.hostname}:${socketioPort}`;
}

const pelquin = createClient({ base, transport: params.get('transport') === 'jsonp' ? 'jsonp' : 'fetch' });
const $ = (id) => document.getElementById(id);
let lastCard = null;

// ---- what a clerk reads ----

// The sentence for an error of the client, by its kind.
function clerkMessage(error) {
  switch (error.kind) {
    case 'no-card': return '请将证件放在读卡器上';
    case 'no-reader': return /无摄像头/.test(error.retmsg) ? '未找到摄像头，请检查摄像头连接' : '请检查读卡器连接';
    case 'network': return '读卡服务未运行';
    case 'busy': return '读卡器正忙，请稍后重试';
    case 'timeout': return '读卡服务无应答，请稍后重试';
    case 'refused': return '读卡服务不允许本页面使用';
    case 'aborted': return '已取消';
    default: return error.retmsg || error.errmsg || error.message || '操作失败';
  }
}

// Notices: newest first, each with its time; the same notice again only
// moves up with its count and new time.
function notice(list, text) {
  const time = new Date().toLocaleTimeString('zh-CN', { hour12: false });
  const first = list.firstElementChild;
  if (first && first.dataset.text === text) {
    const count = Number(first.dataset.count) + 1;
    first.dataset.count = String(count);
    first.querySelector('time').textContent = time;
    first.querySelector('.count').textContent = `×${count}`;
    return;
  }
  for (const item of list.querySelectorAll('li')) {
    if (item.dataset.text === text) item.remove();
  }
  const item = document.createElement('li');
  item.dataset.text = text;
  item.dataset.count = '1';
  const stamp = document.createElement('time');
  stamp.textContent = time;
  const count = document.createElement('span');
  count.className = 'count';
  item.append(stamp, text, count);
  list.prepend(item);
  while (list.children.length > 20) list.lastElementChild.remove();
}

// Long base64 and hexadecimal texts are shown by their size only.
function shown(record) {
  const copy = { ...record };
  for (const [key, value] of Object.entries(copy)) {
    if (typeof value === 'string' && value.length > 200) copy[key] = `(${value.length} 个字符)`;
  }
  return JSON.stringify(copy, null, 2);
}

function showRaw(raw, url, content, failed) {
  raw.querySelector('.url').textContent = url;
  const pre = raw.querySelector('pre');
  pre.textContent = content;
  pre.classList.toggle('failed', failed);
}

// Runs a call for a panel: its button is disabled meanwhile (a second click
// makes no second request), its raw answer and status line are filled.
// Gives the record, or null after a failure (already shown).
async function run(panel, button, url, call) {
  const raw = panel.querySelector('.raw');
  const status = panel.querySelector('.status');
  button.disabled = true;
  showRaw(raw, url, '…', false);
  try {
    const record = await call();
    showRaw(raw, url, shown(record), false);
    return record;
  } catch (error) {
    showRaw(raw, url, error.record ? shown(error.record) : `${error.name}: ${error.message}`, true);
    if (status) setStatus(status, clerkMessage(error), false);
    if (error.kind === 'network') notice($('notices'), '读卡服务未运行');
    return null;
  } finally {
    button.disabled = false;
  }
}

function setStatus(status, text, ok) {
  status.hidden = false;
  status.textContent = text;
  status.classList.toggle('ok', ok);
  status.classList.toggle('failed', !ok);
}

function setImage(img, type, base64) {
  if (base64) {
    img.src = `data:${type};base64,${base64}`;
    img.hidden = false;
  } else {
    img.removeAttribute('src');
    img.hidden = true;
  }
}

// ---- the card ----

const FIELDS = [
  ['name', '姓名'], ['EngName', '英文名'], ['sex', '性别'], ['nation', '民族/国籍'], ['born', '出生'],
  ['address', '住址'], ['cardno', '证件号码'], ['PassID', '通行证号码'], ['police', '签发机关'],
  ['userlifeb', '有效期起'], ['userlifee', '有效期止'], ['CardTypeName', '证件类型'], ['CardType', '证件类型代码'],
  ['IssuesTimes', '签发次数'], ['CertVol', '证件版本'], ['Reserved', '备用'], ['FpDescribe', '指纹'],
  ['FpFingerName1', '指纹一'], ['FpQuality1', '指纹一质量'], ['FpRegResult1', '指纹一注册结果'],
  ['FpFingerName2', '指纹二'], ['FpQuality2', '指纹二质量'], ['FpRegResult2', '指纹二注册结果'],
  ['FpData', '指纹数据'], ['FpFeature1', '指纹一特征'], ['FpFeature2', '指纹二特征'],
];
const DATE_FIELDS = new Set(['born', 'userlifeb', 'userlifee']);

// "19900412" as "1990-04-12"; other texts ("长期") as they are.
function readableDate(text) {
  const m = /^(\d{4})(\d{2})(\d{2})$/.exec(text);
  return m ? `${m[1]}-${m[2]}-${m[3]}` : text;
}

function clearCard(text = '读卡中…') {
  $('card').dataset.state = 'empty';
  $('card-empty').textContent = text;
  $('card-empty').hidden = false;
  $('card-failure').hidden = true;
  $('card-holder').hidden = true;
  $('fields').replaceChildren();
  for (const id of ['portrait', 'front', 'back']) setImage($(id), '', '');
}

function showCardFailure(error) {
  clearCard();
  $('card-empty').hidden = true;
  $('card').dataset.state = 'failed';
  $('card-failure').hidden = false;
  $('card-failure').querySelector('.clerk').textContent = clerkMessage(error);
  const said = error.retmsg && error.retmsg !== clerkMessage(error) ? `读卡器: ${error.retmsg}` : '';
  $('card-failure').querySelector('.said').textContent = said;
}

function showCard(record) {
  clearCard();
  $('card').dataset.state = 'card';
  $('card-empty').hidden = true;
  $('card-holder').hidden = false;
  setImage($('portrait'), 'image/jpeg', record.photobase64);
  setImage($('front'), 'image/jpeg', record.frontImg);
  setImage($('back'), 'image/jpeg', record.backImg);
  for (const [key, label] of FIELDS) {
    const value = record[key];
    if (!value) continue;
    const dt = document.createElement('dt');
    dt.textContent = label;
    dt.title = key;
    const dd = document.createElement('dd');
    dd.textContent = value.length > 64 ? `(${value.length} 位十六进制)` : DATE_FIELDS.has(key) ? readableDate(value) : value;
    dd.dataset.field = key;
    $('fields').append(dt, dd);
  }
  // The face check compares with this card's portrait.
  setImage($('reference-image'), 'image/jpeg', record.photobase64);
  $('face-reference').hidden = !record.photobase64;
}

function takeCard(record) {
  lastCard = record;
  showCard(record);
  clearVerdict($('fp-verdict'));
  clearVerdict($('face-verdict'));
}

// ---- read ----

function readOptions(form) {
  const options = {};
  for (const element of form.elements) {
    if (!element.name) continue;
    if (element.type === 'checkbox') options[element.name] = element.checked;
    else if (element.value !== '') options[element.name] = Number(element.value);
  }
  return options;
}

$('read-form').addEventListener('submit', async (event) => {
  event.preventDefault();
  const button = $('read');
  if (button.disabled) return;
  const options = readOptions(event.target);
  // The previous person's card leaves the screen before anything else.
  lastCard = null;
  clearCard();
  clearVerdict($('fp-verdict'));
  clearVerdict($('face-verdict'));
  $('face-reference').hidden = true;
  const label = button.textContent;
  let left = options.waitTime || 0;
  const tick = () => { button.textContent = left > 0 ? `等待放卡 ${left} 秒` : '读卡中…'; left -= 1; };
  tick();
  const countdown = setInterval(tick, 1000);
  try {
    const record = await run($('read-panel'), button, pelquin.url('readMsg', options), async () => {
      try {
        return await pelquin.readMsg(options);
      } catch (error) {
        showCardFailure(error);
        throw error;
      }
    });
    if (record) takeCard(record);
  } finally {
    clearInterval(countdown);
    button.textContent = label;
  }
});

// ---- push channel ----

const PUSH_STATES = {
  idle: '未连接', connecting: '连接中…', reading: '已连接，读卡中', stopped: '已停止', offline: '连接断开，重连中',
};
let channel = null;
function showPushState(state, reason = '') {
  $('push-state').dataset.state = state;
  let text = PUSH_STATES[state] || state;
  if (state === 'stopped' && /another client/.test(reason)) text = '已被其他页面停止，正在重新开始';
  $('push-state').textContent = text;
}

$('push-start').addEventListener('click', async () => {
  const button = $('push-start');
  button.disabled = true;
  try {
    if (!channel) {
      channel = createPushChannel({ base: await pushAddress(), clientScript: '/static/socket.io.js' })
        .on('state', ({ state, reason }) => showPushState(state, reason))
        .on('card', (record) => {
          takeCard(record);
          const item = document.createElement('li');
          const time = document.createElement('time');
          time.textContent = new Date().toLocaleTimeString('zh-CN', { hour12: false });
          item.append(time, ` ${record.name || ''} ${record.cardno || ''}`);
          item.dataset.name = record.name || '';
          $('push-cards').prepend(item);
        })
        .on('error', (error) => notice($('push-notices'), clerkMessage(error) +
          (error.retmsg && error.retmsg !== clerkMessage(error) ? ` (${error.retmsg})` : '')));
    }
    await channel.start({ readOnce: $('push-once').checked, fp: $('push-fp').checked });
  } catch (error) {
    showPushState('offline');
    $('push-state').textContent = error.message === '读卡服务未运行' ? error.message : '推送服务不可达';
    notice($('push-notices'), `${$('push-state').textContent}: ${error.message}`);
  } finally {
    button.disabled = false;
  }
});
$('push-stop').addEventListener('click', () => {
  if (channel) channel.stop();
  showPushState('stopped');
});

// ---- verdicts ----

// A verdict belongs to one person: it goes with its status line.
function clearVerdict(box) {
  const status = box.closest('section').querySelector('.status');
  if (status) status.hidden = true;
  box.hidden = true;
  box.classList.remove('match', 'mismatch');
}

function showVerdict(box, match, figures) {
  box.hidden = false;
  box.classList.toggle('match', match);
  box.classList.toggle('mismatch', !match);
  box.dataset.match = String(match);
  box.querySelector('strong').textContent = match ? '本人 ✔' : '非本人 ✘';
  box.querySelector('.figures').textContent = figures;
}

// ---- panels of single calls ----

// Per button: the call's options (or a reason not to call), and what its
// success shows beyond the status line.
const CALLS = {
  setPort: { options: () => ({ port: Number($('port').value) }), done: (r) => r.retmsg },
  getSAMID: { done: (r) => `SAM 编号: ${r.retmsg}` },
  getSAMStatus: { done: (r) => r.retmsg },
  getIDSerialNo: { done: (r) => `卡片序列号: ${r.retmsg}` },
  m1Reset: { done: (r) => `寻卡成功，卡号 ${r.CardSn1}` },
  m1AuthenKey: {
    options: () => ({ KeyType: Number($('m1-keytype').value), BlockNo: Number($('m1-block').value), Key: $('m1-key').value }),
    done: () => '认证成功',
  },
  m1ReadBlock: { options: () => ({ BlockNo: Number($('m1-block').value) }), done: (r) => `块数据: ${r.data}` },
  m1WriteBlock: {
    options: () => ({ BlockNo: Number($('m1-block').value), Data: $('m1-data').value }),
    done: () => '写块成功',
  },
  m1Halt: { done: () => '停卡成功' },
  initFP: { done: () => '指纹仪已打开' },
  getFPData: {
    options: () => ({ waitTime: 5 }),
    done: (r) => { setImage($('fp-image'), 'image/bmp', r.FpBmpImg); return `采集成功，质量 ${r.score}`; },
  },
  getFPMatch: {
    options: () => {
      if (!lastCard || !lastCard.FpData) return '请先读取带指纹的证件 (勾选 Fp 指纹)';
      return { FpFeature: lastCard.FpData, threshold: Number($('fp-threshold').value), waitTime: 5 };
    },
    shown: () => ({ FpFeature: '(上一张卡的 FpData)', threshold: Number($('fp-threshold').value), waitTime: 5 }),
    done: (r) => {
      showVerdict($('fp-verdict'), r.match,
                  `相似度 ${r.score} / 阈值 ${$('fp-threshold').value}${r.Finger ? ` · ${r.Finger}` : ''}`);
      return r.retmsg;
    },
  },
  closeFP: { done: () => '指纹仪已关闭' },
  faceMatch: {
    options: () => {
      if (!lastCard || !lastCard.photobase64) return '请先读取带相片的证件';
      return { image: lastCard.photobase64, threshold: Number($('face-threshold').value) };
    },
    shown: () => ({ threshold: Number($('face-threshold').value) }),
    done: (r) => {
      showVerdict($('face-verdict'), r.match, `得分 ${r.Score || '—'} / 阈值 ${$('face-threshold').value}`);
      return r.retmsg;
    },
  },
  takePhoto: { done: () => '拍照成功' },
};

document.querySelectorAll('button[data-call]').forEach((button) => {
  button.addEventListener('click', async () => {
    const name = button.dataset.call;
    const entry = CALLS[name];
    const panel = button.closest('section');
    const status = panel.querySelector('.status');
    const verdict = panel.querySelector('.verdict');
    const options = entry.options ? entry.options() : {};
    if (typeof options === 'string') {
      setStatus(status, options, false);
      return;
    }
    if (verdict) clearVerdict(verdict);
    const url = pelquin.url(name, entry.shown ? entry.shown() : options);
    const record = await run(panel, button, url, async () => {
      try {
        return await pelquin[name](options);
      } catch (error) {
        // No camera: no stale picture stays on screen.
        if (name === 'faceMatch' || name === 'takePhoto') {
          setImage($('cam-image'), '', '');
          $('face-camera').hidden = true;
        }
        throw error;
      }
    });
    if (!record) return;
    // A comparison that ran but found another person is no success.
    setStatus(status, entry.done(record), record.match !== false);
    if (name === 'faceMatch' || name === 'takePhoto') {
      setImage($('cam-image'), 'image/jpeg', record.CamImg);
      $('face-camera').hidden = !record.CamImg;
    }
  });
});

pelquin.version().then((record) => { $('version').textContent = record.retmsg; })
  .catch((error) => {
    $('version').textContent = clerkMessage(error);
    notice($('notices'), clerkMessage(error));
  });
