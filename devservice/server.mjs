// CritterPal development service: stands in for the online service on this machine, over HTTPS.
// Set up once:  node devservice/setup.mjs      (certificate + sample media in devservice/.state)
// Run:          node devservice/server.mjs     (https://127.0.0.1:3300, API base https://127.0.0.1:3300/api)
// Environment:  DEVSERVICE_PORT (default 3300, 0 picks a free one), DEVSERVICE_STATE (state folder),
//               DEVSERVICE_RUN_DIR (where account.json, credentials.json and reports.jsonl go; default the state folder).
// It prints "ready <origin>" once it listens; the account's password is printed and kept in credentials.json.
// The account and the tokens it issued live in account.json beside it and last across runs.
import { createServer } from 'node:https';
import { appendFileSync, createReadStream, existsSync, mkdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { extname, join, normalize, sep } from 'node:path';
import { fileURLToPath } from 'node:url';
import { PETS, SPRITES, UNUSABLE_SPRITES, allMediaFiles, petFiles, spriteFiles } from './catalog.mjs';
import { DEFAULT_PORT, HOST, PAGE_ORIGIN, statePaths } from './paths.mjs';
import { PLATFORM, loadUpdateKey, minisignSignature } from './release.mjs';
import { lockStateFolder, openAccount, writeJsonFile } from './account.mjs';

const JSON_BODY_LIMIT = 1 << 20;
const PACKAGE_BODY_LIMIT = 1 << 30;
const FAULT_MODES = ['none', 'slow', '5xx', 'not-json', 'bad-manifest', 'cut-download', 'stall-body'];
const MANIFEST_VARIANTS = ['missing', 'absurd', 'wrong-types'];
const DEFAULT_DELAY_MS = 20000;
const RECENT_LIMIT = 500;
const CODE_PATTERN = /^[A-Za-z0-9._-]{1,200}$/;
const LANGS = ['zh', 'ja', 'en'];
const PROVIDERS = ['google', 'wechat'];

const MEDIA_TYPES = {
  '.webm': 'video/webm', '.mp4': 'video/mp4', '.png': 'image/png', '.mp3': 'audio/mpeg', '.ogg': 'audio/ogg',
  '.glb': 'model/gltf-binary', '.json': 'application/json',
};

const BUBBLES = {
  en: ['Did you drink some water today?', 'I like keeping you company.', 'Shall we take a tiny break soon?', 'Hello from the development service!'],
  zh: ['今天喝水了吗？', '我喜欢陪着你。', '要不要休息一下？', '来自开发服务的问候！'],
  ja: ['今日はお水を飲んだ？', 'そばにいるのが好きだよ。', 'ちょっと休憩しようか？', '開発サービスからこんにちは！'],
};

const langOf = (locale) => (String(locale ?? '').startsWith('zh') ? 'zh' : String(locale ?? '').startsWith('ja') ? 'ja' : 'en');
const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
const escapeHtml = (s) => String(s).replace(/[&<>"']/g, (c) => ({ '&': '&amp;', '<': '&lt;', '>': '&gt;', '"': '&quot;', "'": '&#39;' })[c]);

export function createDevService({ paths = statePaths(), log = (line) => console.log(line) } = {}) {
  if (!existsSync(paths.cert) || !existsSync(paths.key)) {
    throw new Error(`no certificate in ${paths.tls}: run "node devservice/setup.mjs" first`);
  }
  const absent = allMediaFiles().filter((f) => !existsSync(join(paths.media, f)));
  if (absent.length) {
    throw new Error(`sample media missing in ${paths.media} (${absent.length} files, e.g. ${absent[0]}): run "node devservice/setup.mjs" first`);
  }
  mkdirSync(paths.run, { recursive: true });

  const releaseLock = lockStateFolder(paths.run);
  let account;
  try {
    account = openAccount(paths.account);
  } catch (error) {
    releaseLock();
    throw error;
  }
  const { user } = account;

  const state = {
    origin: '',
    fault: { mode: 'none' },
    activeSpriteId: 'pip',
    chatQuota: null,
    chatReplyChars: null,  // a test's over-long answer: the usual one padded to this many characters
    weather: null,
    siteConfig: null,
    reports: [],
    recent: [],
    codes: new Map(),
    bubbleTurn: 0,
    release: null,  // { version, notes, bytes, signature, size, bytesPerSecond } once a test publishes one
  };
  const updateKey = loadUpdateKey(paths);

  // ---- records -------------------------------------------------------------------------------------------

  const mediaUrl = (rel) => `${state.origin}/media/${rel.split('/').map(encodeURIComponent).join('/')}`;

  function spriteManifest(res, sprite) {
    const files = spriteFiles(sprite);
    const actions = {};
    for (const a of files.actions) {
      const entry = { alpha: mediaUrl(a.alpha) };
      if (a.alphaMp4) entry.alphaMp4 = mediaUrl(a.alphaMp4);
      entry.poster = mediaUrl(a.poster);
      if (sprite.durations[a.key] !== undefined) entry.durationMs = sprite.durations[a.key];
      if (sprite.triggers[a.key]) entry.triggers = sprite.triggers[a.key];
      actions[a.key] = entry;
    }
    const manifest = {
      version: 2,
      assetType: 'video_sprite',
      id: sprite.id,
      name: sprite.name,
      defaultAction: sprite.defaultAction,
      subjectKind: sprite.subjectKind,
      actions,
      voice: Object.fromEntries(files.voice.map((v) => [v.key, mediaUrl(v.path)])),
      sfx: Object.fromEntries(files.sfx.map((s) => [s.key, mediaUrl(s.path)])),
    };
    if (sprite.scale !== undefined) manifest.scale = sprite.scale;
    return badManifest(res, manifest);
  }

  function petManifest(res, pet) {
    const files = petFiles(pet);
    return badManifest(res, {
      glb: mediaUrl(files.base),
      animations: Object.fromEntries(files.animations.map((a) => [a.key, { url: mediaUrl(a.path), clip: a.key }])),
      faceDir: pet.faceDir,
      scale: pet.scale,
    });
  }

  // The fault switch's broken manifests: fields left out, absurd values, or wrong types.
  function badManifest(res, manifest) {
    const f = takeFault(res, 'bad-manifest');
    if (!f) return manifest;
    const variant = f.variant ?? 'missing';
    if (variant === 'missing') {
      const { version, assetType } = manifest;
      return version === undefined ? { faceDir: '-x' } : { version, assetType, defaultAction: 'idle' };
    }
    if (variant === 'wrong-types') {
      return manifest.version === undefined
        ? { glb: 42, animations: 'walk', faceDir: null, scale: 'big' }
        : { ...manifest, version: '2', actions: Object.keys(manifest.actions), voice: 'loud', sfx: [1, 2] };
    }
    if (manifest.version === undefined) {
      return { ...manifest, glb: `${state.origin}/media/absent/nothing-here.glb`, scale: 1e12, animations: { idle: {}, walk: { url: '' } } };
    }
    const actions = {};
    for (const [key, a] of Object.entries(manifest.actions)) {
      actions[key] = { ...a, durationMs: -1, triggers: 'click' };
    }
    actions.idle = { ...actions.idle, alpha: 'javascript:alert(1)', poster: `${state.origin}/media/absent/poster.png`, durationMs: 1e15 };
    actions['../../escape'] = { alpha: `${state.origin}/media/absent/../../tls/key.pem` };
    return { ...manifest, scale: 1e9, defaultAction: 'no_such_action', actions, voice: { greet: 'file:///etc/passwd' } };
  }

  function listItem(item) {
    const pet = PETS.find((p) => p.id === item.id);
    // A pet has one still, which stands for both of the list's images.
    const files = pet ? { base: petFiles(pet).preview, preview: petFiles(pet).preview }
      : spriteFiles(SPRITES.find((s) => s.id === (item.previewOf ?? item.id)));
    return {
      id: item.id,
      name: item.name,
      productType: item.productType,
      plan: item.plan,
      isUnlocked: item.isUnlocked,
      status: item.status,
      previewUrl: mediaUrl(files.preview),
      characterBaseUrl: mediaUrl(files.base),
      createdAt: '2024-05-01T09:00:00.000Z',
    };
  }

  function weatherFor(city) {
    if (state.weather) return { ok: true, city, ...state.weather };
    const c = city.toLowerCase();
    if (c.includes('unknown')) return { ok: false, text: '', reason: 'unknown city' };
    if (c.includes('rain') || city.includes('雨')) return { ok: true, city, text: '小雨', temp: 17 };
    if (c.includes('snow') || city.includes('雪')) return { ok: true, city, text: '小雪', temp: -2 };
    if (c.includes('hot')) return { ok: true, city, text: '晴', temp: 36 };
    if (c.includes('cold')) return { ok: true, city, text: '阴', temp: -5 };
    return { ok: true, city, text: '多云', temp: 21 };
  }

  function chatReply(body) {
    if (typeof body?.message !== 'string' || !body.message.trim()) return [400, { ok: false, message: 'message is required' }];
    if (state.chatQuota !== null) {
      if (state.chatQuota <= 0) return [200, { ok: false, text: '', reason: 'quota' }];
      state.chatQuota -= 1;
    }
    const message = body.message.trim().slice(0, 200);
    const name = typeof body.nickname === 'string' && body.nickname ? body.nickname : '';
    const text = {
      en: `${name ? `${name}, y` : 'Y'}ou said "${message}". I'm all ears!`,
      zh: `${name ? `${name}，` : ''}你说：“${message}”。我在听哦！`,
      ja: `${name ? `${name}、` : ''}「${message}」だね。ちゃんと聞いてるよ！`,
    }[langOf(body.locale)];
    if (state.chatReplyChars === null) return [200, { ok: true, text }];
    const padded = `${text} ${'♪ long answer '.repeat(Math.ceil(state.chatReplyChars / 14))}`;
    return [200, { ok: true, text: padded.slice(0, state.chatReplyChars) }];
  }

  // ---- faults --------------------------------------------------------------------------------------------

  function faultApplies(path) {
    const f = state.fault;
    if (f.mode === 'none' || path.startsWith('/__dev/')) return null;
    if (f.paths && !f.paths.some((p) => path === p || path.startsWith(p.endsWith('/') ? p : `${p}/`))) return null;
    return f;
  }

  // Uses up one of the fault's allowed hits; a count that runs out turns the switch off.
  function spend(f) {
    f.hits = (f.hits ?? 0) + 1;
    if (f.count !== undefined && --f.count <= 0) state.fault = { mode: 'none', lastHits: f.hits };
  }

  // res.faultPath is the request's path while faults may shape its reply, null once they may not.
  function takeFault(res, mode) {
    const f = res.faultPath ? faultApplies(res.faultPath) : null;
    if (!f || f.mode !== mode) return null;
    spend(f);
    return f;
  }

  function setFault(body) {
    const mode = body?.mode;
    if (!FAULT_MODES.includes(mode)) return [400, { message: `mode must be one of ${FAULT_MODES.join(', ')}` }];
    if (body.paths !== undefined && !(Array.isArray(body.paths) && body.paths.every((p) => typeof p === 'string' && p.startsWith('/')))) {
      return [400, { message: 'paths must be a list of paths starting with "/"' }];
    }
    if (body.variant !== undefined && !MANIFEST_VARIANTS.includes(body.variant)) {
      return [400, { message: `variant must be one of ${MANIFEST_VARIANTS.join(', ')}` }];
    }
    for (const key of ['status', 'delayMs', 'count']) {
      if (body[key] !== undefined && !(Number.isInteger(body[key]) && body[key] >= 0)) return [400, { message: `${key} must be a whole number` }];
    }
    if (body.status !== undefined && (body.status < 500 || body.status > 599)) return [400, { message: 'status must be 500-599' }];
    state.fault = mode === 'none' ? { mode } : {
      mode,
      ...(body.paths ? { paths: body.paths } : {}),
      ...(body.status !== undefined ? { status: body.status } : {}),
      ...(body.delayMs !== undefined ? { delayMs: body.delayMs } : {}),
      ...(body.variant ? { variant: body.variant } : {}),
      ...(body.count ? { count: body.count } : {}),
      hits: 0,
    };
    return [200, { ok: true, fault: state.fault }];
  }

  // ---- replies -------------------------------------------------------------------------------------------

  function corsHeaders(req) {
    const origin = req.headers.origin;
    return {
      'Access-Control-Allow-Origin': origin === PAGE_ORIGIN ? PAGE_ORIGIN : '*',
      'Access-Control-Expose-Headers': 'Content-Length, Content-Range, Accept-Ranges, Content-Type',
      Vary: 'Origin',
    };
  }

  // Sends a body under the faults that shape a transfer: cut in the middle, or stalled after the first half.
  function sendBody(req, res, status, headers, body) {
    const f = res.faultPath ? faultApplies(res.faultPath) : null;
    const transferFault = f && (f.mode === 'cut-download' || f.mode === 'stall-body') && status < 300 ? f : null;
    res.writeHead(status, { ...corsHeaders(req), ...headers, 'Content-Length': body.length });
    if (req.method === 'HEAD') return res.end();
    if (!transferFault) return res.end(body);
    spend(transferFault);
    res.write(body.subarray(0, Math.max(1, Math.floor(body.length / 2))));
    if (transferFault.mode === 'cut-download') {
      res.once('drain', () => {});
      setTimeout(() => res.destroy(), 50);
    } else {
      const timer = setTimeout(() => res.destroy(), transferFault.delayMs ?? DEFAULT_DELAY_MS);
      res.once('close', () => clearTimeout(timer));
    }
    return undefined;
  }

  function sendJson(req, res, status, value) {
    if (status < 300 && takeFault(res, 'not-json')) {
      return sendBody(req, res, 200, { 'Content-Type': 'text/html; charset=utf-8' },
        Buffer.from('<!doctype html><html><head><title>502 Bad Gateway</title></head><body><h1>Bad Gateway</h1></body></html>\n'));
    }
    return sendBody(req, res, status, { 'Content-Type': 'application/json; charset=utf-8', 'Cache-Control': 'no-store' },
      Buffer.from(JSON.stringify(value)));
  }

  function sendHtml(req, res, status, title, inner, lang = 'en') {
    const page = `<!doctype html>\n<html lang="${lang}"><head><meta charset="utf-8"><title>${escapeHtml(title)}</title>`
      + '<meta name="viewport" content="width=device-width, initial-scale=1">'
      + '<style>body{font:16px system-ui,sans-serif;max-width:28rem;margin:4rem auto;padding:0 1rem;color:#16171a}'
      + 'button{font:inherit;padding:.6rem 1.4rem;border:2px solid #151515;border-radius:10px;background:#f4be43;cursor:pointer}</style>'
      + `</head><body><h1>${escapeHtml(title)}</h1>${inner}</body></html>\n`;
    return sendBody(req, res, status, { 'Content-Type': 'text/html; charset=utf-8', 'Cache-Control': 'no-store' }, Buffer.from(page));
  }

  function sendMedia(req, res, rel) {
    const parts = rel.split('/').map((s) => { try { return decodeURIComponent(s); } catch { return null; } });
    if (parts.some((s) => s === null || s === '' || s === '.' || s === '..' || s.includes('/') || s.includes('\\') || s.includes('\0'))) {
      return sendJson(req, res, 404, { message: 'not found' });
    }
    const file = normalize(join(paths.media, ...parts));
    if (!file.startsWith(paths.media + sep)) return sendJson(req, res, 404, { message: 'not found' });
    let info;
    try { info = statSync(file); } catch { info = null; }
    if (!info?.isFile()) return sendJson(req, res, 404, { message: 'not found' });
    const size = info.size;
    const headers = {
      'Content-Type': MEDIA_TYPES[extname(file).toLowerCase()] ?? 'application/octet-stream',
      'Accept-Ranges': 'bytes',
      'Last-Modified': info.mtime.toUTCString(),
      'Cache-Control': 'public, max-age=3600',
    };
    let status = 200, start = 0, end = size - 1;
    const range = /^bytes=(\d*)-(\d*)$/.exec(req.headers.range ?? '');
    if (range && (range[1] || range[2])) {
      if (range[1]) {
        start = Number(range[1]);
        end = range[2] ? Math.min(Number(range[2]), size - 1) : size - 1;
      } else {
        start = Math.max(0, size - Number(range[2]));
      }
      if (start >= size || start > end || (!range[1] && Number(range[2]) === 0)) {
        res.writeHead(416, { ...corsHeaders(req), 'Content-Range': `bytes */${size}`, 'Content-Length': 0 });
        return res.end();
      }
      status = 206;
      headers['Content-Range'] = `bytes ${start}-${end}/${size}`;
    }
    const f = res.faultPath ? faultApplies(res.faultPath) : null;
    if (f && (f.mode === 'cut-download' || f.mode === 'stall-body')) {
      return sendBody(req, res, status, headers, readFileSync(file).subarray(start, end + 1));
    }
    res.writeHead(status, { ...corsHeaders(req), ...headers, 'Content-Length': end - start + 1 });
    if (req.method === 'HEAD' || size === 0) return res.end();
    const stream = createReadStream(file, { start, end });
    stream.on('error', () => res.destroy());
    res.on('close', () => stream.destroy());
    return stream.pipe(res);
  }

  // ---- request bodies ------------------------------------------------------------------------------------

  function readBody(req, limit = JSON_BODY_LIMIT, raw = false) {
    return new Promise((resolve, reject) => {
      const chunks = [];
      let size = 0;
      req.on('data', (chunk) => {
        size += chunk.length;
        if (size > limit) {
          reject(Object.assign(new Error('body too large'), { status: 413 }));
          req.destroy();
        } else chunks.push(chunk);
      });
      req.on('end', () => resolve(raw ? Buffer.concat(chunks) : Buffer.concat(chunks).toString('utf8')));
      req.on('error', reject);
    });
  }

  async function readJson(req) {
    const text = await readBody(req);
    try {
      return JSON.parse(text);
    } catch {
      throw Object.assign(new Error('body is not JSON'), { status: 400 });
    }
  }

  async function readForm(req) {
    return Object.fromEntries(new URLSearchParams(await readBody(req)));
  }

  const bearer = (req) => {
    const m = /^Bearer (.+)$/.exec(req.headers.authorization ?? '');
    return m && account.accepts(m[1]) ? m[1] : null;
  };

  // ---- browser sign-in -----------------------------------------------------------------------------------

  function approveCode(code, provider) {
    if (typeof code !== 'string' || !CODE_PATTERN.test(code)) return false;
    const entry = state.codes.get(code);
    if (entry?.status === 'consumed') return false;
    state.codes.set(code, { status: 'approved', provider: provider ?? 'dev', at: Date.now() });
    return true;
  }

  function pollCode(code) {
    if (typeof code !== 'string' || !CODE_PATTERN.test(code)) return [400, { status: 'invalid', message: 'code is required' }];
    const entry = state.codes.get(code);
    if (!entry) return [200, { status: 'pending' }];
    if (entry.status === 'consumed') return [200, { status: 'consumed' }];
    entry.status = 'consumed';
    const issued = account.issue();
    return [200, { status: 'ok', accessToken: issued, user: user() }];
  }

  function signInPage(req, res, lang, query) {
    const code = query.get('desktop_code') ?? '';
    const provider = query.get('provider') ?? '';
    if (!CODE_PATTERN.test(code) || !PROVIDERS.includes(provider)) {
      return sendHtml(req, res, 400, 'Sign-in link is not valid', '<p>This page needs a desktop code and a provider (google or wechat).</p>', lang);
    }
    if (state.codes.get(code)?.status === 'consumed') {
      return sendHtml(req, res, 410, 'This sign-in was already used', '<p>Start the sign-in again from CritterPal.</p>', lang);
    }
    const form = `<p>Development sign-in with <strong>${escapeHtml(provider)}</strong> as <strong>${escapeHtml(account.email)}</strong>.</p>`
      + `<form method="post" action="/${lang}/auth"><input type="hidden" name="desktop_code" value="${escapeHtml(code)}">`
      + `<input type="hidden" name="provider" value="${escapeHtml(provider)}">`
      + '<button type="submit" id="approve">Sign in to CritterPal</button></form>';
    return sendHtml(req, res, 200, 'Sign in to CritterPal', form, lang);
  }

  // ---- routing -------------------------------------------------------------------------------------------

  async function route(req, res, url) {
    const path = url.pathname;
    const seg = path.split('/').slice(1).map((s) => { try { return decodeURIComponent(s); } catch { return s; } });
    const method = req.method === 'HEAD' ? 'GET' : req.method;
    const needAuth = () => {
      if (bearer(req)) return false;
      sendJson(req, res, 401, { message: 'not authenticated' });
      return true;
    };
    const allow = (...methods) => {
      if (methods.includes(method)) return false;
      res.setHeader('Allow', methods.join(', '));
      sendJson(req, res, 405, { message: 'method not allowed' });
      return true;
    };

    if (seg[0] === 'media' && seg.length > 1) {
      if (allow('GET')) return undefined;
      return sendMedia(req, res, path.slice('/media/'.length));
    }

    if (seg[0] === '__dev') return devRoute(req, res, seg.slice(1), method, url.searchParams);
    // The manifest sits where release builds look for it on the update host; packages beside it.
    if (path === '/desktop/critterpal/latest.json' || seg[0] === 'updates') {
      if (allow('GET')) return undefined;
      return updateRoute(req, res, seg[0] === 'updates' ? seg.slice(1) : ['latest.json']);
    }

    if (seg.length === 2 && LANGS.includes(seg[0]) && seg[1] === 'auth') {
      if (allow('GET', 'POST')) return undefined;
      if (method === 'GET') return signInPage(req, res, seg[0], url.searchParams);
      const form = await readForm(req);
      if (!approveCode(form.desktop_code, form.provider)) {
        return sendHtml(req, res, 400, 'Sign-in link is not valid', '<p>Start the sign-in again from CritterPal.</p>', seg[0]);
      }
      return sendHtml(req, res, 200, 'Signed in', '<p id="done">You are signed in. You can go back to CritterPal now.</p>', seg[0]);
    }

    if (seg[0] !== 'api') return sendJson(req, res, 404, { message: 'not found' });
    const api = seg.slice(1);
    const at = (...parts) => api.length === parts.length && parts.every((p, i) => p === null || p === api[i]);

    if (at('auth', 'login')) {
      if (allow('POST')) return undefined;
      const body = await readJson(req);
      if (typeof body?.email !== 'string' || typeof body?.password !== 'string' || !body.email || !body.password) {
        return sendJson(req, res, 400, { message: 'email and password are required' });
      }
      if (body.email.trim().toLowerCase() !== account.email || body.password !== account.password) {
        return sendJson(req, res, 401, { message: 'Wrong e-mail or password' });
      }
      return sendJson(req, res, 200, { accessToken: account.issue(), user: user() });
    }
    if (at('auth', 'desktop', 'poll')) {
      if (allow('GET')) return undefined;
      const [status, value] = pollCode(url.searchParams.get('code'));
      return sendJson(req, res, status, value);
    }
    if (at('sprite')) {
      if (allow('GET') || needAuth()) return undefined;
      return sendJson(req, res, 200, [...SPRITES, ...PETS, ...UNUSABLE_SPRITES].map(listItem));
    }
    if (at('sprite', 'desktop', 'active')) {
      if (allow('GET') || needAuth()) return undefined;
      const sprite = SPRITES.find((s) => s.id === state.activeSpriteId);
      return sendJson(req, res, 200, sprite ? { id: sprite.id, manifest: spriteManifest(res, sprite) } : null);
    }
    if (at('sprite', 'chat')) {
      if (allow('POST') || needAuth()) return undefined;
      const [status, value] = chatReply(await readJson(req));
      return sendJson(req, res, status, value);
    }
    if (at('sprite', 'weather')) {
      if (allow('GET')) return undefined;
      return sendJson(req, res, 200, weatherFor((url.searchParams.get('city') ?? '').trim()));
    }
    if (at('sprite', 'desktop-report')) {
      if (allow('POST')) return undefined;
      const body = await readJson(req);
      if (body === null || typeof body !== 'object' || Array.isArray(body)) return sendJson(req, res, 400, { message: 'report must be an object' });
      const record = {
        receivedAt: new Date().toISOString(),
        contentType: req.headers['content-type'] ?? null,
        userAgent: req.headers['user-agent'] ?? null,
        report: body,
      };
      state.reports.push(record);
      appendFileSync(paths.reports, `${JSON.stringify(record)}\n`, { mode: 0o600 });
      return sendJson(req, res, 200, { ok: true });
    }
    if (at('sprite', null, 'manifest')) {
      if (allow('GET') || needAuth()) return undefined;
      const sprite = SPRITES.find((s) => s.id === api[1]);
      if (sprite) return sendJson(req, res, 200, spriteManifest(res, sprite));
      const pet = PETS.find((p) => p.id === api[1]);
      if (pet) return sendJson(req, res, 200, petManifest(res, pet));
      const other = UNUSABLE_SPRITES.find((s) => s.id === api[1]);
      if (other) return sendJson(req, res, other.isUnlocked ? 409 : 403, { message: other.isUnlocked ? 'sprite is not ready yet' : 'sprite is locked' });
      return sendJson(req, res, 404, { message: 'no such sprite' });
    }
    if (at('pet', null, 'manifest')) {
      if (allow('GET') || needAuth()) return undefined;
      const pet = PETS.find((p) => p.id === api[1]);
      return pet ? sendJson(req, res, 200, petManifest(res, pet)) : sendJson(req, res, 404, { message: 'no such pet' });
    }
    if (at('pet', null, 'bubble')) {
      if (allow('GET') || needAuth()) return undefined;
      const known = [...SPRITES, ...PETS].some((c) => c.id === api[1]);
      if (!known) return sendJson(req, res, 404, { message: 'no such character' });
      const lines = BUBBLES[langOf(url.searchParams.get('locale'))];
      return sendJson(req, res, 200, { text: lines[state.bubbleTurn++ % lines.length] });
    }
    if (at('order', 'site-config')) {
      if (allow('GET')) return undefined;
      return sendJson(req, res, 200, state.siteConfig ?? {
        cs_domestic_link: `${state.origin}/support/zh`,
        cs_overseas_crisp_id: 'critterpal-dev-chat',
        cs_email: 'support@critterpal.localhost',
      });
    }
    return sendJson(req, res, 404, { message: 'not found' });
  }

  // ---- releases for the updater ----------------------------------------------------------------------------

  const packageName = (version) => `critterpal-${version}`;

  function releaseManifest() {
    const r = state.release;
    if (!r) return { version: '0.0.0', notes: 'No release is published on the development service.', platforms: {} };
    const entry = { url: `${state.origin}/updates/packages/${packageName(r.version)}`, signature: r.signature };
    if (r.size !== null) entry.size = r.size;
    return { version: r.version, notes: r.notes, pub_date: r.pubDate, platforms: r.platform ? { [r.platform]: entry } : {} };
  }

  async function updateRoute(req, res, seg) {
    if (seg.length === 1 && seg[0] === 'latest.json') return sendJson(req, res, 200, releaseManifest());
    const r = state.release;
    if (seg.length !== 2 || seg[0] !== 'packages' || !r || seg[1] !== packageName(r.version)) {
      return sendJson(req, res, 404, { message: 'not found' });
    }
    r.downloads += 1;
    if (!r.bytesPerSecond) {
      return sendBody(req, res, 200, { 'Content-Type': 'application/octet-stream' }, r.bytes);
    }
    // Throttled: tests act while the download runs.
    res.writeHead(200, { 'Content-Type': 'application/octet-stream', 'Content-Length': r.bytes.length });
    if (req.method === 'HEAD') return res.end();
    const chunk = 16384;
    const delay = Math.max(1, Math.round((chunk / r.bytesPerSecond) * 1000));
    for (let at = 0; at < r.bytes.length; at += chunk) {
      if (res.destroyed) return undefined;
      res.write(r.bytes.subarray(at, at + chunk));
      await sleep(delay);
    }
    return res.end();
  }

  // POST /__dev/release?version=V[&notes=][&bytesPerSecond=N][&algorithm=Ed][&badSignature=1][&omitSize=1]
  // [&platform=none][&signedVersion=W] with the package's bytes as the body; W is the version the signature
  // names (V unless given: an older package offered as V; empty: a signature that names no version).
  async function publishRelease(req, res, query) {
    if (!updateKey) return sendJson(req, res, 409, { message: 'no update key: run "node devservice/setup.mjs" first' });
    const version = query.get('version') ?? '';
    if (!/^\d+\.\d+\.\d+([-+][0-9A-Za-z.-]+)?$/.test(version)) return sendJson(req, res, 400, { message: 'version must be a semantic version' });
    const bytes = await readBody(req, PACKAGE_BODY_LIMIT, true);
    const algorithm = query.get('algorithm') === 'Ed' ? 'Ed' : 'ED';
    // A bad signature signs other bytes than those served.
    const signed = query.get('badSignature') === '1' ? Buffer.concat([bytes, Buffer.from('x')]) : bytes;
    const signedVersion = query.get('signedVersion');
    state.release = {
      version,
      notes: query.get('notes') ?? `Release ${version} from the development service`,
      pubDate: new Date().toISOString(),
      bytes,
      signature: minisignSignature(signed, updateKey, signedVersion === ''
        ? { algorithm, trustedComment: `timestamp:${Math.floor(Date.now() / 1000)}\tfile:critterpal` }
        : { algorithm, version: signedVersion ?? version }),
      size: query.get('omitSize') === '1' ? null : bytes.length,
      bytesPerSecond: Number(query.get('bytesPerSecond')) || 0,
      platform: query.get('platform') === 'none' ? null : PLATFORM,
      downloads: 0,
    };
    return sendJson(req, res, 200, { ok: true, manifest: releaseManifest() });
  }

  async function devRoute(req, res, seg, method, query) {
    const name = seg.join('/');
    if (name === 'release' && method === 'POST') return publishRelease(req, res, query);
    if (name === 'release' && method === 'GET') {
      return sendJson(req, res, 200, state.release ? { version: state.release.version, downloads: state.release.downloads } : null);
    }
    if (name === 'release' && method === 'DELETE') {
      state.release = null;
      return sendJson(req, res, 200, { ok: true });
    }
    if (name === 'state' && method === 'GET') {
      const codes = { approved: 0, consumed: 0 };
      for (const c of state.codes.values()) codes[c.status] += 1;
      return sendJson(req, res, 200, {
        origin: state.origin, apiBase: `${state.origin}/api`, fault: state.fault, activeSpriteId: state.activeSpriteId,
        chatQuota: state.chatQuota, chatReplyChars: state.chatReplyChars, weather: state.weather, reports: state.reports.length,
        tokens: account.tokenCount(), codes,
      });
    }
    if (name === 'state' && method === 'POST') {
      const body = await readJson(req);
      if (body === null || typeof body !== 'object') return sendJson(req, res, 400, { message: 'state must be an object' });
      if ('activeSpriteId' in body) {
        if (body.activeSpriteId !== null && !SPRITES.some((s) => s.id === body.activeSpriteId)) return sendJson(req, res, 400, { message: 'unknown sprite' });
        state.activeSpriteId = body.activeSpriteId;
      }
      if ('chatQuota' in body) state.chatQuota = Number.isInteger(body.chatQuota) ? body.chatQuota : null;
      if ('chatReplyChars' in body) state.chatReplyChars = Number.isInteger(body.chatReplyChars) && body.chatReplyChars > 0 ? body.chatReplyChars : null;
      if ('weather' in body) state.weather = body.weather && typeof body.weather === 'object' ? body.weather : null;
      if ('siteConfig' in body) state.siteConfig = body.siteConfig && typeof body.siteConfig === 'object' ? body.siteConfig : null;
      if (body.revokeTokens === true) account.revokeAll();
      return sendJson(req, res, 200, { ok: true });
    }
    if (name === 'faults' && method === 'POST') {
      const [status, value] = setFault(await readJson(req));
      return sendJson(req, res, status, value);
    }
    if (name === 'faults' && method === 'GET') return sendJson(req, res, 200, state.fault);
    if (name === 'approve' && method === 'POST') {
      const body = await readJson(req);
      return approveCode(body?.code, body?.provider)
        ? sendJson(req, res, 200, { ok: true }) : sendJson(req, res, 400, { message: 'code is missing, malformed or already used' });
    }
    if (name === 'reports' && method === 'GET') return sendJson(req, res, 200, state.reports);
    if (name === 'reports' && method === 'DELETE') {
      state.reports = [];
      writeFileSync(paths.reports, '', { mode: 0o600 });
      return sendJson(req, res, 200, { ok: true });
    }
    if (name === 'requests' && method === 'GET') return sendJson(req, res, 200, state.recent);
    if (name === 'requests' && method === 'DELETE') {
      state.recent = [];
      return sendJson(req, res, 200, { ok: true });
    }
    return sendJson(req, res, 404, { message: 'not found' });
  }

  async function handle(req, res) {
    const started = Date.now();
    let url;
    try {
      url = new URL(req.url, 'https://127.0.0.1');
    } catch {
      res.writeHead(400).end();
      return;
    }
    // Only the path is ever logged or kept: queries carry desktop codes.
    res.on('finish', () => {
      state.recent.push({ method: req.method, path: url.pathname, status: res.statusCode, auth: Boolean(req.headers.authorization) });
      if (state.recent.length > RECENT_LIMIT) state.recent.shift();
      log(`${req.method} ${url.pathname} ${res.statusCode} ${Date.now() - started}ms`);
    });
    if (req.method === 'OPTIONS') {
      res.writeHead(204, {
        ...corsHeaders(req),
        'Access-Control-Allow-Methods': 'GET, HEAD, POST, DELETE, OPTIONS',
        'Access-Control-Allow-Headers': req.headers['access-control-request-headers'] ?? 'Authorization, Content-Type, Range',
        'Access-Control-Max-Age': '600',
        'Content-Length': 0,
      });
      res.end();
      return;
    }
    const f = faultApplies(url.pathname);
    if (f?.mode === 'slow') {
      spend(f);
      await sleep(f.delayMs ?? DEFAULT_DELAY_MS);
      if (req.socket.destroyed) return;
    } else if (f?.mode === '5xx') {
      spend(f);
      res.faultPath = null;
      sendJson(req, res, f.status ?? 500, { message: 'The service is having trouble (fault switch)' });
      return;
    }
    res.faultPath = url.pathname;
    try {
      await route(req, res, url);
    } catch (error) {
      if (!res.headersSent) {
        res.faultPath = null;
        sendJson(req, res, error.status ?? 500, { message: error.status ? error.message : 'internal error' });
      } else res.destroy();
      if (!error.status) log(`error: ${error.stack}`);
    }
  }

  const server = createServer({ key: readFileSync(paths.key), cert: readFileSync(paths.cert) }, (req, res) => {
    handle(req, res).catch(() => res.destroy());
  });

  return {
    server,
    account,
    listen(port = DEFAULT_PORT) {
      return new Promise((resolve, reject) => {
        server.once('error', reject);
        server.listen(port, HOST, () => {
          state.origin = `https://${HOST}:${server.address().port}`;
          const credentials = {
            email: account.email, password: account.password, accessToken: account.startToken, user: user(),
            origin: state.origin, apiBase: `${state.origin}/api`, signInSite: state.origin, certificate: paths.cert,
          };
          writeJsonFile(paths.credentials, credentials);
          resolve(credentials);
        });
      });
    },
    close: () => new Promise((resolve) => { server.closeAllConnections?.(); server.close(() => { releaseLock(); resolve(); }); }),
  };
}

if (process.argv[1] === fileURLToPath(import.meta.url)) {
  const paths = statePaths();
  const port = process.env.DEVSERVICE_PORT === undefined ? DEFAULT_PORT : Number(process.env.DEVSERVICE_PORT);
  let service;
  try {
    service = createDevService({ paths });
    const creds = await service.listen(port);
    console.log(`account: ${creds.email}`);
    console.log(`password: ${creds.password}`);
    console.log(`credentials: ${paths.credentials}`);
    console.log(`certificate: ${paths.cert}`);
    console.log(`api base: ${creds.apiBase}`);
    console.log(`ready ${creds.origin}`);
  } catch (error) {
    const why = error.code === 'EADDRINUSE' ? `port ${port} on ${HOST} is in use (is the development service already running?)` : error.message;
    console.error(`development service: ${why}`);
    process.exit(1);
  }
  const stop = () => service.close().then(() => process.exit(0));
  process.on('SIGTERM', stop);
  process.on('SIGINT', stop);
}
