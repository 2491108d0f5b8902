// Size and window box of a video sprite: the longer side is 260 CSS px at scale 1, the feet centre is the anchor.
import type { ScreenRect } from '../behavior/types';

export const DEFAULT_INTRINSIC_SIZE = { width: 240, height: 240 } as const;
export const DISPLAY_LONG_SIDE_PX = 260;

export interface Size {
  width: number;
  height: number;
}

/** The media's own picture size; a stacked frame holds colour above mask, so half its height is the picture. */
export function intrinsicSizeOf(width: number, height: number, stacked: boolean): Size {
  return { width, height: stacked ? Math.round(height / 2) : height };
}

export function displaySize(intrinsic: Size, manifestScale: number | undefined, userScale: number): Size {
  const factor = DISPLAY_LONG_SIDE_PX / Math.max(intrinsic.width, intrinsic.height, 1);
  const scale = (manifestScale ?? 1) * userScale;
  return { width: intrinsic.width * factor * scale, height: intrinsic.height * factor * scale };
}

/** The feet point in window CSS px from world px (origin at the window centre, y up). */
export function feetPointCss(worldX: number, worldY: number, halfW: number, halfH: number): { x: number; y: number } {
  return { x: halfW + worldX, y: halfH - worldY };
}

/** The whole box of the drawn sprite, transparent margins included; mirroring does not change it. */
export function spriteScreenRect(centerXcss: number, feetYcss: number, size: Size): ScreenRect {
  const x = centerXcss - size.width / 2;
  const y = feetYcss - size.height;
  return { x, y, width: size.width, height: size.height, centerX: centerXcss, topY: y };
}

/** The canvas's drawing size: the display size in device pixels, never more than the source picture. */
export function canvasPixelSize(display: Size, devicePixelRatio: number, picture: Size): Size {
  const ratio = Number.isFinite(devicePixelRatio) && devicePixelRatio > 0 ? devicePixelRatio : 1;
  const k = Math.min(1, (display.width * ratio) / Math.max(picture.width, 1), (display.height * ratio) / Math.max(picture.height, 1));
  return { width: Math.max(1, Math.round(picture.width * k)), height: Math.max(1, Math.round(picture.height * k)) };
}
