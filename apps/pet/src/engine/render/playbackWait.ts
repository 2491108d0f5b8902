// Starting a clip: wait until it plays, fails, or the bound passes, so that a stalled element never hangs a load.
import type { Timers } from '../scheduling';

export const PLAYBACK_WAIT_MS = 5000;

/** "playing": frames come; "refused": the web view would not start it (left alone);
 *  "error": the media cannot be read or decoded; "timeout": neither within the bound. */
export type PlaybackOutcome = 'playing' | 'refused' | 'error' | 'timeout';

export function startPlayback(video: HTMLVideoElement, timers: Timers, boundMs = PLAYBACK_WAIT_MS): Promise<PlaybackOutcome> {
  return new Promise((resolve) => {
    let done = false;
    let timer = 0;
    const finish = (outcome: PlaybackOutcome) => {
      if (done) return;
      done = true;
      timers.clearTimeout(timer);
      video.removeEventListener('playing', onPlaying);
      video.removeEventListener('error', onError);
      resolve(outcome);
    };
    const onPlaying = () => finish('playing');
    const onError = () => finish('error');
    video.addEventListener('playing', onPlaying);
    video.addEventListener('error', onError);
    timer = timers.setTimeout(() => finish(video.error ? 'error' : 'timeout'), boundMs);
    if (video.error) return finish('error');
    let started: Promise<void> | undefined;
    try {
      started = video.play();
    } catch {
      return finish(video.error ? 'error' : 'refused');
    }
    if (!started || typeof started.then !== 'function') return;
    started.then(
      () => finish('playing'),
      (reason: unknown) => {
        const name = (reason as { name?: string } | null)?.name;
        // An unreadable source also rejects the play: wait for the element's own error event up to the bound.
        if (video.error) finish('error');
        else if (name === 'NotAllowedError' || name === 'AbortError') finish('refused');
      },
    );
  });
}
