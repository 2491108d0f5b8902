// Desktop reports of the real program, caught by a loopback receiver: start-up, unclean ends, crashes, page errors.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { existsSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, launchProgram, findWindow, webdriver, makeFolders, waitFor, withTimeout, outputTail, sleep } from './harness.mjs';

const REPORT_KEYS = ['appVersion', 'deviceId', 'gpu', 'kind', 'logTail', 'message', 'metadata', 'os', 'platform',
  'ramMb', 'uncleanExit', 'webviewVersion'];

// Collects every request; `answer: false` holds each one open without a reply.
async function startReceiver({ answer = true } = {}) {
  const requests = [];
  const held = [];
  const server = createServer((request, response) => {
    let body = '';
    request.setEncoding('utf8');
    request.on('data', (chunk) => { body += chunk; });
    request.on('end', () => {
      requests.push({ method: request.method, url: request.url, headers: request.headers, body });
      if (answer) response.writeHead(200, { 'Content-Type': 'text/plain' }).end('ok');
      else held.push(response);
    });
  });
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    base: `http://127.0.0.1:${server.address().port}`,
    requests,
    reports: () => requests.map((r) => JSON.parse(r.body)),
    stop: () => new Promise((resolve) => {
      for (const response of held) response.destroy();
      server.closeAllConnections?.();
      server.close(resolve);
    }),
  };
}

const file = (folders, name) => join(folders.appConfig, name);

describe('start-up and crash reports of the real program', () => {
  let display;
  let receiver;
  before(async () => {
    display = await startDisplay({});
    receiver = await startReceiver();
  });
  after(async () => {
    await receiver?.stop();
    await display?.stop();
  });

  async function started(folders) {
    const app = launchProgram({ display, folders, env: { SPRITE_API_BASE: receiver.base } });
    await findWindow({ display, pid: app.pid, role: 'main' });
    return app;
  }
  // The start-up report is sent before the window exists, so it is there once the window is.
  const reportsSince = (count) => receiver.reports().slice(count);

  it('sends one beacon with every field at a first start', async () => {
    const before = receiver.requests.length;
    const app = await started(makeFolders());
    const sent = receiver.requests.slice(before);
    assert.equal(sent.length, 1);
    assert.equal(sent[0].method, 'POST');
    assert.equal(sent[0].url, '/sprite/desktop-report');
    assert.equal(sent[0].headers['content-type'], 'application/json');
    const report = JSON.parse(sent[0].body);
    assert.deepEqual(Object.keys(report), REPORT_KEYS);
    assert.ok(!sent[0].body.includes(' '), 'compact');
    assert.match(report.deviceId, /^[0-9a-f]{64}$/);
    const machineId = readFileSync('/etc/machine-id', 'utf8').trim();
    if (machineId) assert.ok(!sent[0].body.includes(machineId), 'the raw machine id never leaves the machine');
    assert.ok(report.ramMb > 0);
    assert.deepEqual({ ...report, deviceId: 'x', ramMb: 1 }, {
      appVersion: '0.3.4', deviceId: 'x', gpu: '', kind: 'beacon', logTail: null, message: null,
      metadata: { softwareRender: false }, os: 'Linux', platform: 'linux', ramMb: 1, uncleanExit: false,
      webviewVersion: '',
    });
    app.signal('SIGTERM');
    assert.deepEqual(await app.waitExit(), { code: 0, signal: null });
  });

  it('reports an unclean exit with the log tail after the program was killed', async () => {
    const folders = makeFolders();
    const first = await started(folders);
    await waitFor(() => existsSync(file(folders, 'CritterPal.log'))
      && readFileSync(file(folders, 'CritterPal.log'), 'utf8').includes('app started'), { what: 'the log line' });
    first.signal('SIGKILL');
    await first.waitExit();
    const count = receiver.requests.length;
    const second = await started(folders);
    const [report] = reportsSince(count);
    assert.equal(report.kind, 'unclean_exit');
    assert.equal(report.uncleanExit, true);
    assert.equal(report.message, null);
    assert.deepEqual(report.metadata, { softwareRender: true });
    assert.match(report.logTail, /app started/);
    assert.ok(existsSync(file(folders, 'render-software')), 'render-software after the unclean end');
    second.signal('SIGTERM');
    await second.waitExit();
  });

  it('a fatal signal ends with 101 and a crash record that the next start reports once', async () => {
    const folders = makeFolders();
    const first = await started(folders);
    await waitFor(() => existsSync(file(folders, 'CritterPal.log')), { what: 'the log file' });
    const count = receiver.requests.length;
    first.signal('SIGSEGV');
    assert.deepEqual(await first.waitExit(), { code: 101, signal: null });
    assert.equal(receiver.requests.length, count, 'a signal handler sends nothing itself');
    const record = JSON.parse(readFileSync(file(folders, 'diag-last-crash.json'), 'utf8'));
    assert.deepEqual(Object.keys(record), ['kind', 'message', 'ts']);
    assert.equal(record.kind, 'panic');
    assert.equal(record.message, 'panicked at <unknown>:0:0:\nfatal signal 11 (SIGSEGV)');
    assert.match(record.ts, /^\d+$/);

    const second = await started(folders);
    const [report] = reportsSince(count);
    assert.equal(report.kind, 'panic');
    assert.equal(report.message, record.message);
    assert.equal(report.uncleanExit, true);
    assert.deepEqual(report.metadata, { prevCrashTs: record.ts, softwareRender: true });
    assert.match(report.logTail, /app started/);
    assert.ok(!existsSync(file(folders, 'diag-last-crash.json')), 'reported once, then deleted');
    second.signal('SIGTERM');
    await second.waitExit();
  });

  it('sends nothing at all with telemetry off', async () => {
    const folders = makeFolders();
    mkdirSync(folders.appConfig, { recursive: true });
    writeFileSync(file(folders, 'settings.json'), '{"app":{"allowTelemetry":false}}');
    const count = receiver.requests.length;
    const first = await started(folders);
    first.signal('SIGSEGV');
    assert.equal((await first.waitExit()).code, 101);
    assert.ok(existsSync(file(folders, 'diag-last-crash.json')), 'the record is written all the same');
    const second = await started(folders);
    assert.equal(receiver.requests.length, count);
    second.signal('SIGTERM');
    await second.waitExit();
  });

  it('a receiver that never answers does not stop the start', async () => {
    const silent = await startReceiver({ answer: false });
    try {
      const app = launchProgram({ display, folders: makeFolders(), env: { SPRITE_API_BASE: silent.base } });
      await findWindow({ display, pid: app.pid, role: 'main' });
      assert.equal(silent.requests.length, 1, 'the start-up report was sent and given up');
      app.signal('SIGTERM');
      assert.equal((await app.waitExit()).code, 0);
    } finally {
      await silent.stop();
    }
  });

  it('a start that cannot open the display is no crash: the next starts report a beacon and keep the GPU', async () => {
    const folders = makeFolders();
    const count = receiver.requests.length;
    for (const attempt of [1, 2]) {
      const app = launchProgram({ display, folders, env: { SPRITE_API_BASE: receiver.base, DISPLAY: undefined } });
      const ended = await withTimeout(app.waitExit(), 60000, () => {
        throw new Error(`start ${attempt} without a display did not end\n${outputTail(app.entry)}`);
      });
      assert.deepEqual(ended, { code: 101, signal: null }, `start ${attempt} without a display`);
      assert.match(app.output().stdout, /cannot open the X display/);
      assert.ok(!existsSync(file(folders, 'diag-session.open')), `start ${attempt} left its session marker`);
    }
    const app = await started(folders);
    assert.deepEqual(reportsSince(count).map((r) => [r.kind, r.uncleanExit]),
      [['beacon', false], ['beacon', false], ['beacon', false]]);
    assert.ok(!existsSync(file(folders, 'render-software')), 'no software rendering after failed starts');
    app.signal('SIGTERM');
    await app.waitExit();
  });
});

