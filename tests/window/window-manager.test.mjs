// The overlay under a real window manager (openbox) with a panel across the top of the screen (tint2, 31 px):
// the overlay still covers its monitor's whole frame, and stays there.
import { describe, it, before, after } from 'node:test';
import assert from 'node:assert/strict';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startDisplay, launchProgram, findWindow, startProcess, run, tempRoot, waitFor, giveUp } from './harness.mjs';

const PANEL_HEIGHT = 31;

// The work area the window manager publishes: x, y, width, height of the first desktop.
async function workArea(display) {
  const text = await run('xprop', ['-root', '_NET_WORKAREA'], { env: display.env }).catch(() => '');
  const m = /=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)/.exec(text);
  return m ? { x: Number(m[1]), y: Number(m[2]), width: Number(m[3]), height: Number(m[4]) } : null;
}

// Where the window manager put the top-level window: the frame that holds `id`, or the window itself.
async function placed(display, id) {
  const text = await run('xwininfo', ['-id', id, '-frame'], { env: display.env });
  const field = (label) => Number(new RegExp(`^\\s*${label}:\\s*(-?\\d+)`, 'm').exec(text)?.[1]);
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
}

async function startWindowManagerWithPanel(display) {
  const root = tempRoot('critterpal-wm-');
  const panelConfig = join(root, 'tint2rc');
  writeFileSync(panelConfig, [
    'panel_items = T', 'panel_position = top center horizontal', `panel_size = 100% ${PANEL_HEIGHT}`,
    'panel_margin = 0 0', 'panel_padding = 0 0 0', 'panel_layer = top', 'panel_dock = 0', 'wm_menu = 0',
    'strut_policy = follow_size', 'autohide = 0', 'taskbar_mode = single_desktop', '',
  ].join('\n'));
  const wm = startProcess('openbox', ['--sm-disable'], { env: { ...display.env, HOME: root, XDG_CONFIG_HOME: root }, name: 'openbox' });
  await waitFor(async () => {
    if (wm.exited) throw giveUp(`openbox exited: ${wm.stderr}`);
    return /_NET_SUPPORTING_WM_CHECK\(WINDOW\)/.test(await run('xprop', ['-root'], { env: display.env }).catch(() => ''));
  }, { what: 'openbox to manage the screen' });
  const panel = startProcess('tint2', ['-c', panelConfig], { env: { ...display.env, HOME: root }, name: 'tint2' });
  const area = await waitFor(async () => {
    if (panel.exited) throw giveUp(`tint2 exited: ${panel.stderr}`);
    const a = await workArea(display);
    return a && a.y === PANEL_HEIGHT ? a : null;
  }, { what: `a work area below a ${PANEL_HEIGHT} px panel` });
  return { wm, panel, area };
}

describe('the overlay under a window manager with a top panel', () => {
  let display, desktop, program;

  before(async () => {
    display = await startDisplay({ width: 1280, height: 800 });
    desktop = await startWindowManagerWithPanel(display);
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
