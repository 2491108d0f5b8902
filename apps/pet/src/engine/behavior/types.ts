// Types shared by the behaviour engine, the renderers and the overlay page.
// Nothing here touches the DOM, React or the host: time, chance and the host are injected.

import type { ActionKey, SpriteManifest, PetManifest } from '../manifests';

export type { ActionKey };

/** Window-pixel box of a drawn sprite (CSS px, origin at the window's top-left). */
export interface ScreenRect {
  x: number;
  y: number;
  width: number;
  height: number;
  centerX: number;
  topY: number;
}

/** Half the window's inner width and height (CSS px). */
export interface ScreenBounds {
  halfW: number;
  halfH: number;
}

/** What the behaviour controller and the overlay need of any renderer (video sprite or 3D pet). */
export interface SpriteRenderer {
  load(manifest: SpriteManifest | PetManifest): Promise<void>;
  /** Unknown keys fall back to the renderer's default action; a play of the shown clip changes nothing. */
  play(key: ActionKey, fadeSeconds?: number): void;
  /** The manifest names the action, whether or not it has a clip this renderer can play. */
  hasAction(key: ActionKey): boolean;
  /** The action has a clip the renderer can play in its current mode (3D renderer: same as hasAction). */
  hasClip(key: ActionKey): boolean;
  setFacing(sign: number): void;
  /** World px: the centre of the sprite's feet. */
  setPositionPx(worldX: number, worldY: number): void;
  getScreenRect(): ScreenRect | null;
  readonly screenBoundsPx: ScreenBounds;
  readonly worldX: number;
  readonly worldY: number;
  setUserScale(factor: number): void;
  dispose(): void;
  /** Video sprite runtime only. */
  pausePlayback?(): void;
  resumePlayback?(): void;
}

export type BehaviorState = 'idle' | 'walk' | 'reacting' | 'dragged' | 'falling';
export type WalkerState = 'idle' | 'walk' | 'dragged';

/** Any other value acts as "normal". */
export type Personality = 'quiet' | 'normal' | 'lively';

/** The controller operations both kinds of sprite share (video sprite and 3D pet). */
export interface SpriteController {
  start(): void;
  dispose(): void;
  setInteractive(enabled: boolean): void;
  beginDrag(clientX: number, clientY: number): void;
  drag(clientX: number, clientY: number): void;
  endDrag(): void;
  getState(): BehaviorState | WalkerState;
}

export type TriggerName =
  | 'click' | 'memory_high' | 'water_reminder' | 'idle_long' | 'night' | 'morning' | 'noon' | 'idle'
  | (string & {});

export interface TriggerReaction {
  trigger: TriggerName;
  action: ActionKey;
  durationMs: number;
}

export interface BehaviorOptions {
  interactive?: boolean;
  roaming?: boolean;
  followMouse?: boolean;
  mouseGaze?: boolean;
  reminders?: boolean;
  homeX?: number | null;
  locked?: boolean;
  onReaction?: (reaction: TriggerReaction) => void;
}

/** A raised standing line in world px; null means the floor. */
export interface Perch {
  minX: number;
  maxX: number;
  groundY: number;
}

/** Local wall-clock reading. */
export interface WallClock {
  hour(): number;
  minute(): number;
  date(): Date;
}

/** One animation-frame source shared by every loop on a page. */
export interface FrameScheduler {
  request(callback: (nowMs: number) => void): number;
  cancel(handle: number): void;
}

export interface Timers {
  setTimeout(callback: () => void, ms: number): number;
  clearTimeout(handle: number): void;
}

export type HostInvoke = <T = unknown>(cmd: string, args?: Record<string, unknown>) => Promise<T>;

/** Everything the engine reads of time, chance and the host. */
export interface EngineEnv {
  /** Monotonic page clock, ms. */
  now(): number;
  wall: WallClock;
  /** Uniform in [0, 1). */
  random(): number;
  frames: FrameScheduler;
  timers: Timers;
  invoke: HostInvoke;
}
