// The pet engine in the real program against the local development service: sign-in with the token in the
// Secret Service, the sprite list, the active sprite, media cached on disk, a cached clip played by the web view,
// the service's faults, and the stored copies answering with the service stopped.
// The engine is reached through the handles the pages add under WebDriver; the pages are built for port 3300.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, startKeyring, webdriver, makeFolders, tempRoot, waitFor } from './harness.mjs';
import { startDevService } from '../../devservice/launch.mjs';

const PAGE_ORIGIN = 'critterpal://localhost';
const SERVICE_PORT = 3300;
const TOKEN_ACCOUNT = ['account', 'access-token'];
const CACHED_ACTIONS = ['idle', 'walk', 'wave'];
const LIST_PATH = '/api/sprite';
const MANIFEST_PATH = '/api/sprite/pip/manifest';

// Runs `body` in the page with the engine as `e`; resolves with what it returns.
function inPage(driver, body, args = []) {
  return driver.executeAsyncScript(`
    const done = arguments[arguments.length - 1];
    const pages = window.__critterpalPages, e = pages.engine;
    Promise.resolve().then(async () => { ${body} }).then((value) => done({ value }),
      (err) => done({ error: String(err), stack: err && err.stack }));`,
  args).then((r) => {
    if (r && 'error' in r) throw new Error(`${r.error}\n${r.stack ?? ''}`);
    return r?.value;
  });
}

// What a rejected engine call gave, as plain data.
const failureOf = (call) => `try { await ${call}; return { resolved: true }; }
  catch (err) { return { name: err.name, status: err.status, message: err.message }; }`;

// The service's own copy of a media URL.
function mediaFile(svc, url) {
  const rel = new URL(url).pathname.slice('/media/'.length);
  return join(svc.paths.media, ...rel.split('/').map(decodeURIComponent));
}

// The local-file URL's path: one percent-encoded segment.
const assetPath = (assetUrl) => {
  assert.ok(assetUrl.startsWith('cpfile://localhost/'), assetUrl);
  return decodeURIComponent(assetUrl.slice('cpfile://localhost/'.length));
};

const namespaceOf = (url) => url.replace(/[^A-Za-z0-9]/g, '_').slice(-48);

