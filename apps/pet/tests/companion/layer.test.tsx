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

function mount() {
  const overlay = fakeOverlay();
  const ctx = testContext();
  const c = createCompanion(overlay.handle, { env: ctx.env, storage: memoryStorage(), view: () => ({ width: 800, height: 600, ratio: 1 }) }) as CompanionInstance;
  const view = render(<CompanionLayer overlay={overlay.handle} seams={c} />);
  return { overlay, c, view, env: ctx.env };
}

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
});
