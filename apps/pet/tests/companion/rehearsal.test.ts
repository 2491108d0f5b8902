import { describe, expect, it } from 'vitest';
import { createCell } from '../../src/pages/overlay/companion/cell';
import { REHEARSE_AFTER_MS, rehearseOnce, type RehearsalStage } from '../../src/pages/overlay/companion/rehearsal';
import { manualTimers } from '../support/manualTimers';

function frameQueue() {
  const pending = new Map<number, (t: number) => void>();
  let seq = 0;
  return {
    request: (cb: (t: number) => void) => (pending.set(++seq, cb), seq),
    cancel: (h: number) => void pending.delete(h),
    /** Draws one frame: runs what waited for it. */
    draw() {
      const due = [...pending.values()];
      pending.clear();
      for (const cb of due) cb(0);
    },
    pending: () => pending.size,
  };
}

describe('drawing what a click shows once, while idle', () => {
  it('is skipped when the sprite is hidden as its time comes: no frame is asked for', () => {
    const timers = manualTimers();
    const frames = frameQueue();
    const stage = createCell<RehearsalStage>('waiting');
    rehearseOnce(timers, frames, stage, () => true);
    timers.run(REHEARSE_AFTER_MS);
    expect(stage.get()).toBe('done');
    expect([frames.pending(), timers.pending()]).toEqual([0, 0]);
  });

  it('shows it a while after the sprite is ready and takes it away after three drawn frames', () => {
    const timers = manualTimers();
    const frames = frameQueue();
    const stage = createCell<RehearsalStage>('waiting');
    const seen: RehearsalStage[] = [];
    stage.subscribe(() => seen.push(stage.get()));
    rehearseOnce(timers, frames, stage);
    timers.run(REHEARSE_AFTER_MS - 1);
    expect(stage.get()).toBe('waiting');
    timers.run(1);
    expect(stage.get()).toBe('showing');
    frames.draw();
    frames.draw();
    expect(stage.get()).toBe('showing');
    frames.draw();
    expect(seen).toEqual(['showing', 'done']);
    expect([frames.pending(), timers.pending()]).toEqual([0, 0]);
  });

  it('once cancelled, before or while it shows, it is over and leaves nothing waiting', () => {
    for (const cancelAfterMs of [0, REHEARSE_AFTER_MS]) {
      const timers = manualTimers();
      const frames = frameQueue();
      const stage = createCell<RehearsalStage>('waiting');
      const cancel = rehearseOnce(timers, frames, stage);
      timers.run(cancelAfterMs);
      cancel();
      expect(stage.get()).toBe('done');
      expect([frames.pending(), timers.pending()]).toEqual([0, 0]);
    }
  });
});
