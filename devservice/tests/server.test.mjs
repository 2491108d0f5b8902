// The development service over real HTTPS on a free port: every endpoint, sign-in, media, reports, faults, clips.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, rmSync, statSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { startDevService } from '../launch.mjs';
import { ACTION_KEYS, PETS, SPRITES, VOICE_KEYS } from '../catalog.mjs';
import { serviceDir } from '../paths.mjs';

let svc;
let runDir;
let token;

before(async () => {
  runDir = mkdtempSync(join(tmpdir(), 'devservice-test-'));
  svc = await startDevService({ port: 0, runDir });
  token = svc.credentials.accessToken;
});

after(async () => {
  await svc?.stop();
  rmSync(runDir, { recursive: true, force: true });
});

const get = (path, options) => svc.request('GET', path, options);
const post = (path, body, options) => svc.request('POST', path, { body, ...options });
const authed = (path) => get(path, { token });

const manifestUrls = (m) => [
  ...Object.values(m.actions).flatMap((a) => [a.alpha, a.alphaMp4, a.poster].filter(Boolean)),
  ...Object.values(m.voice ?? {}), ...Object.values(m.sfx ?? {}),
];
const localPath = (url) => new URL(url).pathname;

describe('accounts and credentials', () => {
  test('the account made at start signs in with the printed password, which the source does not hold', async () => {
    const { email, password } = svc.credentials;
    assert.match(svc.output(), new RegExp(`password: ${password}`));
    assert.equal(readFileSync(join(serviceDir, 'server.mjs'), 'utf8').includes(password), false);
    assert.equal(statSync(join(runDir, 'credentials.json')).mode & 0o077, 0);

    const ok = await post('/api/auth/login', { email, password });
    assert.equal(ok.status, 200);
    const reply = ok.json();
    assert.equal(typeof reply.accessToken, 'string');
    assert.ok(reply.accessToken.length >= 20);
    assert.equal(reply.user.email, email);
    assert.equal((await authed('/api/sprite')).status, 200);
    assert.equal((await get('/api/sprite', { token: reply.accessToken })).status, 200);
  });

  test('failed sign-ins say why', async () => {
    const cases = [
      [{ email: svc.credentials.email, password: 'wrong' }, 401],
      [{ email: 'nobody@example.com', password: svc.credentials.password }, 401],
      [{ email: svc.credentials.email }, 400],
      [{}, 400],
    ];
    for (const [body, status] of cases) {
      const r = await post('/api/auth/login', body);
      assert.equal(r.status, status, JSON.stringify(body));
      assert.ok(r.json().message.length > 0);
      assert.equal(r.json().accessToken, undefined);
    }
    assert.equal((await post('/api/auth/login', '{not json')).status, 400);
  });

  test('every request that needs the sign-in refuses a missing or unknown token', async () => {
    const paths = [['GET', '/api/sprite'], ['GET', '/api/sprite/pip/manifest'], ['GET', '/api/sprite/desktop/active'],
      ['GET', '/api/pet/bloop/manifest'], ['GET', '/api/pet/pip/bubble'], ['POST', '/api/sprite/chat']];
    for (const [method, path] of paths) {
      for (const t of [undefined, 'not-a-token']) {
        const r = await svc.request(method, path, { token: t, body: method === 'POST' ? { message: 'hi' } : undefined });
        assert.equal(r.status, 401, `${method} ${path} ${t}`);
        assert.equal(r.json().message, 'not authenticated');
      }
    }
  });
});

