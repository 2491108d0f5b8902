// The overlay page's state and its life: the first load, mounting the sprite (and an optional second one),
// passing settings on to the controllers, the tray's commands, the settings window's events, hiding for
// 15 minutes and the pointer loop. React only renders what this holds (see ../PetOverlay.tsx).

import type { UnlistenFn } from '../../bridge/ipc';
import { besideX } from '../../engine/behavior/geometry';
import type { BehaviorControls, EngineEnv, SpriteController, SpriteRenderer } from '../../engine/behavior/types';
import { isVideoSpriteManifest, type AnyManifest, type SpriteManifest } from '../../engine/manifests';
import { settleVideosForUnload } from '../../engine/render/mediaSettle';
import type { ActiveSprite } from '../../engine/sprites';
import type { StoredSettings } from '../../settings/persistence';
import type { SettingValues } from '../../settings/settingStore';
import { ClickThrough } from './clickThrough';
import type { OverlayFactory, SoundPlayer } from './factory';
import type { Viewport } from './followers';
import { pointerOrNull } from './pointer';
import { PointerLoop } from './pointerLoop';
import { NO_COMPANION, type CompanionSeams, type OverlayHandle } from './seams';
import { grownBy, SHADOW_MARGIN_PX, shownRegionFor, type ShownRegion } from './shownRegion';
import { SpriteReach } from './spriteReach';
import { elementBox, type ClientBox, type LoadState, type OverlayMode, type PointerSample } from './types';

// The elements outside the overlay's own boxes that the window must draw.
const SHOWN_ELSEWHERE = '[data-shown-box], [data-companion="bubble"], [data-companion="bubble-tail"]';

export const HIDE_MS = 900_000;
const MIN_OPACITY = 0.3;
const MAX_OPACITY = 1;

export const TRAY_COMMAND_EVENT = 'tray-command';

export interface SettingStoreLike {
  getState(): SettingValues;
  subscribe(listener: (state: SettingValues, previous: SettingValues) => void): () => void;
}

export interface OverlayDeps {
  env: EngineEnv;
  factory: OverlayFactory;
  store: SettingStoreLike;
  resolveActiveSprite(): Promise<ActiveSprite | null>;
  loadSpriteManifest(id: string): Promise<{ manifest: AnyManifest }>;
  /** settings.json's "app" record; undefined when the file is missing. */
  readSettings(): Promise<StoredSettings | undefined>;
  cacheVoices(voices: Record<string, string>, spriteId: string): Promise<Record<string, string>>;
  logInfo(message: string): void;
  logError(message: string): void;
  t(key: string, values?: Record<string, unknown>): string;
  reload(): void;
  listen(event: string, handler: (payload: unknown) => void): Promise<UnlistenFn>;
  /** Applies a "settingWindowToPetOverlay" payload to the store (or reloads the page). */
  applySettingChange(payload: unknown, reload: () => void): unknown;
  viewport(): Viewport;
  devicePixelRatio(): number | undefined;
  /** The page is not visible (its window is unmapped). */
  documentHidden(): boolean;
  /** Builds the companion features' seams; none by default. */
  companion?(overlay: OverlayHandle): CompanionSeams;
}

export interface OverlaySnapshot {
  loadState: LoadState;
  errorMessage: string;
  mode: OverlayMode;
  suppressed: boolean;
  hidden: boolean;
  locked: boolean;
  opacity: number;
  homeX: number | null;
}

const messageOf = (error: unknown): string =>
  error instanceof Error ? error.message : typeof error === 'string' ? error : error === undefined || error === null ? '' : String(error);

/** A setting's opacity: a finite number clamped to 0.3..1, anything else none. */
export function opacityFromSetting(value: unknown): number | null {
  if (typeof value !== 'number' || !Number.isFinite(value)) return null;
  return Math.min(MAX_OPACITY, Math.max(MIN_OPACITY, value));
}

/** Keeps a listener's clean-up safe when the listen call resolves only after the clean-up ran. */
export function holdListener(pending: Promise<UnlistenFn>): () => void {
  let released = false;
  let unlisten: UnlistenFn | null = null;
  pending.then(
    (fn) => {
      if (released) fn();
      else unlisten = fn;
    },
    () => undefined,
  );
  return () => {
    if (released) return;
    released = true;
    unlisten?.();
    unlisten = null;
  };
}

