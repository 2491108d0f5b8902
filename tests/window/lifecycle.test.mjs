// The real program's start, clean and unclean ends, its files, and commands from its own page.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, readFileSync, readdirSync, writeFileSync, mkdirSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, launchProgram, findWindow, webdriver, makeFolders, waitFor } from './harness.mjs';

const marker = (folders, name) => join(folders.appConfig, name);

const processName = (pid) => { try { return readFileSync(`/proc/${pid}/comm`, 'utf8').trim(); } catch { return ''; } };
// Every process below `pid`, children first.
function descendants(pid) {
  const children = readdirSync('/proc').filter((name) => /^\d+$/.test(name)).filter((name) => {
    try { return readFileSync(`/proc/${name}/stat`, 'utf8').split(') ')[1].split(' ')[1] === String(pid); } catch { return false; }
  }).map(Number);
  return children.flatMap((child) => [child, ...descendants(child)]);
}
// The environment of the program's web process, once it runs.
const webEnvOf = (pid) => waitFor(() => {
  const web = descendants(pid).find((child) => processName(child).startsWith('WebKitWebProces'));
  return web && readFileSync(`/proc/${web}/environ`, 'utf8').split('\0');
}, { what: 'the web process of the program' });

async function started(display, folders) {
  const app = launchProgram({ display, folders });
  await findWindow({ display, pid: app.pid, role: 'main' });
  await waitFor(() => existsSync(join(folders.appConfig, 'pets.json')), { what: 'the setup step' });
  return app;
}

describe('start and end of a session', () => {
  let display;
  before(async () => { display = await startDisplay({}); });
  after(async () => { await display?.stop(); });

  it('writes its files at first start and removes the session marker on SIGTERM, SIGHUP and SIGINT', async () => {
    const folders = makeFolders();
    for (const signal of ['SIGTERM', 'SIGHUP', 'SIGINT']) {
      const app = await started(display, folders);
      assert.ok(existsSync(marker(folders, 'diag-session.open')), 'session marker while running');
      app.signal(signal);
      assert.deepEqual(await app.waitExit(), { code: 0, signal: null }, signal);
      assert.ok(!existsSync(marker(folders, 'diag-session.open')), `session marker left after ${signal}`);
    }
    assert.ok(!existsSync(marker(folders, 'render-software')), 'clean ends never switch on software rendering');
    const settings = readFileSync(join(folders.appConfig, 'settings.json'), 'utf8');
    assert.ok(settings.startsWith('{\n  "app": {\n    "allowAutoStartUp": '), settings.slice(0, 80));
    assert.ok(!settings.endsWith('\n'));
    assert.equal(readFileSync(join(folders.appConfig, 'pets.json'), 'utf8'), '{\n  "app": []\n}');
    assert.match(readFileSync(join(folders.appConfig, 'CritterPal.log'), 'utf8'), /app started/);
  });

  it('switches on software rendering after a run that was killed', async () => {
    const folders = makeFolders();
    const first = await started(display, folders);
    const firstEnv = await webEnvOf(first.pid);
    first.signal('SIGKILL');
    await first.waitExit();
    assert.ok(existsSync(marker(folders, 'diag-session.open')), 'a killed run leaves its marker');
    assert.ok(!existsSync(marker(folders, 'render-software')));
    const gpuOff = ['LIBGL_ALWAYS_SOFTWARE=1', 'WEBKIT_DISABLE_DMABUF_RENDERER=1'];
    const ownChoice = (entry) => process.env[entry.split('=')[0]] === undefined;
    assert.deepEqual(gpuOff.filter((entry) => ownChoice(entry) && firstEnv.includes(entry)), [], 'a normal run uses the GPU');
    const second = await started(display, folders);
    assert.ok(existsSync(marker(folders, 'render-software')), 'render-software after the unclean end');
    // The web process renders with Mesa's software GL and without the DMA-BUF renderer.
    const env = await webEnvOf(second.pid);
    for (const entry of gpuOff) assert.ok(env.includes(entry), `${entry} in the web process`);
    second.signal('SIGTERM');
    await second.waitExit();
  });

  it('never replaces a settings.json broken by hand', async () => {
    const folders = makeFolders();
    mkdirSync(folders.appConfig, { recursive: true });
    writeFileSync(join(folders.appConfig, 'settings.json'), '{"app": {"theme": ');
    const app = await started(display, folders);
    app.signal('SIGTERM');
    await app.waitExit();
    assert.equal(readFileSync(join(folders.appConfig, 'settings.json'), 'utf8'), '{"app": {"theme": ');
  });
});

