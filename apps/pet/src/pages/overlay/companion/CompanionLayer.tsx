// The companion's elements on the overlay: speech bubble, chat panel, context menu and status panel.

import { useCallback, useLayoutEffect, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { useSettingStore } from '../../../settings/settingStore';
import type { CompanionSeams, OverlayHandle } from '../seams';
import type { Cell } from './cell';
import { CHAT_MAX_LENGTH, chatKeyAction } from './chat';
import type { CompanionInstance } from './companion';
import { layoutChanged, type FollowerLayout } from './layout';
import { MenuDivider, MenuItem, PanelButton } from './parts';
import { Phrased } from '../../../i18n/Phrased';
import { FEED_LIMIT } from './panels';
import { REHEARSAL_OPACITY } from './rehearsal';

const useCell = <T,>(cell: Cell<T>): T => useSyncExternalStore(cell.subscribe, cell.get);
const noSelect = { userSelect: 'none', WebkitUserSelect: 'none' } as const;

// A rehearsal copy (see ./rehearsal) is drawn faintly at the top-left corner, holds no element the page measures
// and takes no pointer.
const REHEARSAL_STYLE = { opacity: REHEARSAL_OPACITY, pointerEvents: 'none', visibility: 'visible', left: 0, top: 0, zIndex: 1 } as const;

function SpeechBubble({ c, place, rehearse = false }: { c: CompanionInstance; place: FollowerLayout['bubble']; rehearse?: boolean }) {
  const live = useCell(c.bubble.state);
  const bubble = rehearse ? { text: c.ctx.t('bubble.click.0'), visible: true } : live;
  return (
    <div
      data-companion={rehearse ? 'rehearsal-bubble' : 'bubble'}
      ref={rehearse ? undefined : (el) => void (c.elements.bubble = el)}
      style={{
        // Its own text decides its width (never the room left at the edge); the layout then places it whole.
        position: 'fixed', left: place?.left ?? 0, top: place?.top ?? 0, width: 'max-content', maxWidth: 240,
        boxSizing: 'border-box', pointerEvents: 'none', visibility: place ? 'visible' : 'hidden',
        padding: '8px 12px', borderRadius: 14, background: 'rgba(255,255,255,0.94)', color: '#222',
        fontSize: 14, lineHeight: 1.35, textAlign: 'center', whiteSpace: 'pre-wrap', overflowWrap: 'break-word',
        boxShadow: '0 4px 14px rgba(0,0,0,0.25)', opacity: bubble.visible ? 1 : 0, transition: 'opacity 0.25s ease',
        zIndex: place?.onTop ? 80 : 50, ...noSelect, ...(rehearse ? REHEARSAL_STYLE : {}),
      }}
    >
      <Phrased text={bubble.text} language={c.ctx.language()} />
      <span
        data-companion="bubble-tail"
        style={{
          position: 'absolute', left: place?.tipX ?? '50%', bottom: -7, transform: 'translateX(-50%)', width: 0, height: 0,
          borderLeft: '7px solid transparent', borderRight: '7px solid transparent', borderTop: '8px solid rgba(255,255,255,0.94)',
        }}
      />
    </div>
  );
}

function ChatPanel({ c, place }: { c: CompanionInstance; place: FollowerLayout['chat'] }) {
  const chat = useCell(c.chat.state);
  if (!chat.visible) return null;
  const side = place?.side ?? 'right';
  const t = c.ctx.t;
  return (
    <div
      data-companion="chat"
      ref={(el) => void (c.elements.chatPanel = el)}
      style={{
        // Hidden until the layout has measured and placed it, so it is never first drawn where it does not belong.
        position: 'fixed', left: place?.left ?? 0, top: place?.top ?? 0, visibility: place ? 'visible' : 'hidden',
        width: 272, boxSizing: 'border-box',
        padding: '10px 12px 12px', borderRadius: 16, background: '#fffdf6', border: '2px solid #151515',
        boxShadow: '4px 4px 0 rgba(21,21,21,0.85)', zIndex: 65, ...noSelect,
      }}
    >
      <span
        style={{
          position: 'absolute', top: place?.pointerY ?? '50%', width: 14, height: 14, background: '#fffdf6',
          transform: 'translateY(-50%) rotate(45deg)',
          ...(side === 'right'
            ? { left: -8, borderLeft: '2px solid #151515', borderBottom: '2px solid #151515' }
            : { right: -8, borderRight: '2px solid #151515', borderTop: '2px solid #151515' }),
        }}
      />
      <div style={{ display: 'flex', justifyContent: 'space-between', alignItems: 'center', marginBottom: 8 }}>
        <span style={{ fontSize: 12.5, fontWeight: 800, color: '#16171a' }}>{t('panel.chatTitle')}</span>
        <button
          type="button"
          onClick={c.closeChat}
          style={{ background: 'transparent', border: 'none', color: 'rgba(22,23,26,0.45)', fontSize: 14, fontWeight: 700, cursor: 'pointer' }}
        >
          ×
        </button>
      </div>
      <div style={{ display: 'flex' }}>
        <input
          data-companion="chat-input"
          ref={(el) => void (c.elements.chatInput = el)}
          value={chat.input}
          maxLength={CHAT_MAX_LENGTH}
          // Read-only, not disabled, while the answer comes: the input keeps the focus, so Escape still closes.
          readOnly={chat.busy}
          aria-busy={chat.busy}
          placeholder={t(chat.busy ? 'panel.thinking' : 'panel.chatPlaceholder')}
          onChange={(e) => c.chat.setInput(e.target.value)}
          onKeyDown={(e) => {
            const action = chatKeyAction({ key: e.key, isComposing: e.nativeEvent.isComposing, keyCode: e.nativeEvent.keyCode });
            if (action === 'send') {
              e.preventDefault();
              void c.chat.sendChat();
            } else if (action === 'close') c.closeChat();
          }}
          style={{
            flex: 1, minWidth: 0, padding: '8px 10px', fontSize: 12.5, borderRadius: 10, border: '2px solid #151515',
            background: '#fff', color: '#16171a', outline: 'none',
          }}
        />
        <button
          type="button"
          disabled={chat.busy}
          // The press leaves the focus in the input.
          onMouseDown={(e) => e.preventDefault()}
          onClick={() => void c.chat.sendChat()}
          style={{
            marginLeft: 6, padding: '0 14px', fontSize: 12.5, fontWeight: 700, borderRadius: 10, border: '2px solid #151515',
            whiteSpace: 'nowrap',
            ...(chat.busy
              ? { background: 'rgba(21,21,21,0.08)', color: 'rgba(22,23,26,0.35)', boxShadow: 'none' }
              : { background: '#f4be43', color: '#16171a', boxShadow: '2px 2px 0 #151515', cursor: 'pointer' }),
          }}
        >
          {t('panel.send')}
        </button>
      </div>
    </div>
  );
}

function ContextMenu({ c, place }: { c: CompanionInstance; place: FollowerLayout['menu'] }) {
  const menu = useCell(c.menu);
  const watchOverlay = useCallback((l: () => void) => c.overlay.subscribe(l), [c]);
  useSyncExternalStore(watchOverlay, () => c.overlay.mode() + c.overlay.opacity() + String(c.overlay.locked()) + String(c.overlay.homeX()));
  useSyncExternalStore(c.focus.subscribe, c.focus.phase);
  if (!menu.visible) return null;
  return (
    <div
      data-companion="menu"
      ref={(el) => void (c.elements.contextMenu = el)}
      style={{
        // Never beyond the window: a menu taller than it scrolls inside.
        position: 'fixed', left: place?.left ?? menu.x, top: place?.top ?? menu.y, visibility: place ? 'visible' : 'hidden',
        maxHeight: place?.maxHeight, overflowY: 'auto', width: 188, padding: 6, boxSizing: 'border-box', borderRadius: 12, background: 'rgba(20, 20, 26, 0.92)',
        border: '1px solid rgba(255, 255, 255, 0.25)', boxShadow: '0 6px 18px rgba(0, 0, 0, 0.4)', zIndex: 70, ...noSelect,
      }}
    >
      {c.entries().map((e, i) =>
        e.kind === 'divider' ? (
          <MenuDivider key={i} />
        ) : e.kind === 'opacity' ? (
          <div key={i} style={{ padding: '6px 10px' }}>
            <div style={{ color: 'rgba(255,255,255,0.6)', fontSize: 11, marginBottom: 4 }}>{e.label}</div>
            <input
              type="range"
              min={0.3}
              max={1}
              step={0.05}
              value={e.value}
              onChange={(ev) => c.opacitySlider.change(Number(ev.target.value))}
              onPointerUp={c.opacitySlider.commit}
              onKeyUp={c.opacitySlider.commit}
              onBlur={c.opacitySlider.commit}
              style={{ width: '100%', accentColor: '#f4be43' }}
            />
          </div>
        ) : (
          <MenuItem key={e.id} label={e.label} disabled={e.disabled} onClick={e.run} />
        ),
      )}
    </div>
  );
}

// The labels of the bars and of the size row share the panel's first grid column, as wide as the longest of them.
const LABEL = { minWidth: 30, whiteSpace: 'nowrap', color: 'rgba(255,255,255,0.55)' } as const;
const WHOLE_ROW = { gridColumn: '1 / -1' } as const;

function Bar({ label, pct, value, fill, valueColor }: { label: string; pct: number; value: string; fill: string; valueColor: string }) {
  return (
    <>
      <span data-companion="panel-label" style={{ ...LABEL, fontSize: 11 }}>{label}</span>
      <div style={{ display: 'flex', alignItems: 'center', gap: 8 }}>
        <div style={{ flex: 1, height: 10, borderRadius: 999, background: 'rgba(255,255,255,0.1)', overflow: 'hidden' }}>
          <div style={{ width: `${pct}%`, height: '100%', borderRadius: 999, background: fill, transition: 'width 300ms' }} />
        </div>
        <span style={{ width: 32, textAlign: 'right', fontSize: 11, fontWeight: 700, color: valueColor }}>{value}</span>
      </div>
    </>
  );
}

function StatusPanel({ c, place, rehearse = false }: { c: CompanionInstance; place: FollowerLayout['panel']; rehearse?: boolean }) {
  const visible = useCell(c.panel.visible) || rehearse;
  const stats = useCell(c.panel.stats);
  const petScale = useSettingStore((s) => s.petScale);
  if (!visible) return null;
  const t = c.ctx.t;
  const s = stats ?? { days: 0, inter: 0, level: 1, pct: 0, energy: 0, water: 0, snack: 0 };
  return (
    <div
      data-companion={rehearse ? 'rehearsal-status' : 'status'}
      ref={rehearse ? undefined : (el) => void (c.elements.statusPanel = el)}
      onPointerDown={c.panel.cancelAutoHide}
      onPointerUp={() => {
        c.sizeSlider.commit();
        c.panel.armAutoHide();
      }}
      style={{
        position: 'fixed', left: place?.left ?? 0, top: place?.top ?? 0, visibility: place ? 'visible' : 'hidden', width: 258,
        boxSizing: 'border-box', padding: '12px 14px 10px', borderRadius: 16,
        background: 'linear-gradient(160deg, rgba(28,28,36,0.96), rgba(16,16,22,0.96))',
        border: '1px solid rgba(244, 190, 67, 0.45)',
        boxShadow: '0 8px 24px rgba(0,0,0,0.45), 0 0 0 1px rgba(255,255,255,0.06) inset', zIndex: 60, ...noSelect,
        ...(rehearse ? REHEARSAL_STYLE : {}),
      }}
    >
      <div style={{ display: 'flex', justifyContent: 'space-between', marginBottom: 8 }}>
        <span style={{ color: '#fff', fontSize: 13.5, fontWeight: 800, letterSpacing: 0.5 }}>{t('panel.title')}</span>
        <span style={{ fontSize: 13, letterSpacing: 1 }}>
          {[0, 1, 2, 3, 4].map((i) => (
            <span key={i} style={{ color: i < s.level ? '#ff6b81' : 'rgba(255,255,255,0.18)' }}>♥</span>
          ))}
        </span>
      </div>
      <div style={{ display: 'grid', gridTemplateColumns: 'max-content 1fr', columnGap: 8, rowGap: 6, alignItems: 'center' }}>
      <Bar label={t('panel.energy')} pct={s.energy} value={`${s.energy}%`} fill="linear-gradient(90deg, #f4be43, #ffd97a)" valueColor="#f4be43" />
      <Bar label={t('panel.affinity')} pct={s.pct} value={`Lv${s.level}`} fill="linear-gradient(90deg, #ff6b81, #ff9eb0)" valueColor="#ff9eb0" />
      <div style={{ ...WHOLE_ROW, color: 'rgba(255,255,255,0.5)', fontSize: 11, textAlign: 'center', marginTop: 3 }}>
        {t('settings.companionDays', { n: s.days })} · {t('settings.companionInteractions', { n: s.inter })}
      </div>
      <div style={{ ...WHOLE_ROW, display: 'flex', gap: 6, marginTop: 2 }}>
        <PanelButton label={`${t('panel.feedWater')} ${FEED_LIMIT - s.water}/3`} disabled={s.water >= FEED_LIMIT} onClick={() => void c.panel.feedSprite('water')} />
        <PanelButton label={`${t('panel.feedSnack')} ${FEED_LIMIT - s.snack}/3`} disabled={s.snack >= FEED_LIMIT} onClick={() => void c.panel.feedSprite('snack')} />
        <PanelButton label={t('panel.chat')} onClick={c.openChat} />
        <PanelButton label={t('panel.card')} onClick={() => void c.makeShareCard()} />
      </div>
      <span data-companion="panel-label" style={{ ...LABEL, fontSize: 10, marginTop: 2 }}>{t('panel.size')}</span>
      <div style={{ display: 'flex', alignItems: 'center', gap: 6, marginTop: 2 }}>
        <span style={{ width: 7, height: 7, borderRadius: '50%', background: 'rgba(255,255,255,0.45)' }} />
        <input
          type="range"
          min={0.2}
          max={2}
          step={0.05}
          value={petScale}
          onChange={(e) => c.sizeSlider.change(Number(e.target.value))}
          onKeyUp={c.sizeSlider.commit}
          onBlur={c.sizeSlider.commit}
          style={{ flex: 1, accentColor: '#f4be43' }}
        />
        <span style={{ width: 14, height: 14, borderRadius: '50%', background: 'rgba(255,255,255,0.7)' }} />
        <span style={{ width: 30, textAlign: 'right', color: 'rgba(255,255,255,0.55)', fontSize: 10 }}>{Math.round(petScale * 100)}%</span>
      </div>
      </div>
      <span
        style={{
          position: 'absolute', left: place?.tipX ?? '50%', bottom: -7, width: 12, height: 12, transform: 'translateX(-50%) rotate(45deg)',
          background: 'rgba(16,16,22,0.96)', borderRight: '1px solid rgba(244,190,67,0.45)', borderBottom: '1px solid rgba(244,190,67,0.45)',
        }}
      />
    </div>
  );
}

// The layer owns the followers' places: after each render it measures them and places them together.
function Followers({ c }: { c: CompanionInstance }) {
  // The texts come from the translation runtime directly; this renders them again when the language changes.
  useTranslation();
  useCell(c.placement);
  useCell(c.menu);
  useCell(c.bubble.state);
  useCell(c.panel.visible);
  useCell(c.panel.stats);
  useCell(c.chat.state);
  useCell(c.usableArea);
  const [layout, setLayout] = useState<FollowerLayout | null>(null);
  useLayoutEffect(() => {
    const next = c.arrange();
    setLayout((prev) => (layoutChanged(prev, next) ? next : prev));
  });
  return (
    <>
      <SpeechBubble c={c} place={layout?.bubble ?? null} />
      <StatusPanel c={c} place={layout?.panel ?? null} />
      <ChatPanel c={c} place={layout?.chat ?? null} />
      <ContextMenu c={c} place={layout?.menu ?? null} />
      <Rehearsal c={c} />
    </>
  );
}

function Rehearsal({ c }: { c: CompanionInstance }) {
  if (useCell(c.rehearsal) !== 'showing') return null;
  return (
    <>
      <SpeechBubble c={c} place={null} rehearse />
      <StatusPanel c={c} place={null} rehearse />
    </>
  );
}

export function CompanionLayer({ seams }: { overlay: OverlayHandle; seams: CompanionSeams }) {
  const c = seams as CompanionInstance;
  if (!c.bubble) return null;
  return <Followers c={c} />;
}
