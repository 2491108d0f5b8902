// The overlay's own vocabulary, shared by its pieces (page state, pointer loop, pill, companion features).

export type LoadState = 'checking' | 'loading' | 'ready' | 'error' | 'needs-activation';

export type OverlayMode = 'normal' | 'paused' | 'quiet';

/** What the bond record counts (the companion features add "feed" and their own kinds). */
export type InteractionKind = 'petting' | 'headpat' | 'click' | 'drag' | (string & {});

/** A box in client pixels of the overlay's viewport (origin top-left, y down), edges included in hit tests. */
export interface ClientBox {
  left: number;
  top: number;
  right: number;
  bottom: number;
}

export interface ClientPoint {
  clientX: number;
  clientY: number;
}

/** The pointer as the host read it from the X server: with the buttons held then (1 primary, 2 secondary, 4 middle). */
export interface PointerSample extends ClientPoint {
  buttons?: number;
}

export interface Size {
  width: number;
  height: number;
}

export function boxContains(box: ClientBox | null | undefined, p: ClientPoint, grow = 0): boolean {
  return (
    !!box &&
    p.clientX >= box.left - grow &&
    p.clientX <= box.right + grow &&
    p.clientY >= box.top - grow &&
    p.clientY <= box.bottom + grow
  );
}

/** An element's bounding box, or null when it has none (not rendered). */
export function elementBox(element: Element | null | undefined): ClientBox | null {
  if (!element) return null;
  const r = element.getBoundingClientRect();
  return { left: r.left, top: r.top, right: r.right, bottom: r.bottom };
}
