// The sprite's own elements: the two video elements, the poster and the canvas share one layout and one fade.

export const CROSSFADE_MS = 130;

export type FrameCallbackVideo = HTMLVideoElement & {
  requestVideoFrameCallback?: (cb: () => void) => number;
  cancelVideoFrameCallback?: (handle: number) => void;
};

export function fillStyle(el: HTMLElement, fit: boolean): void {
  Object.assign(el.style, {
    position: 'absolute', inset: '0', width: '100%', height: '100%', display: 'block', pointerEvents: 'none',
    opacity: '0', transition: `opacity ${CROSSFADE_MS}ms linear`,
  });
  if (fit) el.style.objectFit = 'contain';
}

export function makeVideo(): FrameCallbackVideo {
  const video = document.createElement('video');
  video.muted = true;
  video.defaultMuted = true;
  video.loop = true;
  video.autoplay = true;
  video.playsInline = true;
  video.setAttribute('playsinline', '');
  video.setAttribute('disablepictureinpicture', '');
  (video as { disablePictureInPicture?: boolean }).disablePictureInPicture = true;
  fillStyle(video, true);
  return video;
}

// Written only on a change, so an unchanged opacity never restarts its fade.
export function setOpacity(el: HTMLElement, value: 0 | 1): void {
  const text = String(value);
  if (el.style.opacity !== text) el.style.opacity = text;
}
