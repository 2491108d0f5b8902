// The settings page's one signed-in state: a token in the credential store, the same source the overlay reads.
// Every part of the page follows it; it is read again when the window gets the focus and after each change.
import { useEffect, useSyncExternalStore } from 'react';
import { getToken, signOut } from '../../engine/authStore';
import { DispatchType, emitToPetOverlay } from '../../settings/dispatch';
import { logInfo } from '../../settings/logger';

export type SignedIn = 'unchecked' | 'in' | 'out';

export interface SignInDeps {
  getToken(): Promise<string | null>;
  signOut(): Promise<void>;
  /** Tells the overlay: it reloads and reads the state again. */
  announce(): Promise<void>;
}

const hostDeps: SignInDeps = {
  getToken,
  signOut,
  announce: () => emitToPetOverlay({ dispatchType: DispatchType.ChangeActivePet, newValue: '' }),
};

let state: SignedIn = 'unchecked';
const watchers = new Set<() => void>();
let deps = hostDeps;

function set(next: SignedIn): void {
  if (next === state) return;
  state = next;
  for (const w of [...watchers]) w();
}

export const signInState = (): SignedIn => state;

export function subscribeSignIn(watcher: () => void): () => void {
  watchers.add(watcher);
  return () => void watchers.delete(watcher);
}

/** Reads the credential store again; a failed read counts as signed out. */
export async function refreshSignIn(): Promise<SignedIn> {
  let next: SignedIn;
  try {
    next = (await deps.getToken()) ? 'in' : 'out';
  } catch {
    next = 'out';
  }
  set(next);
  return next;
}

export function markSignedIn(): void {
  set('in');
}

/**
 * The service refused `token`: when it is still the stored one, the account is signed out whole and the overlay
 * told, so both windows show the way in again. A token stored since (a new sign-in) stays.
 */
export async function tokenRefused(token: string): Promise<void> {
  try {
    if ((await deps.getToken()) === token) {
      await deps.signOut();
      void logInfo('signed out: the service refused the stored token').catch(() => undefined);
      await deps.announce().catch(() => undefined);
    }
  } catch {
    // the state read below shows whatever the store holds now
  }
  await refreshSignIn();
}

/** The state for a component; it is read on mount and each time the window gets the focus. */
export function useSignIn(): SignedIn {
  const value = useSyncExternalStore(subscribeSignIn, signInState);
  useEffect(() => {
    void refreshSignIn();
    const onFocus = () => void refreshSignIn();
    window.addEventListener('focus', onFocus);
    return () => window.removeEventListener('focus', onFocus);
  }, []);
  return value;
}

// Tests start from a fresh page with their own credential store.
export function resetSignIn(withDeps: SignInDeps = hostDeps): void {
  deps = withDeps;
  state = 'unchecked';
}
