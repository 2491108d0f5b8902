import { invoke } from '../../bridge/ipc';
import { pollDesktopSignIn, SIGN_IN_SITE, type DesktopSignIn } from '../../engine/apiClient';
import { saveSignIn } from '../../engine/authStore';
import { timeoutError } from '../../engine/timeLimit';

export const DESKTOP_POLL_INTERVAL_MS = 2000;
export const DESKTOP_SIGN_IN_TIMEOUT_MS = 300000;
// One poll that takes longer than this is dropped and the next one scheduled.
export const DESKTOP_POLL_TIMEOUT_MS = 10000;

export type SignInProvider = 'google' | 'wechat';
export type SignInLanguage = 'zh' | 'ja' | 'en';

export const NO_SECURE_RANDOM = 'secure random numbers are not available';

// Whoever knows the code collects the token, so it comes from the secure generator only: 16 bytes, 32 hex digits.
export function makeDesktopCode(source: Pick<Crypto, 'getRandomValues'> | null | undefined = globalThis.crypto): string {
  if (!source || typeof source.getRandomValues !== 'function') throw new Error(NO_SECURE_RANDOM);
  const bytes = source.getRandomValues(new Uint8Array(16));
  return Array.from(bytes, (b) => b.toString(16).padStart(2, '0')).join('');
}

export function signInLanguage(language: string | undefined): SignInLanguage {
  if (language?.startsWith('zh')) return 'zh';
  if (language?.startsWith('ja')) return 'ja';
  return 'en';
}

export function signInPageUrl(lang: SignInLanguage, code: string, provider: SignInProvider, site = SIGN_IN_SITE): string {
  return `${site}/${lang}/auth?desktop_code=${code}&provider=${provider}`;
}

export interface DesktopSignInDeps {
  openUrl: (url: string) => Promise<unknown>;
  poll: (code: string, signal: AbortSignal) => Promise<DesktopSignIn | null>;
  save: (token: string, user: unknown) => Promise<void>;
}

export const DEFAULT_DEPS: DesktopSignInDeps = {
  openUrl: (url) => invoke('open_url', { url }),
  poll: pollDesktopSignIn,
  save: saveSignIn,
};

export type AttemptEnd = { kind: 'signedIn' } | { kind: 'timedOut' } | { kind: 'failed'; error: unknown };

// One browser sign-in: polls every 2 s until a token comes, the deadline passes on its own timer, or it is cancelled.
export class DesktopAttempt {
  private cancelled = false;
  private pollTimer: ReturnType<typeof setTimeout> | undefined;
  private deadline: ReturnType<typeof setTimeout> | undefined;
  private inFlight: AbortController | null = null;

  constructor(
    readonly code: string,
    private readonly deps: DesktopSignInDeps,
    private readonly onEnd: (end: AttemptEnd) => void,
    /** The opener could not show the page; polling goes on, so the user can open the address by hand. */
    private readonly onOpenFailed: () => void = () => undefined,
  ) {}

  start(url: string): void {
    this.deps.openUrl(url).catch(() => {
      if (!this.cancelled) this.onOpenFailed();
    });
    this.deadline = setTimeout(() => this.finish({ kind: 'timedOut' }), DESKTOP_SIGN_IN_TIMEOUT_MS);
    this.schedule();
  }

  get active(): boolean {
    return !this.cancelled;
  }

  // Stops polling and aborts a poll under way; the attempt reports nothing afterwards.
  cancel(): void {
    this.cancelled = true;
    clearTimeout(this.pollTimer);
    clearTimeout(this.deadline);
    this.inFlight?.abort();
    this.inFlight = null;
  }

  private finish(end: AttemptEnd): void {
    if (this.cancelled) return;
    this.cancel();
    this.onEnd(end);
  }

  private schedule(): void {
    if (this.cancelled) return;
    this.pollTimer = setTimeout(() => void this.pollOnce(), DESKTOP_POLL_INTERVAL_MS);
  }

  private async pollOnce(): Promise<void> {
    if (this.cancelled) return;
    const controller = new AbortController();
    this.inFlight = controller;
    const limit = setTimeout(() => controller.abort(timeoutError(DESKTOP_POLL_TIMEOUT_MS)), DESKTOP_POLL_TIMEOUT_MS);
    let reply: DesktopSignIn | null = null;
    try {
      reply = await this.deps.poll(this.code, controller.signal);
    } catch {
      // not yet: a failed request or a body that is not JSON
    } finally {
      clearTimeout(limit);
      if (this.inFlight === controller) this.inFlight = null;
    }
    if (this.cancelled) return;
    if (reply && typeof reply.accessToken === 'string' && reply.accessToken !== '') {
      try {
        await this.deps.save(reply.accessToken, reply.user ?? null);
      } catch (error) {
        this.finish({ kind: 'failed', error });
        return;
      }
      this.finish({ kind: 'signedIn' });
      return;
    }
    this.schedule();
  }
}