export class OverlayModel implements OverlayHandle {
  private state: OverlaySnapshot = {
    loadState: 'checking',
    errorMessage: '',
    mode: 'normal',
    suppressed: false,
    hidden: false,
    locked: false,
    opacity: 1,
    homeX: null,
  };
  private readonly listeners = new Set<() => void>();
  private container: HTMLElement | null = null;
  private disposed = false;
  private started = false;

  private main: SpriteRenderer | null = null;
  private mainCtl: SpriteController | null = null;
  private mainBehavior: BehaviorControls | null = null;
  private second: SpriteRenderer | null = null;
  private secondCtl: BehaviorControls | null = null;
  private sound: SoundPlayer | null = null;
  private spriteId: string | null = null;
  private manifest: SpriteManifest | null = null;
  private voices: Record<string, string> | undefined = undefined;
  private nick = '';
  private hideTimer: number | null = null;

  private readonly clickThrough: ClickThrough;
  private readonly shown: ShownRegion;
  private readonly reach = new SpriteReach();
  private loop: PointerLoop | null = null;
  private removeLoopListeners: (() => void) | null = null;
  private readonly cleanups: Array<() => void> = [];
  readonly seams: CompanionSeams;

  constructor(private readonly d: OverlayDeps) {
    this.clickThrough = new ClickThrough(d.env.invoke);
    this.shown = shownRegionFor(d.env.invoke);
    this.seams = d.companion ? d.companion(this) : NO_COMPANION;
  }

  // ---- what React and the companion features read ----

