// The real program's start, clean and unclean ends, its files, and commands from its own page.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { chmodSync, existsSync, readFileSync, readdirSync, writeFileSync, mkdirSync, symlinkSync } from 'node:fs';
import { join } from 'node:path';
import { spawn } from 'node:child_process';
import { startDisplay, launchProgram, findWindow, webdriver, makeFolders, waitFor, tempRoot, withTimeout, outputTail, pidAlive }
  from './harness.mjs';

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

describe('the opener after an unclean end', () => {
  let display;
  let driver;
  const folders = makeFolders();
  // A stand-in for the desktop's opener: it writes its environment to a file. For a "slow" address it goes on as
  // Debian's opener does outside the big desktops: it runs the browser in the foreground until the browser closes.
  const bin = tempRoot('critterpal-opener-');
  const record = join(bin, 'environment');
  const handlerPid = join(bin, 'handler-pid');
  writeFileSync(join(bin, 'xdg-open'), `#!/bin/sh\nenv > '${record}.partial' && mv '${record}.partial' '${record}'
case "$1" in *slow*) echo $$ > '${handlerPid}.partial' && mv '${handlerPid}.partial' '${handlerPid}'; exec sleep 120;; esac\n`);
  chmodSync(join(bin, 'xdg-open'), 0o755);

  before(async () => {
    // The previous run did not end: this one renders without the GPU.
    mkdirSync(folders.appConfig, { recursive: true });
    writeFileSync(marker(folders, 'diag-session.open'), '1');
    display = await startDisplay({});
    driver = await webdriver({ display, folders, env: { PATH: `${bin}:${process.env.PATH}` } });
    await driver.navigate('critterpal://localhost/');
  });
  after(async () => {
    await driver?.stop();
    await display?.stop();
  });

  it('starts a link\'s browser with the environment the program was started with, GPU and all', async () => {
    assert.ok(existsSync(marker(folders, 'render-software')), 'software rendering is on');
    assert.deepEqual(await driver.callHost('open_url', { url: 'https://example.invalid/page' }), { ok: null });
    const env = await waitFor(() => existsSync(record) && readFileSync(record, 'utf8').split('\n'),
      { what: 'the opener to run', timeoutMs: 60000 });
    const names = ['LIBGL_ALWAYS_SOFTWARE', 'WEBKIT_DISABLE_DMABUF_RENDERER', 'WEBVIEW2_ADDITIONAL_BROWSER_ARGUMENTS'];
    for (const name of names.filter((n) => process.env[n] === undefined)) {
      assert.deepEqual(env.filter((entry) => entry.startsWith(`${name}=`)), [], `${name} reached the opener`);
    }
    assert.ok(env.includes(`XDG_CONFIG_HOME=${folders.config}`), 'the rest of the environment is there');
  });

  it('counts a handler still running as opened, answers the page and collects the handler when it ends', async () => {
    const answer = await withTimeout(driver.callHost('open_url', { url: 'https://example.invalid/slow' }), 30000, () => {
      throw new Error('open_url waited for the handler to end');
    });
    assert.deepEqual(answer, { ok: null });
    const pid = Number(readFileSync(handlerPid, 'utf8'));
    assert.ok(pidAlive(pid), 'the handler runs on after the answer');
    process.kill(pid, 'SIGKILL');
    // A child nobody waits for stays as a zombie in the process table.
    await waitFor(() => !existsSync(`/proc/${pid}`), { what: 'the ended handler to be collected' });
  });
});

describe('one instance per user', () => {
  let display;
  let first;
  const folders = makeFolders();
  before(async () => {
    display = await startDisplay({});
    first = await started(display, folders);
  });
  after(async () => {
    await first?.stop();
    await display?.stop();
  });

  async function secondStart(args) {
    const second = launchProgram({ display, folders, args });
    const ended = await withTimeout(second.waitExit(), 60000, () => {
      throw new Error(`the second start ${JSON.stringify(args)} is still running\n${outputTail(second.entry)}`);
    });
    assert.deepEqual(ended, { code: 0, signal: null }, outputTail(second.entry));
    const lines = second.output().stdout.split('\n').filter(Boolean);
    assert.equal(lines.length, 1, `one line: ${JSON.stringify(lines)}`);
    assert.match(lines[0], /CritterPal is already running/);
    return lines[0];
  }

  it('a start at login beside a running one changes nothing and ends with 0', async () => {
    // A write of the running program in progress, as it looks on disk.
    const inFlight = join(folders.appConfig, '.settings.json.tmp-Ab12Cd');
    writeFileSync(inFlight, '{"app":');
    const session = readFileSync(marker(folders, 'diag-session.open'), 'utf8');
    const names = readdirSync(folders.appConfig).sort();
    await secondStart(['--minimized']);
    assert.ok(existsSync(inFlight), 'the running program\'s temporary file was removed');
    assert.equal(readFileSync(marker(folders, 'diag-session.open'), 'utf8'), session, 'the session marker was rewritten');
    assert.deepEqual(readdirSync(folders.appConfig).sort(), names);
    assert.ok(pidAlive(first.pid), 'the first program runs on');
    assert.ok(!/open setting window/.test(readFileSync(join(folders.appConfig, 'CritterPal.log'), 'utf8')),
      'a start at login opens no settings window');
  });

  it('a start from the menu beside a running one shows the running one\'s settings window', async () => {
    assert.match(await secondStart([]), /settings window/);
    await findWindow({ display, pid: first.pid, role: 'setting', timeoutMs: 60000 });
    assert.ok(pidAlive(first.pid), 'the first program runs on');
  });
});

