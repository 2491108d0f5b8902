import { act, cleanup, fireEvent, render } from '@testing-library/react';
import { afterEach, describe, expect, it } from 'vitest';
import { ActivationPill, TOKEN_RETRY_FIRST_MS } from '../../src/pages/overlay/ActivationPill';
import { HOVER_POLL_MS } from '../../src/pages/overlay/hoverPoll';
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
  const sends = () => env.calls.filter((c) => c.cmd === 'set_click_through').map((c) => c.args?.ignore);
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

  it('polls every 200 ms; passing clicks is sent on a change, taking the mouse on every poll over the pill; unmount passes clicks', async () => {
    const { env, state, view, pill, sends } = mountPill();
    const polls = () => env.calls.filter((c) => c.cmd === 'get_mouse_position').length;
    pill.getBoundingClientRect = () => ({ left: 100, top: 100, right: 220, bottom: 140, width: 120, height: 40, x: 100, y: 100 }) as DOMRect;
    const poll = () => act(async () => {
      env.advance(HOVER_POLL_MS);
      await flush();
    });
    await act(flush);
    expect([polls(), sends()]).toEqual([1, [true]]);
    await poll();
    await poll();
    expect([polls(), sends()]).toEqual([3, [true]]);
    state.pointer = { clientX: 220, clientY: 140 };
    await poll();
    // Again on the next poll: the host may have gone back to passing clicks on its own meanwhile.
    await poll();
    expect([polls(), sends()]).toEqual([5, [true, false, false]]);
    expect(pill.style.background).toBe('#ffd97a');
    state.pointer = { clientX: 600, clientY: 500 };
    await poll();
    await poll();
    expect(sends()).toEqual([true, false, false, true]);
    view.unmount();
    await flush();
    expect(sends()).toEqual([true, false, false, true, true]);
    env.advance(HOVER_POLL_MS * 5);
    await flush();
    expect(sends()).toHaveLength(5);
  });

  it.each([
    [4, true],
    [6, false],
  ])('a press that moves %i px: opens the settings window %s', async (dx, opens) => {
    const { env, pill } = mountPill();
    pill.getBoundingClientRect = () => ({ left: 100, top: 100, right: 220, bottom: 140, width: 120, height: 40, x: 100, y: 100 }) as DOMRect;
    await act(flush);
    fireEvent.pointerDown(pill, at(150, 120));
    fireEvent.pointerMove(pill, at(150 + dx, 120));
    fireEvent.pointerUp(pill, at(150 + dx, 120));
    fireEvent.click(pill);
    const opened = env.calls.filter((c) => c.cmd === 'open_settings_window').length;
    expect(opened).toBe(opens ? 1 : 0);
    expect(localStorage.getItem(PILL_POSITION_KEY)).toBe(opens ? null : JSON.stringify({ x: 100 + dx, y: 100 }));
    // The click after a drag is swallowed once; the next opens the window.
    fireEvent.click(pill);
    expect(env.calls.filter((c) => c.cmd === 'open_settings_window').length).toBe(opened + 1);
  });

  it('keeps the mouse during a drag even off the pill', async () => {
    const { env, state, pill, sends } = mountPill();
    await act(flush);
    fireEvent.pointerDown(pill, at(10, 10));
    state.pointer = { clientX: 900, clientY: 700 };
    await act(async () => {
      env.advance(HOVER_POLL_MS);
      await flush();
    });
    expect(sends().at(-1)).toBe(false);
  });
});
