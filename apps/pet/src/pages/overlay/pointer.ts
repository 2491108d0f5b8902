// The pointer as the page sees it. The host answers in device pixels relative to the overlay's top-left corner;
// the page works in CSS pixels, so the reply is divided by the device pixel ratio.

import type { HostInvoke } from '../../engine/behavior/types';
import type { PointerSample } from './types';

export async function getPointerPosition(invoke: HostInvoke, devicePixelRatio: number | undefined): Promise<PointerSample | null> {
  const reply = await invoke<{ clientX: number; clientY: number; buttons?: unknown } | null>('get_mouse_position');
  if (reply === null || reply === undefined) return null;
  const ratio = typeof devicePixelRatio === 'number' && devicePixelRatio > 0 ? devicePixelRatio : 1;
  const at = ratio === 1 ? { clientX: reply.clientX, clientY: reply.clientY } : { clientX: reply.clientX / ratio, clientY: reply.clientY / ratio };
  return typeof reply.buttons === 'number' ? { ...at, buttons: reply.buttons } : at;
}

/** The pointer, with a failed query counted as no pointer. */
export function pointerOrNull(invoke: HostInvoke, devicePixelRatio: number | undefined): Promise<PointerSample | null> {
  return getPointerPosition(invoke, devicePixelRatio).catch(() => null);
}
