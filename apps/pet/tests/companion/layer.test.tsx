import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setHostChannel } from '../../src/bridge/ipc';
import { i18n } from '../../src/i18n/runtime';
import { en } from '../../src/i18n/tables/en';
import { CompanionLayer } from '../../src/pages/overlay/companion/CompanionLayer';
import { createCompanion, type CompanionInstance } from '../../src/pages/overlay/companion/companion';
import { forgetCompanionStore } from '../../src/pages/overlay/companion/companionStorage';
import type { OverlayHandle } from '../../src/pages/overlay/seams';
import type { OverlayMode } from '../../src/pages/overlay/types';
import { startFakeHost } from '../support/fakeHost';
import { memoryStorage, testContext } from './support';

function fakeOverlay() {
  const state = { mode: 'normal' as OverlayMode, suppressed: false, opacity: 1, locked: false, homeX: null as number | null };
  const listeners = new Set<() => void>();
  const changed = () => listeners.forEach((l) => l());
  const handle = {
    loadState: () => 'ready',
    mode: () => state.mode,
    setMode: (m: OverlayMode) => ((state.mode = m), changed()),
    suppressed: () => state.suppressed,
    setSuppressed: (v: boolean) => ((state.suppressed = v), changed()),
    hidden: () => false,
    hideFor15Min: () => undefined,
    homeX: () => state.homeX,
    setHomeX: (x: number | null) => ((state.homeX = x), changed()),
    locked: () => state.locked,
    setLocked: (l: boolean) => ((state.locked = l), changed()),
    opacity: () => state.opacity,
    setOpacity: (o: number) => ((state.opacity = o), changed()),
    nickname: () => '',
    activeSpriteId: () => null,
    activeManifest: () => null,
    voiceMap: () => undefined,
    mainRenderer: () => null,
    mainController: () => null,
    behaviorController: () => null,
    pointerPosition: async () => null,
    subscribe(l: () => void) {
      listeners.add(l);
      return () => void listeners.delete(l);
    },
  } as unknown as OverlayHandle;
  return { handle, state };
}


beforeEach(async () => {
  await i18n.changeLanguage('en');
  startFakeHost();
  forgetCompanionStore();
});
afterEach(() => {
  cleanup();
  setHostChannel(null);
});

// The sprite's box as its renderer reports it (client pixels), when the test gives one.
function mount(options: { rect?: { x: number; y: number; width: number; height: number }; ratio?: number; area?: unknown } = {}) {
  const overlay = fakeOverlay();
  const ctx = testContext({ host: (cmd) => (cmd === 'get_usable_area' ? options.area ?? null : 0) });
  const r = options.rect;
  if (r) {
    const rect = { ...r, centerX: r.x + r.width / 2, topY: r.y };
    (overlay.handle as { mainRenderer: () => unknown }).mainRenderer = () => ({ getScreenRect: () => rect, worldX: 0 });
  }
  const handlers = new Map<string, (payload: unknown) => void>();
  const c = createCompanion(overlay.handle, {
    env: ctx.env,
    storage: memoryStorage(),
    view: () => ({ width: 800, height: 600, ratio: options.ratio ?? 1 }),
    listen: async (event, handler) => {
      handlers.set(event, handler);
      return () => void handlers.delete(event);
    },
  }) as CompanionInstance;
  const view = render(<CompanionLayer overlay={overlay.handle} seams={c} />);
  const hostSays = (event: string, payload: unknown) => act(() => handlers.get(event)?.(payload));
  return { overlay, c, view, env: ctx.env, hostSays };
}

// Gives the companion's elements these sizes (offsetWidth/offsetHeight) until the test ends.
function measureAs(sizes: Record<string, { width: number; height: number }>) {
  const proto = HTMLElement.prototype;
  const saved = ['offsetWidth', 'offsetHeight'].map((k) => [k, Object.getOwnPropertyDescriptor(proto, k)] as const);
  const size = (el: HTMLElement) => sizes[el.dataset.companion ?? ''];
  Object.defineProperty(proto, 'offsetWidth', { configurable: true, get(this: HTMLElement) { return size(this)?.width ?? 0; } });
  Object.defineProperty(proto, 'offsetHeight', { configurable: true, get(this: HTMLElement) { return size(this)?.height ?? 0; } });
  restore.push(() => {
    for (const [k, d] of saved) if (d) Object.defineProperty(proto, k, d);
  });
}
const restore: Array<() => void> = [];
afterEach(() => restore.splice(0).forEach((undo) => undo()));

const settle = () => act(() => new Promise((resolve) => setTimeout(resolve, 0)));

