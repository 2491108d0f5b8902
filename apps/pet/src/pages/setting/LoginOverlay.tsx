import { useEffect, useRef, useState, type KeyboardEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { signInWithPassword } from '../../engine/signIn';
import { DispatchType, handleSettingChange } from '../../settings/dispatch';
import { logInfo } from '../../settings/logger';
import { AddressToCopy } from './AddressToCopy';
import {
  DEFAULT_DEPS,
  DesktopAttempt,
  makeDesktopCode,
  signInLanguage,
  signInPageUrl,
  type DesktopSignInDeps,
  type SignInProvider,
} from './desktopSignIn';
import { errorText, signInErrorText } from './errorText';

export const LOGIN_LANGUAGES: ReadonlyArray<{ label: string; value: string }> = [
  { label: '中文', value: 'zh' },
  { label: 'EN', value: 'en' },
  { label: '日本語', value: 'ja' },
];

export interface LoginOverlayProps {
  onAuthed: () => void;
  desktopDeps?: DesktopSignInDeps;
}

export function LoginOverlay({ onAuthed, desktopDeps = DEFAULT_DEPS }: LoginOverlayProps) {
  const { t, i18n } = useTranslation();
  const [email, setEmail] = useState('');
  const [password, setPassword] = useState('');
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState('');
  const [waiting, setWaiting] = useState<SignInProvider | null>(null);
  // The sign-in page's address while no browser could be opened for it.
  const [unopened, setUnopened] = useState<string | null>(null);
  const attempt = useRef<DesktopAttempt | null>(null);
  const mounted = useRef(true);
  const authed = useRef(onAuthed);
  authed.current = onAuthed;

  useEffect(() => {
    mounted.current = true;
    return () => {
      mounted.current = false;
      attempt.current?.cancel();
      attempt.current = null;
    };
  }, []);

  const canSubmit = !busy && email.trim() !== '' && password !== '';

  async function passwordSignIn() {
    if (!canSubmit) return;
    setBusy(true);
    setError('');
    try {
      await signInWithPassword(email.trim(), password);
      void logInfo('signed in with e-mail and password').catch(() => undefined);
      if (mounted.current) setBusy(false);
      authed.current();
      return;
    } catch (failure) {
      if (mounted.current) setError(signInErrorText(failure, t('activate.loginFailed')));
    }
    if (mounted.current) setBusy(false);
  }

  function onKey(event: KeyboardEvent<HTMLInputElement>) {
    if (event.key === 'Enter') void passwordSignIn();
  }

  function browserSignIn(provider: SignInProvider) {
    attempt.current?.cancel();
    attempt.current = null;
    let code: string;
    try {
      code = makeDesktopCode();
    } catch (failure) {
      setWaiting(null);
      setError(errorText(failure, t('activate.loginFailed')));
      return;
    }
    const url = signInPageUrl(signInLanguage(i18n.language), code, provider);
    const next = new DesktopAttempt(
      code,
      desktopDeps,
      (end) => {
        if (attempt.current !== next) return;
        attempt.current = null;
        if (end.kind === 'signedIn') void logInfo(`signed in through the browser (${provider})`).catch(() => undefined);
        if (!mounted.current) return;
        setWaiting(null);
        setUnopened(null);
        if (end.kind === 'signedIn') authed.current();
        else if (end.kind === 'timedOut') setError(t('activate.providerTimeout'));
        else setError(errorText(end.error, t('activate.loginFailed')));
      },
      () => {
        if (attempt.current === next && mounted.current) setUnopened(url);
      },
    );
    attempt.current = next;
    setError('');
    setUnopened(null);
    setWaiting(provider);
    next.start(url);
  }

  function cancelBrowser() {
    attempt.current?.cancel();
    attempt.current = null;
    setWaiting(null);
    setUnopened(null);
  }

  const language = i18n.language ?? '';
  return (
    <div className="cp-login-overlay">
      <div className="cp-login-card">
        <div className="cp-login-langs">
          {LOGIN_LANGUAGES.map(({ label, value }) => (
            <button
              key={value}
              type="button"
              className={language.startsWith(value) ? 'is-active' : undefined}
              onClick={() => handleSettingChange(DispatchType.ChangeAppLanguage, value)}
            >
              {label}
            </button>
          ))}
        </div>
        <img className="cp-login-logo" src="/media/icon.png" alt={t('brand.name')} />
        <h2>{t('activate.title')}</h2>
        <p>{t('activate.subtitle')}</p>
        {error !== '' && <div className="cp-login-err" role="alert">{error}</div>}
        <input
          type="email"
          name="email"
          placeholder={t('activate.email')}
          autoComplete="email"
          value={email}
          onChange={(e) => setEmail(e.target.value)}
          onKeyDown={onKey}
        />
        <input
          type="password"
          name="password"
          placeholder={t('activate.password')}
          autoComplete="current-password"
          value={password}
          onChange={(e) => setPassword(e.target.value)}
          onKeyDown={onKey}
        />
        <button type="button" className="cp-login-primary" disabled={!canSubmit} onClick={() => void passwordSignIn()}>
          {busy ? '…' : t('activate.loginBtn')}
        </button>
        {waiting ? (
          <div className="cp-login-waiting" data-opened={unopened === null ? 'yes' : 'no'}>
            <div className="cp-login-waiting-row">
              <span>{t(unopened === null ? 'activate.providerWaiting' : 'activate.providerOpenFailed')}</span>
              <button type="button" onClick={cancelBrowser}>
                {t('activate.providerCancel')}
              </button>
            </div>
            {unopened !== null && (
              <AddressToCopy className="cp-login-address" address={unopened} label={t('activate.providerOpenFailed')} />
            )}
          </div>
        ) : (
          <div className="cp-login-providers">
            <button type="button" data-provider="google" onClick={() => browserSignIn('google')}>
              {t('activate.google')}
            </button>
            <button type="button" data-provider="wechat" onClick={() => browserSignIn('wechat')}>
              {t('activate.wechat')}
            </button>
          </div>
        )}
        <div className="cp-login-hint">{t('activate.offlineReadyHint')}</div>
      </div>
    </div>
  );
}
