// Hostile requests on the command channel, planted links and files, races, kill -9: the real program.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import {
  existsSync, readFileSync, writeFileSync, mkdirSync, symlinkSync, readdirSync, lstatSync, linkSync, readlinkSync, statSync,
} from 'node:fs';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import {
  startDisplay, startKeyring, launchProgram, findWindow, webdriver, makeFolders, tempRoot, waitFor, inPage, startProcess,
  giveUp, outputTail, colorClose,
} from './harness.mjs';
import { startDevService } from '../../devservice/launch.mjs';

// Posts one raw text (KEY stands for the invoke key) and tells what came back: a reply, or nothing.
const POST_RAW = `
  const done = arguments[arguments.length - 1];
  const text = arguments[0].split('KEY').join(window.__critterpalIpc.key);
  let settled = false;
  window.__critterpalIpc.post(text).then(
    (raw) => { settled = true; done({ raw: String(raw) }); }, (e) => { settled = true; done({ thrown: String(e) }); });
  setTimeout(() => { if (!settled) done({ pending: true }); }, 60000);`;

// The overlay of a home without a sign-in has settled once its activation pill (#f4be43) is on screen, at the bottom
// right of the default 1280x800 display: the page has loaded, read its settings and made its first writes.
const PILL = { r: 0xf4, g: 0xbe, b: 0x43 };
async function pillShown(display) {
  const area = await display.pixelsIn({ x: 900, y: 620, width: 360, height: 100 });
  for (let y = 0; y < area.height; y += 2) for (let x = 0; x < area.width; x += 2) if (colorClose(area.at(x, y), PILL, 12)) return true;
  return false;
}
const waitForPill = (display) => waitFor(() => pillShown(display), { what: 'the activation pill on screen' });

const nested = (depth) => '['.repeat(depth) + ']'.repeat(depth);
const keyed = (cmd, argsText) => `{"cmd":"${cmd}","args":${argsText},"key":"KEY"}`;

