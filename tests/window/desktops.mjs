// Desktops made of Debian's own parts for the window tests: a window manager with a panel across the top of the
// screen (openbox with tint2, xfwm4 with xfce4-panel), the work area they publish and where they put a window.
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { run, startProcess, tempRoot, waitFor, giveUp } from './harness.mjs';

// The work area the window manager publishes: x, y, width, height of the first desktop.
export async function workArea(display) {
  const text = await run('xprop', ['-root', '_NET_WORKAREA'], { env: display.env }).catch(() => '');
  const m = /=\s*(\d+),\s*(\d+),\s*(\d+),\s*(\d+)/.exec(text);
  return m ? { x: Number(m[1]), y: Number(m[2]), width: Number(m[3]), height: Number(m[4]) } : null;
}

// Where the window manager put the top-level window: the frame that holds `id`, or the window itself.
export async function placed(display, id) {
  const text = await run('xwininfo', ['-id', id, '-frame'], { env: display.env });
  const field = (label) => Number(new RegExp(`^\\s*${label}:\\s*(-?\\d+)`, 'm').exec(text)?.[1]);
  return { x: field('Absolute upper-left X'), y: field('Absolute upper-left Y'), width: field('Width'), height: field('Height') };
}

async function managed(display, wm, name) {
  await waitFor(async () => {
    if (wm.exited) throw giveUp(`${name} exited: ${wm.stderr}`);
    return /_NET_SUPPORTING_WM_CHECK\(WINDOW\)/.test(await run('xprop', ['-root'], { env: display.env }).catch(() => ''));
  }, { what: `${name} to manage the screen` });
}

// Waits until the panel's strut shows in the work area, which then starts `top` px down.
async function panelArea(display, panel, name, top) {
  return waitFor(async () => {
    if (panel.exited) throw giveUp(`${name} exited: ${panel.stderr}`);
    const a = await workArea(display);
    return a && (top === undefined ? a.y > 0 : a.y === top) ? a : null;
  }, { what: `a work area below the top panel of ${name}` });
}

/** openbox, and a tint2 panel of `height` px across the top. */
export async function startOpenboxWithTint2(display, { height = 31 } = {}) {
  const root = tempRoot('critterpal-wm-');
  const panelConfig = join(root, 'tint2rc');
  writeFileSync(panelConfig, [
    'panel_items = T', 'panel_position = top center horizontal', `panel_size = 100% ${height}`,
    'panel_margin = 0 0', 'panel_padding = 0 0 0', 'panel_layer = top', 'panel_dock = 0', 'wm_menu = 0',
    'strut_policy = follow_size', 'autohide = 0', 'taskbar_mode = single_desktop', '',
  ].join('\n'));
  const wm = startProcess('openbox', ['--sm-disable'], { env: { ...display.env, HOME: root, XDG_CONFIG_HOME: root }, name: 'openbox' });
  await managed(display, wm, 'openbox');
  const panel = startProcess('tint2', ['-c', panelConfig], { env: { ...display.env, HOME: root }, name: 'tint2' });
  const area = await panelArea(display, panel, 'tint2', height);
  return { name: 'openbox with tint2', wm, panel, area };
}

// One xfce4-panel across the top holding one item (`plugin`, its xfconf value and properties), as xfconf stores a
// panel's layout.
export const xfcePanelXml = (size, plugin = '<property name="plugin-1" type="string" value="separator"><property name="expand" type="bool" value="true"/></property>') => `<?xml version="1.0" encoding="UTF-8"?>
<channel name="xfce4-panel" version="1.0">
  <property name="configver" type="int" value="2"/>
  <property name="panels" type="array">
    <value type="int" value="1"/>
    <property name="panel-1" type="empty">
      <property name="position" type="string" value="p=6;x=0;y=0"/>
      <property name="length" type="uint" value="100"/>
      <property name="position-locked" type="bool" value="true"/>
      <property name="size" type="uint" value="${size}"/>
      <property name="plugin-ids" type="array"><value type="int" value="1"/></property>
    </property>
  </property>
  <property name="plugins" type="empty">
    ${plugin}
  </property>
</channel>
`;

/** xfwm4 (its compositor left to the display's own) and an xfce4-panel of `size` px across the top. */
export async function startXfwmWithXfcePanel(display, { size = 26 } = {}) {
  const root = tempRoot('critterpal-xfce-');
  const channels = join(root, 'xfce4', 'xfconf', 'xfce-perchannel-xml');
  mkdirSync(channels, { recursive: true });
  writeFileSync(join(channels, 'xfce4-panel.xml'), xfcePanelXml(size));
  const env = { ...display.env, HOME: root, XDG_CONFIG_HOME: root, XDG_CACHE_HOME: join(root, 'cache') };
  // The settings daemon the display's bus starts for this desktop reads the panel's layout from the folder above.
  await run('dbus-update-activation-environment', ['HOME', 'XDG_CONFIG_HOME', 'XDG_CACHE_HOME'], { env });
  const wm = startProcess('xfwm4', ['--compositor=off', '--sm-client-disable'], { env, name: 'xfwm4' });
  await managed(display, wm, 'xfwm4');
  const panel = startProcess('xfce4-panel', ['--sm-client-disable'], { env, name: 'xfce4-panel' });
  const area = await panelArea(display, panel, 'xfce4-panel');
  return { name: 'xfwm4 with xfce4-panel', wm, panel, area };
}
