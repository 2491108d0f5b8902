// Types shared by the behaviour engine, the renderers and the overlay page.
// Nothing here touches the DOM, React or the host: time, chance and the host are injected.

import type { ActionKey, SpriteManifest, PetManifest } from '../manifests';
import type { CommandName } from '../../generated/commands';
import type { FrameScheduler, Timers } from '../scheduling';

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
  /** What the latest `play` asked for is on screen (its clip's first frame or its poster); absent: at once. */
  isPlayShown?(): boolean;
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
  /** `at`: when the press happened on the page clock (its event's time stamp); now when not given. */
  beginDrag(clientX: number, clientY: number, at?: number): void;
  /** `at`: when the pointer was there; a sample older than the last one counts for the throw but moves nothing. */
  drag(clientX: number, clientY: number, at?: number): void;
  /** `at`: when the button was let go; samples taken after it do not count for the throw. */
  endDrag(at?: number): void;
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

// Names come from the command table, so the engine can only call commands the host serves.
export type HostInvoke = <T = unknown>(cmd: CommandName, args?: Record<string, unknown>) => Promise<T>;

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

export type SubjectKind = 'human' | 'pet';

export const BEHAVIOR_STATES: readonly BehaviorState[] = ['idle', 'walk', 'reacting', 'dragged', 'falling'];
export const PERSONALITIES: readonly Personality[] = ['quiet', 'normal', 'lively'];

/** The trigger names the engine knows; a manifest may list others, which never fire. */
export const TRIGGER_NAMES = [
  'click', 'memory_high', 'water_reminder', 'idle_long', 'night', 'morning', 'noon', 'idle',
] as const;

// Motion shared by the video sprite's controller and the 3D pet's walker (world px, seconds).
export const WALK_SPEED_PX_PER_S = 90;
/** Kept from the window's left and right edges when walking, and from top and bottom while dragged. */
export const SIDE_MARGIN_PX = 60;
/** The floor line lies this far above the window's bottom edge (margin + 40). */
export const FLOOR_ABOVE_BOTTOM_PX = 100;
/** A frame never moves the sprite more than this much time's worth. */
export const MAX_FRAME_STEP_S = 0.1;

// Action vocabularies with a fixed role, in order of preference.
export const RESTING_ACTION: ActionKey = 'idle';
export const NIGHT_REST_ACTION: ActionKey = 'sleep';
export const GAZE_KEYS: readonly ActionKey[] = ['look_side', 'look_up', 'look_down'];
/** Shown while held by the pointer. */
export const GRAB_KEYS: readonly ActionKey[] = ['surprised', 'peek', 'alert', 'jump'];
/** Played when called to the pointer. */
export const GREETING_KEYS: readonly ActionKey[] = ['wave', 'tail_wag', 'nod', 'jump'];
export const GLANCE_KEYS: Readonly<Record<SubjectKind, readonly ActionKey[]>> = {
  human: ['peek', 'nod', 'wave', 'think'],
  pet: ['look_around', 'sniff', 'tail_wag', 'stretch'],
};
export const HEADPAT_KEYS: Readonly<Record<SubjectKind, readonly ActionKey[]>> = {
  human: ['peek', 'comfort', 'heart_hands', 'nod', 'wave'],
  pet: ['tail_wag', 'roll', 'groom', 'sit', 'stretch'],
};

/** Everything the overlay may call on a video sprite's controller beyond `SpriteController`. */
export interface BehaviorControls extends SpriteController {
  getState(): BehaviorState;
  setRoaming(enabled: boolean): void;
  setFollowMouse(enabled: boolean): void;
  setMouseGaze(enabled: boolean): void;
  setReminders(enabled: boolean): void;
  setQuiet(enabled: boolean): void;
  setPaused(paused: boolean): void;
  setLocked(locked: boolean): void;
  isLocked(): boolean;
  /** World px, or null for no home. */
  setHomeX(x: number | null): void;
  setPersonality(personality: Personality | string): void;
  /** World px; both null when the pointer's position is unknown. */
  setPointer(x: number | null, y: number | null): void;
  setPerch(perch: Perch | null): void;
  strollTo(x: number): void;
  goHome(): void;
  recallTo(x: number): void;
  /** True when one of the keys started as a reaction. */
  playAdhoc(keys: readonly ActionKey[], mult?: number): boolean;
  reactToClick(): void;
  /** True when a head-pat reaction started. */
  reactToHeadPat(): boolean;
  markInteraction(): void;
}
