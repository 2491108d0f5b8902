// The real renderers, controllers and sound player behind the overlay's factory, all on the page's one
// engine environment (one shared animation frame, the page's timers).

import { BehaviorController } from '../../engine/behavior/behaviorController';
import { GlbWalker } from '../../engine/behavior/glbWalker';
import type { EngineEnv } from '../../engine/behavior/types';
import { LazyPetRenderer } from '../../engine/render/lazyPetRenderer';
import { SfxPlayer } from '../../engine/render/sfxPlayer';
import { SpriteRuntime } from '../../engine/render/spriteRuntime';
import type { OverlayFactory } from './factory';

export function createOverlayFactory(env: EngineEnv): OverlayFactory {
  return {
    createSoundPlayer: () => new SfxPlayer(),
    createSpriteRuntime: (container, options) =>
      new SpriteRuntime(container, { ...options, frames: env.frames, timers: env.timers }),
    createPetRenderer: (container, options) => new LazyPetRenderer(container, { ...options, frames: env.frames, now: env.now }),
    createBehaviorController: (renderer, manifest, options) => new BehaviorController(renderer, manifest, options, env),
    createGlbWalker: (renderer, options) => new GlbWalker(renderer, options, env),
  };
}
