import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, describe, expect, it, vi } from 'vitest';
import { setHostChannel } from '../../src/bridge/ipc';
import { i18n } from '../../src/i18n/runtime';
import { en } from '../../src/i18n/tables/en';
import { zh } from '../../src/i18n/tables/zh';
import { ProductsTab } from '../../src/pages/setting/ProductsAbout';
import { installFetch, json } from '../engine/fakeFetch';
import { settingsHost } from './settingsHost';

const SITE_CONFIG = {
  cs_overseas_crisp_id: 'site-7',
  cs_domestic_link: 'https://support.velbrin.example/wechat',
  cs_email: 'help@velbrin.example',
};
const NO_OPENER = 'cannot start xdg-open: No such file or directory';

afterEach(() => {
  cleanup();
  setHostChannel(null);
  vi.unstubAllGlobals();
});

// The Products tab with the service's support channels, on a host whose opener replies `opener`.
async function mountProducts(language: string, opener: () => { ok?: unknown; err?: string }) {
  await i18n.changeLanguage(language);
  const { calls } = settingsHost({ open_url: opener });
  installFetch((request) => (request.url.endsWith('/order/site-config') ? json(SITE_CONFIG) : json({}, 404, 'Not Found')));
  const view = render(<ProductsTab />);
  await waitFor(() => expect(view.container.querySelector('[data-support=email]')).not.toBeNull());
  const opened = () => calls.filter((c) => c.cmd === 'open_url').map((c) => c.args.url);
  return { ...view, opened };
}

// The host's replies here are promise chains only: one turn of the task queue has run them all.
const repliesHandled = () => act(() => new Promise<void>((resolve) => setTimeout(resolve, 0)));
const notice = (container: HTMLElement) => container.querySelector('.cp-products-unopened');
const addressShown = (container: HTMLElement) => container.querySelector<HTMLInputElement>('.cp-unopened-address')?.value;

const PLACES = [
  ['Visit on a product card', 'en', '[data-product=storybook] .cp-product-btn', 'https://storybook.velbrin.example', 'https://storybook.velbrin.example', en],
  ['Visit on this app\'s card', 'en', '[data-product=sprite] .cp-product-btn', 'https://critterpal.example', 'https://critterpal.example', en],
  ['live chat', 'en', '[data-support=chat]', 'https://go.crisp.chat/chat/embed/?website_id=site-7', 'https://go.crisp.chat/chat/embed/?website_id=site-7', en],
  ['WeChat support in Chinese', 'zh', '[data-support=chat]', 'https://support.velbrin.example/wechat', 'https://support.velbrin.example/wechat', zh],
  ['email, shown as the bare address', 'en', '[data-support=email]', 'mailto:help@velbrin.example', 'help@velbrin.example', en],
] as const;

describe('the Products tab and a failing opener', () => {
  it.each(PLACES)('%s: says the address could not be opened and shows it to copy', async (_place, language, button, sent, shown, texts) => {
    const { container, opened } = await mountProducts(language, () => ({ err: NO_OPENER }));
    expect(notice(container)).toBeNull();
    fireEvent.click(container.querySelector(button)!);
    await waitFor(() => expect(addressShown(container)).toBe(shown));
    expect(opened()).toEqual([sent]);
    expect(notice(container)!.textContent).toContain(texts['products.openFailed']);
  });

  it.each(PLACES)('%s: says nothing when the opener shows the address', async (_place, language, button, sent) => {
    const { container, opened } = await mountProducts(language, () => ({ ok: null }));
    fireEvent.click(container.querySelector(button)!);
    expect(opened()).toEqual([sent]);
    await repliesHandled();
    expect(notice(container)).toBeNull();
  });

  it('a later click that opens takes the message away', async () => {
    let failing = true;
    const { container } = await mountProducts('en', () => (failing ? { err: NO_OPENER } : { ok: null }));
    fireEvent.click(container.querySelector('[data-support=email]')!);
    await waitFor(() => expect(addressShown(container)).toBe('help@velbrin.example'));
    failing = false;
    fireEvent.click(container.querySelector('[data-product=portal] .cp-product-btn')!);
    await waitFor(() => expect(notice(container)).toBeNull());
  });
});