describe('page errors of the real pages', () => {
  let display;
  let receiver;
  let driver;
  before(async () => {
    display = await startDisplay({});
    receiver = await startReceiver();
    driver = await webdriver({ display, folders: makeFolders(), env: { SPRITE_API_BASE: receiver.base } });
  });
  after(async () => {
    await driver?.stop();
    await receiver?.stop();
    await display?.stop();
  });

  const pageErrors = () => receiver.reports().filter((r) => r.kind === 'js_error');
  // The page's stacks name functions, not messages, so the functions carry the names to look for.
  const named = (reports, name) => reports.filter((r) => r.message.includes(name));
  // The filter compares with the last message handed over only, so a rejection's report between two of the
  // throws would rightly let the second through; the web view may dispatch the rejection after the first throw's
  // timer on a busy machine, so the throws are raised once the rejection's report is in.
  const raise = async () => {
    const before = named(pageErrors(), 'rejectedOnce').length;
    await driver.executeScript(`(function rejectedOnce() { return Promise.reject(new Error('rejected once')); })();`);
    await waitFor(() => named(pageErrors(), 'rejectedOnce').length > before, { what: 'the rejection\'s report' });
    await driver.executeScript(`
      for (let i = 0; i < 3; i += 1) setTimeout(function pageBoom() { throw new Error('page boom'); }, 0);`);
  };
  // Reports leave the page and the host in order: once a later error's report is in, any repeat would be too.
  let marks = 0;
  const allReportedBefore = async () => {
    const name = `pageMark${marks += 1}`;
    await driver.executeScript(`setTimeout(function ${name}() { throw new Error('${name}'); }, 0);`);
    await waitFor(() => named(pageErrors(), name).length, { what: `the report of ${name}` });
    return pageErrors().filter((r) => !/pageMark\d/.test(r.message));
  };

  it('reach the service once, not again within 8 seconds, from each page', async () => {
    await driver.navigate('critterpal://localhost/');
    await raise();
    await waitFor(() => named(pageErrors(), 'pageBoom').length && named(pageErrors(), 'rejectedOnce').length,
      { what: 'the page-error reports' });
    // A repeat would follow within milliseconds; what counts here is that none comes, so this one check waits a
    // while (a marker's report, tried instead, came back without the earlier reports on a busy machine).
    await sleep(1500);
    const main = pageErrors().filter((r) => !/pageMark\d/.test(r.message));
    assert.equal(named(main, 'pageBoom').length, 1, JSON.stringify(main));
    assert.equal(named(main, 'rejectedOnce').length, 1, JSON.stringify(main));
    const [boom] = named(main, 'pageBoom');
    assert.match(boom.metadata.source, /^\/ .*:\d+$/);
    assert.equal(boom.logTail, null);
    assert.equal(boom.uncleanExit, false);
    assert.deepEqual(named(main, 'rejectedOnce')[0].metadata, { source: '/ unhandledrejection' });

    await driver.navigate('critterpal://localhost/setting');
    await raise();
    await waitFor(() => named(pageErrors(), 'pageBoom').length === 2, { what: 'the settings page reports' });
    const setting = (await allReportedBefore()).slice(main.length);
    assert.equal(named(setting, 'pageBoom').length, 1, 'a new page has a filter of its own');
    assert.ok(setting.every((r) => r.metadata.source.startsWith('/setting ')), JSON.stringify(setting));
  });
});