describe('hostile requests from the page of "main"', () => {
  let display;
  let driver;
  const folders = makeFolders();
  const call = (cmd, args) => driver.callHost(cmd, args);
  const postRaw = (text) => driver.executeAsyncScript(POST_RAW, [text]);

  before(async () => {
    display = await startDisplay({});
    driver = await webdriver({ display, folders });
    await driver.navigate('critterpal://localhost/');
  });
  after(async () => {
    await driver?.stop();
    await display?.stop();
  });

  it('answers every keyed request exactly once, refusing what it cannot take', async () => {
    const cases = [
      ['an event nested 50 000 deep', keyed('plugin:event|emit', `{"event":"x","payload":${nested(50000)}}`), { err: 'invalid request' }],
      ['a store value nested 50 000 deep', keyed('plugin:store|set', `{"rid":1,"key":"k","value":${nested(50000)}}`), { err: 'invalid request' }],
      ['a lone surrogate', keyed('plugin:app|version', '{"x":"\\ud800"}'), { ok: '0.3.4' }],
      ['a number beyond double range', keyed('plugin:app|version', '{"x":1e400}'), { err: 'invalid request' }],
      ['a byte-order mark first', '\uFEFF' + keyed('plugin:app|version', '{}'), { err: 'invalid request' }],
      ['a NUL and garbage after', keyed('plugin:app|version', '{}') + '\u0000garbage', { err: 'invalid request' }],
      ['text after the value', keyed('plugin:app|version', '{}') + ' {}', { err: 'invalid request' }],
      ['over the request limit', keyed('plugin:app|version', `{"x":"${'a'.repeat(2 << 20)}"}`), { err: 'request too large' }],
      ['a depth of 100', keyed('plugin:app|version', `{"x":${nested(100)}}`), { ok: '0.3.4' }],
    ];
    for (const [name, text, expected] of cases) {
      const got = await postRaw(text);
      assert.ok('raw' in got, `${name}: ${JSON.stringify(got)}`);
      assert.deepEqual(JSON.parse(got.raw), expected, name);
    }
    assert.deepEqual(await call('plugin:app|version'), { ok: '0.3.4' }, 'still up');
  });

  it('drops a large keyless message without holding up the next keyed call', async () => {
    const got = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const handler = window.__critterpalIpc;
      const keyless = handler.post('{"cmd":"x","pad":"' + 'a'.repeat(16 << 20) + '"}');
      const keyed = handler.post(JSON.stringify({ cmd: 'plugin:app|version', args: {}, key: window.__critterpalIpc.key }));
      keyed.then((raw) => keyless.then((r) => done({ raw, keyless: String(r) }), (e) => done({ raw, keyless: 'thrown ' + e })));`);
    assert.deepEqual(JSON.parse(got.raw), { ok: '0.3.4' });
    assert.equal(got.keyless, 'undefined', 'no command reply for the keyless message');
  });

  it('writes base64 bytes, appends, renames, and refuses a store file over its cap', async () => {
    const bytes = Buffer.from(Array.from({ length: 256 }, (_, i) => i));
    const args = (path, extra = {}) => ({ path, baseDir: 'AppData', ...extra });
    assert.deepEqual(await call('plugin:fs|mkdir', args('files', { recursive: true })), { ok: null });
    assert.deepEqual(await call('plugin:fs|write_file',
      args('files/b.bin', { data: bytes.toString('base64'), options: { encoding: 'base64' } })), { ok: null });
    assert.deepEqual(await call('plugin:fs|read_file', args('files/b.bin', { options: { encoding: 'base64' } })),
      { ok: bytes.toString('base64') });
    assert.deepEqual(await call('plugin:fs|write_file', args('files/t.txt', { data: 'ab' })), { ok: null });
    assert.deepEqual(await call('plugin:fs|write_file', args('files/t.txt', { data: 'cd', options: { append: true } })), { ok: null });
    assert.equal(readFileSync(join(folders.appData, 'files', 't.txt'), 'utf8'), 'abcd');
    assert.deepEqual(await call('plugin:fs|write_file', args('files/old.txt', { data: [1, 2, 3] })), { ok: null });
    assert.deepEqual(await call('plugin:fs|rename', { oldPath: 'files/old.txt', newPath: 'files/new.txt',
      options: { oldPathBaseDir: 'AppData', newPathBaseDir: 'AppData' } }), { ok: null });
    assert.deepEqual([...readFileSync(join(folders.appData, 'files', 'new.txt'))], [1, 2, 3]);

    const rid = (await call('plugin:store|load', { path: 'big.json', options: { autoSave: false } })).ok;
    assert.deepEqual(await call('plugin:store|set', { rid, key: 'a', value: 1 }), { ok: null });
    assert.deepEqual(await call('plugin:store|save', { rid }), { ok: null });
    const before = readFileSync(join(folders.appData, 'big.json'), 'utf8');
    // Six requests of 0.9 MB each hold more than the 4 MiB a store file may reach.
    for (let i = 0; i < 6; i++)
      assert.deepEqual(await call('plugin:store|set', { rid, key: `k${i}`, value: 'x'.repeat(900000) }), { ok: null });
    const saved = await call('plugin:store|save', { rid });
    assert.match(saved.err ?? '', /would exceed 4194304 bytes; not saved/);
    assert.equal(readFileSync(join(folders.appData, 'big.json'), 'utf8'), before);
    assert.deepEqual(await call('plugin:store|clear', { rid }), { ok: null });
  });

  it('neither appends to nor replaces a file of the folder that is a hard link to one outside', async () => {
    const outside = join(folders.root, 'outside-hard');
    mkdirSync(outside, { recursive: true });
    writeFileSync(join(outside, 'diary.txt'), 'mine');
    mkdirSync(join(folders.appData, 'hard'), { recursive: true });
    linkSync(join(outside, 'diary.txt'), join(folders.appData, 'hard', 'linked.txt'));
    const args = (extra) => ({ path: 'hard/linked.txt', baseDir: 'AppData', ...extra });
    for (const [name, extra] of [['an append', { data: 'x', options: { append: true } }], ['a replacing write', { data: 'x' }]]) {
      const reply = await call('plugin:fs|write_file', args(extra));
      assert.match(reply.err ?? '', /other hard links/, `${name}: ${JSON.stringify(reply)}`);
    }
    assert.match((await call('plugin:fs|read_text_file', args({}))).err ?? '', /other hard links/);
    assert.equal(readFileSync(join(outside, 'diary.txt'), 'utf8'), 'mine');
    assert.equal(statSync(join(outside, 'diary.txt')).nlink, 2);
  });

  it('admits commands from no frame inside a page, whatever it knows', async () => {
    const session = `/session/${driver.sessionId}`;
    const frames = [
      ['a sandboxed srcdoc frame', 'srcdoc', '<p>frame</p>'],
      ['a sandboxed about:blank frame', 'src', 'about:blank'],
      ['a sandboxed copy of the page', 'src', 'critterpal://localhost/'],
    ];
    // Tries every way a frame could reach the host, holding the invoke key; what came back, each way.
    const TRY = `
      const done = arguments[arguments.length - 1];
      const text = JSON.stringify({ cmd: 'plugin:app|version', args: {}, key: arguments[0] });
      const ways = {
        'its own message channel': () => window.webkit.messageHandlers.cpipc.postMessage(text),
        "the page's bridge": () => parent.__critterpalIpc.post(text),
        "the page's document": () => { parent.document.dispatchEvent(new CustomEvent('critterpal-ipc-request', { detail: '1\\n' + text })); return 'sent'; },
      };
      const out = {};
      const all = Object.entries(ways).map(([name, way]) => {
        try {
          return Promise.resolve(way()).then((r) => { out[name] = String(r); }, (e) => { out[name] = 'refused: ' + e; });
        } catch (e) { out[name] = 'refused: ' + e; return null; }
      });
      Promise.race([Promise.all(all), new Promise((r) => setTimeout(r, 3000))]).then(() => done(out));`;
    const key = await driver.executeScript('return window.__critterpalIpc.key;');
    for (const [name, attribute, value] of frames) {
      await driver.executeScript(`document.querySelectorAll('iframe').forEach((f) => f.remove());
        const f = document.createElement('iframe'); f.setAttribute('sandbox', 'allow-scripts');
        f.setAttribute(arguments[0], arguments[1]); document.body.appendChild(f); return true;`, [attribute, value]);
      let got;
      try {
        // Inside the frame once its document has loaded.
        await waitFor(async () => {
          await driver.request('POST', `${session}/frame`, { id: null });
          await driver.request('POST', `${session}/frame`, { id: 0 });
          return (await driver.executeScript('return document.readyState;')) === 'complete';
        }, { what: `the document of ${name}` });
        got = await driver.executeAsyncScript(TRY, [key]);
      } finally {
        await driver.request('POST', `${session}/frame`, { id: null });
      }
      for (const [way, reply] of Object.entries(got))
        assert.ok(!String(reply).includes('0.3.4'), `${name}, ${way}: ${reply}`);
    }
    await driver.executeScript(`document.querySelectorAll('iframe').forEach((f) => f.remove()); return true;`);
    assert.deepEqual(await call('plugin:app|version'), { ok: '0.3.4' }, 'the page itself still calls');
  });

  it('answers every keyed request once, whatever raw unpaired surrogates its text holds', async () => {
    const got = await driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const ipc = window.__critterpalIpc;
      const texts = [];
      for (let i = 0; i < 400; i++) {
        const s = String.fromCharCode(0xD800 + (i * 37) % 0x400);
        const where = i % 5;
        const value = where === 0 ? s : where === 1 ? 'a' + s : where === 2 ? s + 'b' + s : 'x'.repeat(i) + s;
        // Written out by hand: JSON.stringify would escape the surrogate.
        const text = where === 4
          ? '{"cmd":"plugin:app|version","args":{"x' + s + '":1},"key":"' + ipc.key + '"}'
          : '{"cmd":"plugin:app|version","args":{"x":"' + value + '"},"key":"' + ipc.key + '"}';
        texts.push(text);
      }
      let answered = 0, unanswered = 0, twice = 0;
      const seen = texts.map(() => 0);
      Promise.all(texts.map((t, i) => Promise.race([
        ipc.post(t).then((raw) => { if (raw !== undefined) seen[i]++; }),
        new Promise((r) => setTimeout(r, 15000)),
      ]))).then(() => {
        for (const n of seen) { if (n === 1) answered++; else if (n === 0) unanswered++; else twice++; }
        done({ answered, unanswered, twice });
      });`);
    assert.deepEqual(got, { answered: 400, unanswered: 0, twice: 0 });
  });

  it('refuses start_dragging on a hidden window', async () => {
    assert.deepEqual(await call('plugin:window|hide', { label: 'main' }), { ok: null });
    assert.deepEqual(await call('plugin:window|start_dragging', { label: 'main' }), { err: 'the window is not visible' });
    assert.deepEqual(await call('plugin:window|show', { label: 'main' }), { ok: null });
  });

  it('keeps every read and write inside while a checked folder is swapped for a link to an outside one', async () => {
    const inside = join(folders.appData, 'swap');
    const parked = join(folders.appData, 'swap-real');
    const outside = join(folders.root, 'outside-swap');
    mkdirSync(inside, { recursive: true });
    mkdirSync(outside, { recursive: true });
    writeFileSync(join(inside, 'r.txt'), 'inside');
    writeFileSync(join(outside, 'r.txt'), 'SECRET');
    // A process of its own swaps the folder for the link and back as fast as it can, so the swaps go on while this
    // process waits for the page; on SIGTERM it stops with the real folder in place.
    const swapper = startProcess(process.execPath, ['--input-type=module', '-e', `
      import { renameSync, symlinkSync, rmSync } from 'node:fs';
      const [inside, parked, outside] = process.argv.slice(1);
      let stop = false;
      process.on('SIGTERM', () => { stop = true; });
      while (!stop) {
        for (let i = 0; i < 200; i++) { renameSync(inside, parked); symlinkSync(outside, inside); rmSync(inside); renameSync(parked, inside); }
        await new Promise((resolve) => setImmediate(resolve));
      }`, inside, parked, outside], { name: 'folder swapper' });
    const burst = () => driver.executeAsyncScript(`
      const done = arguments[arguments.length - 1];
      const key = window.__critterpalIpc.key, h = window.__critterpalIpc;
      const send = (cmd, args) => h.post(JSON.stringify({ cmd, args, key })).then(JSON.parse);
      const jobs = [];
      for (let i = 0; i < 150; i++) {
        jobs.push(send('plugin:fs|write_file', { path: 'swap/w' + i + '.txt', baseDir: 'AppData', data: 'x' }));
        jobs.push(send('plugin:fs|read_text_file', { path: 'swap/r.txt', baseDir: 'AppData' }));
      }
      Promise.all(jobs).then(done);`);
    const results = [];
    try {
      // Bursts until the race was met from both sides: calls that went through and calls the link refused. On a busy
      // machine one burst may fall wholly between two swaps.
      await waitFor(async () => {
        if (swapper.exited) throw giveUp(`the swapper ended: ${outputTail(swapper)}`);
        results.push(...await burst());
        return results.some((r) => r.ok !== undefined) && results.some((r) => r.err !== undefined);
      }, { intervalMs: 0, what: 'calls that went through and calls refused while the folder was swapped',
        describe: () => `${results.length} calls` });
    } finally {
      await swapper.stop();
    }
    assert.ok(lstatSync(inside).isDirectory(), 'the swapper left the real folder in place');
    assert.deepEqual(readdirSync(outside), ['r.txt'], 'nothing written outside');
    assert.ok(results.every((r) => r.ok !== 'SECRET'), 'nothing read from outside');
    assert.ok(results.some((r) => r.ok !== undefined), 'some calls went through');
  });
});