describe('companion layer', () => {
  it('opens the menu with its entries; pause turns into resume; the menu reports its box', async () => {
    const { c, view, overlay } = mount();
    act(() => c.openContextMenu(780, 590));
    const menu = view.container.querySelector('[data-companion="menu"]')!;
    expect(menu.querySelectorAll('button')).toHaveLength(12);
    expect(menu.querySelectorAll('input[type="range"]')).toHaveLength(1);
    fireEvent.click(view.getByText(en['menu.pause']!));
    expect(overlay.state.mode).toBe('paused');
    expect(view.container.querySelector('[data-companion="menu"]')).toBeNull();
    act(() => c.openContextMenu(10, 10));
    expect(view.getByText(en['menu.resume']!)).toBeTruthy();
    expect(c.panelBoxes().contextMenu).not.toBeNull();
  });

  it('feeds from the status panel until the water button reads 0/3 and is disabled', async () => {
    const { c, view } = mount();
    act(() => c.showStatusPanel());
    for (let i = 0; i < 3; i++) {
      fireEvent.click(view.getByText(new RegExp(`^${en['panel.feedWater']} `)));
      await act(() => new Promise((resolve) => setTimeout(resolve, 30)));
    }
    const water = view.getByText(`${en['panel.feedWater']} 0/3`) as HTMLButtonElement;
    expect(water.disabled).toBe(true);
    expect(view.getByText(`${en['panel.feedSnack']} 3/3`)).toBeTruthy();
  });

  it('sends nothing on Enter while composing, sends on Enter after, and caps the input at 200', async () => {
    const { c, view, env } = mount();
    act(() => c.openChat());
    const input = view.container.querySelector('[data-companion="chat-input"]') as HTMLInputElement;
    expect(input.maxLength).toBe(200);
    fireEvent.change(input, { target: { value: 'hello' } });
    fireEvent.keyDown(input, { key: 'Enter', isComposing: true });
    expect(c.chat.state.get().busy).toBe(false);
    fireEvent.keyDown(input, { key: 'Enter' });
    expect(c.chat.state.get()).toMatchObject({ busy: true, input: '' });
    expect(c.bubble.state.get().text).toBe(en['panel.thinking']);
    expect(env.calls.map((call) => call.cmd)).toContain('plugin:window|set_focus');
  });

  it.each([
    ['Enter', (_view: ReturnType<typeof render>, input: HTMLInputElement) => fireEvent.keyDown(input, { key: 'Enter' })],
    ['the send button', (view: ReturnType<typeof render>) => {
      const send = view.getByText(en['panel.send']!);
      if (fireEvent.mouseDown(send)) (send as HTMLButtonElement).focus();
      fireEvent.click(send);
    }],
  ] as const)('a line sent with %s leaves the focus in the input, so Escape closes the panel', async (_how, sendIt) => {
    const { c, view } = mount();
    act(() => c.openChat());
    const input = view.container.querySelector('[data-companion="chat-input"]') as HTMLInputElement;
    input.focus();
    fireEvent.change(input, { target: { value: 'hello' } });
    sendIt(view, input);
    expect(c.chat.state.get().busy).toBe(true);
    expect(document.activeElement).toBe(input);
    expect([input.disabled, input.readOnly]).toEqual([false, true]);
    fireEvent.keyDown(document.activeElement!, { key: 'Escape' });
    expect(c.chat.state.get().visible).toBe(false);
  });

  it('draws the chat panel first beside the sprite, never at the window corner', async () => {
    const { c, view } = mount({ rect: { x: 300, y: 420, width: 180, height: 180 } });
    const seen: string[] = [];
    const watch = new MutationObserver((records) => {
      for (const r of records) {
        const onChat = r.target instanceof HTMLElement && r.target.dataset.companion === 'chat';
        if (onChat && r.type === 'attributes' && r.oldValue !== null) seen.push(r.oldValue);
        for (const n of r.addedNodes) if (n instanceof HTMLElement && n.dataset.companion === 'chat') seen.push(n.getAttribute('style') ?? '');
      }
    });
    watch.observe(view.container, { subtree: true, childList: true, attributes: true, attributeFilter: ['style'], attributeOldValue: true });
    act(() => c.openChat());
    await settle();
    const chat = view.container.querySelector('[data-companion="chat"]') as HTMLElement;
    seen.push(chat.getAttribute('style') ?? '');
    watch.disconnect();
    const shown = seen.filter((style) => !style.includes('visibility: hidden'));
    expect(shown.length).toBeGreaterThan(0);
    for (const style of shown) expect(style).toContain(`left: ${300 + 180 + 18}px`);
  });

  it.each([
    ['a window kept below a top panel', { x: 0, y: 0, width: 800, height: 573 }, 1, 573],
    ['a scale-2 window over a 62 device pixel top panel', { x: 0, y: 62, width: 1600, height: 1138 }, 2, 600],
  ])('keeps the menu inside the part the host reports shown: %s', async (_name, area, ratio, bottom) => {
    // The page has no layout here: the menu measures as the overlay measured its English entries.
    measureAs({ menu: { width: 188, height: 453 } });
    const { c, view, hostSays } = mount({ rect: { x: 600, y: 420, width: 180, height: 180 }, ratio, area });
    await settle();
    act(() => c.openContextMenu(700, 500));
    const menu = view.container.querySelector('[data-companion="menu"]') as HTMLElement;
    const top = parseFloat(menu.style.top);
    const shownHeight = () => Math.min(453, parseFloat(menu.style.maxHeight));
    expect(top).toBeGreaterThanOrEqual(area.y / ratio + 8);
    expect(top + shownHeight()).toBeLessThanOrEqual(bottom - 8);
    // The window manager moves the window: the host's new report moves the open menu.
    hostSays('usable-area', { x: 0, y: 0, width: 800 * ratio, height: 400 * ratio });
    expect(parseFloat(menu.style.top) + shownHeight()).toBeLessThanOrEqual(400 - 8);
    expect(shownHeight()).toBe(400 - 16);
  });
});
