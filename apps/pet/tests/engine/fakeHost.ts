// Engine tests use the one stand-in host and forget the engine's per-page state when done.
import { existsSync, readdirSync } from 'node:fs';
import { join } from 'node:path';
import { forgetAuthStore } from '../../src/engine/authStore';
import { forgetAssetCacheState } from '../../src/engine/assetCache';
import { startFakeHost as startHost, type FakeHost } from '../support/fakeHost';

export type { FakeHost };

export function startFakeHost(): FakeHost {
  const host = startHost();
  const dispose = host.dispose;
  host.dispose = () => {
    dispose();
    forgetAuthStore();
    forgetAssetCacheState();
  };
  return host;
}

// The files below a folder of the application data folder, dot files included.
export function filesIn(host: FakeHost, folder: string): string[] {
  const path = join(host.appData, folder);
  return existsSync(path) ? readdirSync(path).sort() : [];
}