describe('sprites', () => {
  test('the list holds usable and unusable sprites with every field the pages read', async () => {
    const list = (await authed('/api/sprite')).json();
    assert.ok(Array.isArray(list));
    for (const item of list) {
      for (const key of ['id', 'name', 'productType', 'plan', 'status', 'previewUrl', 'characterBaseUrl']) assert.equal(typeof item[key], 'string', key);
      assert.equal(typeof item.isUnlocked, 'boolean');
      assert.equal((await get(localPath(item.previewUrl))).status, 200);
    }
    const usable = list.filter((i) => i.isUnlocked && i.status === 'done').map((i) => i.id);
    assert.deepEqual(usable, ['pip', 'mochi', 'bloop']);
    assert.ok(list.some((i) => i.name === '' && i.productType));
  });

  test('manifests are video sprites whose every media URL is served', async () => {
    for (const sprite of SPRITES) {
      const r = await authed(`/api/sprite/${sprite.id}/manifest`);
      assert.equal(r.status, 200);
      const m = r.json();
      assert.equal(m.version, 2);
      assert.equal(m.assetType, 'video_sprite');
      assert.equal(m.subjectKind, sprite.subjectKind);
      assert.ok(m.defaultAction in m.actions);
      assert.deepEqual(Object.keys(m.actions), sprite.actions);
      for (const url of manifestUrls(m)) {
        assert.ok(url.startsWith(`${svc.origin}/media/`), url);
        const head = await svc.request('HEAD', localPath(url));
        assert.equal(head.status, 200, url);
        assert.ok(Number(head.headers['content-length']) > 0, url);
      }
    }
  });

  test('the main sample has a clip for every action key, every voice key and the sound effects', async () => {
    const m = (await authed('/api/sprite/pip/manifest')).json();
    assert.deepEqual(Object.keys(m.actions), ACTION_KEYS);
    for (const a of Object.values(m.actions)) {
      assert.match(a.alpha, /\.webm$/);
      assert.match(a.alphaMp4, /\.mp4$/);
      assert.match(a.poster, /\.png$/);
      if (a.triggers) assert.ok(Array.isArray(a.triggers));
    }
    assert.deepEqual(Object.keys(m.voice), VOICE_KEYS);
    for (const key of ['sleep', 'drink_water', 'clap', 'walk']) assert.ok(m.sfx[key], key);
    assert.deepEqual(m.actions.wave.triggers, ['click']);
  });

  test('ids in the manifest path are percent-decoded; unknown, unready and locked sprites are refused', async () => {
    assert.equal((await authed('/api/sprite/%70ip/manifest')).json().id, 'pip');
    const cases = [['nobody', 404], ['sprout', 409], ['juniper', 403], ['pip%2F..', 404]];
    for (const [id, status] of cases) {
      const r = await authed(`/api/sprite/${id}/manifest`);
      assert.equal(r.status, status, id);
      assert.ok(r.json().message);
    }
  });

  test('the active sprite carries its manifest, or is null when none is set', async () => {
    const active = (await authed('/api/sprite/desktop/active')).json();
    assert.equal(active.id, 'pip');
    assert.equal(active.manifest.assetType, 'video_sprite');
    await svc.dev.setState({ activeSpriteId: null });
    const none = await authed('/api/sprite/desktop/active');
    assert.equal(none.status, 200);
    assert.equal(none.json(), null);
    await svc.dev.setState({ activeSpriteId: 'mochi' });
    assert.equal((await authed('/api/sprite/desktop/active')).json().id, 'mochi');
    await svc.dev.setState({ activeSpriteId: 'pip' });
  });

  test('the 3D pet listed among the sprites answers its pet manifest on the sprite path too', async () => {
    const item = (await authed('/api/sprite')).json().find((i) => i.id === 'bloop');
    assert.equal(item.name, 'Bloop');
    assert.equal((await get(localPath(item.characterBaseUrl))).headers['content-type'], 'image/png');
    const m = (await authed('/api/sprite/bloop/manifest')).json();
    assert.deepEqual(m, (await authed('/api/pet/bloop/manifest')).json());
    assert.equal(m.version, undefined);
  });

  test('the 3D pet manifest points to binary glTF files that hold the named clips', async () => {
    const m = (await authed('/api/pet/bloop/manifest')).json();
    assert.equal(m.faceDir, '-x');
    const base = await get(localPath(m.glb));
    assert.equal(base.bytes.subarray(0, 4).toString('ascii'), 'glTF');
    assert.equal(base.headers['content-type'], 'model/gltf-binary');
    for (const [key, anim] of Object.entries(m.animations)) {
      assert.equal(anim.clip, key);
      const file = (await get(localPath(anim.url))).bytes;
      const json = JSON.parse(file.subarray(20, 20 + file.readUInt32LE(12)).toString('utf8'));
      assert.deepEqual(json.animations.map((a) => a.name), [key]);
    }
    assert.equal((await authed('/api/pet/nothing/manifest')).status, 404);
  });

  test('the 3D pet is the creature of its card: its colours, ears above the body, a face of eyes, cheeks and a smile', async () => {
    const m = (await authed('/api/pet/bloop/manifest')).json();
    const file = (await get(localPath(m.glb))).bytes;
    const json = JSON.parse(file.subarray(20, 20 + file.readUInt32LE(12)).toString('utf8'));
    const pet = PETS.find((p) => p.id === 'bloop');
    const linear = (rgb) => rgb.map((c) => ((c / 255 + 0.055) / 1.055) ** 2.4);
    const colour = (name) => json.materials.find((x) => x.name === name)?.pbrMetallicRoughness.baseColorFactor.slice(0, 3);
    for (const [name, rgb] of [['body', pet.palette.body], ['belly', pet.palette.belly], ['cheeks', pet.palette.cheek], ['inner ears', pet.palette.cheek]])
      colour(name).forEach((v, i) => assert.ok(Math.abs(v - linear(rgb)[i]) < 1e-6, `${name} colour`));
    const [prims] = json.meshes.map((mesh) => mesh.primitives);
    const top = (name) => json.accessors[prims[json.materials.findIndex((x) => x.name === name)].attributes.POSITION].max[1];
    assert.ok(top('ears') > top('body') + 0.1, 'the ears stand above the head');
    for (const name of ['eyes', 'shine', 'feet']) assert.ok(prims[json.materials.findIndex((x) => x.name === name)], name);
    const item = (await authed('/api/sprite')).json().find((i) => i.id === 'bloop');
    assert.equal((await get(localPath(item.previewUrl))).headers['content-type'], 'image/png');
  });
});