describe('one instance against hostile files where the lock lives', () => {
  let display;
  before(async () => { display = await startDisplay({}); });
  after(async () => { await display?.stop(); });

  const lockFolder = (folders) => join(folders.runtime, 'CritterPal');
  // Each layout is set up before the first start; the first start mends it and a start from the menu still reaches it.
  const layouts = [
    { name: 'the lock as a link to a file', entry: 'instance.lock', make: (f, outside) => {
      writeFileSync(join(outside, 'target'), 'theirs');
      symlinkSync(join(outside, 'target'), join(f, 'instance.lock'));
    }, kept: (outside) => assert.equal(readFileSync(join(outside, 'target'), 'utf8'), 'theirs') },
    { name: 'the lock as a dangling link', entry: 'instance.lock',
      make: (f, outside) => symlinkSync(join(outside, 'missing'), join(f, 'instance.lock')),
      kept: (outside) => assert.ok(!existsSync(join(outside, 'missing')), 'a file was made through the link') },
    { name: 'the lock as a folder', entry: 'instance.lock', make: (f) => {
      mkdirSync(join(f, 'instance.lock'));
      writeFileSync(join(f, 'instance.lock', 'inside'), 'kept');
    } },
    { name: 'the requests as a folder', entry: 'instance.requests', make: (f) => {
      mkdirSync(join(f, 'instance.requests'));
      writeFileSync(join(f, 'instance.requests', 'inside'), 'kept');
    } },
  ];
  for (const layout of layouts) {
    it(`${layout.name}: moved aside, one program runs and a start from the menu shows its settings window`, async () => {
      const folders = makeFolders();
      const outside = join(folders.root, 'outside');
      mkdirSync(outside);
      mkdirSync(lockFolder(folders), { mode: 0o700 });
      layout.make(lockFolder(folders), outside);
      const first = await started(display, folders);
      try {
        const aside = readdirSync(lockFolder(folders)).filter((n) => n.startsWith(`${layout.entry}.bad-`));
        assert.equal(aside.length, 1, `moved aside: ${readdirSync(lockFolder(folders))}`);
        layout.kept?.(outside);
        const log = readFileSync(join(folders.appConfig, 'CritterPal.log'), 'utf8');
        assert.ok(log.includes(`kept as ${aside[0]}`), 'the log says what was moved aside');
        const second = launchProgram({ display, folders });
        assert.deepEqual(await withTimeout(second.waitExit(), 60000, () => {
          throw new Error(`the second start is still running: two programs at once\n${outputTail(second.entry)}`);
        }), { code: 0, signal: null });
        assert.match(second.output().stdout, /already running: asked it to show its settings window/);
        await findWindow({ display, pid: first.pid, role: 'setting', timeoutMs: 60000 });
      } finally {
        await first.stop();
      }
    });
  }

  it('without a runtime folder the lock lives in the configuration folder', async () => {
    const folders = makeFolders();
    const first = launchProgram({ display, folders, env: { XDG_RUNTIME_DIR: undefined } });
    try {
      await findWindow({ display, pid: first.pid, role: 'main' });
      assert.ok(existsSync(join(folders.appConfig, 'instance.lock')));
      assert.ok(!existsSync(lockFolder(folders)));
      const second = launchProgram({ display, folders, env: { XDG_RUNTIME_DIR: undefined } });
      assert.deepEqual(await withTimeout(second.waitExit(), 60000, () => { throw new Error('two programs at once'); }),
        { code: 0, signal: null });
    } finally {
      await first.stop();
    }
  });

  it('where no folder can hold a lock, starts without one and says so', async () => {
    const folders = makeFolders();
    // The configuration folder's place is taken by a file, and no runtime folder is set.
    const config = join(folders.root, 'config-file');
    writeFileSync(config, '');
    const app = launchProgram({ display, folders, env: { XDG_RUNTIME_DIR: undefined, XDG_CONFIG_HOME: config } });
    try {
      await waitFor(() => /starting without the one-instance lock: cannot open /.test(app.output().stderr),
        { what: 'the line about the lock' });
    } finally {
      await app.stop();
    }
  });

  it('a writer that never stops on the requests pipe does not hold the program\'s main loop', async () => {
    const folders = makeFolders();
    const driver = await webdriver({ display, folders });
    let writer;
    try {
      await driver.executeScript('return 1;');
      const pipe = join(lockFolder(folders), 'instance.requests');
      writer = spawn('sh', ['-c', 'exec yes s > "$0"', pipe], { stdio: 'ignore', detached: true });
      // The pipe fills and stays full as long as the writer runs; every probe goes through the main loop.
      for (let probe = 0; probe < 10; probe += 1) {
        await withTimeout(driver.executeScript('return 1;'), 10000, () => {
          throw new Error(`probe ${probe} got no answer: the main loop is held`);
        });
      }
      assert.equal(writer.exitCode, null, 'the writer ran all along');
    } finally {
      if (writer && writer.exitCode === null) process.kill(-writer.pid, 'SIGKILL');
      await driver.stop();
    }
  });
});

