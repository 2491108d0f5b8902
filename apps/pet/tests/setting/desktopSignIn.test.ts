import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { pollDesktopSignIn } from '../../src/engine/apiClient';
import {
  DESKTOP_POLL_INTERVAL_MS,
  DESKTOP_SIGN_IN_TIMEOUT_MS,
  DesktopAttempt,
  makeDesktopCode,
  NO_SECURE_RANDOM,
  signInPageUrl,
  type AttemptEnd,
  type DesktopSignInDeps,
} from '../../src/pages/setting/desktopSignIn';
import { installFetch, json, stall, text, type SentRequest } from '../engine/fakeFetch';

type Reply = (request: SentRequest, signal: AbortSignal | undefined) => Response | Promise<Response>;

function attempt(replies: Reply, save: DesktopSignInDeps['save'] = vi.fn(async () => undefined), code = 'c0de') {
  const sent = installFetch(replies);
  const ends: AttemptEnd[] = [];
  const opened: string[] = [];
  const deps: DesktopSignInDeps = { openUrl: async (url) => void opened.push(url), poll: pollDesktopSignIn, save };
  const a = new DesktopAttempt(code, deps, (end) => ends.push(end));
  a.start(signInPageUrl('en', code, 'google', 'https://site.test'));
  return { a, sent, ends, opened, save };
}

const polls = (sent: SentRequest[]) => sent.filter((r) => r.url.includes('/auth/desktop/poll'));
const tick = (ms: number) => vi.advanceTimersByTimeAsync(ms);

beforeEach(() => vi.useFakeTimers());
afterEach(() => {
  vi.useRealTimers();
  vi.unstubAllGlobals();
});

