// Fakes for the overlay's tests: a recording controller and sound player, a factory handing out fakes, a host
// with a scripted pointer, an event bus whose listen calls resolve late, and the model's whole surroundings.

import type { BehaviorControls, BehaviorOptions, SpriteRenderer } from '../../src/engine/behavior/types';
import type { AnyManifest, SpriteManifest } from '../../src/engine/manifests';
import type { ActiveSprite } from '../../src/engine/sprites';
import { applySettingChange } from '../../src/settings/dispatch';
import { useSettingStore } from '../../src/settings/settingStore';
import type { OverlayFactory, RendererOptions, SoundPlayer } from '../../src/pages/overlay/factory';
import type { OverlayDeps } from '../../src/pages/overlay/overlayModel';
import { NO_COMPANION, type CompanionSeams } from '../../src/pages/overlay/seams';
import { createFakeEnv, type FakeEnv } from '../behavior/fakeEnv';
import { FakeRenderer, spriteManifest } from '../behavior/fakeRenderer';

export type Call = [string, ...unknown[]];

/** Records every call; the answers are set per test. */
export class FakeController implements BehaviorControls {
  readonly calls: Call[] = [];
  headPatAnswer = true;
  disposed = false;
  constructor(
    readonly renderer: SpriteRenderer | null = null,
    readonly options: BehaviorOptions = {},
  ) {}
  private note(name: string, ...args: unknown[]) {
    this.calls.push([name, ...args]);
  }
  named(name: string): unknown[][] {
    return this.calls.filter((c) => c[0] === name).map((c) => c.slice(1));
  }
  last(name: string): unknown[] | undefined {
    return this.named(name).at(-1);
  }
  start() { this.note('start'); }
  dispose() { this.disposed = true; this.note('dispose'); }
  setInteractive(v: boolean) { this.note('setInteractive', v); }
  /** The times given with each call of a method that takes one (beginDrag, drag). */
  readonly stamps: Array<[string, number | undefined]> = [];
  times(name: string): Array<number | undefined> {
    return this.stamps.filter((c) => c[0] === name).map((c) => c[1]);
  }
  beginDrag(x: number, y: number, at?: number) { this.note('beginDrag', x, y); this.stamps.push(['beginDrag', at]); }
  drag(x: number, y: number, at?: number) { this.note('drag', x, y); this.stamps.push(['drag', at]); }
  endDrag() { this.note('endDrag'); }
  getState() { return 'idle' as const; }
  setRoaming(v: boolean) { this.note('setRoaming', v); }
  setFollowMouse(v: boolean) { this.note('setFollowMouse', v); }
  setMouseGaze(v: boolean) { this.note('setMouseGaze', v); }
  setReminders(v: boolean) { this.note('setReminders', v); }
  setQuiet(v: boolean) { this.note('setQuiet', v); }
  setPaused(v: boolean) { this.note('setPaused', v); }
  setLocked(v: boolean) { this.note('setLocked', v); }
  isLocked() { return false; }
  setHomeX(x: number | null) { this.note('setHomeX', x); }
  setPersonality(p: string) { this.note('setPersonality', p); }
  setPointer(x: number | null, y: number | null) { this.note('setPointer', x, y); }
  setPerch() { this.note('setPerch'); }
  strollTo(x: number) { this.note('strollTo', x); }
  goHome() { this.note('goHome'); }
  recallTo(x: number) { this.note('recallTo', x); }
  playAdhoc(keys: readonly string[]) { this.note('playAdhoc', [...keys]); return true; }
  reactToClick() { this.note('reactToClick'); }
  reactToHeadPat() { this.note('reactToHeadPat'); return this.headPatAnswer; }
  markInteraction() { this.note('markInteraction'); }
}

export class FakeSound implements SoundPlayer {
  readonly calls: Call[] = [];
  configure(m: SpriteManifest) { this.calls.push(['configure', m]); }
  setVolume(v: number) { this.calls.push(['setVolume', v]); }
  onAction(k: string) { this.calls.push(['onAction', k]); }
  dispose() { this.calls.push(['dispose']); }
}

/** A renderer that records playback pauses and scale changes; `failLoad` makes `load` reject. */
export class OverlayRenderer extends FakeRenderer {
  readonly extra: Call[] = [];
  failLoad: Error | null = null;
  constructor(readonly options: RendererOptions | null = null) {
    super({ actions: ['idle', 'walk', 'wave'], width: 1000, height: 800, spriteHeight: 200 });
  }
  override load(): Promise<void> {
    return this.failLoad ? Promise.reject(this.failLoad) : Promise.resolve();
  }
  pausePlayback() { this.extra.push(['pausePlayback']); }
  resumePlayback() { this.extra.push(['resumePlayback']); }
  override setUserScale(v?: number) { this.extra.push(['setUserScale', v]); }
}