describe('the pet engine against the development service', () => {
  let display, keyring, svc, driver;
  const folders = makeFolders();
  const cacheDir = join(folders.appData, 'sprite-cache');
  const authFile = join(folders.appConfig, 'auth.json');
  const authText = () => readFileSync(authFile, 'utf8');
  const cacheListing = () => (existsSync(cacheDir) ? readdirSync(cacheDir).sort() : []);
  const signedIn = {};

  before(async () => {
    display = await startDisplay({});
    keyring = await startKeyring(display);
    svc = await startDevService({ port: SERVICE_PORT, runDir: tempRoot('critterpal-devservice-') });
    driver = await webdriver({ display, folders });
    // The About tab loads no sprites of its own, so only this test's calls touch the cache.
    await driver.navigate(`${PAGE_ORIGIN}/setting?tab=3`);
    await waitFor(() => driver.executeScript('return !!(window.__critterpalPages && window.__critterpalPages.engine);'),
      { what: 'the page with the engine handles' });
    // A crash of the web process would reload the page and lose this.
    await driver.executeScript('window.__engineTestMark = "alive";');
  });
  after(async () => {
    await driver?.stop();
    await svc?.stop();
    await display?.stop();
  });

  it('signs in with the password the service made; the token goes to the Secret Service, never to auth.json', async () => {
    const { email, password, user } = svc.credentials;
    assert.deepEqual(await inPage(driver, failureOf('e.signInWithPassword(arguments[0], "not-the-password")'), [email]),
      { name: 'ApiError', status: 401, message: 'Wrong e-mail or password' });
    assert.equal(await keyring.lookup(...TOKEN_ACCOUNT), null, 'a refused sign-in files nothing');

    const reply = await inPage(driver, `const r = await e.signInWithPassword(arguments[0], arguments[1]);
      return { user: r.user, token: await e.getToken(), secret: await e.readSecret(e.TOKEN_ACCOUNT) };`, [email, password]);
    assert.deepEqual(reply.user, user);
    assert.match(reply.token, /^[A-Za-z0-9_-]{20,}$/);
    assert.equal(reply.secret, reply.token);
    assert.equal((await keyring.lookup(...TOKEN_ACCOUNT)).trim(), reply.token, 'the keyring holds the token');

    const auth = JSON.parse(authText());
    assert.deepEqual(auth.velbri_user, user);
    assert.ok(!('velbri_token' in auth), 'no token key in auth.json');
    for (const secret of [reply.token, password]) {
      assert.ok(!authText().includes(secret), 'auth.json holds no secret');
      const log = join(folders.appConfig, 'CritterPal.log');
      if (existsSync(log)) assert.ok(!readFileSync(log, 'utf8').includes(secret), 'the log holds no secret');
    }
    signedIn.token = reply.token;
  });

  it('lists the sprites, resolves the active sprite and caches its media under the fixed names', async () => {
    const got = await inPage(driver, `
      const list = await e.listSprites();
      const active = await e.resolveActiveSprite();
      const m = active.manifest, ns = e.spriteCacheNamespace(m), cached = {};
      for (const action of arguments[0]) {
        const a = m.actions[action];
        cached[action] = {
          webm: await e.cacheAsset(a.alpha, ns + '_' + action, 'webm'),
          mp4: await e.cacheAsset(a.alphaMp4, ns + '_' + action + '_smp4', 'mp4'),
          png: await e.cacheAsset(a.poster, ns + '_' + action + '_poster', 'png'),
        };
      }
      const voices = await e.cacheVoices(m.voice, active.id);
      await e.setSelectedSpriteId(active.id);
      return { list, active, ns, cached, voices };`, [CACHED_ACTIONS]);

    assert.equal(got.list.offline, false);
    assert.equal(got.list.error, undefined);
    const ids = got.list.sprites.map((s) => s.id);
    assert.ok(ids.includes('pip') && ids.includes('mochi'), ids.join());
    assert.equal(got.active.id, 'pip');
    assert.equal(got.active.kind, 'sprite');
    const manifest = got.active.manifest;
    assert.equal(manifest.version, 2);
    assert.equal(manifest.assetType, 'video_sprite');
    // Named after the first action in byte order of the keys, so the stored manifest names the same folder.
    const firstKey = Object.keys(manifest.actions).sort()[0];
    assert.equal(got.ns, namespaceOf(manifest.actions[firstKey].alpha));

    const expected = [];
    for (const action of CACHED_ACTIONS) {
      const a = manifest.actions[action];
      for (const [kind, url, name] of [['webm', a.alpha, `${got.ns}_${action}.webm`],
        ['mp4', a.alphaMp4, `${got.ns}_${action}_smp4.mp4`], ['png', a.poster, `${got.ns}_${action}_poster.png`]]) {
        const file = join(cacheDir, name);
        assert.equal(assetPath(got.cached[action][kind]), file);
        assert.ok(readFileSync(file).equals(readFileSync(mediaFile(svc, url))), `${name} holds the service's bytes`);
        expected.push(name);
      }
    }
    for (const [key, url] of Object.entries(manifest.voice)) {
      const name = `pip_voice_${key}.mp3`;
      assert.equal(assetPath(got.voices[key]), join(cacheDir, name));
      assert.ok(readFileSync(join(cacheDir, name)).equals(readFileSync(mediaFile(svc, url))));
      expected.push(name);
    }
    assert.deepEqual(cacheListing(), expected.sort(), 'exactly the fixed names, no temporary files');

    // The list, the active sprite's manifest and the selection are stored for offline starts.
    const auth = JSON.parse(authText());
    assert.deepEqual(auth.velbri_cached_sprites, got.list.sprites);
    assert.deepEqual(auth['velbri_cached_sprite_manifest:pip'], manifest);
    assert.equal(auth.velbri_selected_sprite, 'pip');
    signedIn.list = got.list.sprites;
    signedIn.manifest = manifest;
    signedIn.ns = got.ns;
    signedIn.cached = got.cached;
  });

  it('plays a cached clip in the web view through its asset URL', async () => {
    const file = join(cacheDir, `${signedIn.ns}_idle.webm`);
    await inPage(driver, `
      const url = arguments[0];
      const whole = await fetch(url);
      const bytes = (await whole.arrayBuffer()).byteLength;
      const part = await fetch(url, { headers: { Range: 'bytes=0-99' } });
      const partBytes = (await part.arrayBuffer()).byteLength;
      const video = document.createElement('video');
      video.muted = true;
      video.loop = true;
      document.body.appendChild(video);
      const playing = new Promise((resolve, reject) => {
        video.addEventListener('playing', resolve, { once: true });
        video.addEventListener('error', () => reject(new Error('media error ' + (video.error && video.error.code))), { once: true });
      });
      video.src = await e.assetBlobUrl(url);
      await video.play();
      await playing;
      window.__played = { video, start: video.currentTime, report: { type: whole.headers.get('content-type'),
        status: whole.status, bytes, partStatus: part.status, partBytes } };
      return true;`, [signedIn.cached.idle.webm]);
    const advanced = () => driver.executeScript('const p = window.__played; return p.video.currentTime > p.start;');
    await waitFor(advanced, { what: 'the clip to advance' });
    const played = await inPage(driver, `
      const { video, start, report: fetched } = window.__played;
      const report = { ...fetched, src: video.src.slice(0, 5), readyState: video.readyState, advanced: video.currentTime > start,
        width: video.videoWidth, height: video.videoHeight };
      // The clip's own alpha channel: a clear corner around an opaque figure.
      const canvas = document.createElement('canvas');
      canvas.width = video.videoWidth;
      canvas.height = video.videoHeight;
      const context = canvas.getContext('2d');
      context.drawImage(video, 0, 0);
      report.cornerAlpha = context.getImageData(2, 2, 1, 1).data[3];
      report.centreAlpha = context.getImageData(canvas.width / 2, canvas.height / 2 + 12, 1, 1).data[3];
      video.pause();
      video.remove();
      return report;`);
    assert.deepEqual(played, {
      type: 'video/webm', status: 200, bytes: readFileSync(file).length, partStatus: 206, partBytes: 100, src: 'blob:',
      readyState: played.readyState, advanced: true, width: 256, height: 256, cornerAlpha: 0, centreAlpha: 255,
    });
    assert.ok(played.readyState >= 2, `readyState ${played.readyState}`);
  });

  describe('bad input from the service', () => {
    let authBefore;
    before(() => { authBefore = authText(); });

    // The JSON time limit is 15 s: a slow reply and a stalled body run while the other cases go on.
    it('starts a list call the service answers slowly and a manifest call whose body stalls', async () => {
      await svc.dev.fault({ mode: 'slow', paths: [LIST_PATH], delayMs: 25000, count: 1 });
      await inPage(driver, 'window.__slowList = e.listSprites(); return true;');
      await waitFor(async () => (await svc.request('GET', '/__dev/faults')).json().mode === 'none', { what: 'the slow fault to be hit' });
      await svc.dev.fault({ mode: 'stall-body', paths: [MANIFEST_PATH], delayMs: 25000, count: 1 });
      await inPage(driver, 'window.__stalledManifest = e.loadSpriteManifest("pip"); return true;');
      await waitFor(async () => (await svc.request('GET', '/__dev/faults')).json().mode === 'none', { what: 'the stall fault to be hit' });
    });

    const JSON_FAULTS = [
      { path: LIST_PATH, fault: { mode: '5xx', status: 503 }, error: /The service is having trouble/ },
      { path: LIST_PATH, fault: { mode: 'not-json' }, error: /JSON|Unrecognized token|parse/i },
      { path: MANIFEST_PATH, fault: { mode: '5xx' }, error: /The service is having trouble/ },
      { path: MANIFEST_PATH, fault: { mode: 'not-json' }, error: /JSON|Unrecognized token|parse/i },
      { path: MANIFEST_PATH, fault: { mode: 'bad-manifest', variant: 'missing' }, error: /invalid manifest: actions is missing/ },
      { path: MANIFEST_PATH, fault: { mode: 'bad-manifest', variant: 'absurd' }, error: /invalid manifest: .*(web address|out of range)/ },
      { path: MANIFEST_PATH, fault: { mode: 'bad-manifest', variant: 'wrong-types' }, error: /invalid manifest/ },
    ];
    for (const { path, fault, error } of JSON_FAULTS) {
      it(`falls back to the stored copy on ${fault.mode}${fault.variant ? ` (${fault.variant})` : ''} from ${path}`, async () => {
        await svc.dev.fault({ ...fault, paths: [path] });
        try {
          if (path === LIST_PATH) {
            const result = await inPage(driver, 'return e.listSprites();');
            assert.equal(result.offline, true);
            assert.deepEqual(result.sprites, signedIn.list);
            assert.match(result.error, error);
          } else {
            const direct = await inPage(driver, failureOf('e.fetchSpriteManifest("pip")'));
            assert.match(direct.message, error);
            const load = await inPage(driver, 'return e.loadSpriteManifest("pip");');
            assert.deepEqual(load, { manifest: signedIn.manifest, offline: true });
          }
        } finally {
          await svc.dev.clearFault();
        }
        assert.equal(authText(), authBefore, 'nothing of the broken reply is stored');
      });
    }

    it('ignores a broken active sprite reply', async () => {
      await svc.dev.fault({ mode: 'bad-manifest', variant: 'absurd', paths: ['/api/sprite/desktop/active'] });
      try {
        assert.equal(await inPage(driver, 'return e.fetchDesktopActiveSprite();'), null);
      } finally {
        await svc.dev.clearFault();
      }
      assert.equal(authText(), authBefore);
    });

    // Clips not fetched before, so no copy of the web view's can answer in place of the service.
    const DOWNLOAD_FAULTS = [
      { action: 'jump', fault: { mode: '5xx', status: 502 }, error: /^asset download failed: 502$/ },
      { action: 'nod', fault: { mode: 'cut-download' }, error: /^Load failed$|cut short/ },
      { action: 'sleep', fault: { mode: 'stall-body', delayMs: 1500 }, error: /^Load failed$|cut short/ },
      { action: 'yawn', sizeLimit: 1024, error: /exceeds the size limit of 1024 bytes/ },
    ];
    for (const { action, fault, sizeLimit, error } of DOWNLOAD_FAULTS) {
      it(`stores nothing when the download of a clip ${fault ? `meets ${fault.mode}` : 'is over the size limit'}`, async () => {
        const url = signedIn.manifest.actions[action].alpha;
        const name = `${signedIn.ns}_${action}.webm`;
        const listing = cacheListing();
        if (fault) await svc.dev.fault({ ...fault, paths: [new URL(url).pathname] });
        try {
          const failed = await inPage(driver, `
            if (arguments[2]) e.setDownloadSizeLimit(arguments[2]);
            try { await e.cacheAsset(arguments[0], arguments[1], 'webm'); return { resolved: true }; }
            catch (err) { return { name: err.name, status: err.status, message: err.message }; }
            finally { e.setDownloadSizeLimit(e.DEFAULT_DOWNLOAD_MAX_BYTES); }`, [url, `${signedIn.ns}_${action}`, sizeLimit ?? 0]);
          assert.match(failed.message ?? JSON.stringify(failed), error);
        } finally {
          await svc.dev.clearFault();
        }
        assert.deepEqual(cacheListing(), listing, 'no file, not even a temporary one');
        // The next call tries again and stores the whole clip.
        const again = await inPage(driver, 'return e.cacheAsset(arguments[0], arguments[1], "webm");', [url, `${signedIn.ns}_${action}`]);
        assert.equal(assetPath(again), join(cacheDir, name));
        assert.ok(readFileSync(join(cacheDir, name)).equals(readFileSync(mediaFile(svc, url))));
      });
    }

    it('gives up on a download whose body stops arriving', async () => {
      const url = signedIn.manifest.actions.sit.alpha;
      await svc.dev.fault({ mode: 'stall-body', delayMs: 25000, paths: [new URL(url).pathname] });
      try {
        const failed = await inPage(driver, failureOf('e.downloadBytes(arguments[0], { idleMs: 1500, maxBytes: e.getDownloadSizeLimit() })'), [url]);
        assert.equal(failed.name, 'TimeoutError');
        assert.match(failed.message, /timed out after 1500 ms/);
      } finally {
        await svc.dev.clearFault();
      }
    });

    it('ends the slow list call and the stalled manifest call at the time limit with the stored copies', async () => {
      const ended = await inPage(driver, 'return { list: await window.__slowList, manifest: await window.__stalledManifest };');
      assert.equal(ended.list.offline, true);
      assert.deepEqual(ended.list.sprites, signedIn.list);
      assert.match(ended.list.error, /timed out after 15000 ms/);
      assert.deepEqual(ended.manifest, { manifest: signedIn.manifest, offline: true });
      assert.equal(authText(), authBefore, 'nothing of the cut replies is stored');
    });
  });

  it('answers from the stored copies and cached files with the service stopped', async () => {
    await svc.stop();
    const offline = await inPage(driver, `
      const service = await fetch(e.API_BASE + '/sprite').then(() => 'answered', () => 'unreachable');
      const list = await e.listSprites();
      const active = await e.resolveActiveSprite();
      const urls = [];
      for (const action of arguments[0]) urls.push(await e.cacheAsset(active.manifest.actions[action].alpha, arguments[1] + '_' + action, 'webm'));
      const sizes = [];
      for (const url of urls) sizes.push((await (await fetch(url)).arrayBuffer()).byteLength);
      return { service, list, active, urls, sizes, mark: window.__engineTestMark };`, [CACHED_ACTIONS, signedIn.ns]);
    assert.equal(offline.service, 'unreachable');
    assert.equal(offline.list.offline, true);
    assert.deepEqual(offline.list.sprites, signedIn.list);
    assert.deepEqual(offline.active, { id: 'pip', manifest: signedIn.manifest, kind: 'sprite', offline: true });
    assert.deepEqual(offline.urls, CACHED_ACTIONS.map((a) => signedIn.cached[a].webm));
    assert.deepEqual(offline.sizes, CACHED_ACTIONS.map((a) => readFileSync(join(cacheDir, `${signedIn.ns}_${a}.webm`)).length));
    assert.equal(offline.mark, 'alive', 'the page never reloaded: no crash of the web process');
    assert.equal((await keyring.lookup(...TOKEN_ACCOUNT)).trim(), signedIn.token, 'the token stays filed');
  });
});
