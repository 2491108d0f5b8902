// World-coordinate rules shared by the controller and the 3D walker: walk range, floor line, drag limits, stepping.

import { FLOOR_ABOVE_BOTTOM_PX, SIDE_MARGIN_PX, type Perch, type ScreenBounds } from './types';

export function clamp(value: number, low: number, high: number): number {
  return Math.max(low, Math.min(high, value));
}

/** -1 for a negative number, else +1 (zero counts as +1). */
export function signOf(value: number): 1 | -1 {
  return value >= 0 ? 1 : -1;
}

export function floorLineY(b: ScreenBounds): number {
  return -b.halfH + FLOOR_ABOVE_BOTTOM_PX;
}

export function rangeMin(b: ScreenBounds, perch: Perch | null): number {
  return perch ? perch.minX : -b.halfW + SIDE_MARGIN_PX;
}

export function rangeMax(b: ScreenBounds, perch: Perch | null): number {
  return perch ? perch.maxX : b.halfW - SIDE_MARGIN_PX;
}

export function clampToRange(x: number, b: ScreenBounds, perch: Perch | null): number {
  return clamp(x, rangeMin(b, perch), rangeMax(b, perch));
}

export function groundLineY(b: ScreenBounds, perch: Perch | null): number {
  return perch ? perch.groundY : floorLineY(b);
}

/** A held sprite's feet stay this far inside the window's top and bottom edges. */
export function clampDragY(y: number, b: ScreenBounds): number {
  return clamp(y, -b.halfH + SIDE_MARGIN_PX, b.halfH - SIDE_MARGIN_PX);
}

/** The x one walking step toward target reaches: exactly target when it lies within the step. */
export function stepToward(x: number, target: number, speedPxPerS: number, dtS: number): number {
  const step = speedPxPerS * dtS * signOf(target - x);
  return Math.abs(target - x) <= Math.abs(step) ? target : x + step;
}

/**
 * Where a second sprite of `width` starts beside one standing at `mainX` with `mainWidth`: far enough that the two
 * never overlap and at least its own width away, on the right when that fits in the walk range, else on the left;
 * where neither fits, at the end of the range farther from the first.
 */
export function besideX(mainX: number, mainWidth: number, width: number, b: ScreenBounds): number {
  const apart = Math.max(width, (mainWidth + width) / 2);
  const min = rangeMin(b, null);
  const max = rangeMax(b, null);
  if (mainX + apart <= max) return mainX + apart;
  if (mainX - apart >= min) return mainX - apart;
  return max - mainX >= mainX - min ? max : min;
}
