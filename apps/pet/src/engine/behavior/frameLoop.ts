// The animation-frame loop of one controller: a step per frame, its time step capped so a stalled page never jumps.

import { MAX_FRAME_STEP_S, type EngineEnv } from './types';

export class FrameLoop {
  private handle = 0;
  private last = 0;
  private running = false;
  private suspended = false;
  private readonly onFrame = (t: number): void => {
    if (!this.running || this.suspended) return;
    this.handle = this.env.frames.request(this.onFrame);
    const dt = Math.min((t - this.last) / 1000, MAX_FRAME_STEP_S);
    this.last = t;
    this.step(t, dt);
  };

  constructor(
    private readonly env: EngineEnv,
    private readonly step: (nowMs: number, dtS: number) => void,
  ) {}

  start(): void {
    if (this.running) return;
    this.running = true;
    this.last = this.env.now();
    if (!this.suspended) this.handle = this.env.frames.request(this.onFrame);
  }

  /** No frame is asked for until `resume`: a paused controller costs nothing per frame. */
  suspend(): void {
    if (this.suspended) return;
    this.suspended = true;
    if (this.handle !== 0) this.env.frames.cancel(this.handle);
    this.handle = 0;
  }

  /** Frames run again; the first step is measured from now, so nothing jumps after the pause. */
  resume(): void {
    if (!this.suspended) return;
    this.suspended = false;
    if (!this.running) return;
    this.last = this.env.now();
    this.handle = this.env.frames.request(this.onFrame);
  }

  /** For good: no frame runs afterwards. */
  stop(): void {
    this.running = false;
    if (this.handle !== 0) this.env.frames.cancel(this.handle);
    this.handle = 0;
  }
}
