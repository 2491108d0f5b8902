// The tray icon in a real tray host: xfce4-panel's Status Tray under xfwm4. A primary click on the icon opens no
// menu (the panel sends Activate, which does nothing); a secondary click opens the program's menu, and an
// entry chosen there acts. What the panel asks the program is read from the session bus with dbus-monitor.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, launchProgram, startProcess, waitFor, findWindow, xdotool, outputTail } from './harness.mjs';
import { startXfceDesktop } from './xfce-desktop.mjs';

// The method calls to the icon and its menu, one record each.
function busRecords(text) {
  const records = [];
  for (const line of text.split('\n')) {
    const head = /^(method call) .*?sender=(\S+) -> destination=(\S+) .*member=(\w+)/.exec(line);
    if (head) records.push({ kind: head[1], sender: head[2], destination: head[3], member: head[4] });
  }
  return records;
}

describe('tray icon in xfce4-panel', () => {
  let display, desktop, monitor, program;
  before(async () => {
    display = await startDisplay({ width: 1024, height: 700 });
    desktop = await startXfceDesktop(display);
    // Line-buffered, so each message reaches the test as it is seen.
    monitor = startProcess('stdbuf', ['-oL', 'dbus-monitor', '--session', "type='method_call',interface='org.kde.StatusNotifierItem'",
      "type='method_call',interface='com.canonical.dbusmenu'"],
    { env: display.env, name: 'dbus-monitor' });
    program = launchProgram({ display });
  });
  after(async () => {
    await program?.stop();
    await monitor?.stop();
    await desktop?.stop();
    await display?.stop();
  });

  it('opens no menu on a primary click, the menu on a secondary click, and acts on the entry chosen', async () => {
    const area = await waitFor(async () => {
      if (program.exited()) throw new Error(`the program exited\n${outputTail(program.entry)}`);
      const found = await desktop.trayArea();
      return found && found.width >= 16 ? found : null;
    }, { what: 'the icon in the panel' });
    const x = area.x + Math.floor(area.width / 2), y = area.y + Math.floor(area.height / 2);
    const records = () => busRecords(monitor.stdout);
    const menuShows = () => records().filter((r) => r.kind === 'method call' && /^AboutToShow/.test(r.member ?? ''));
    await findWindow({ display, pid: program.pid, role: 'main' });

    // A click that comes before the panel made the icon's button ready is lost: clicked again until one arrives.
    // The panel asks for no reply: what it does next it decides from ItemIsMenu alone.
    await waitFor(async () => {
      const call = records().find((r) => r.kind === 'method call' && r.member === 'Activate');
      if (!call) await xdotool(display, ['mousemove', String(x), String(y), 'click', '1']);
      return call;
    }, { intervalMs: 1000, what: 'the panel to send Activate on the primary click' });
    assert.deepEqual(await desktop.openMenus(), [], 'no menu after the primary click');
    // A menu opened by the primary click too would have been asked for its entries before the secondary click.
    assert.equal(menuShows().length, 0, 'no menu asked for by the primary click');

    await xdotool(display, ['click', '3']);
    await waitFor(async () => (await desktop.openMenus()).length === 1, { what: 'the menu after the secondary click' });
    assert.ok(menuShows().length >= 1, 'the menu was asked for by the secondary click');

    // Down eight times: the eighth entry, Settings (separators are passed over).
    await xdotool(display, ['key', '--delay', '60', ...Array(8).fill('Down'), 'Return']);
    await findWindow({ display, pid: program.pid, role: 'setting' });
    await waitFor(async () => (await desktop.openMenus()).length === 0, { what: 'the menu to close' });
    assert.equal(program.exited(), null);
  });
});
