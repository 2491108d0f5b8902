// While a video element's load starts up, this web view's media pipeline waits on the page's thread; giving the
// element a new source, resetting it or seeking it in that window blocks the page's thread on the pipeline, and the
// page hangs for good. So a sprite's clip changes only once the element's load has settled.
import type { Timers } from '../scheduling';

/** How long a load that never settles (a stalled source) may hold a change back. */
export const SETTLE_BOUND_MS = 5000;

const HAVE_CURRENT_DATA = 2;
const SETTLING_EVENTS = ['loadeddata', 'error', 'emptied'] as const;

/** No source, a load with its first frame ready, or a failed one. */
export function loadSettled(el: HTMLMediaElement): boolean {
  return !el.getAttribute('src') || el.error !== null || el.readyState >= HAVE_CURRENT_DATA;
}

export function whenLoadSettled(el: HTMLMediaElement, timers: Timers, boundMs = SETTLE_BOUND_MS): Promise<void> {
  if (loadSettled(el)) return Promise.resolve();
  return new Promise((resolve) => {
    let timer = 0;
    const finish = () => {
      for (const name of SETTLING_EVENTS) el.removeEventListener(name, finish);
      timers.clearTimeout(timer);
      resolve();
    };
    for (const name of SETTLING_EVENTS) el.addEventListener(name, finish);
    timer = timers.setTimeout(finish, boundMs);
  });
}

/** Before the page unloads (which tears every pipeline down): lets each video's load settle, then stops it. */
export async function settleVideosForUnload(root: ParentNode, timers: Timers, boundMs = SETTLE_BOUND_MS): Promise<void> {
  const videos = [...root.querySelectorAll('video')];
  await Promise.all(videos.map((video) => whenLoadSettled(video, timers, boundMs)));
  for (const video of videos) {
    try {
      video.pause();
      video.removeAttribute('src');
      video.load();
    } catch {
      // The unload frees it anyway.
    }
  }
}
