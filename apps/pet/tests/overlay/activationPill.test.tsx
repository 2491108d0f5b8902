import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ActivationPill, TOKEN_RETRY_FIRST_MS } from '../../src/pages/overlay/ActivationPill';
import { deviceBox } from '../../src/pages/overlay/inputRegion';
import { clampPillPosition, parsePillPosition, PILL_POSITION_KEY } from '../../src/pages/overlay/pillPosition';
import { createFakeEnv } from '../behavior/fakeEnv';
import { flush } from './fakes';

afterEach(() => {
  cleanup();
  localStorage.clear();
});

describe('stored pill position', () => {
  it.each([
    ['{"x":10,"y":20}', { x: 10, y: 20 }],
    ['{"x":"10","y":20}', null],
    ['{"x":null,"y":20}', null],
    ['{"x":1e999,"y":20}', null],
    ['{"x":10', null],
    ['[1,2]', null],
    [null, null],
  ])('%s reads as %j', (text, expected) => {
    expect(parsePillPosition(text)).toEqual(expected);
  });

  it.each([
    [{ x: -50, y: -50 }, { x: 4, y: 4 }],
    [{ x: 5000, y: 5000 }, { x: 1280 - 150 - 4, y: 800 - 40 - 4 }],
    [{ x: 300, y: 200 }, { x: 300, y: 200 }],
  ])('%j is kept 4 px inside the window as %j', (p, expected) => {
    expect(clampPillPosition(p, { width: 150, height: 40 }, { width: 1280, height: 800 })).toEqual(expected);
  });

  it('without a box the pill counts as 120 x 40', () => {
    expect(clampPillPosition({ x: 5000, y: 5000 }, null, { width: 1000, height: 500 })).toEqual({ x: 876, y: 456 });
  });
});

function mountPill(
  token: string | null = null,
  pointer: { clientX: number; clientY: number } | null = null,
  getToken: () => Promise<string | null> = () => Promise.resolve(token),
) {
  const env = createFakeEnv();
  const state = { pointer };
  env.host = (cmd) => (cmd === 'get_mouse_position' ? state.pointer : null);
  const changes = { notify: () => undefined as void, listening: 0 };
  const onSignInChange = (changed: () => void) => {
    changes.notify = changed;
    changes.listening += 1;
    return () => void (changes.listening -= 1);
  };
  const view = render(<ActivationPill env={env} getToken={getToken} storage={localStorage} onSignInChange={onSignInChange} />);
  const pill = view.container.querySelector<HTMLButtonElement>('[data-overlay="activation-pill"]')!;
  const sends = () => env.calls.filter((c) => c.cmd === 'set_click_through').map((c) => c.args);
  return { env, state, view, pill, sends, changes };
}

const at = (x: number, y: number) => ({ clientX: x, clientY: y, pointerId: 1 });

