import { cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { BrowserRouter } from 'react-router';
import { setHostChannel, type HostChannel } from '../../src/bridge/ipc';
import { i18n } from '../../src/i18n/runtime';
import SettingWindow from '../../src/pages/SettingWindow';
import { forgetAppVersion } from '../../src/pages/setting/appVersion';
import { resetSignIn } from '../../src/pages/setting/signInState';
import { useSettingTabStore } from '../../src/pages/setting/tabStore';
import { SettingTab } from '../../src/pages/setting/appTypes';
import { TOKEN_ACCOUNT } from '../../src/engine/credentials';
import { startFakeHost, type FakeHost } from '../support/fakeHost';
import { installFetch, json } from '../engine/fakeFetch';

let host: FakeHost;
// The channel the engine's fake host installs, kept so that the extra services can wrap it.
let captured: HostChannel | null = null;
let emitted: Array<{ event: string; payload: unknown }>;
let versionReads = 0;

// The engine's fake host plus the window, event, log and app services the window's shell calls.
beforeEach(async () => {
  host = startFakeHost();
  resetSignIn();
  forgetAppVersion();
  versionReads = 0;
  emitted = [];
  const post = async (message: string, inner: (m: string) => Promise<string>) => {
    const { cmd, args } = JSON.parse(message) as { cmd: string; args: Record<string, unknown> };
    if (cmd === 'plugin:window|get_all_windows') return JSON.stringify({ ok: ['main', 'setting'] });
    if (cmd === 'plugin:event|emit') return emitted.push({ event: String(args.event), payload: args.payload }), JSON.stringify({ ok: null });
    if (cmd === 'plugin:log|log') return JSON.stringify({ ok: null });
    if (cmd === 'plugin:app|version') return versionReads++, JSON.stringify({ ok: '1.4.2' });
    if (cmd === 'list_monitors') return JSON.stringify({ ok: [] });
    if (cmd === 'plugin:fs|exists' && !('baseDir' in args)) return JSON.stringify({ ok: false });
    return inner(message);
  };
  const inner = captured!;
  setHostChannel({ ...inner, post: (m) => post(m, inner.post) });
  installFetch((r) => (r.url.endsWith('/auth/login') ? json({ accessToken: 'tok', user: { email: 'a@b.c' } }) : json({ message: 'not authenticated' }, 401)));
  await i18n.changeLanguage('en');
  useSettingTabStore.setState({ activeTab: 0 });
});
afterEach(() => {
  cleanup();
  host.dispose();
  vi.unstubAllGlobals();
  window.history.replaceState(null, '', '/');
});

vi.mock('../../src/bridge/ipc', async (importOriginal) => {
  const real = await importOriginal<typeof import('../../src/bridge/ipc')>();
  return {
    ...real,
    setHostChannel: (c: HostChannel | null) => {
      if (c && !captured) captured = c;
      real.setHostChannel(c);
      if (!c) captured = null;
    },
  };
});

function mount(path: string) {
  window.history.replaceState(null, '', path);
  return render(
    <BrowserRouter>
      <SettingWindow />
    </BrowserRouter>,
  );
}

const activeTab = (c: HTMLElement) => c.querySelector<HTMLElement>('.cp-nav-item.is-active')?.dataset.tab ?? null;

// Signing in mounts the tab again with the UI kit's heavier rows: a busy machine needs more than the default 5 s.
describe('settings window shell', { timeout: 20_000 }, () => {
  it.each([
    ['/setting?tab=2', 'Products', 'Product Family'],
    ['/setting?tab=3', 'About', 'About'],
    ['/setting?tab=7', null, 'My Sprites'],
    ['/setting?tab=abc', null, 'My Sprites'],
    ['/setting', 'MySprites', 'My Sprites'],
  ])('%s marks %s active and shows the panel %j', async (path, tab, title) => {
    const { container } = mount(path);
    await waitFor(() => expect(container.querySelector('.cp-title-text')?.textContent).toBe(title));
    expect(activeTab(container)).toBe(tab);
    await waitFor(() => expect(container.querySelector('.cp-sidebar-foot')?.textContent).toBe('v1.4.2'));
  });

  it('reads the version once for the sidebar and the About tab', async () => {
    const { container } = mount('/setting?tab=3');
    await waitFor(() => expect(container.querySelector('.cp-about-version')?.textContent).toBe('v1.4.2'));
    await waitFor(() => expect(container.querySelector('.cp-sidebar-foot')?.textContent).toBe('v1.4.2'));
    expect(versionReads).toBe(1);
  });

  it('a clicked tab goes into the address with the other parameters kept', async () => {
    const { container } = mount('/setting?keep=1');
    fireEvent.click(container.querySelector('.cp-nav-item[data-tab=About]')!);
    await waitFor(() => expect(activeTab(container)).toBe('About'));
    expect(new URLSearchParams(window.location.search).get('tab')).toBe('3');
    expect(new URLSearchParams(window.location.search).get('keep')).toBe('1');
  });

  // A tab's panel is the element after the title in the panel box; each insertion of one is a mount, named by
  // its own class or its first child's.
  function countPanelMounts(container: HTMLElement): string[] {
    const mounts: string[] = [];
    const observer = new MutationObserver((records) => {
      for (const record of records) {
        for (const node of record.addedNodes) if (node instanceof HTMLElement && !node.classList.contains('cp-title')) mounts.push(node.className || (node.firstElementChild?.className ?? ''));
      }
    });
    observer.observe(container.querySelector('.cp-panel')!, { childList: true });
    observers.push(observer);
    return mounts;
  }
  const observers: MutationObserver[] = [];
  afterEach(() => observers.splice(0).forEach((o) => o.disconnect()));

  it.each([
    ['/setting?tab=2', '.cp-product-card', 'About', 'cp-about'],
    ['/setting', '[data-state=needLogin]', 'Products', 'cp-products'],
  ])('from %s showing %s a click on %s mounts that tab once and the old one never again', async (path, settled, tab, panelClass) => {
    const { container } = mount(path);
    await waitFor(() => expect(container.querySelector('.cp-sidebar-foot')?.textContent).toBe('v1.4.2'));
    await waitFor(() => expect(container.querySelector(settled)).not.toBeNull());
    const mounts = countPanelMounts(container);
    fireEvent.click(container.querySelector(`.cp-nav-item[data-tab=${tab}]`)!);
    await waitFor(() => expect(activeTab(container)).toBe(tab));
    await waitFor(() => expect(container.querySelector(`.cp-panel .${panelClass}`)).not.toBeNull());
    expect(mounts.map((m) => m.split(' ')[0])).toEqual([panelClass]);
    expect(useSettingTabStore.getState().activeTab).toBe(SettingTab[tab as keyof typeof SettingTab]);
  });

  it('Back and Forward right after a click show the tab the address names', async () => {
    const { container } = mount('/setting');
    await waitFor(() => expect(activeTab(container)).toBe('MySprites'));
    fireEvent.click(container.querySelector('.cp-nav-item[data-tab=About]')!);
    window.history.back();
    await waitFor(() => expect(window.location.search).toBe(''));
    await waitFor(() => expect(activeTab(container)).toBe('MySprites'));
    window.history.forward();
    await waitFor(() => expect(new URLSearchParams(window.location.search).get('tab')).toBe('3'));
    await waitFor(() => expect(activeTab(container)).toBe('About'));
    fireEvent.click(container.querySelector('.cp-nav-item[data-tab=Settings]')!);
    window.history.back();
    await waitFor(() => expect(new URLSearchParams(window.location.search).get('tab')).toBe('3'));
    await waitFor(() => expect(activeTab(container)).toBe('About'));
    expect(container.querySelector('.cp-title-text')?.textContent).toBe('About');
  });

  it('signed out shows the sign-in card; signing in removes it and tells the overlay to reload', async () => {
    const { container } = mount('/setting?tab=1');
    await waitFor(() => expect(container.querySelector('.cp-login-card')).not.toBeNull());
    fireEvent.change(container.querySelector('input[type=email]')!, { target: { value: 'a@b.c' } });
    fireEvent.change(container.querySelector('input[type=password]')!, { target: { value: 'pw' } });
    fireEvent.click(container.querySelector('.cp-login-primary')!);
    await waitFor(() => expect(container.querySelector('.cp-login-card')).toBeNull());
    await waitFor(() =>
      expect(emitted).toContainEqual({ event: 'settingWindowToPetOverlay', payload: { message: 'setting-changed', dispatchType: 'Change active pet', value: '' } }),
    );
    expect(activeTab(container)).toBe('Settings');
  });

  it('a stored token the service refuses signs out to the sign-in card and tells the overlay', async () => {
    host.secrets.set(TOKEN_ACCOUNT, 'revoked-token');
    const { container } = mount('/setting');
    await waitFor(() => expect(container.querySelector('.cp-login-card')).not.toBeNull());
    expect(host.secrets.has(TOKEN_ACCOUNT)).toBe(false);
    expect(container.querySelector('[data-page=setting]')?.getAttribute('data-signed-in')).toBe('out');
    expect(emitted).toContainEqual({ event: 'settingWindowToPetOverlay', payload: { message: 'setting-changed', dispatchType: 'Change active pet', value: '' } });
  });

  it('after signing in, My sprites loads again for the account instead of keeping the sign-in notice', async () => {
    installFetch((r) =>
      r.url.endsWith('/auth/login')
        ? json({ accessToken: 'tok', user: { email: 'a@b.c' } })
        : r.url.endsWith('/sprite') && r.headers.Authorization === 'Bearer tok'
          ? json([])
          : json({ message: 'not authenticated' }, 401),
    );
    const { container } = mount('/setting');
    await waitFor(() => expect(container.querySelector('.cp-login-card')).not.toBeNull());
    await waitFor(() => expect(container.querySelector('[data-state=needLogin]')).not.toBeNull());
    fireEvent.change(container.querySelector('input[type=email]')!, { target: { value: 'a@b.c' } });
    fireEvent.change(container.querySelector('input[type=password]')!, { target: { value: 'pw' } });
    fireEvent.click(container.querySelector('.cp-login-primary')!);
    await waitFor(() => expect(container.querySelector('.cp-sprites[data-state=ready]')).not.toBeNull());
    expect(container.querySelector('[data-state=needLogin]')).toBeNull();
    expect(container.querySelector('.cp-login-card')).toBeNull();
  });
});