describe('browser sign-in polling', () => {
  it('saves once, reports once and polls no more after a reply with a token; no auth header', async () => {
    const { sent, ends, save, opened } = attempt(() => json({ status: 'ok', accessToken: 'tok', user: { email: 'a@b' } }));
    expect(opened).toEqual(['https://site.test/en/auth?desktop_code=c0de&provider=google']);
    await tick(DESKTOP_POLL_INTERVAL_MS - 1);
    expect(polls(sent)).toHaveLength(0);
    await tick(1);
    expect(save).toHaveBeenCalledExactlyOnceWith('tok', { email: 'a@b' });
    expect(ends).toEqual([{ kind: 'signedIn' }]);
    expect(polls(sent)[0]!.url).toMatch(/\/auth\/desktop\/poll\?code=c0de$/);
    expect(polls(sent)[0]!.headers.authorization).toBeUndefined();
    await tick(DESKTOP_POLL_INTERVAL_MS * 5);
    expect(polls(sent)).toHaveLength(1);
  });

  it.each([
    ['ok without a token', () => json({ status: 'ok' })],
    ['ok with an empty token', () => json({ status: 'ok', accessToken: '' })],
    ['pending', () => json({ status: 'pending' })],
    ['HTTP 500', () => json({ message: 'boom' }, 500)],
    ['a body that is not JSON', () => text('<html>')],
    ['a network failure', () => Promise.reject(new TypeError('network down'))],
  ])('keeps polling after %s', async (_case, reply) => {
    const { sent, ends, save } = attempt(reply as Reply);
    await tick(DESKTOP_POLL_INTERVAL_MS * 3);
    expect(polls(sent)).toHaveLength(3);
    expect(save).not.toHaveBeenCalled();
    expect(ends).toEqual([]);
  });

  it('aborts a poll that hangs, goes on polling, and ends at the deadline on its own timer', async () => {
    const signals: AbortSignal[] = [];
    const { sent, ends } = attempt((_r, signal) => {
      signals.push(signal!);
      return stall(signal);
    });
    await tick(DESKTOP_POLL_INTERVAL_MS + 10000);
    expect(signals[0]!.aborted).toBe(true);
    await tick(DESKTOP_POLL_INTERVAL_MS);
    expect(polls(sent)).toHaveLength(2);
    await tick(DESKTOP_SIGN_IN_TIMEOUT_MS - (2 * DESKTOP_POLL_INTERVAL_MS + 10000) - 1);
    expect(ends).toEqual([]);
    await tick(1);
    expect(ends).toEqual([{ kind: 'timedOut' }]);
    expect(signals.at(-1)!.aborted).toBe(true);
    const count = polls(sent).length;
    await tick(60000);
    expect(polls(sent)).toHaveLength(count);
  });

  it('stops with the error when the token cannot be saved', async () => {
    const failure = new Error("The system's credential store cannot be reached (locked)");
    const { sent, ends } = attempt(() => json({ status: 'ok', accessToken: 'tok' }), async () => {
      throw failure;
    });
    await tick(DESKTOP_POLL_INTERVAL_MS * 4);
    expect(ends).toEqual([{ kind: 'failed', error: failure }]);
    expect(polls(sent)).toHaveLength(1);
  });

  it('says once when the opener fails, and keeps polling so the address can be opened by hand', async () => {
    installFetch(() => json({ status: 'ok', accessToken: 'tok' }));
    const ends: AttemptEnd[] = [];
    let openFailures = 0;
    const deps: DesktopSignInDeps = {
      openUrl: async () => Promise.reject(new Error('cannot start xdg-open: No such file or directory')),
      poll: pollDesktopSignIn,
      save: async () => undefined,
    };
    new DesktopAttempt('c0de', deps, (end) => ends.push(end), () => openFailures++).start('https://site.test/en/auth');
    await tick(0);
    expect(openFailures).toBe(1);
    await tick(DESKTOP_POLL_INTERVAL_MS);
    expect(ends).toEqual([{ kind: 'signedIn' }]);

    // Cancelled before the opener answered: nothing is said.
    let late: (reason: Error) => void = () => undefined;
    const cancelled = new DesktopAttempt('c1de', { ...deps, openUrl: () => new Promise((_, reject) => (late = reject)) },
      () => undefined, () => openFailures++);
    cancelled.start('https://site.test/en/auth');
    cancelled.cancel();
    late(new Error('xdg-open exited with status 3'));
    await tick(0);
    expect(openFailures).toBe(1);
  });

  it('a cancelled attempt sends nothing more and never reports', async () => {
    const first = attempt(() => json({ status: 'pending' }), undefined, 'old');
    await tick(DESKTOP_POLL_INTERVAL_MS);
    first.a.cancel();
    // Another provider right after: only the new code is polled.
    const second = new DesktopAttempt('new', { openUrl: async () => undefined, poll: pollDesktopSignIn, save: async () => undefined }, () => undefined);
    second.start('https://site.test/en/auth?desktop_code=new&provider=wechat');
    await tick(DESKTOP_POLL_INTERVAL_MS * 3);
    const codes = polls(first.sent).map((r) => new URL(r.url).searchParams.get('code'));
    expect(codes).toEqual(['old', 'new', 'new', 'new']);
    second.cancel();
    await tick(DESKTOP_SIGN_IN_TIMEOUT_MS);
    expect(polls(first.sent)).toHaveLength(4);
    expect(first.ends).toEqual([]);
  });
});

describe('desktop code', () => {
  it('is 32 hex digits from the secure generator, whatever Math.random does', () => {
    const random = vi.spyOn(Math, 'random').mockImplementation(() => {
      throw new Error('Math.random must not be used');
    });
    const codes = new Set(Array.from({ length: 20 }, () => makeDesktopCode()));
    for (const code of codes) expect(code).toMatch(/^[0-9a-f]{32}$/);
    expect(codes.size).toBe(20);
    random.mockRestore();
  });

  it('is refused without a secure generator', () => {
    expect(() => makeDesktopCode(null)).toThrow(NO_SECURE_RANDOM);
    expect(() => makeDesktopCode({} as Crypto)).toThrow(NO_SECURE_RANDOM);
  });
});