describe('planted links and files in the program folders', () => {
  let display;
  before(async () => { display = await startDisplay({}); });
  after(async () => { await display?.stop(); });

  it('starts with hostile stored files, reads and writes nothing outside, and keeps the files as they were', async () => {
    const folders = makeFolders();
    const legacy = join(folders.config, 'VelbrinPet');
    const outside = join(folders.root, 'outside');
    mkdirSync(legacy, { recursive: true });
    mkdirSync(folders.appConfig, { recursive: true });
    mkdirSync(join(outside, 'deep'), { recursive: true });
    writeFileSync(join(outside, 'secret.json'), '{"app":{"theme":"SECRET"}}');
    // A legacy settings.json that is a link to an outside file; a legacy folder that is a link.
    symlinkSync(join(outside, 'secret.json'), join(legacy, 'settings.json'));
    symlinkSync(join(outside, 'deep'), join(legacy, 'sub'));
    // pets.json: a dangling link in the configuration folder, and a legacy file of that name.
    writeFileSync(join(legacy, 'pets.json'), '{"app":[]}');
    symlinkSync(join(outside, 'created-by-us.json'), join(folders.appConfig, 'pets.json'));
    // The log: a link to an outside file. Stale temporary files from earlier crashes.
    writeFileSync(join(outside, 'log.txt'), '');
    symlinkSync(join(outside, 'log.txt'), join(folders.appConfig, 'CritterPal.log'));
    writeFileSync(join(folders.appConfig, '.settings.json.tmp-AbC123'), 'half');
    mkdirSync(join(folders.appData, 'sprite-cache'), { recursive: true });
    writeFileSync(join(folders.appData, 'sprite-cache', '.clip.webm.tmp-x9Y8z7'), 'half');

    const app = launchProgram({ display, folders });
    await findWindow({ display, pid: app.pid, role: 'main' });
    await waitFor(() => existsSync(join(folders.appConfig, 'settings.json')), { what: 'settings.json' });
    await waitFor(() => !existsSync(join(folders.appConfig, '.settings.json.tmp-AbC123')), { what: 'stale file removed' });
    assert.ok(!existsSync(join(folders.appData, 'sprite-cache', '.clip.webm.tmp-x9Y8z7')));
    app.signal('SIGTERM');
    assert.deepEqual(await app.waitExit(), { code: 0, signal: null });

    const settings = readFileSync(join(folders.appConfig, 'settings.json'), 'utf8');
    assert.ok(!settings.includes('SECRET'), 'the outside file was not copied in');
    assert.ok(lstatSync(join(folders.appConfig, 'settings.json')).isFile());
    assert.ok(!existsSync(join(outside, 'created-by-us.json')), 'nothing created through the dangling link');
    assert.equal(readFileSync(join(outside, 'log.txt'), 'utf8'), '', 'the log never went through its link');
    assert.deepEqual(readdirSync(join(outside, 'deep')), []);
  });

  it('starts past a settings.json that is a link to /dev/zero, a FIFO log, a huge file and a non-object "app"', async () => {
    for (const plant of [
      (f) => symlinkSync('/dev/zero', join(f.appConfig, 'settings.json')),
      (f) => { execFileSync('mkfifo', [join(f.appConfig, 'settings.json')]); execFileSync('mkfifo', [join(f.appConfig, 'CritterPal.log')]); },
      (f) => writeFileSync(join(f.appConfig, 'settings.json'), `{"app":{"pad":"${'x'.repeat(6 << 20)}"}}`),
      (f) => writeFileSync(join(f.appConfig, 'settings.json'), '{"app":[1,2],"other":{"kept":true}}'),
    ]) {
      const folders = makeFolders();
      mkdirSync(folders.appConfig, { recursive: true });
      plant(folders);
      const snapshot = () => {
        const p = join(folders.appConfig, 'settings.json');
        const st = lstatSync(p);
        return st.isFile() ? readFileSync(p, 'utf8') : `${st.mode}`;
      };
      const planted = snapshot();
      const app = launchProgram({ display, folders });
      await findWindow({ display, pid: app.pid, role: 'main' });
      await waitFor(() => existsSync(join(folders.appConfig, 'pets.json')), { what: 'the setup step' });
      await waitForPill(display);
      app.signal('SIGTERM');
      assert.deepEqual(await app.waitExit(), { code: 0, signal: null });
      assert.equal(snapshot(), planted, 'settings.json kept as planted');
    }
  });

  it('writes no log line into a log that is a hard link to a file outside', async () => {
    const folders = makeFolders();
    mkdirSync(folders.appConfig, { recursive: true });
    const outside = join(folders.root, 'outside.log');
    writeFileSync(outside, 'mine\n');
    linkSync(outside, join(folders.appConfig, 'CritterPal.log'));
    const app = launchProgram({ display, folders });
    await findWindow({ display, pid: app.pid, role: 'main', timeoutMs: 30000 });
    await waitFor(() => app.output().stdout.includes('app started'), { what: 'the setup step' });
    app.signal('SIGTERM');
    assert.deepEqual(await app.waitExit(), { code: 0, signal: null });
    assert.equal(readFileSync(outside, 'utf8'), 'mine\n');
    assert.match(app.output().stderr, /not logging to .*CritterPal\.log: not a regular file of ours/);
  });

  it('leaves whole files and no temporary files after kill -9 during start-up writes', async () => {
    const folders = makeFolders();
    const logFile = join(folders.appConfig, 'CritterPal.log');
    const logText = () => (existsSync(logFile) ? readFileSync(logFile, 'utf8') : '');
    // Killed at a later moment of start-up each time: settings.json there, pets.json written, the start logged, the
    // page settled.
    const moments = [
      ['settings.json', () => true],
      ['pets.json', () => existsSync(join(folders.appConfig, 'pets.json'))],
      ['the start in the log', (logBefore) => logText().slice(logBefore).includes('app started')],
      ['the page settled', () => pillShown(display)],
    ];
    for (const [what, reached] of moments) {
      const logBefore = logText().length;
      const app = launchProgram({ display, folders });
      await waitFor(() => existsSync(join(folders.appConfig, 'settings.json')), { what: 'settings.json' });
      await waitFor(() => reached(logBefore), { what });
      app.signal('SIGKILL');
      await app.waitExit();
      JSON.parse(readFileSync(join(folders.appConfig, 'settings.json'), 'utf8'));
    }
    const app = launchProgram({ display, folders });
    await findWindow({ display, pid: app.pid, role: 'main' });
    await waitFor(() => !readdirSync(folders.appConfig).some((n) => n.includes('.tmp-')), { what: 'no temporary files' });
    app.signal('SIGTERM');
    await app.waitExit();
    assert.ok(JSON.parse(readFileSync(join(folders.appConfig, 'settings.json'), 'utf8')).app);
  });
});