  snapshot(): OverlaySnapshot {
    return this.state;
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  // A change that changes nothing (the 8 s full-screen check setting `suppressed` to what it was) renders nothing.
  private update(change: Partial<OverlaySnapshot>): void {
    const before = this.state;
    if ((Object.keys(change) as Array<keyof OverlaySnapshot>).every((key) => Object.is(change[key], before[key]))) return;
    this.state = { ...before, ...change };
    if (change.loadState !== undefined && change.loadState !== before.loadState) this.onLoadStateChange();
    if (
      (change.mode !== undefined && change.mode !== before.mode) ||
      (change.suppressed !== undefined && change.suppressed !== before.suppressed)
    )
      this.applyMode();
    for (const listener of [...this.listeners]) listener();
    this.shown.refresh();
  }

  loadState = (): LoadState => this.state.loadState;
  mode = (): OverlayMode => this.state.mode;
  setMode = (mode: OverlayMode): void => this.update({ mode });
  suppressed = (): boolean => this.state.suppressed;
  setSuppressed = (suppressed: boolean): void => this.update({ suppressed });
  hidden = (): boolean => this.state.hidden;
  homeX = (): number | null => this.state.homeX;
  setHomeX = (homeX: number | null): void => this.update({ homeX });
  locked = (): boolean => this.state.locked;
  setLocked = (locked: boolean): void => {
    this.update({ locked });
    this.mainBehavior?.setLocked(locked);
  };
  opacity = (): number => this.state.opacity;
  setOpacity = (value: number): void => {
    const opacity = opacityFromSetting(value);
    if (opacity !== null) this.update({ opacity });
  };
  nickname = (): string => this.nick;
  activeSpriteId = (): string | null => this.spriteId;
  activeManifest = (): SpriteManifest | null => this.manifest;
  voiceMap = (): Record<string, string> | undefined => this.voices;
  mainRenderer = (): SpriteRenderer | null => this.main;
  mainController = (): SpriteController | null => this.mainCtl;
  behaviorController = (): BehaviorControls | null => this.mainBehavior;
  secondPair = (): { renderer: SpriteRenderer; controller: BehaviorControls } | null =>
    this.second && this.secondCtl ? { renderer: this.second, controller: this.secondCtl } : null;
  pointerPosition = (): Promise<PointerSample | null> => pointerOrNull(this.d.env.invoke, this.d.devicePixelRatio());
  /** The running pointer loop, if any (tests and the companion features read its drag state). */
  pointerLoop = (): PointerLoop | null => this.loop;

  // ---- life ----

  /** Mounts on the full-window container; runs the first load once. */
  start(container: HTMLElement): void {
    if (this.started || this.disposed) return;
    this.started = true;
    this.container = container;
    const d = this.d;
    // A reload while hidden for 15 minutes lost the timer that would show the window again.
    if (d.documentHidden()) void d.env.invoke('plugin:window|show').catch(() => undefined);
    this.cleanups.push(holdListener(d.listen(TRAY_COMMAND_EVENT, (payload) => this.trayCommand(payload))));
    this.cleanups.push(
      holdListener(
        d.listen('settingWindowToPetOverlay', (payload) => void d.applySettingChange(payload ?? {}, () => void this.reloadPage())),
      ),
    );
    this.cleanups.push(d.store.subscribe((s, prev) => this.settingsChanged(s, prev)));
    this.cleanups.push(this.shown.add(() => this.shownBoxes()));
    this.applyMode();
    void this.moveToMonitor();
    void this.firstLoad();
  }

  // A sprite clip still starting when the page unloads can hang the web view's media pipeline: let it settle first.
  private async reloadPage(): Promise<void> {
    if (typeof document !== 'undefined') await settleVideosForUnload(document, this.d.env.timers).catch(() => undefined);
    this.d.reload();
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    this.stopLoop();
    for (const cleanup of this.cleanups.splice(0)) cleanup();
    this.disposeSprites();
    if (this.hideTimer !== null) this.d.env.timers.clearTimeout(this.hideTimer);
    this.hideTimer = null;
    this.seams.dispose?.();
    this.listeners.clear();
  }

  // What the window must draw: the sprites (with room to move until the next look), the panels and the bubble.
  private shownBoxes(): ClientBox[] {
    const boxes: ClientBox[] = [];
    const now = this.d.env.now();
    for (const renderer of [this.main, this.second]) {
      const rect = renderer?.getScreenRect();
      if (renderer && rect) boxes.push(this.reach.box(renderer, rect, now));
    }
    const panels = this.seams.panelBoxes();
    for (const box of [panels.statusPanel, panels.contextMenu, panels.chatPanel]) if (box) boxes.push(grownBy(box, SHADOW_MARGIN_PX));
    const doc = this.container?.ownerDocument;
    const view = doc?.defaultView;
    // One look per tick: the bubble and its tail (while not faded out, with room for their shadow), and what a page
    // puts up beside the overlay's own parts (a tool drawing into the window), which says so by its mark.
    for (const element of doc?.querySelectorAll(SHOWN_ELSEWHERE) ?? []) {
      const marked = element.hasAttribute('data-shown-box');
      if (!marked && view && Number(view.getComputedStyle(element).opacity) === 0) continue;
      const box = elementBox(element);
      if (box) boxes.push(marked ? box : grownBy(box, SHADOW_MARGIN_PX));
    }
    return boxes;
  }

  private async moveToMonitor(): Promise<void> {
    try {
      const index = (await this.d.readSettings())?.monitorIndex;
      if (typeof index === 'number' && index > 0) await this.d.env.invoke('move_overlay_to_monitor', { index });
    } catch {
      // The host has placed the window already.
    }
  }

  private async firstLoad(): Promise<void> {
    this.update({ loadState: 'loading' });
    try {
      const active = await this.d.resolveActiveSprite();
      if (this.disposed) return;
      if (!active) {
        this.update({ loadState: 'needs-activation' });
        return;
      }
      if (active.offline) this.d.logInfo(`offline start: the service did not answer; showing the stored copy of sprite ${active.id}`);
      await this.mountSprite(active);
    } catch (error) {
      if (this.disposed) return;
      const message = messageOf(error);
      this.d.logError(`manifest load failed: ${message || String(error)}`);
      this.update({ errorMessage: message || 'load failed', loadState: 'needs-activation' });
    }
  }

  private disposeSprites(): void {
    this.mainCtl?.dispose();
    this.main?.dispose();
    this.secondCtl?.dispose();
    this.second?.dispose();
    this.sound?.dispose();
    this.mainCtl = this.main = this.secondCtl = this.second = this.sound = null;
    this.mainBehavior = null;
  }

  private fail(message: string): void {
    if (this.disposed) return;
    this.update({ errorMessage: message, loadState: 'error' });
  }

  async mountSprite(active: ActiveSprite): Promise<void> {
    const container = this.container;
    if (!container || this.disposed) return;
    this.disposeSprites();
    this.spriteId = active.id;
    const onError = (error: unknown) => this.fail(messageOf(error));
    const settings = this.d.store.getState();
    const manifest = active.manifest;
    if (isVideoSpriteManifest(manifest)) {
      this.manifest = manifest;
      let runtime: SpriteRenderer;
      try {
        const sound = this.d.factory.createSoundPlayer();
        this.sound = sound;
        sound.configure(manifest);
        sound.setVolume(settings.sfxVolume);
        runtime = this.d.factory.createSpriteRuntime(container, {
          userScale: settings.petScale,
          onReady: () => this.d.logInfo('sprite runtime ready'),
          onError,
          onActionChange: (key) => sound.onAction(key),
        });
        this.main = runtime;
        await runtime.load(manifest);
      } catch (error) {
        this.fail(messageOf(error) || 'sprite load failed');
        return;
      }
      if (this.disposed) return;
      this.startVoiceCache(manifest, active.id);
      const { home, locked } = await this.readSpriteSettings();
      if (this.disposed) return;
      const now = this.d.store.getState();
      const controller = this.d.factory.createBehaviorController(runtime, manifest, {
        interactive: now.allowPetInteraction,
        roaming: now.allowRoaming,
        followMouse: now.followMouse,
        mouseGaze: now.followMouseGaze,
        reminders: now.allowReminders,
        homeX: home,
        locked,
        onReaction: (reaction) => this.seams.onReaction(reaction),
      });
      this.mainCtl = this.mainBehavior = controller;
      controller.setPersonality(now.personality);
      controller.start();
      await this.mountSecondSprite(active.id, container);
      if (this.disposed) return;
      this.d.logInfo(`sprite loaded: ${active.id}`);
      this.update({ loadState: 'ready' });
      return;
    }
    try {
      const renderer = this.d.factory.createPetRenderer(container, {
        userScale: settings.petScale,
        onReady: () => this.d.logInfo('pet renderer ready'),
        onError,
      });
      this.main = renderer;
      await renderer.load(manifest);
    } catch (error) {
      this.fail(messageOf(error) || 'GLB load failed');
      return;
    }
    if (this.disposed || !this.main) return;
    const walker = this.d.factory.createGlbWalker(this.main, { interactive: this.d.store.getState().allowPetInteraction });
    this.mainCtl = walker;
    walker.start();
    this.d.logInfo(`sprite loaded: ${active.id} (3D)`);
    this.update({ loadState: 'ready' });
  }

  private startVoiceCache(manifest: SpriteManifest, spriteId: string): void {
    const voice = (manifest as SpriteManifest & { voice?: Record<string, string> }).voice;
    this.voices = voice;
    if (!voice || Object.keys(voice).length === 0) return;
    this.d.cacheVoices(voice, spriteId).then(
      (cached) => {
        if (this.spriteId === spriteId && !this.disposed) this.voices = cached;
      },
      () => undefined,
    );
  }

  private async readSpriteSettings(): Promise<{ home: number | null; locked: boolean }> {
    let home: number | null = null;
    let locked = false;
    let opacity: number | null = null;
    try {
      const s = (await this.d.readSettings()) ?? {};
      home = typeof s.homeX === 'number' && Number.isFinite(s.homeX) ? s.homeX : null;
      locked = Boolean(s.lockPosition);
      opacity = opacityFromSetting(s.petOpacity);
      this.nick = typeof s.nickname === 'string' ? s.nickname.trim() : '';
    } catch {
      // Unreadable: no home, unlocked, opacity and nickname as they were.
    }
    this.update(opacity === null ? { homeX: home, locked } : { homeX: home, locked, opacity });
    return { home, locked };
  }

  private async mountSecondSprite(activeId: string, container: HTMLElement): Promise<void> {
    let renderer: SpriteRenderer | null = null;
    let controller: BehaviorControls | null = null;
    try {
      const id = (await this.d.readSettings())?.secondSpriteId;
      if (typeof id !== 'string' || id === '' || id === activeId || this.disposed) return;
      const { manifest } = await this.d.loadSpriteManifest(id);
      if (!isVideoSpriteManifest(manifest) || this.disposed) return;
      renderer = this.d.factory.createSpriteRuntime(container, { userScale: this.d.store.getState().petScale });
      await renderer.load(manifest);
      if (this.disposed) throw new Error('unmounted');
      controller = this.d.factory.createBehaviorController(renderer, manifest, {
        interactive: false,
        roaming: true,
        followMouse: false,
        mouseGaze: false,
        reminders: false,
      });
      this.placeBesideMain(renderer);
      controller.setPersonality(this.d.store.getState().personality);
      controller.start();
      this.second = renderer;
      this.secondCtl = controller;
    } catch {
      // The main sprite shows alone.
      controller?.dispose();
      renderer?.dispose();
    }
  }

  // Both would start at the same place without a home, the second covering the main one.
  private placeBesideMain(renderer: SpriteRenderer): void {
    const main = this.main;
    const mainRect = main?.getScreenRect();
    const rect = renderer.getScreenRect();
    if (!main || !mainRect || !rect) return;
    renderer.setPositionPx(besideX(main.worldX, mainRect.width, rect.width, renderer.screenBoundsPx), renderer.worldY);
  }

  private spritesOverlap(): boolean {
    const a = this.main?.getScreenRect();
    const b = this.second?.getScreenRect();
    return !!a && !!b && a.x < b.x + b.width && b.x < a.x + a.width;
  }

  // ---- what follows the state ----

  private onLoadStateChange(): void {
    const ready = this.state.loadState === 'ready';
    if (ready) {
      const s = this.d.store.getState();
      this.mainBehavior?.setPersonality(s.personality);
      this.secondCtl?.setPersonality(s.personality);
      this.mainBehavior?.setLocked(this.state.locked);
      this.startLoop();
    } else {
      this.stopLoop();
    }
    this.applyMode();
    this.seams.onLoadState?.(this.state.loadState);
  }

  private applyMode(): void {
    const { mode, suppressed, hidden } = this.state;
    const quiet = mode === 'quiet' || suppressed;
    const paused = mode === 'paused' || hidden;
    for (const c of [this.mainBehavior, this.secondCtl]) {
      c?.setQuiet(quiet);
      c?.setPaused(paused);
    }
    const text = paused ? this.d.t('tray.paused') : quiet ? this.d.t('tray.quiet') : this.d.t('tray.normal');
    void this.d.env.invoke('set_tray_tooltip', { text }).catch(() => undefined);
  }

  private settingsChanged(s: SettingValues, prev: SettingValues): void {
    if (this.disposed) return;
    if (s.petScale !== prev.petScale) {
      this.main?.setUserScale(s.petScale);
      this.second?.setUserScale(s.petScale);
      // Grown where they stand, the two could cover each other.
      if (this.second && this.spritesOverlap()) this.placeBesideMain(this.second);
    }
    if (s.personality !== prev.personality) {
      this.mainBehavior?.setPersonality(s.personality);
      this.secondCtl?.setPersonality(s.personality);
    }
    if (s.allowPetInteraction !== prev.allowPetInteraction) {
      this.mainCtl?.setInteractive(s.allowPetInteraction);
      if (this.state.loadState === 'ready') {
        this.stopLoop();
        this.startLoop();
      }
    }
    if (s.allowRoaming !== prev.allowRoaming) this.mainBehavior?.setRoaming(s.allowRoaming);
    if (s.followMouse !== prev.followMouse) this.mainBehavior?.setFollowMouse(s.followMouse);
    if (s.followMouseGaze !== prev.followMouseGaze) this.mainBehavior?.setMouseGaze(s.followMouseGaze);
    if (s.allowReminders !== prev.allowReminders) this.mainBehavior?.setReminders(s.allowReminders);
    if (s.sfxVolume !== prev.sfxVolume) this.sound?.setVolume(s.sfxVolume);
  }

  // ---- hiding and the tray ----

  setHidden(hidden: boolean): void {
    this.state = { ...this.state, hidden };
    for (const r of [this.mainBehavior ? this.main : null, this.second]) {
      if (hidden) r?.pausePlayback?.();
      else r?.resumePlayback?.();
    }
    const paused = hidden || this.state.mode === 'paused';
    this.mainBehavior?.setPaused(paused);
    this.secondCtl?.setPaused(paused);
    if (!hidden) this.loop?.resume();
    for (const listener of [...this.listeners]) listener();
  }

  hideFor15Min = (): void => {
    this.seams.closeContextMenu();
    void this.d.env.invoke('plugin:window|hide').catch(() => undefined);
    this.setHidden(true);
    if (this.hideTimer !== null) this.d.env.timers.clearTimeout(this.hideTimer);
    this.hideTimer = this.d.env.timers.setTimeout(() => {
      this.hideTimer = null;
      void this.d.env.invoke('plugin:window|show').catch(() => undefined);
      this.setHidden(false);
    }, HIDE_MS);
  };

  trayCommand(payload: unknown): void {
    if (this.disposed) return;
    switch (payload) {
      case 'show':
        if (this.hideTimer !== null) this.d.env.timers.clearTimeout(this.hideTimer);
        this.hideTimer = null;
        this.setHidden(false);
        this.setMode('normal');
        return;
      case 'toggle_pause':
        this.setMode(this.state.mode === 'paused' ? 'normal' : 'paused');
        return;
      case 'toggle_quiet':
        this.setMode(this.state.mode === 'quiet' ? 'normal' : 'quiet');
        return;
      case 'hide15':
        this.hideFor15Min();
        return;
      case 'recall': {
        const behavior = this.mainBehavior;
        if (!behavior) return;
        void this.pointerPosition().then((p) => {
          if (p && this.mainBehavior === behavior) behavior.recallTo(p.clientX - this.d.viewport().width / 2);
        });
        return;
      }
      case 'go_home':
        this.mainBehavior?.goHome();
        return;
      default:
        return;
    }
  }

  // ---- the pointer loop ----

  private startLoop(): void {
    if (this.loop || this.disposed || !this.container) return;
    const d = this.d;
    const loop = new PointerLoop({
      env: d.env,
      clickThrough: this.clickThrough,
      pointer: () => this.pointerPosition(),
      renderer: () => this.main,
      controller: () => this.mainCtl,
      behavior: () => this.mainBehavior,
      mode: () => this.state.mode,
      suppressed: () => this.state.suppressed,
      hidden: () => this.state.hidden,
      homeX: () => this.state.homeX,
      interactive: d.store.getState().allowPetInteraction,
      viewport: () => d.viewport(),
      seams: this.seams,
      t: (key) => d.t(key),
      onError: (error) => d.logError(`pointer loop: ${messageOf(error) || String(error)}`),
      afterTick: () => this.shown.refresh(),
    });
    this.loop = loop;
    const container = this.container;
    const doc = container.ownerDocument;
    const win = doc.defaultView;
    const press = (e: MouseEvent) => loop.press(e);
    const menu = (e: MouseEvent) => loop.contextMenu(e);
    const release = (e: MouseEvent) => loop.release(e);
    const move = (e: MouseEvent) => loop.move(e);
    const visibility = () => {
      if (doc.visibilityState === 'visible') loop.shown();
    };
    container.addEventListener('mousedown', press);
    container.addEventListener('contextmenu', menu);
    win?.addEventListener('mouseup', release);
    win?.addEventListener('mousemove', move);
    doc.addEventListener('visibilitychange', visibility);
    this.removeLoopListeners = () => {
      container.removeEventListener('mousedown', press);
      container.removeEventListener('contextmenu', menu);
      win?.removeEventListener('mouseup', release);
      win?.removeEventListener('mousemove', move);
      doc.removeEventListener('visibilitychange', visibility);
    };
    loop.start();
  }

  private stopLoop(): void {
    this.loop?.stop();
    this.loop = null;
    this.removeLoopListeners?.();
    this.removeLoopListeners = null;
  }
}
