// The renderers, controllers and sound player the overlay builds, behind one small interface so the page's
// logic runs in tests with fakes. `createOverlayFactory` (./engineFactory) builds the real ones.

import type {
  ActionKey,
  BehaviorControls,
  BehaviorOptions,
  SpriteController,
  SpriteRenderer,
} from '../../engine/behavior/types';
import type { SpriteManifest } from '../../engine/manifests';

export interface SoundPlayer {
  configure(manifest: SpriteManifest): void;
  setVolume(volume: number): void;
  onAction(key: ActionKey): void;
  dispose(): void;
}

export interface RendererOptions {
  userScale: number;
  onReady?: () => void;
  onError?: (error: unknown) => void;
  onActionChange?: (key: ActionKey) => void;
}

export interface OverlayFactory {
  createSoundPlayer(): SoundPlayer;
  /** A video sprite drawn into `container`. */
  createSpriteRuntime(container: HTMLElement, options: RendererOptions): SpriteRenderer;
  /** A 3D pet drawn into `container`. */
  createPetRenderer(container: HTMLElement, options: RendererOptions): SpriteRenderer;
  createBehaviorController(renderer: SpriteRenderer, manifest: SpriteManifest, options: BehaviorOptions): BehaviorControls;
  createGlbWalker(renderer: SpriteRenderer, options: { interactive: boolean }): SpriteController;
}