describe('texts', () => {
  test('bubble lines follow the locale', async () => {
    const en = (await authed('/api/pet/pip/bubble')).json();
    assert.match(en.text, /[A-Za-z]/);
    assert.match((await authed('/api/pet/pip/bubble?locale=zh-CN')).json().text, /[\u4e00-\u9fff]/);
    assert.match((await authed('/api/pet/bloop/bubble?locale=ja')).json().text, /[\u3040-\u30ff]/);
    assert.equal((await authed('/api/pet/nobody/bubble')).status, 404);
  });

  test('chat answers, runs out of quota, and refuses an empty message', async () => {
    const send = (body) => svc.request('POST', '/api/sprite/chat', { token, body });
    const reply = (await send({ message: 'hello there', nickname: 'Biscuit', locale: 'en', clientTime: 'Monday' })).json();
    assert.equal(reply.ok, true);
    assert.match(reply.text, /hello there/);
    assert.match(reply.text, /Biscuit/);
    assert.equal((await send({ message: '  ', nickname: '', locale: 'en', clientTime: '' })).status, 400);
    await svc.dev.setState({ chatQuota: 0 });
    const quota = (await send({ message: 'again', nickname: '', locale: 'en', clientTime: '' })).json();
    assert.deepEqual([quota.ok, quota.reason], [false, 'quota']);
    await svc.dev.setState({ chatQuota: null, chatReplyChars: 100000 });
    const long = (await send({ message: 'tell me more', nickname: '', locale: 'en', clientTime: '' })).json();
    assert.equal(long.text.length, 100000);
    assert.match(long.text, /^You said "tell me more"\. I'm all ears! ♪ long answer/);
    await svc.dev.setState({ chatReplyChars: null });
  });

  test('weather needs no token and varies with the city', async () => {
    const cases = [['Rainford', '雨', 17], ['Snowdon', '雪', -2], ['Hotville', '晴', 36], ['Coldwater', '阴', -5], ['Paris', '多云', 21]];
    for (const [city, word, temp] of cases) {
      const w = (await get(`/api/sprite/weather?city=${encodeURIComponent(city)}`)).json();
      assert.equal(w.ok, true);
      assert.ok(w.text.includes(word), city);
      assert.equal(w.temp, temp);
    }
    assert.equal((await get('/api/sprite/weather?city=unknown')).json().ok, false);
    assert.equal((await get('/api/sprite/weather')).json().ok, true);
  });

  test('the site configuration names the support channels', async () => {
    const c = (await get('/api/order/site-config')).json();
    for (const key of ['cs_domestic_link', 'cs_overseas_crisp_id', 'cs_email']) assert.equal(typeof c[key], 'string', key);
  });

  test('unknown paths and wrong methods are refused', async () => {
    assert.equal((await get('/api/nothing')).status, 404);
    assert.equal((await post('/api/sprite', {})).status, 405);
    assert.equal((await get('/api/auth/login')).status, 405);
  });
});

describe('browser sign-in with a desktop code', () => {
  test('the page marks the code signed in when its button is pressed, and the poll hands out a token once', async () => {
    const code = 'a1b2c3d4-e5f6-4711-8899-aabbccddeeff';
    const poll = async () => (await get(`/api/auth/desktop/poll?code=${encodeURIComponent(code)}`)).json();
    assert.equal((await poll()).status, 'pending');

    const page = await get(`/en/auth?desktop_code=${code}&provider=google`);
    assert.equal(page.status, 200);
    assert.match(page.headers['content-type'], /text\/html/);
    const form = /<form method="post" action="([^"]+)">/.exec(page.text);
    assert.ok(form, page.text);
    assert.match(page.text, new RegExp(`name="desktop_code" value="${code}"`));
    assert.equal((await poll()).status, 'pending');

    const pressed = await svc.request('POST', form[1], {
      body: `desktop_code=${code}&provider=google`, headers: { 'Content-Type': 'application/x-www-form-urlencoded' },
    });
    assert.equal(pressed.status, 200);
    const done = await poll();
    assert.equal(done.status, 'ok');
    assert.equal(done.user.email, svc.credentials.email);
    assert.equal((await get('/api/sprite', { token: done.accessToken })).status, 200);
    const again = await poll();
    assert.notEqual(again.status, 'ok');
    assert.equal(again.accessToken, undefined);
  });

  test('tests approve a code without the browser; malformed links and codes are refused', async () => {
    assert.equal((await svc.dev.approve('1700000000000-k3j4h5')).ok, true);
    const reply = (await get('/api/auth/desktop/poll?code=1700000000000-k3j4h5')).json();
    assert.equal(reply.status, 'ok');
    assert.ok(reply.accessToken);
    assert.equal((await get('/zh/auth?desktop_code=x1&provider=myspace')).status, 400);
    assert.equal((await get('/ja/auth?provider=google')).status, 400);
    assert.equal((await get('/api/auth/desktop/poll')).status, 400);
    assert.equal((await post('/__dev/approve', { code: 'has spaces' })).status, 400);
  });
});

