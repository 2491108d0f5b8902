// Shown instead of the sprite when there is none to show: a draggable button that opens the settings window,
// where the user signs in or picks a sprite. The window takes the mouse over the pill's box only, so the pill sees
// the pointer come and go as any button does while clicks elsewhere reach the windows below.

import { useEffect, useLayoutEffect, useRef, useState, type CSSProperties, type PointerEvent } from 'react';
import { useTranslation } from 'react-i18next';
import { browserEnv } from '../../engine/behavior/browserEnv';
import type { EngineEnv } from '../../engine/behavior/types';
import { getToken as readToken } from '../../engine/authStore';
import { listen } from '../../bridge/ipc';
import { AppEvent, DispatchType } from '../../settings/dispatch';
import { holdListener } from './overlayModel';
import { useInputRegion } from './inputRegion';
import { useShownBox } from './shownRegion';
import { clampPillPosition, readPillPosition, storePillPosition, type PillPosition } from './pillPosition';

const DRAG_START_PX = 5;

interface Drag {
  sx: number;
  sy: number;
  bx: number;
  by: number;
  moved: boolean;
}

export interface ActivationPillProps {
  env?: Pick<EngineEnv, 'invoke' | 'timers'>;
  getToken?: () => Promise<string | null>;
  storage?: Storage;
  /** Calls back when the settings window reports a change of sign-in or sprite; returns the stop. */
  onSignInChange?: (changed: () => void) => () => void;
}

export const TOKEN_RETRY_FIRST_MS = 1_000;
export const TOKEN_RETRY_MAX_MS = 30_000;

/**
 * Reads whether a token is stored, and again while the read fails (the credential store not reachable yet, as
 * right after login), each wait twice the last up to 30 s. Returns the stop.
 */
export function readTokenUntilAnswered(
  getToken: () => Promise<string | null>,
  timers: EngineEnv['timers'],
  answer: (signedIn: boolean) => void,
): () => void {
  let live = true;
  let timer: number | null = null;
  let wait = TOKEN_RETRY_FIRST_MS;
  const read = () => {
    timer = null;
    getToken().then(
      (token) => live && answer(!!token),
      () => {
        if (!live) return;
        timer = timers.setTimeout(read, wait);
        wait = Math.min(wait * 2, TOKEN_RETRY_MAX_MS);
      },
    );
  };
  read();
  return () => {
    live = false;
    if (timer !== null) timers.clearTimeout(timer);
  };
}

function listenForSignInChange(changed: () => void): () => void {
  return holdListener(listen(AppEvent.SettingWindowToPetOverlay, (e) => {
    if ((e.payload as { dispatchType?: unknown } | null)?.dispatchType === DispatchType.ChangeActivePet) changed();
  }));
}

function viewport() {
  return { width: window.innerWidth, height: window.innerHeight };
}

function sizeOf(element: HTMLElement | null) {
  if (!element) return null;
  const r = element.getBoundingClientRect();
  return r.width > 0 || r.height > 0 ? { width: r.width, height: r.height } : null;
}

export function ActivationPill({
  env = browserEnv(),
  getToken = readToken,
  storage = localStorage,
  onSignInChange = listenForSignInChange,
}: ActivationPillProps) {
  const { t } = useTranslation();
  const ref = useRef<HTMLButtonElement>(null);
  const [signedIn, setSignedIn] = useState(false);
  const [inside, setInside] = useState(false);
  const [dragging, setDragging] = useState(false);
  // What is stored; shown clamped into the window so a smaller monitor never hides the pill.
  const [stored] = useState<PillPosition | null>(() => readPillPosition(storage));
  const [position, setPosition] = useState<PillPosition | null>(null);
  const drag = useRef<Drag | null>(null);
  const dragged = useRef<PillPosition | null>(null);
  const justDragged = useRef(false);

  useEffect(() => {
    let stopRead = readTokenUntilAnswered(getToken, env.timers, setSignedIn);
    const stopListening = onSignInChange(() => {
      stopRead();
      stopRead = readTokenUntilAnswered(getToken, env.timers, setSignedIn);
    });
    return () => {
      stopListening();
      stopRead();
    };
  }, [getToken, env, onSignInChange]);

  useLayoutEffect(() => {
    if (!stored) return;
    const place = () => setPosition((p) => clampPillPosition(p ?? stored, sizeOf(ref.current), viewport()));
    place();
    window.addEventListener('resize', place);
    return () => window.removeEventListener('resize', place);
  }, [stored]);

  useInputRegion(ref, env.invoke, true, dragging);
  useShownBox(ref, env.invoke);

  const onPointerDown = (e: PointerEvent<HTMLButtonElement>) => {
    const box = e.currentTarget.getBoundingClientRect();
    drag.current = { sx: e.clientX, sy: e.clientY, bx: box.left, by: box.top, moved: false };
    setDragging(true);
    try {
      e.currentTarget.setPointerCapture(e.pointerId);
    } catch {
      // Not every pointer can be captured; the drag still follows while the pointer stays over the pill.
    }
  };
  const onPointerMove = (e: PointerEvent<HTMLButtonElement>) => {
    const d = drag.current;
    if (!d) return;
    const dx = e.clientX - d.sx;
    const dy = e.clientY - d.sy;
    if (!d.moved && Math.sqrt(dx * dx + dy * dy) < DRAG_START_PX) return;
    d.moved = true;
    dragged.current = clampPillPosition({ x: d.bx + dx, y: d.by + dy }, sizeOf(ref.current), viewport());
    setPosition(dragged.current);
  };
  const onPointerUp = () => {
    const d = drag.current;
    drag.current = null;
    setDragging(false);
    if (!d?.moved) return;
    justDragged.current = true;
    if (dragged.current) storePillPosition(storage, dragged.current);
  };
  const onClick = () => {
    if (justDragged.current) {
      justDragged.current = false;
      return;
    }
    // The window keeps taking the mouse over the pill alone, so the pill stays clickable beside the settings window.
    void env.invoke('open_settings_window').catch(() => undefined);
  };

  const style: CSSProperties = {
    position: 'fixed',
    ...(position ? { left: position.x, top: position.y } : { right: 30, bottom: 96 }),
    display: 'flex',
    alignItems: 'center',
    gap: 8,
    padding: '10px 18px',
    borderRadius: 9999,
    border: '2px solid #151515',
    background: inside || dragging ? '#ffd97a' : '#f4be43',
    transition: 'background 120ms',
    color: '#16171a',
    fontSize: 13,
    fontWeight: 800,
    boxShadow: '3px 3px 0 #151515',
    cursor: 'pointer',
    zIndex: 99,
    userSelect: 'none',
    touchAction: 'none',
  };
  return (
    <button
      ref={ref}
      type="button"
      data-overlay="activation-pill"
      style={style}
      onPointerDown={onPointerDown}
      onPointerMove={onPointerMove}
      onPointerUp={onPointerUp}
      onPointerEnter={() => setInside(true)}
      onPointerLeave={() => setInside(false)}
      onPointerCancel={() => {
        drag.current = null;
        setDragging(false);
      }}
      onClick={onClick}
    >
      <span style={{ width: 8, height: 8, borderRadius: '50%', background: '#16171a', flex: 'none' }} />
      {signedIn ? t('overlay.pillPick') : t('overlay.pillLogin')}
    </button>
  );
}
