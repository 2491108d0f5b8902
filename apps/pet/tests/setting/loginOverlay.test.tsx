import { act, cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { i18n } from '../../src/i18n/runtime';
import { LoginOverlay } from '../../src/pages/setting/LoginOverlay';
import type { DesktopSignInDeps } from '../../src/pages/setting/desktopSignIn';
import { startFakeHost, type FakeHost } from '../support/fakeHost';
import { installFetch, json, type SentRequest } from '../engine/fakeFetch';

let host: FakeHost;
beforeEach(async () => {
  host = startFakeHost();
  await i18n.changeLanguage('en');
});
afterEach(() => {
  cleanup();
  host.dispose();
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

const FAILED = 'Sign in failed. Please check your email and password.';

function fill(container: HTMLElement, email: string, password: string) {
  fireEvent.change(container.querySelector('input[type=email]')!, { target: { value: email } });
  fireEvent.change(container.querySelector('input[type=password]')!, { target: { value: password } });
}

function mount(reply: (r: SentRequest) => Response, desktopDeps?: DesktopSignInDeps) {
  const sent = installFetch(reply);
  const onAuthed = vi.fn();
  const view = render(<LoginOverlay onAuthed={onAuthed} desktopDeps={desktopDeps} />);
  return { ...view, sent, onAuthed };
}

describe('password sign-in', () => {
  it('does nothing on Enter with an empty e-mail, and the button stays disabled', async () => {
    const { container, sent, onAuthed } = mount(() => json({ accessToken: 't' }));
    fill(container, '   ', 'secret');
    fireEvent.keyDown(container.querySelector('input[type=password]')!, { key: 'Enter' });
    await act(async () => undefined);
    expect(sent).toHaveLength(0);
    expect(onAuthed).not.toHaveBeenCalled();
    expect(container.querySelector<HTMLButtonElement>('.cp-login-primary')!.disabled).toBe(true);
  });

  it('signs in with the trimmed e-mail on Enter and calls onAuthed once', async () => {
    const { container, sent, onAuthed } = mount(() => json({ accessToken: 'tok-1', user: { email: 'a@b.c' } }));
    fill(container, ' a@b.c ', 'pw ');
    fireEvent.keyDown(container.querySelector('input[type=email]')!, { key: 'Enter' });
    await waitFor(() => expect(onAuthed).toHaveBeenCalledTimes(1));
    expect(JSON.parse(sent[0]!.body!)).toEqual({ email: 'a@b.c', password: 'pw ' });
    expect(host.secrets.get('access-token')).toBe('tok-1');
    await waitFor(() => expect(host.logs.map((l) => l.message)).toContain('signed in with e-mail and password'));
    expect(JSON.stringify(host.logs)).not.toMatch(/tok-1|pw /);
  });

  it.each([
    ['a reply without a token', () => json({ user: { email: 'a@b.c' } }), FAILED],
    ['an error with a blank message', () => json({ message: '   ' }, 401, ' '), FAILED],
    ['an error with a message', () => json({ message: 'Wrong e-mail or password' }, 401), 'Wrong e-mail or password'],
  ])('shows the right text for %s and stores nothing', async (_case, reply, shown) => {
    const { container, onAuthed } = mount(reply);
    fill(container, 'a@b.c', 'pw');
    fireEvent.click(container.querySelector('.cp-login-primary')!);
    await waitFor(() => expect(container.querySelector('.cp-login-err')?.textContent).toBe(shown));
    expect(onAuthed).not.toHaveBeenCalled();
    expect(host.secrets.size).toBe(0);
    expect(host.readAuthFile()).toEqual({});
    expect(container.querySelector('.cp-login-primary')!.textContent).toBe('Sign in');
  });
});

describe('browser sign-in in the overlay', () => {
  it('opens the page in the UI language and stops polling when unmounted', async () => {
    vi.useFakeTimers();
    const opened: string[] = [];
    const poll = vi.fn(async () => null);
    const deps: DesktopSignInDeps = { openUrl: async (url) => void opened.push(url), poll, save: async () => undefined };
    await i18n.changeLanguage('ja');
    const { container, unmount } = mount(() => json({}), deps);
    fireEvent.click(container.querySelector('[data-provider=wechat]')!);
    expect(opened[0]).toMatch(/\/ja\/auth\?desktop_code=[0-9a-f]{32}&provider=wechat$/);
    expect(container.querySelector('.cp-login-waiting')).not.toBeNull();
    await vi.advanceTimersByTimeAsync(4000);
    expect(poll).toHaveBeenCalledTimes(2);
    unmount();
    await vi.advanceTimersByTimeAsync(20000);
    expect(poll).toHaveBeenCalledTimes(2);
  });

  it('cancel then the other provider polls only the new code; the deadline shows the time-out text', async () => {
    vi.useFakeTimers();
    const codes: string[] = [];
    const deps: DesktopSignInDeps = { openUrl: async () => undefined, poll: async (code) => { codes.push(code); return null; }, save: async () => undefined };
    const { container } = mount(() => json({}), deps);
    fireEvent.click(container.querySelector('[data-provider=google]')!);
    fireEvent.click(container.querySelector('.cp-login-waiting button')!);
    expect(container.querySelector('.cp-login-providers')).not.toBeNull();
    fireEvent.click(container.querySelector('[data-provider=wechat]')!);
    await vi.advanceTimersByTimeAsync(6000);
    expect(new Set(codes).size).toBe(1);
    expect(codes).toHaveLength(3);
    await act(() => vi.advanceTimersByTimeAsync(300000));
    expect(container.querySelector('.cp-login-err')?.textContent).toBe('Timed out waiting for web sign-in. Please try again.');
    expect(container.querySelector('.cp-login-providers')).not.toBeNull();
  });
});
