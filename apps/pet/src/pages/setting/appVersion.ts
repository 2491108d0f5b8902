import { useEffect, useState } from 'react';
import { invoke } from '../../bridge/ipc';

let known: Promise<string> | null = null;

// The program's version from the shell, asked once per page; empty when it cannot be had (asked again next time).
export function readAppVersion(): Promise<string> {
  known ??= invoke<unknown>('plugin:app|version').then(
    (version) => (typeof version === 'string' ? version : ''),
    () => '',
  ).then((version) => {
    if (version === '') known = null;
    return version;
  });
  return known;
}

// The version for a component: empty until it is known.
export function useAppVersion(): string {
  const [version, setVersion] = useState('');
  useEffect(() => {
    let live = true;
    void readAppVersion().then((v) => live && setVersion(v));
    return () => {
      live = false;
    };
  }, []);
  return version;
}

// Tests start each case with a fresh page.
export function forgetAppVersion(): void {
  known = null;
}