export function fakeFactory() {
  const made = {
    runtimes: [] as OverlayRenderer[],
    pets: [] as OverlayRenderer[],
    controllers: [] as FakeController[],
    walkers: [] as FakeController[],
    sounds: [] as FakeSound[],
    /** Set before mounting to make the next runtime's load fail. */
    nextLoadError: null as Error | null,
  };
  const factory: OverlayFactory = {
    createSoundPlayer: () => {
      const s = new FakeSound();
      made.sounds.push(s);
      return s;
    },
    createSpriteRuntime: (_c, options) => {
      const r = new OverlayRenderer(options);
      r.failLoad = made.nextLoadError;
      made.nextLoadError = null;
      made.runtimes.push(r);
      return r;
    },
    createPetRenderer: (_c, options) => {
      const r = new OverlayRenderer(options);
      made.pets.push(r);
      return r;
    },
    createBehaviorController: (renderer, _m, options) => {
      const c = new FakeController(renderer, options);
      made.controllers.push(c);
      return c;
    },
    createGlbWalker: (renderer, options) => {
      const c = new FakeController(renderer, options);
      made.walkers.push(c);
      return c;
    },
  };
  return { factory, made };
}

/** Listeners become active only some turns after `listen` was called, as with the real host. */
export function lateEventBus() {
  const active = new Map<string, Set<(payload: unknown) => void>>();
  let listenCalls = 0;
  return {
    listen(event: string, handler: (payload: unknown) => void) {
      listenCalls += 1;
      return new Promise<() => void>((resolve) =>
        setTimeout(() => {
          const set = active.get(event) ?? new Set();
          active.set(event, set);
          set.add(handler);
          resolve(() => set.delete(handler));
        }, 5),
      );
    },
    emit(event: string, payload: unknown) {
      for (const h of [...(active.get(event) ?? [])]) h(payload);
    },
    count: (event: string) => active.get(event)?.size ?? 0,
    listenCalls: () => listenCalls,
  };
}

export const SAMPLE_MANIFEST = spriteManifest({ idle: {}, walk: {}, wave: {} });
export const activeSprite = (manifest: AnyManifest = SAMPLE_MANIFEST, id = 'pip'): ActiveSprite => ({ id, manifest, kind: 'sprite' });

export interface Harness {
  env: FakeEnv;
  deps: OverlayDeps;
  made: ReturnType<typeof fakeFactory>['made'];
  bus: ReturnType<typeof lateEventBus>;
  logs: string[];
  reloads: number;
  /** What the host was asked, command names in order. */
  commands(): string[];
  sent(cmd: string): unknown[];
  settings: Record<string, unknown> | undefined;
  pointer: { clientX: number; clientY: number } | null;
  seams: CompanionSeams & { said: string[]; recorded: string[]; opened: number };
}

/** Pending promise callbacks run (host replies, awaits inside a tick). */
export async function flush(turns = 40): Promise<void> {
  for (let i = 0; i < turns; i++) await Promise.resolve();
}

export function harness(options: { active?: ActiveSprite | null; settings?: Record<string, unknown>; dpr?: number } = {}): Harness {
  const { factory, made } = fakeFactory();
  const bus = lateEventBus();
  const said: string[] = [];
  const recorded: string[] = [];
  const h: Harness = {
    env: createFakeEnv(),
    deps: undefined as unknown as OverlayDeps,
    made,
    bus,
    logs: [],
    reloads: 0,
    commands: () => h.env.calls.map((c) => c.cmd),
    sent: (cmd) => h.env.calls.filter((c) => c.cmd === cmd).map((c) => c.args),
    settings: options.settings,
    pointer: null,
    seams: {
      ...NO_COMPANION,
      said,
      recorded,
      opened: 0,
      say: (text) => void said.push(text),
      recordInteraction: (kind) => void recorded.push(kind),
    },
  };
  h.seams.openContextMenu = () => void (h.seams.opened += 1);
  h.env.host = (cmd) => {
    if (cmd === 'get_mouse_position') return h.pointer ? { ...h.pointer } : null;
    return null;
  };
  const active = options.active === undefined ? activeSprite() : options.active;
  h.deps = {
    env: h.env,
    factory,
    store: useSettingStore,
    resolveActiveSprite: () => Promise.resolve(active),
    loadSpriteManifest: (id) => (id === 'mochi' ? Promise.resolve({ manifest: SAMPLE_MANIFEST }) : Promise.reject(new Error(`no ${id}`))),
    readSettings: () => Promise.resolve(h.settings),
    cacheVoices: (v) => Promise.resolve(v),
    logInfo: (m) => void h.logs.push(`INFO ${m}`),
    logError: (m) => void h.logs.push(`ERROR ${m}`),
    t: (key, values) => (values ? `${key} ${JSON.stringify(values)}` : key),
    reload: () => void (h.reloads += 1),
    listen: (event, handler) => bus.listen(event, handler),
    applySettingChange,
    viewport: () => ({ width: 1000, height: 800 }),
    devicePixelRatio: () => options.dpr ?? 1,
    documentHidden: () => false,
    companion: () => h.seams,
  };
  return h;
}