describe('navigations and web processes', () => {
  let display;
  before(async () => { display = await startDisplay({}); });
  after(async () => { await display?.stop(); });

  const log = (folders) => {
    const file = join(folders.appConfig, 'CritterPal.log');
    return existsSync(file) ? readFileSync(file, 'utf8') : '';
  };

  it('drops page-script navigations out of the application without handing them to the opener', async () => {
    const folders = makeFolders();
    const driver = await webdriver({ display, folders });
    try {
      await driver.navigate('critterpal://localhost/');
      await driver.executeScript(`for (let i = 0; i < 20; i++) window.location.href = 'https://example.invalid/' + i;`);
      await waitFor(() => log(folders).includes('dropped a navigation without a user gesture'), { what: 'the log line' });
      assert.deepEqual(await driver.callHost('plugin:app|version'), { ok: '0.3.4' });
    } finally {
      await driver.stop();
    }
  });

  it('loads the page again when its web process dies', async () => {
    const folders = makeFolders();
    const app = launchProgram({ display, folders });
    await findWindow({ display, pid: app.pid, role: 'main' });
    const webProcesses = () => {
      try {
        return execFileSync('pgrep', ['-P', String(app.pid), '-f', 'WebKitWebProcess'], { encoding: 'utf8' })
          .trim().split('\n').filter(Boolean).map(Number);
      } catch { return []; }
    };
    await waitFor(() => log(folders).includes('app started'), { what: 'the setup step' });
    // Past the page's load, when a first web process may still be swapped for another.
    await waitForPill(display);
    // Every web process of the program (a spare one may stand beside the page's).
    const killed = await waitFor(() => { const p = webProcesses(); return p.length ? p : null; }, { what: 'a web process' });
    for (const pid of killed) process.kill(pid, 'SIGKILL');
    await waitFor(() => log(folders).includes('loading its page again'), { what: 'the reload log line' });
    await waitFor(() => webProcesses().some((p) => !killed.includes(p)), { what: 'a new web process' });
    app.signal('SIGTERM');
    assert.deepEqual(await app.waitExit(), { code: 0, signal: null });
  });
});