describe('commands and files from the page of "main"', () => {
  let display;
  let driver;
  const folders = makeFolders();

  before(async () => {
    mkdirSync(join(folders.appData, 'sprite-cache'), { recursive: true });
    writeFileSync(join(folders.appData, 'sprite-cache', 'clip.webm'), '0123456789');
    writeFileSync(join(folders.root, 'outside.txt'), 'outside');
    symlinkSync(join(folders.root, 'outside.txt'), join(folders.appData, 'sprite-cache', 'link-out.webm'));
    display = await startDisplay({});
    driver = await webdriver({ display, folders });
    await driver.navigate('critterpal://localhost/');
  });

  after(async () => {
    await driver?.stop();
    await display?.stop();
  });

  const call = (cmd, args) => driver.callHost(cmd, args);

  it('answers commands, refusals and unknown names with the texts the pages expect', async () => {
    assert.deepEqual(await call('plugin:app|version'), { ok: '0.3.4' });
    assert.deepEqual(await call('plugin:fs|seek', { rid: 1 }), { err: 'Command plugin:fs|seek not allowed by ACL' });
    assert.deepEqual(await call('Quit_app'), { err: 'Command Quit_app not found' });
    assert.deepEqual(await call('combine_config_path', { config_name: 'settings.json' }),
      { ok: join(folders.appConfig, 'settings.json') });
    assert.deepEqual(await call('combine_config_path', { config_name: '../x' }),
      { err: "config name must not contain '..': ../x" });
    assert.deepEqual(await call('plugin:fs|read_text_file', { path: '/etc/hostname' }),
      { err: 'forbidden path: /etc/hostname' });
    const settings = await call('plugin:fs|read_text_file', { path: join(folders.appConfig, 'settings.json') });
    assert.ok(JSON.parse(settings.ok).app, 'settings.json read through the file plugin');
  });

  it('drops a request without the invoke key', async () => {
    const raw = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      window.__critterpalIpc.post(JSON.stringify({ cmd: 'plugin:app|version', args: {}, key: 'x' }))
        .then((r) => done(String(r)), (e) => done('thrown ' + e));`);
    assert.equal(raw, 'undefined');
  });

  it('delivers an event emitted by a page to its listeners', async () => {
    const got = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const bridge = window.__critterpalIpc, send = (cmd, args) =>
        window.__critterpalIpc.post(JSON.stringify({ cmd, args, key: bridge.key })).then(JSON.parse);
      const id = bridge.register((e) => done(e));
      send('plugin:event|listen', { event: 'tray-command', target: { kind: 'Any' }, handler: id })
        .then(() => send('plugin:event|emit', { event: 'tray-command', payload: 'hide15' }));`);
    assert.equal(got.event, 'tray-command');
    assert.equal(got.payload, 'hide15');
  });

  it('serves cached files through the local-file scheme inside the scope only, with ranges', async () => {
    const url = (p) => `cpfile://localhost/${encodeURIComponent(p)}`;
    const result = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const get = (u, headers) => fetch(u, { headers }).then(async (r) => ({ status: r.status, body: await r.text() }),
        (e) => ({ status: 'failed', body: String(e) }));
      Promise.all([get(arguments[0]), get(arguments[0], { Range: 'bytes=2-4' }), get(arguments[1]), get(arguments[2]),
        get(arguments[3])]).then(done);`,
    [url(join(folders.appData, 'sprite-cache', 'clip.webm')), url(join(folders.appData, 'sprite-cache', 'link-out.webm')),
      url(join(folders.root, 'outside.txt')), url(join(folders.appData, 'sprite-cache', 'missing.webm'))]);
    assert.deepEqual(result, [
      { status: 200, body: '0123456789' },
      { status: 206, body: '234' },
      { status: 403, body: 'forbidden path' },
      { status: 403, body: 'forbidden path' },
      { status: 404, body: 'not found' },
    ]);
  });

  it('ends cleanly through quit_app', async () => {
    assert.ok(existsSync(marker(folders, 'diag-session.open')));
    await call('quit_app').catch(() => undefined);
    await waitFor(() => !existsSync(marker(folders, 'diag-session.open')), { what: 'the marker to be removed' });
  });
});
