import { QueryClient } from '@tanstack/react-query';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { cleanup, render, waitFor } from '@testing-library/react';
import { startFakeHost } from './support/fakeHost';

afterEach(() => {
  cleanup();
  localStorage.clear();
  window.history.replaceState(null, '', '/');
});

// A fresh module graph, so a page chunk loads lazily again as on a real page load.
async function freshPage(path: string, storage: Record<string, string> = {}) {
  vi.resetModules();
  localStorage.clear();
  for (const [k, v] of Object.entries(storage)) localStorage.setItem(k, v);
  window.history.replaceState(null, '', path);
  const ipc = await import('../src/bridge/ipc');
  const host = startFakeHost({ install: ipc.setHostChannel });
  host.writeSettings({ language: storage.language ?? 'en' });
  const { PageTree } = await import('../src/pageRoot');
  const { i18n } = await import('../src/i18n/runtime');
  const { container } = render(<PageTree client={new QueryClient()} />);
  return { container, host, i18n };
}

const mounted = (container: HTMLElement) =>
  waitFor(() => {
    const page = container.querySelector('[data-page]');
    if (!page) throw new Error('page not mounted yet');
    return page as HTMLElement;
    // The first load of the settings chunk transforms the UI kit, which takes a while.
  }, { timeout: 20_000 });

describe('AppRoot', { timeout: 30_000 }, () => {
  it.each([
    ['/', 'overlay', {}, 'transparent'],
    ['/setting', 'setting', {}, '#fff'],
    ['/setting/?tab=2#top', 'setting', { theme: 'light' }, '#fff'],
    ['/setting', 'setting', { theme: 'dark' }, '#141517'],
    ['/', 'overlay', { theme: 'dark' }, 'transparent'],
  ])('on %s shows the %s page; with local storage %j its loading block is %s', async (path, page, storage, colour) => {
    const { container } = await freshPage(path, storage);
    const fallback = container.querySelector<HTMLElement>('[data-loading]');
    expect(fallback?.style.background).toBe(colour);
    expect(fallback?.style.width).toBe('100%');
    expect(fallback?.style.height).toBe('100vh');
    expect((await mounted(container)).dataset.page).toBe(page);
    expect(container.querySelector('[data-loading]')).toBeNull();
  });

  it.each(['/unknown/path', '/settings', '/index.html'])('on %s renders nothing and still loads the settings', async (path) => {
    const { container, host } = await freshPage(path);
    await waitFor(() => expect(host.commands()).toContain('plugin:autostart|is_enabled'));
    expect(container.innerHTML).toBe('');
  });

  it.each([
    ['en', 'Photo desktop mates', 'My Mates', 'CritterPal · Sign in'],
    ['zh', '照片桌面伙伴', '我的伙伴', 'CritterPal · 点击登录'],
    ['ja', '写真デスクトップメイト', 'マイメイト', 'CritterPal · ログイン'],
  ])('renders both pages in %s', async (language, subtitle, firstTab, pillLabel) => {
    const storage = { language, languageAutoDetected: 'false' };
    const setting = await freshPage('/setting', storage);
    await mounted(setting.container);
    await waitFor(() => expect(setting.container.textContent).toContain(subtitle));
    expect(setting.container.querySelector('[data-tab="MySprites"]')?.textContent).toBe(firstTab);
    cleanup();
    const overlay = await freshPage('/', storage);
    const page = await mounted(overlay.container);
    // Not signed in: the overlay shows only its pill, labelled in the page's language.
    await waitFor(() => expect(page.querySelector('[data-overlay="activation-pill"]')?.textContent).toBe(pillLabel));
    expect(page.textContent).toBe(pillLabel);
  });

  it('switches to the language the file settles on once the settings have loaded', async () => {
    vi.resetModules();
    const { container, host, i18n } = await freshPage('/setting', { language: 'en', languageAutoDetected: 'false' });
    host.writeSettings({ language: 'ja' });
    await mounted(container);
    await waitFor(() => expect(i18n.language).toBe('ja'));
    await waitFor(() => expect(container.textContent).toContain('写真デスクトップメイト'));
  });
});

describe('page root', () => {
  it('cancels the context menu on the whole document', async () => {
    const { blockContextMenu } = await import('../src/pageRoot');
    blockContextMenu(document);
    const event = new MouseEvent('contextmenu', { bubbles: true, cancelable: true });
    document.body.dispatchEvent(event);
    expect(event.defaultPrevented).toBe(true);
  });
});
