// What the overlay and the renderers use of the behaviour engine.

export * from './types';
export { BehaviorController, type BehaviorTiming } from './behaviorController';
export { GlbWalker, type GlbWalkerOptions } from './glbWalker';
export { TriggerEngine, type TriggerContext } from './triggerEngine';
export { browserEnv } from './browserEnv';
export { pickIdleAction, isPlayable } from './playability';
