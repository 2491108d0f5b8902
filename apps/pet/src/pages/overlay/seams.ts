// Where the companion features (bubbles, chat, menus, status panel, timed reactions, bond record, share card)
// plug into the overlay. Every seam does nothing until those features install themselves with `installCompanion`.

import type { ComponentType } from 'react';
import type { BehaviorControls, ScreenRect, SpriteController, SpriteRenderer, TriggerReaction } from '../../engine/behavior/types';
import type { SpriteManifest } from '../../engine/manifests';
import type { ClientBox, ClientPoint, InteractionKind, LoadState, OverlayMode, Size } from './types';

/** What the companion features may read and change of the overlay's page state. */
export interface OverlayHandle {
  loadState(): LoadState;
  mode(): OverlayMode;
  setMode(mode: OverlayMode): void;
  suppressed(): boolean;
  setSuppressed(suppressed: boolean): void;
  hidden(): boolean;
  hideFor15Min(): void;
  homeX(): number | null;
  setHomeX(x: number | null): void;
  locked(): boolean;
  setLocked(locked: boolean): void;
  opacity(): number;
  setOpacity(opacity: number): void;
  nickname(): string;
  activeSpriteId(): string | null;
  activeManifest(): SpriteManifest | null;
  /** Voice key to clip URL (remote until the cached copies replace them). */
  voiceMap(): Record<string, string> | undefined;
  mainRenderer(): SpriteRenderer | null;
  mainController(): SpriteController | null;
  /** The main controller when it is a video sprite's; null for a 3D pet or nothing. */
  behaviorController(): BehaviorControls | null;
  pointerPosition(): Promise<ClientPoint | null>;
  /** Runs `listener` after every change of the state above; returns the stop function. */
  subscribe(listener: () => void): () => void;
}

/** Where the pointer loop keeps the followers; only changed values (0.5 px or more) are handed on. */
export interface FollowerPlacement {
  /** Bottom centre of the speech bubble. */
  bubble: { x: number; y: number };
  /** Bottom centre of the status panel, while it is visible. */
  statusPanel: { x: number; y: number } | null;
  /** Middle of the chat panel's near edge, while it is visible. */
  chatPanel: { side: 'left' | 'right'; x: number; y: number } | null;
}

export interface CompanionSeams {
  /** Shows a line in the speech bubble; the default length when durationMs is absent. */
  say(text: string, durationMs?: number): void;
  /** A controller's reaction (voice clip, bubble). */
  onReaction(reaction: TriggerReaction): void;
  showStatusPanel(): void;
  hideStatusPanel(): void;
  openContextMenu(clientX: number, clientY: number): void;
  closeContextMenu(): void;
  /** Boxes of the visible panels, null for a panel that is not shown. */
  panelBoxes(): { statusPanel: ClientBox | null; contextMenu: ClientBox | null; chatPanel: ClientBox | null };
  /** Sizes of the bubble and the status panel, for keeping them inside the window; null when unknown. */
  followerSizes(): { bubble: Size | null; statusPanel: Size | null };
  placeFollowers(placement: FollowerPlacement): void;
  /** Swallows its own failures. */
  recordInteraction(kind: InteractionKind): void;
  /** The overlay has its sprite ("ready") or lost it; timed reactions start and stop here. */
  onLoadState?(state: LoadState): void;
  /** The overlay page goes away: stop timers, drop media. */
  dispose?(): void;
}

const NO_BOXES = { statusPanel: null, contextMenu: null, chatPanel: null } as const;
const NO_SIZES = { bubble: null, statusPanel: null } as const;

export const NO_COMPANION: CompanionSeams = {
  say: () => undefined,
  onReaction: () => undefined,
  showStatusPanel: () => undefined,
  hideStatusPanel: () => undefined,
  openContextMenu: () => undefined,
  closeContextMenu: () => undefined,
  panelBoxes: () => NO_BOXES,
  followerSizes: () => NO_SIZES,
  placeFollowers: () => undefined,
  recordInteraction: () => undefined,
};

/** Builds the companion features for one overlay page; the layer renders their elements inside the overlay. */
export interface CompanionModule {
  create(overlay: OverlayHandle): CompanionSeams;
  Layer: ComponentType<{ overlay: OverlayHandle; seams: CompanionSeams }> | null;
}

let installed: CompanionModule = { create: () => NO_COMPANION, Layer: null };

export function installCompanion(module: CompanionModule): void {
  installed = module;
}

export function companionModule(): CompanionModule {
  return installed;
}

/** Seams with every missing member filled by its no-op. */
export function completeSeams(partial: Partial<CompanionSeams>): CompanionSeams {
  return { ...NO_COMPANION, ...partial };
}

export type { ScreenRect };