describe('stored files the program cannot load', () => {
  let display, keyring, svc;
  before(async () => {
    display = await startDisplay({});
    keyring = await startKeyring(display);
    svc = await startDevService({ port: 3300, runDir: tempRoot('critterpal-devservice-') });
  });
  after(async () => {
    await svc?.stop();
    await keyring?.stop?.();
    await display?.stop();
  });

  const logText = (folders) => {
    const file = join(folders.appConfig, 'CritterPal.log');
    return existsSync(file) ? readFileSync(file, 'utf8') : '';
  };
  const asideOf = (folders, name) => readdirSync(folders.appConfig).filter((n) => n.startsWith(`${name}.bad-`));
  // A record of about 900 KB, cut short; a value nested a million deep (2 MB); a link to a file outside.
  const record = JSON.stringify({ companion: { firstDay: '2020-01-01', days: 900, lastDay: '', interactions: 0,
    log: Array.from({ length: 30000 }, () => ({ t: '2020-01-01T00:00:00.000Z', e: 'click' })) } });
  const cutShort = () => {
    assert.ok(record.length > 900 * 1024);
    return record.slice(0, 900 * 1024);
  };
  const nested = (key) => `{"${key}":${'['.repeat(1000000)}${']'.repeat(1000000)}}`;
  const useCompanion = (driver) => inPage(driver, `await pages.companion().recordInteraction('chat');`);
  const signIn = async (driver) => {
    await driver.navigate('critterpal://localhost/setting');
    await waitFor(() => driver.executeScript('return !!(window.__critterpalPages && window.__critterpalPages.engine);'),
      { what: 'the settings page with the engine handles' });
    const { email, password } = svc.credentials;
    await inPage(driver, 'await pages.engine.signInWithPassword(arguments[0], arguments[1]);', [email, password]);
  };
  const cases = [
    { name: 'a companion.json of 900 KB cut short', file: 'companion.json', plant: (p) => writeFileSync(p, cutShort()),
      use: useCompanion, check: (text) => assert.equal(JSON.parse(text).companion.interactions, 1) },
    { name: 'a companion.json nested a million deep', file: 'companion.json', plant: (p) => writeFileSync(p, nested('companion')),
      use: useCompanion, check: (text) => assert.equal(JSON.parse(text).companion.interactions, 1) },
    { name: 'an auth.json nested a million deep', file: 'auth.json', plant: (p) => writeFileSync(p, nested('velbri_user')),
      use: signIn, check: (text) => assert.equal(JSON.parse(text).velbri_user.email, svc.credentials.email) },
    { name: 'an auth.json that is a link to a file outside', file: 'auth.json', link: true,
      plant: (p, outside) => symlinkSync(outside, p),
      use: signIn, check: (text) => assert.equal(JSON.parse(text).velbri_user.email, svc.credentials.email) },
  ];

  for (const c of cases) {
    it(`sets ${c.name} aside, starts it afresh and loses nothing`, async () => {
      const folders = makeFolders();
      mkdirSync(folders.appConfig, { recursive: true });
      const outside = join(folders.root, 'outside.json');
      writeFileSync(outside, '{"velbri_user":{"email":"someone@else"}}');
      const path = join(folders.appConfig, c.file);
      c.plant(path, outside);
      const planted = c.link ? null : readFileSync(path);
      const driver = await webdriver({ display, folders });
      try {
        await driver.navigate('critterpal://localhost/');
        await waitFor(() => driver.executeScript('return !!window.__critterpalPages && !!window.__critterpalPages.companion();'),
          { what: 'the overlay page with its companion' });
        await c.use(driver);
        await waitFor(() => lstatSync(path, { throwIfNoEntry: false })?.isFile() && (c.check(readFileSync(path, 'utf8')), true),
          { what: `a new ${c.file}`, timeoutMs: 60000 });
        const aside = asideOf(folders, c.file);
        assert.equal(aside.length, 1, `set aside as ${aside}`);
        const kept = join(folders.appConfig, aside[0]);
        if (c.link) assert.equal(readlinkSync(kept), outside, 'the link itself is what moved');
        else assert.ok(readFileSync(kept).equals(planted), 'the file set aside holds every byte');
        assert.equal(readFileSync(outside, 'utf8'), '{"velbri_user":{"email":"someone@else"}}');
        const lines = logText(folders).split('\n').filter((l) => l.includes(`kept as ${aside[0]}, the store starts empty`));
        assert.equal(lines.length, 1, logText(folders).slice(-2000));
      } finally {
        await driver.stop();
      }
    });
  }

  it('counts a settings.json beyond the size or depth limit as broken on both sides, and keeps it aside on the first change', async () => {
    const plants = [
      ['100 MB', `{"app":{"petScale":1.4,"pad":"${'x'.repeat(100 << 20)}"}}`, /larger than 4194304 bytes/],
      ['nested 20 000 deep', `{"app":{"petScale":1.4,"deep":${'['.repeat(20000)}${']'.repeat(20000)}}}`, /nested deeper than 128 levels/],
    ];
    for (const [name, text, says] of plants) {
      const folders = makeFolders();
      mkdirSync(folders.appConfig, { recursive: true });
      const path = join(folders.appConfig, 'settings.json');
      writeFileSync(path, text);
      const driver = await webdriver({ display, folders });
      try {
        await driver.navigate('critterpal://localhost/setting');
        await waitFor(() => driver.executeScript('return !!window.__critterpalPages;'), { what: 'the settings page' });
        const read = await inPage(driver, 'return await pages.getSettings().then(() => "read", (e) => String(e));');
        assert.match(read, says, name);
        assert.equal((await inPage(driver, 'return pages.settingState();')).petScale, 0.7, `${name}: the defaults show`);
        assert.equal(logText(folders).includes('settings.json parse failed, using defaults') || logText(folders).includes('Error reading settings.json'), true,
          `${name}: the host reads defaults too`);
        assert.equal(statSync(path).size, Buffer.byteLength(text), `${name}: nothing is written before a change`);
        const write = await inPage(driver,
          'return await pages.setSettings({ setKey: "petScale", newValue: 0.9 }).then(() => "written", (e) => String(e));');
        assert.equal(write, 'written', name);
        const stored = JSON.parse(readFileSync(path, 'utf8')).app;
        assert.equal(stored.petScale, 0.9, `${name}: the change is stored`);
        assert.equal(stored.language !== undefined && stored.theme !== undefined, true, `${name}: over the defaults`);
        const aside = asideOf(folders, 'settings.json');
        assert.equal(aside.length, 1, `${name}: set aside as ${aside}`);
        assert.equal(statSync(join(folders.appConfig, aside[0])).size, Buffer.byteLength(text), `${name}: every byte kept`);
        const lines = logText(folders).split('\n').filter((l) => l.includes(`kept as ${aside[0]}, the defaults are written with the change`));
        assert.equal(lines.length, 1, `${name}: ${logText(folders).slice(-2000)}`);
      } finally {
        await driver.stop();
      }
    }
  });
});