describe('the activation pill', () => {
  it.each([
    [null, 'overlay.pillLogin'],
    ['tok', 'overlay.pillPick'],
  ])('with token %s it reads %s', async (token, key) => {
    const { pill } = mountPill(token);
    await act(flush);
    const { i18n } = await import('../../src/i18n/runtime');
    expect(pill.textContent).toBe(i18n.t(key));
  });

  it('reads the token again while the store cannot answer, and again when the sign-in changes', async () => {
    const { i18n } = await import('../../src/i18n/runtime');
    const answers: Array<string | null | Error> = [new Error('unreachable'), new Error('unreachable'), 'tok'];
    let reads = 0;
    const getToken = () => {
      const next = answers[Math.min(reads++, answers.length - 1)];
      return next instanceof Error ? Promise.reject(next) : Promise.resolve(next ?? null);
    };
    const { env, pill, changes, view } = mountPill(null, null, getToken);
    await act(flush);
    expect(pill.textContent).toBe(i18n.t('overlay.pillLogin'));
    await act(async () => {
      env.advance(TOKEN_RETRY_FIRST_MS);
      await flush();
      env.advance(2 * TOKEN_RETRY_FIRST_MS);
      await flush();
    });
    expect(reads).toBe(3);
    expect(pill.textContent).toBe(i18n.t('overlay.pillPick'));
    answers.push(null);
    await act(async () => {
      changes.notify();
      await flush();
    });
    expect(reads).toBe(4);
    expect(pill.textContent).toBe(i18n.t('overlay.pillLogin'));
    view.unmount();
    expect(changes.listening).toBe(0);
    expect(env.pendingTimers()).toBe(0);
  });

  it('sits 30 px from the right and 96 px from the bottom without a stored position', () => {
    const { pill } = mountPill();
    expect([pill.style.right, pill.style.bottom, pill.style.left]).toEqual(['30px', '96px', '']);
  });

  it('a stored position beyond the window is shown inside it, and stays stored as it was', async () => {
    localStorage.setItem(PILL_POSITION_KEY, JSON.stringify({ x: 5000, y: -20 }));
    const { pill } = mountPill();
    await act(flush);
    expect(Number.parseFloat(pill.style.left)).toBeLessThanOrEqual(window.innerWidth - 4);
    expect(pill.style.top).toBe('4px');
    expect(localStorage.getItem(PILL_POSITION_KEY)).toBe(JSON.stringify({ x: 5000, y: -20 }));
  });

  it('has the window take the mouse over its box only, sends a new box only when it moved, and lets it all through on unmount', async () => {
    const { env, view, pill, sends } = mountPill();
    let box = { left: 100, top: 100, right: 220.4, bottom: 140 };
    pill.getBoundingClientRect = () => ({ ...box, width: box.right - box.left, height: box.bottom - box.top, x: box.left, y: box.top }) as DOMRect;
    // The first render had no box yet (nothing laid out): the window passed the mouse everywhere.
    view.rerender(<ActivationPill env={env} getToken={() => Promise.resolve(null)} storage={localStorage} onSignInChange={() => () => undefined} />);
    await act(flush);
    expect(sends().at(-1)).toEqual({ ignore: false, region: { x: 100, y: 100, width: 121, height: 40 } });
    const count = sends().length;
    // Hovering is the pointer's own events: no poll, no command.
    fireEvent.pointerEnter(pill);
    expect(pill.style.background).toBe('#ffd97a');
    fireEvent.pointerLeave(pill);
    expect(pill.style.background).toBe('#f4be43');
    expect(sends()).toHaveLength(count);
    expect(env.calls.some((c) => c.cmd === 'get_mouse_position')).toBe(false);
    expect(env.pendingTimers()).toBe(0);
    box = { left: 300, top: 100, right: 420, bottom: 140 };
    window.dispatchEvent(new Event('resize'));
    expect(sends().at(-1)).toEqual({ ignore: false, region: { x: 300, y: 100, width: 120, height: 40 } });
    view.unmount();
    await flush();
    expect(sends().at(-1)).toEqual({ ignore: true });
    window.dispatchEvent(new Event('resize'));
    expect(sends()).toHaveLength(count + 2);
  });

  it('a refused box is asked for again at the next change', async () => {
    const { env, view, pill, sends } = mountPill();
    pill.getBoundingClientRect = () => ({ left: 10, top: 10, right: 130, bottom: 50, width: 120, height: 40, x: 10, y: 10 }) as DOMRect;
    env.host = (cmd) => {
      if (cmd === 'set_click_through') throw new Error('main window not found');
      return null;
    };
    window.dispatchEvent(new Event('resize'));
    await act(flush);
    const refused = sends().length;
    env.host = () => null;
    window.dispatchEvent(new Event('resize'));
    expect(sends()).toHaveLength(refused + 1);
    view.unmount();
  });

  it.each([
    [{ left: 10.2, top: 20.7, right: 130.1, bottom: 60.2 }, 1, { x: 10, y: 20, width: 121, height: 41 }],
    [{ left: 10, top: 20, right: 130, bottom: 60 }, 2, { x: 20, y: 40, width: 240, height: 80 }],
    [{ left: 10, top: 20, right: 10, bottom: 60 }, 1, null],
  ])('box %j at ratio %d is %j in device pixels', (box, ratio, expected) => {
    expect(deviceBox(box, ratio)).toEqual(expected);
  });

  it.each([
    [4, true],
    [6, false],
  ])('a press that moves %i px: opens the settings window %s', async (dx, opens) => {
    const { env, pill, sends } = mountPill();
    pill.getBoundingClientRect = () => ({ left: 100, top: 100, right: 220, bottom: 140, width: 120, height: 40, x: 100, y: 100 }) as DOMRect;
    await act(flush);
    fireEvent.pointerDown(pill, at(150, 120));
    fireEvent.pointerMove(pill, at(150 + dx, 120));
    fireEvent.pointerUp(pill, at(150 + dx, 120));
    const before = sends().length;
    fireEvent.click(pill);
    // The pill stays clickable beside the settings window: the click leaves the window's box as it was.
    expect(sends()).toHaveLength(before);
    const opened = env.calls.filter((c) => c.cmd === 'open_settings_window').length;
    expect(opened).toBe(opens ? 1 : 0);
    expect(localStorage.getItem(PILL_POSITION_KEY)).toBe(opens ? null : JSON.stringify({ x: 100 + dx, y: 100 }));
    // The click after a drag is swallowed once; the next opens the window.
    fireEvent.click(pill);
    expect(env.calls.filter((c) => c.cmd === 'open_settings_window').length).toBe(opened + 1);
  });

  it('stays lit through a drag even off the pill, and sends the box where it was let go once the drag ends', async () => {
    const { pill, sends } = mountPill();
    let box = { left: 100, top: 100, right: 220, bottom: 140 };
    pill.getBoundingClientRect = () => ({ ...box, width: 120, height: 40, x: box.left, y: box.top }) as DOMRect;
    await act(flush);
    fireEvent.pointerEnter(pill);
    fireEvent.pointerDown(pill, at(110, 110));
    const before = sends().length;
    box = { left: 400, top: 300, right: 520, bottom: 340 };
    fireEvent.pointerMove(pill, at(410, 310));
    fireEvent.pointerLeave(pill);
    expect(pill.style.background).toBe('#ffd97a');
    expect(sends()).toHaveLength(before);
    fireEvent.pointerUp(pill, at(410, 310));
    expect(sends().at(-1)).toEqual({ ignore: false, region: { x: 400, y: 300, width: 120, height: 40 } });
    expect(pill.style.background).toBe('#f4be43');
  });
});
