// Decides when a video sprite plays one of its trigger reactions (greetings by the hour, water, high memory load,
// a long time untouched, a click); keeps one cool-down clock per trigger and polls the host's memory load.
// It plays nothing itself: the behaviour controller asks it and plays the answer.

import type { ActionKey, SpriteManifest } from '../manifests';
import { actionDurationMs } from './durations';
import type { EngineEnv, TriggerName, TriggerReaction } from './types';

export interface TriggerContext {
  hour: number;
  memUsedPercent: number;
  idleMs: number;
}

type Condition = (ctx: TriggerContext) => boolean;

const MINUTE = 60_000;

export const TRIGGER_PRIORITY: Readonly<Record<string, number>> = {
  click: 100, memory_high: 90, water_reminder: 60, idle_long: 45, night: 35, morning: 35, noon: 35, idle: 0,
};

export const TRIGGER_COOLDOWN_MS: Readonly<Record<string, number>> = {
  click: 800,
  memory_high: 10 * MINUTE,
  water_reminder: 60 * MINUTE,
  idle_long: 15 * MINUTE,
  night: 240 * MINUTE,
  morning: 240 * MINUTE,
  noon: 240 * MINUTE,
  idle: 0,
};

export const IDLE_LONG_MS = 15 * MINUTE;
export const MEMORY_HIGH_PERCENT = 85;

/** "click" and "idle" have no condition: the first fires only through fireClick, the second never. */
export const TRIGGER_CONDITIONS: Readonly<Record<string, Condition>> = {
  memory_high: (c) => c.memUsedPercent >= MEMORY_HIGH_PERCENT,
  water_reminder: () => true,
  idle_long: (c) => c.idleMs >= IDLE_LONG_MS,
  night: (c) => c.hour >= 22 || c.hour < 6,
  morning: (c) => c.hour >= 6 && c.hour < 11,
  noon: (c) => c.hour >= 11 && c.hour < 14,
};

/** The longest wait before a trigger's first firing (water waits its full cool-down). */
const FIRST_DELAY_CAP_MS = 90_000;
export const MEMORY_POLL_INTERVAL_MS = 10_000;
const CLICK: TriggerName = 'click';

const own = <T>(table: Readonly<Record<string, T>>, name: string): T | undefined =>
  Object.hasOwn(table, name) ? table[name] : undefined;

export class TriggerEngine {
  // The index as parallel arrays, in order of first appearance, so that evaluate walks it without allocating.
  private readonly names: TriggerName[] = [];
  private readonly lists: ActionKey[][] = [];
  private readonly lastFired: number[] = [];
  private readonly position = new Map<TriggerName, number>();
  private readonly ctx: TriggerContext = { hour: 0, memUsedPercent: 0, idleMs: 0 };
  private memUsedPercent = 0;
  private memTimer = 0;
  private disposed = false;
  // While held (the sprite paused or hidden, when no trigger is evaluated) the memory is not asked for.
  private held = false;
  private polling = false;

  constructor(
    private readonly manifest: SpriteManifest,
    private readonly env: EngineEnv,
  ) {
    for (const [key, action] of Object.entries(manifest.actions)) {
      for (const name of action?.triggers ?? []) {
        let at = this.position.get(name);
        if (at === undefined) {
          at = this.names.length;
          this.position.set(name, at);
          this.names.push(name);
          this.lists.push([]);
          this.lastFired.push(0);
        }
        this.lists[at]!.push(key);
      }
    }
    const t0 = env.now();
    for (let i = 0; i < this.names.length; i++) {
      const name = this.names[i]!;
      const cooldown = own(TRIGGER_COOLDOWN_MS, name) ?? 0;
      const firstDelay = name === 'water_reminder' ? cooldown : Math.min(cooldown, FIRST_DELAY_CAP_MS);
      this.lastFired[i] = t0 - Math.max(0, cooldown - firstDelay);
    }
    void this.pollMemory();
  }

  /** The highest-priority trigger that may fire now, marked as fired; a tie keeps the first in index order. */
  evaluate(now: number, idleMs: number): TriggerReaction | null {
    const ctx = this.ctx;
    ctx.hour = this.env.wall.hour();
    ctx.memUsedPercent = this.memUsedPercent;
    ctx.idleMs = idleMs;
    let best = -1;
    let bestPriority = -1;
    for (let i = 0; i < this.names.length; i++) {
      const name = this.names[i]!;
      if (name === 'idle' || name === CLICK) continue;
      if (now - this.lastFired[i]! < (own(TRIGGER_COOLDOWN_MS, name) ?? 0)) continue;
      const condition = own(TRIGGER_CONDITIONS, name);
      if (!condition || !condition(ctx)) continue;
      if (this.lists[i]!.length === 0) continue;
      const priority = own(TRIGGER_PRIORITY, name) ?? 0;
      if (priority > bestPriority) {
        best = i;
        bestPriority = priority;
      }
    }
    if (best < 0) return null;
    this.lastFired[best] = now;
    const trigger = this.names[best]!;
    const action = this.pick(best);
    return { trigger, action, durationMs: this.durationOf(action) };
  }

  /** The click reaction, when an action lists "click" and its cool-down has passed; marked as fired. */
  fireClick(now: number): TriggerReaction | null {
    const at = this.position.get(CLICK);
    if (at === undefined || this.lists[at]!.length === 0) return null;
    if (now - this.lastFired[at]! < TRIGGER_COOLDOWN_MS.click!) return null;
    this.lastFired[at] = now;
    const action = this.pick(at);
    return { trigger: CLICK, action, durationMs: this.durationOf(action) };
  }

  /** The action for a trigger now: its list rotates by the local minute. */
  actionFor(trigger: TriggerName): ActionKey | null {
    const at = this.position.get(trigger);
    if (at === undefined || this.lists[at]!.length === 0) return null;
    return this.pick(at);
  }

  durationOf(action: ActionKey): number {
    return actionDurationMs(this.manifest, action);
  }

  getMemUsedPercent(): number {
    return this.memUsedPercent;
  }

  /** Holds the memory poll while nothing evaluates the triggers; released, it asks again at once. */
  holdPolls(held: boolean): void {
    if (held === this.held) return;
    this.held = held;
    if (held) {
      if (this.memTimer !== 0) this.env.timers.clearTimeout(this.memTimer);
      this.memTimer = 0;
    } else if (this.memTimer === 0 && !this.polling) {
      void this.pollMemory();
    }
  }

  dispose(): void {
    this.disposed = true;
    if (this.memTimer !== 0) this.env.timers.clearTimeout(this.memTimer);
    this.memTimer = 0;
  }

  private pick(at: number): ActionKey {
    const list = this.lists[at]!;
    return list[this.env.wall.minute() % list.length]!;
  }

  // One poll step; the next is armed only after the reply, so polls never overlap and keep their pace on failure.
  private async pollMemory(): Promise<void> {
    this.memTimer = 0;
    if (this.disposed || this.held) return;
    this.polling = true;
    try {
      const reply = await this.env.invoke<unknown>('get_memory_usage');
      if (typeof reply === 'number' && Number.isFinite(reply)) this.memUsedPercent = reply;
    } catch {
      // A failed poll keeps the last value; the next one follows as usual.
    } finally {
      this.polling = false;
    }
    if (this.disposed || this.held) return;
    this.memTimer = this.env.timers.setTimeout(() => void this.pollMemory(), MEMORY_POLL_INTERVAL_MS);
  }
}
