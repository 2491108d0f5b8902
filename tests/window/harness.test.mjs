// The harness itself, checked against the fixture window alone (no program binary needed).
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { fileURLToPath } from 'node:url';
import {
  startDisplay, startFixture, findWindow, colorClose, colorText, pidAlive,
} from './harness.mjs';

const BACKGROUND = { r: 0x33, g: 0x66, b: 0xcc };
const FIXTURE = { r: 0xff, g: 0x80, b: 0x00 };

describe('harness defaults', () => {
  it('finds the program and the fixture in the test build of its own repository', () => {
    const env = { ...process.env };
    delete env.CRITTERPAL_BIN;
    delete env.CRITTERPAL_XFIXTURE;
    const harness = new URL('./harness.mjs', import.meta.url).href;
    const printed = execFileSync(process.execPath, ['--input-type=module', '-e',
      `import { paths } from ${JSON.stringify(harness)}; console.log(JSON.stringify(paths)); process.exit(0);`],
    { env, encoding: 'utf8' });
    const paths = JSON.parse(printed.trim().split('\n').at(-1));
    const build = fileURLToPath(new URL('../../build/test/', import.meta.url));
    assert.equal(paths.binary, join(build, 'critterpal'));
    assert.equal(paths.xfixture, join(build, 'tests', 'tools', 'critterpal-xfixture'));
  });
});

describe('window test harness', () => {
  let display;
  let fixture;
  const rect = { x: 100, y: 80, width: 300, height: 200 };

  before(async () => {
    display = await startDisplay({ width: 1024, height: 768, background: colorText(BACKGROUND) });
    fixture = await startFixture({ display, geometry: rect, color: colorText(FIXTURE), name: 'harness-probe' });
  });

  after(async () => {
    const pids = [fixture?.pid, display?.xvfb.child.pid, display?.compositor.child.pid].filter(Boolean);
    await fixture?.stop();
    await display?.stop();
    for (const pid of pids) assert.equal(pidAlive(pid), false, `process ${pid} still running`);
  });

  it('reads the root colour and the fixture colour back from the composited screen', async () => {
    const pixels = await display.pixelsIn({ x: rect.x - 10, y: rect.y - 10, width: rect.width + 20, height: 20 });
    assert.ok(colorClose(pixels.at(0, 0), BACKGROUND), `outside: ${colorText(pixels.at(0, 0))}`);
    assert.ok(colorClose(pixels.at(15, 15), FIXTURE), `inside: ${colorText(pixels.at(15, 15))}`);
    assert.ok(colorClose(pixels.at(rect.width + 15, 15), BACKGROUND));
  });

  it('finds the fixture by pid and reads its properties and geometry', async () => {
    const id = await findWindow({ display, pid: fixture.pid });
    assert.equal(Number(id), Number(fixture.windowId));
    const props = await display.windowProps(id);
    assert.equal(props.title, 'harness-probe');
    assert.deepEqual(props.wmClass, ['critterpal-xfixture', 'CritterpalXfixture']);
    assert.equal(props.pid, fixture.pid);
    const geo = await display.geometry(id);
    assert.deepEqual([geo.x, geo.y, geo.width, geo.height, geo.depth], [rect.x, rect.y, rect.width, rect.height, 24]);
    assert.equal(geo.mapState, 'IsViewable');
    await assert.rejects(findWindow({ display, pid: fixture.pid, role: 'main', timeoutMs: 300 }), /timed out/);
  });

  it('reports clicks on the fixture with window-relative coordinates', async () => {
    await display.click(rect.x + 12, rect.y + 34, 1);
    await display.click(rect.x + 250, rect.y + 150, 3);
    assert.deepEqual(await fixture.waitForPresses(2), [{ button: 1, x: 12, y: 34 }, { button: 3, x: 250, y: 150 }]);
  });

  it('splits the screen into two RandR monitors', async () => {
    const monitors = await display.setMonitors([
      { name: 'left', x: 0, y: 0, width: 512, height: 768 },
      { name: 'right', x: 512, y: 0, width: 512, height: 768 },
    ]);
    assert.deepEqual(monitors.map(({ name, x, y, width, height }) => ({ name, x, y, width, height })), [
      { name: 'left', x: 0, y: 0, width: 512, height: 768 },
      { name: 'right', x: 512, y: 0, width: 512, height: 768 },
    ]);
  });

  it('stops the fixture on SIGTERM', async () => {
    const pid = fixture.pid;
    const exited = await fixture.stop();
    assert.deepEqual(exited, { code: 0, signal: null });
    assert.equal(pidAlive(pid), false);
    const remaining = execFileSync('ps', ['-o', 'pid=', '--ppid', String(process.pid)], { encoding: 'utf8' });
    assert.ok(!remaining.split('\n').map(Number).includes(pid));
  });
});