describe('media', () => {
  const clip = '/media/sprites/pip/idle.webm';
  const onDisk = () => readFileSync(join(svc.paths.media, 'sprites/pip/idle.webm'));

  test('range requests answer 206 with the right bytes, 416 past the end', async () => {
    const file = onDisk();
    const size = file.length;
    const cases = [
      ['bytes=0-99', 0, 99], ['bytes=100-', 100, size - 1], ['bytes=-50', size - 50, size - 1],
      [`bytes=10-${size + 1000}`, 10, size - 1],
    ];
    for (const [range, start, end] of cases) {
      const r = await get(clip, { headers: { Range: range } });
      assert.equal(r.status, 206, range);
      assert.equal(r.headers['content-range'], `bytes ${start}-${end}/${size}`);
      assert.deepEqual(r.bytes, file.subarray(start, end + 1));
    }
    const past = await get(clip, { headers: { Range: `bytes=${size}-` } });
    assert.equal(past.status, 416);
    assert.equal(past.headers['content-range'], `bytes */${size}`);
    const whole = await get(clip);
    assert.equal(whole.status, 200);
    assert.equal(whole.headers['accept-ranges'], 'bytes');
    assert.equal(whole.headers['content-type'], 'video/webm');
    assert.deepEqual(whole.bytes, file);
  });

  test('paths cannot leave the media folder', async () => {
    for (const path of ['/media/%2e%2e/tls/key.pem', '/media/sprites/..%2f..%2ftls%2fkey.pem', '/media/../tls/key.pem', '/media/sprites/pip/nothing.webm']) {
      const r = await get(path);
      assert.equal(r.status, 404, path);
      assert.equal(r.text.includes('PRIVATE KEY'), false);
    }
  });

  test('CORS admits the page origin and any other, with a preflight for the token header', async () => {
    const page = await get(clip, { headers: { Origin: 'critterpal://localhost', Range: 'bytes=0-9' } });
    assert.equal(page.headers['access-control-allow-origin'], 'critterpal://localhost');
    assert.match(page.headers['access-control-expose-headers'], /Content-Range/);
    assert.equal((await get('/api/order/site-config', { headers: { Origin: 'https://example.org' } })).headers['access-control-allow-origin'], '*');
    const pre = await svc.request('OPTIONS', '/api/sprite', {
      headers: { Origin: 'critterpal://localhost', 'Access-Control-Request-Method': 'GET', 'Access-Control-Request-Headers': 'authorization' },
    });
    assert.equal(pre.status, 204);
    assert.equal(pre.headers['access-control-allow-origin'], 'critterpal://localhost');
    assert.match(pre.headers['access-control-allow-headers'], /authorization/i);
    assert.match(pre.headers['access-control-allow-methods'], /GET/);
  });
});

