// Small building blocks of the overlay's menu and panels.

import { useState, type CSSProperties } from 'react';

interface ButtonProps {
  label: string;
  onClick(): void;
  disabled?: boolean;
}

// A button that knows whether the pointer is over it (the inline styles cannot use :hover).
function HoverButton({ label, onClick, disabled = false, look }: ButtonProps & { look(hover: boolean): CSSProperties }) {
  const [hover, setHover] = useState(false);
  return (
    <button
      type="button"
      disabled={disabled}
      onClick={onClick}
      onMouseEnter={() => setHover(true)}
      onMouseLeave={() => setHover(false)}
      style={look(hover)}
    >
      {label}
    </button>
  );
}

export function MenuItem({ label, onClick, disabled = false }: ButtonProps) {
  return (
    <HoverButton
      label={label}
      onClick={onClick}
      disabled={disabled}
      look={(hover) => ({
        display: 'block', width: '100%', textAlign: 'left', padding: '7px 10px', border: 'none', borderRadius: 8,
        fontSize: 12.5, cursor: disabled ? 'default' : 'pointer',
        background: hover && !disabled ? 'rgba(244, 190, 67, 0.22)' : 'transparent',
        color: disabled ? 'rgba(255,255,255,0.35)' : '#fff',
      })}
    />
  );
}

export function MenuDivider() {
  return <div style={{ height: 1, margin: '4px 8px', background: 'rgba(255,255,255,0.14)' }} />;
}

export function PanelButton({ label, onClick, disabled = false }: ButtonProps) {
  const style = (hover: boolean): CSSProperties => disabled
    ? { border: '1px solid rgba(255,255,255,0.12)', background: 'rgba(255,255,255,0.05)', color: 'rgba(255,255,255,0.3)' }
    : {
        border: '1px solid rgba(244,190,67,0.55)',
        background: hover ? 'rgba(244,190,67,0.28)' : 'rgba(244,190,67,0.12)',
        color: '#ffd97a',
      };
  return (
    <HoverButton
      label={label}
      onClick={onClick}
      disabled={disabled}
      look={(hover) => ({
        flex: 1, padding: '6px 4px', fontSize: 11, fontWeight: 700, borderRadius: 8, whiteSpace: 'nowrap',
        transition: 'background 120ms', cursor: disabled ? 'default' : 'pointer', ...style(hover),
      })}
    />
  );
}
