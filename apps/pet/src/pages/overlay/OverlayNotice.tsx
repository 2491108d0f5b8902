// A message in the middle of the overlay (loading, a failed load). With an action it stays clickable although
// the window passes the mouse through: the window takes the mouse over the notice's box, as for the activation pill.

import { useRef } from 'react';
import { browserEnv } from '../../engine/behavior/browserEnv';
import type { EngineEnv } from '../../engine/behavior/types';
import { useInputRegion } from './inputRegion';
import { useShownBox } from './shownRegion';

export interface NoticeAction {
  label: string;
  onClick: () => void;
}

export interface OverlayNoticeProps {
  text: string;
  action?: NoticeAction;
  env?: Pick<EngineEnv, 'invoke'>;
}

export function OverlayNotice({ text, action, env = browserEnv() }: OverlayNoticeProps) {
  const ref = useRef<HTMLDivElement>(null);
  const actionable = action !== undefined;
  useInputRegion(ref, env.invoke, actionable);
  useShownBox(ref, env.invoke);

  return (
    <div
      ref={ref}
      data-overlay="notice"
      style={{
        position: 'fixed',
        left: '50%',
        top: '50%',
        transform: 'translate(-50%, -50%)',
        display: 'flex',
        flexDirection: 'column',
        alignItems: 'center',
        gap: 10,
        padding: '10px 16px',
        borderRadius: 10,
        background: 'rgba(0,0,0,0.55)',
        color: '#fff',
        fontSize: 14,
        textAlign: 'center',
        pointerEvents: actionable ? 'auto' : 'none',
        userSelect: 'none',
      }}
    >
      <span>{text}</span>
      {action && (
        <button
          type="button"
          onClick={action.onClick}
          style={{
            border: '1px solid rgba(255,255,255,0.6)',
            borderRadius: 8,
            padding: '6px 14px',
            background: 'rgba(255,255,255,0.12)',
            color: '#fff',
            fontSize: 13,
            fontWeight: 600,
            cursor: 'pointer',
          }}
        >
          {action.label}
        </button>
      )}
    </div>
  );
}
