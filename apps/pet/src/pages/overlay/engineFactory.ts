// The real renderers, controllers and sound player behind the overlay's factory.

import { BehaviorController } from '../../engine/behavior/behaviorController';
import { GlbWalker } from '../../engine/behavior/glbWalker';
import type { EngineEnv } from '../../engine/behavior/types';
import type { OverlayFactory } from './factory';

const NOT_BUILT = 'this build has no sprite renderer';

export function createOverlayFactory(env: EngineEnv): OverlayFactory {
  return {
    createSoundPlayer: () => {
      throw new Error(NOT_BUILT);
    },
    createSpriteRuntime: () => {
      throw new Error(NOT_BUILT);
    },
    createPetRenderer: () => {
      throw new Error(NOT_BUILT);
    },
    createBehaviorController: (renderer, manifest, options) => new BehaviorController(renderer, manifest, options, env),
    createGlbWalker: (renderer, options) => new GlbWalker(renderer, options, env),
  };
}