describe('desktop reports', () => {
  test('every report is kept in memory and in the state folder, and refused when not JSON', async () => {
    await svc.dev.clearReports();
    const report = { appVersion: '0.3.4', deviceId: 'dev-1', gpu: '', kind: 'beacon', logTail: null, message: null, metadata: { softwareRender: false }, os: 'Linux', platform: 'linux', ramMb: 1024, uncleanExit: false, webviewVersion: '' };
    assert.equal((await post('/api/sprite/desktop-report', report)).status, 200);
    assert.equal((await post('/api/sprite/desktop-report', { ...report, kind: 'js_error', message: 'boom' })).status, 200);
    assert.equal((await post('/api/sprite/desktop-report', 'kind=beacon')).status, 400);
    const kept = await svc.dev.reports();
    assert.deepEqual(kept.map((r) => r.report.kind), ['beacon', 'js_error']);
    assert.deepEqual(kept[0].report, report);
    assert.equal(kept[0].contentType, 'application/json');
    const lines = readFileSync(join(runDir, 'reports.jsonl'), 'utf8').trim().split('\n').map((l) => JSON.parse(l));
    assert.deepEqual(lines.map((r) => r.report.kind), ['beacon', 'js_error']);
  });
});

describe('fault switch', () => {
  test('5xx, not-json and slow change the named paths only, and count runs out', async () => {
    const cases = [
      [{ mode: '5xx', status: 503 }, (r) => { assert.equal(r.status, 503); assert.ok(r.json().message); }],
      [{ mode: '5xx' }, (r) => assert.equal(r.status, 500)],
      [{ mode: 'not-json' }, (r) => { assert.equal(r.status, 200); assert.throws(() => r.json()); }],
      [{ mode: 'slow', delayMs: 300 }, (r) => { assert.equal(r.status, 200); assert.ok(Array.isArray(r.json())); }],
    ];
    for (const [spec, check] of cases) {
      assert.equal((await svc.dev.fault({ ...spec, paths: ['/api/sprite'] })).ok, true);
      check(await authed('/api/sprite'));
      assert.equal((await get('/api/order/site-config')).status, 200, `${spec.mode} leaves other paths alone`);
      assert.equal((await svc.dev.state()).fault.hits, 1, spec.mode);
      await svc.dev.clearFault();
    }
    await svc.dev.fault({ mode: '5xx', count: 1 });
    assert.equal((await authed('/api/sprite')).status, 500);
    assert.equal((await authed('/api/sprite')).status, 200);
    assert.equal((await svc.dev.state()).fault.mode, 'none');
  });

  test('bad-manifest breaks manifests in each variant', async () => {
    const checks = {
      missing: (m) => assert.equal(m.actions, undefined),
      absurd: (m) => { assert.equal(m.scale, 1e9); assert.equal(m.actions.idle.alpha, 'javascript:alert(1)'); assert.ok(!(m.defaultAction in m.actions)); },
      'wrong-types': (m) => { assert.equal(m.version, '2'); assert.ok(Array.isArray(m.actions)); },
    };
    for (const [variant, check] of Object.entries(checks)) {
      await svc.dev.fault({ mode: 'bad-manifest', variant });
      check((await authed('/api/sprite/pip/manifest')).json());
      check((await authed('/api/sprite/desktop/active')).json().manifest);
      assert.equal(typeof (await authed('/api/pet/bloop/manifest')).json(), 'object');
    }
    await svc.dev.clearFault();
    assert.equal((await authed('/api/sprite/pip/manifest')).json().version, 2);
  });

  test('cut-download and stall-body end a media transfer half way', async () => {
    const clip = '/media/sprites/mochi/walk.webm';
    for (const spec of [{ mode: 'cut-download' }, { mode: 'stall-body', delayMs: 200 }]) {
      await svc.dev.fault({ ...spec, paths: ['/media/'] });
      const r = await get(clip);
      assert.equal(r.status, 200, spec.mode);
      assert.equal(r.aborted, true, spec.mode);
      assert.ok(r.bytes.length < Number(r.headers['content-length']), spec.mode);
      await svc.dev.clearFault();
      const whole = await get(clip);
      assert.equal(whole.aborted, false);
      assert.equal(whole.bytes.length, Number(whole.headers['content-length']));
    }
  });

  test('the switch refuses what it does not know', async () => {
    for (const spec of [{ mode: 'explode' }, { mode: 'slow', paths: 'api' }, { mode: 'bad-manifest', variant: 'odd' }, { mode: '5xx', status: 404 }]) {
      assert.equal((await post('/__dev/faults', spec)).status, 400, JSON.stringify(spec));
    }
    assert.equal((await svc.dev.state()).fault.mode, 'none');
  });
});

