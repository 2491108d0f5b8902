// Where the activation pill sits: a stored top-left corner, kept inside the window with a 4 px margin.

import type { Size } from './types';

export const PILL_POSITION_KEY = 'critterpal_pill_pos';
const EDGE_PX = 4;
const FALLBACK_SIZE: Size = { width: 120, height: 40 };

export interface PillPosition {
  x: number;
  y: number;
}

/** The stored position when it parses and both fields are finite numbers; otherwise none. */
export function parsePillPosition(text: string | null): PillPosition | null {
  if (text === null) return null;
  try {
    const value: unknown = JSON.parse(text);
    if (typeof value !== 'object' || value === null) return null;
    const { x, y } = value as Record<string, unknown>;
    return typeof x === 'number' && typeof y === 'number' && Number.isFinite(x) && Number.isFinite(y) ? { x, y } : null;
  } catch {
    return null;
  }
}

export function readPillPosition(storage: Storage): PillPosition | null {
  try {
    return parsePillPosition(storage.getItem(PILL_POSITION_KEY));
  } catch {
    return null;
  }
}

export function storePillPosition(storage: Storage, position: PillPosition): void {
  try {
    storage.setItem(PILL_POSITION_KEY, JSON.stringify(position));
  } catch {
    // The pill keeps its place for this run.
  }
}

export function clampPillPosition(p: PillPosition, size: Size | null, view: { width: number; height: number }): PillPosition {
  const { width, height } = size ?? FALLBACK_SIZE;
  return {
    x: Math.min(Math.max(p.x, EDGE_PX), view.width - width - EDGE_PX),
    y: Math.min(Math.max(p.y, EDGE_PX), view.height - height - EDGE_PX),
  };
}
