import { i18n } from '../../src/i18n/runtime';
import type { BehaviorControls, SpriteRenderer } from '../../src/engine/behavior/types';
import type { CompanionContext, OverlayMode } from '../../src/pages/overlay/companion/context';
import { createFakeEnv, type FakeEnv } from '../behavior/fakeEnv';

// A controller that records ad-hoc reactions; `refuse` makes it refuse them, as while paused or quiet.
export function fakeController() {
  const played: Array<{ keys: readonly string[]; mult?: number }> = [];
  const perches: unknown[] = [];
  const strolls: number[] = [];
  const c = {
    refuse: false,
    played,
    perches,
    strolls,
    playAdhoc(keys: readonly string[], mult?: number) {
      played.push({ keys, mult });
      return !c.refuse;
    },
    setPerch: (p: unknown) => void perches.push(p),
    strollTo: (x: number) => void strolls.push(x),
  };
  return c;
}

export interface TestContext extends CompanionContext {
  env: FakeEnv;
  state: { mode: OverlayMode; suppressed: boolean };
  ctl: ReturnType<typeof fakeController>;
  renderers: { main: SpriteRenderer | null; second: SpriteRenderer | null };
}

export function testContext(options: Parameters<typeof createFakeEnv>[0] = {}): TestContext {
  const env = createFakeEnv(options);
  const state = { mode: 'normal' as OverlayMode, suppressed: false };
  const ctl = fakeController();
  const renderers = { main: null as SpriteRenderer | null, second: null as SpriteRenderer | null };
  return {
    env,
    state,
    ctl,
    renderers,
    mode: () => state.mode,
    suppressed: () => state.suppressed,
    language: () => i18n.language || 'en',
    t: (key, values) => i18n.t(key, values),
    controller: () => ctl as unknown as BehaviorControls,
    mainRenderer: () => renderers.main,
    secondRenderer: () => renderers.second,
  };
}

export function memoryStorage(): Storage {
  const m = new Map<string, string>();
  return {
    get length() {
      return m.size;
    },
    clear: () => m.clear(),
    getItem: (k) => m.get(k) ?? null,
    key: (i) => [...m.keys()][i] ?? null,
    removeItem: (k) => void m.delete(k),
    setItem: (k, v) => void m.set(k, String(v)),
  };
}

export const flush = async () => {
  for (let i = 0; i < 20; i++) await Promise.resolve();
};