describe('generated media', () => {
  const file = (rel) => join(svc.paths.media, rel);
  const probe = (path, entries) => JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_entries', entries, '-of', 'json', path], { encoding: 'utf8' }));

  test('every clip of the samples is VP9 with a real alpha channel: transparent, opaque and in-between pixels', () => {
    for (const [sprite, action] of [['pip', 'idle'], ['pip', 'celebrate'], ['mochi', 'sleep']]) {
      const path = file(`sprites/${sprite}/${action}.webm`);
      const s = probe(path, 'stream=codec_name,width,height,r_frame_rate:stream_tags=alpha_mode').streams[0];
      assert.deepEqual([s.codec_name, s.width, s.height, s.r_frame_rate, s.tags.alpha_mode], ['vp9', 256, 256, '30/1', '1']);
      const info = execFileSync('ffmpeg', ['-hide_banner', '-c:v', 'libvpx-vp9', '-i', path, '-frames:v', '1', '-vf', 'alphaextract,format=gray', '-f', 'rawvideo', '-'],
        { maxBuffer: 1 << 24, stdio: ['ignore', 'pipe', 'pipe'] });
      const counts = [0, 0, 0];
      for (const v of info) counts[v < 8 ? 0 : v > 247 ? 2 : 1] += 1;
      assert.equal(info.length, 256 * 256);
      assert.ok(counts.every((n) => n > 100), `${sprite} ${action}: ${counts}`);
    }
    const decoded = execFileSync('sh', ['-c', `ffmpeg -hide_banner -c:v libvpx-vp9 -i "${file('sprites/pip/wave.webm')}" 2>&1 || true`], { encoding: 'utf8' });
    assert.match(decoded, /yuva420p/);
  });

  test('stacked clips hold colour over mask, posters are RGBA, sounds decode', () => {
    const s = probe(file('sprites/pip/wave-stacked.mp4'), 'stream=codec_name,width,height,color_space').streams[0];
    assert.deepEqual([s.codec_name, s.width, s.height, s.color_space], ['h264', 256, 512, 'bt709']);
    const png = readFileSync(file('sprites/mochi/sit.png'));
    assert.deepEqual([png.readUInt32BE(16), png.readUInt32BE(20), png[25]], [256, 256, 6]);
    const voice = probe(file('sprites/pip/voice-greet.mp3'), 'stream=codec_name:format=duration');
    assert.equal(voice.streams[0].codec_name, 'mp3');
    assert.ok(Number(voice.format.duration) > 0.2);
    assert.equal(probe(file('sprites/mochi/sfx-zoomies.ogg'), 'stream=codec_name').streams[0].codec_name, 'vorbis');
  });
});
