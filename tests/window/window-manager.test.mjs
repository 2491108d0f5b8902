// The overlay under a real window manager (openbox) with a panel across the top of the screen (tint2, 31 px):
// the overlay still covers its monitor's whole frame, and stays there.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { startDisplay, launchProgram, findWindow, run, waitFor } from './harness.mjs';
import { placed, startOpenboxWithTint2 } from './desktops.mjs';

const PANEL_HEIGHT = 31;

describe('the overlay under a window manager with a top panel', () => {
  let display, desktop, program;

  before(async () => {
    display = await startDisplay({ width: 1280, height: 800 });
    desktop = await startOpenboxWithTint2(display, { height: PANEL_HEIGHT });
  });
  after(async () => {
    await program?.stop();
    await display?.stop();
  });

  it('covers the whole monitor frame, panel included, and stays there', async () => {
    assert.deepEqual(desktop.area, { x: 0, y: PANEL_HEIGHT, width: 1280, height: 800 - PANEL_HEIGHT });
    program = launchProgram({ display });
    const overlay = await findWindow({ display, pid: program.pid, role: 'main', timeoutMs: 60000 });
    const want = { x: 0, y: 0, width: 1280, height: 800 };
    await waitFor(async () => JSON.stringify(await placed(display, overlay)) === JSON.stringify(want),
      { what: 'the overlay on the whole frame', timeoutMs: 60000 }).catch(async (error) => {
      error.message += `; placed at ${JSON.stringify(await placed(display, overlay))}`;
      throw error;
    });
    // A window manager that moves it once more (as on a second look at the struts) does not keep it there.
    await run('xdotool', ['windowmove', overlay, '0', String(PANEL_HEIGHT)], { env: display.env });
    await waitFor(async () => JSON.stringify(await placed(display, overlay)) === JSON.stringify(want),
      { what: 'the overlay back on the whole frame', timeoutMs: 60000 }).catch(async (error) => {
      error.message += `; placed at ${JSON.stringify(await placed(display, overlay))}`;
      throw error;
    });
  });
});
