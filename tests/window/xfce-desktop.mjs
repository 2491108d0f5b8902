// An Xfce desktop on a test display, as Debian ships its parts: xfwm4 (without its compositor, as the display runs
// xcompmgr) and xfce4-panel with one panel across the top that holds the Status Tray item. Their settings live in
// a throw-away folder, read by an xfconfd started here (one started by the bus would read the user's own).
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProcess, waitFor, giveUp, run, tempRoot } from './harness.mjs';
import { xfcePanelXml } from './desktops.mjs';

const panelSettings = (size) => xfcePanelXml(size, '<property name="plugin-1" type="string" value="systray"/>');

export async function nameOwned(env, name) {
  const reply = await run('dbus-send', ['--session', '--print-reply', '--dest=org.freedesktop.DBus', '/org/freedesktop/DBus',
    'org.freedesktop.DBus.NameHasOwner', `string:${name}`], { env }).catch(() => '');
  return /boolean true/.test(reply);
}

// The program the bus would start for xfconf, as its service file names it.
function xfconfDaemon() {
  const service = readFileSync('/usr/share/dbus-1/services/org.xfce.Xfconf.service', 'utf8');
  return /^Exec=(\S+)/m.exec(service)[1];
}

export async function startXfceDesktop(display, { panelSize = 28 } = {}) {
  const root = tempRoot('critterpal-xfce-');
  const channels = join(root, 'xfce4/xfconf/xfce-perchannel-xml');
  mkdirSync(channels, { recursive: true });
  writeFileSync(join(channels, 'xfce4-panel.xml'), panelSettings(panelSize));
  const env = { ...display.env, HOME: root, XDG_CONFIG_HOME: root, XDG_CACHE_HOME: join(root, 'cache'),
    XDG_DATA_HOME: join(root, 'data') };
  const started = [];
  const start = (command, args, name) => {
    const entry = startProcess(command, args, { env, name });
    started.push(entry);
    return entry;
  };
  const alive = (entry) => { if (entry.exited) throw giveUp(`${entry.name ?? 'a desktop part'} exited: ${entry.stderr}`); };

  const xfconf = start(xfconfDaemon(), [], 'xfconfd');
  await waitFor(async () => { alive(xfconf); return nameOwned(env, 'org.xfce.Xfconf'); }, { what: 'xfconfd on the bus' });
  const wm = start('xfwm4', ['--compositor=off'], 'xfwm4');
  await waitFor(async () => {
    alive(wm);
    return /window id # 0x/.test(await run('xprop', ['-root', '_NET_SUPPORTING_WM_CHECK'], { env }).catch(() => ''));
  }, { timeoutMs: 60000, what: 'xfwm4 to manage the screen' });
  const panel = start('xfce4-panel', [], 'xfce4-panel');
  await waitFor(async () => { alive(panel); return nameOwned(env, 'org.kde.StatusNotifierWatcher'); },
    { timeoutMs: 60000, what: 'the panel\'s Status Tray to watch for items' });

  // The Status Tray item runs in its own process and window inside the panel; it widens as icons arrive.
  const trayArea = async () => {
    const tree = await run('xwininfo', ['-root', '-tree'], { env });
    const pattern = /"wrapper-2\.0": \("wrapper-2\.0" "Wrapper-2\.0"\)\s+(\d+)x(\d+)\+-?\d+\+-?\d+\s+\+(-?\d+)\+(-?\d+)/g;
    for (const [, width, height, x, y] of tree.matchAll(pattern)) {
      const area = { width: Number(width), height: Number(height), x: Number(x), y: Number(y) };
      if (area.y === 0 && area.height >= panelSize - 4) return area;
    }
    return null;
  };
  // Menus the panel shows: its own top-level windows, mapped, taller than the panel.
  const openMenus = async () => {
    const children = await run('xwininfo', ['-root', '-children'], { env });
    const menus = [];
    for (const [, id, width, height] of children.matchAll(/(0x[0-9a-f]+) "wrapper-2\.0": \("wrapper-2\.0" "Wrapper-2\.0"\)\s+(\d+)x(\d+)/g)) {
      if (Number(height) <= panelSize || Number(width) < 50) continue;
      if (!/IsViewable/.test(await run('xwininfo', ['-id', id], { env }).catch(() => ''))) continue;
      // The icon's tooltip is a window of the panel too.
      const type = await run('xprop', ['-id', id, '_NET_WM_WINDOW_TYPE'], { env }).catch(() => '');
      if (!/_TOOLTIP/.test(type)) menus.push(id);
    }
    return menus;
  };
  return {
    env, panelSize, trayArea, openMenus,
    stop: async () => { for (const entry of started.reverse()) await entry.stop(); },
  };
}
