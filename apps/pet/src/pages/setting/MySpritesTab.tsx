import { Alert, Button, Divider, Spin, Tag } from 'antd';
import { useCallback, useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../../bridge/ipc';
import { setSelectedSpriteId } from '../../engine/authStore';
import { isSpriteUsable, type SpriteListItem } from '../../engine/manifests';
import { DispatchType, emitToPetOverlay } from '../../settings/dispatch';
import { setSettings, settingsWritesIdle } from '../../settings/persistence';
import { listMonitors, loadSpritesView, runPreviewPass, type MonitorInfo, type SpritesView } from './spriteLoad';
import { refreshSignIn, tokenRefused } from './signInState';
import type { SpritePreview } from './spritePreview';

function SpriteCard({ sprite, active, second, cached, preview, onUse, onSecond }: {
  sprite: SpriteListItem; active: boolean; second: boolean; cached: boolean; preview?: SpritePreview;
  onUse: () => void; onSecond: () => void;
}) {
  const { t } = useTranslation();
  const listed = preview?.poster || sprite.previewUrl || sprite.characterBaseUrl;
  // An image that cannot be had (offline, no cached copy) leaves the cover empty rather than broken.
  const [unloadable, setUnloadable] = useState<string | null>(null);
  const image = listed && listed !== unloadable ? listed : undefined;
  const name = sprite.name || sprite.productType || '';
  return (
    <div className={active ? 'sprite-card is-active' : 'sprite-card'} data-sprite={sprite.id}>
      <div className="sprite-card-cover">
        {preview?.video ? (
          <video src={preview.video} autoPlay loop muted playsInline />
        ) : image ? (
          <img src={image} alt={sprite.name || sprite.productType || ''} onError={() => setUnloadable(image)} />
        ) : listed ? (
          <div className="sprite-card-noimage" aria-label={name} />
        ) : (
          <Spin size="small" />
        )}
      </div>
      <div className="sprite-card-body">
        <div className="sprite-card-head">
          <b className="sprite-card-name">{name}</b>
          {sprite.plan && <Tag color="#16171a">{sprite.plan}</Tag>}
        </div>
        <div className="sprite-card-meta">{cached ? t('mysprites.cacheReady') : t('mysprites.needsSync')}</div>
        <button type="button" className={active ? 'sprite-card-btn is-active' : 'sprite-card-btn'} data-action="use" onClick={onUse}>
          {active ? t('mysprites.active') : t('mysprites.useThis')}
        </button>
        {sprite.plan === 'premium' && !active && (
          <button type="button" className={second ? 'sprite-card-btn is-active' : 'sprite-card-btn'} data-action="second" style={{ marginTop: 6 }} onClick={onSecond}>
            {second ? t('mysprites.secondOff') : t('mysprites.secondOn')}
          </button>
        )}
      </div>
    </div>
  );
}

export function MySpritesTab() {
  const { t } = useTranslation();
  const [view, setView] = useState<SpritesView | null>(null);
  const [activeId, setActiveId] = useState<string | null>(null);
  const [secondId, setSecondId] = useState<string | null>(null);
  const [cachedIds, setCachedIds] = useState<Set<string>>(new Set());
  const [previews, setPreviews] = useState<Record<string, SpritePreview>>({});
  const [monitors, setMonitors] = useState<MonitorInfo[]>([]);
  const generation = useRef(0);

  const load = useCallback(async () => {
    const mine = ++generation.current;
    const current = () => generation.current === mine;
    setView(null);
    const next = await loadSpritesView();
    if (!current()) return;
    setView(next);
    // A refused token signs the window out, so the sign-in form shows instead of a dead end.
    if (next.unauthenticated) {
      void (next.refusedToken ? tokenRefused(next.refusedToken) : refreshSignIn());
      return;
    }
    setActiveId(next.activeId);
    setSecondId(next.secondId);
    setCachedIds(next.cachedIds);
    void runPreviewPass(next, {
      current,
      cached: (id) => setCachedIds((ids) => new Set(ids).add(id)),
      preview: (id, p) => setPreviews((all) => ({ ...all, [id]: p })),
    });
    const found = await listMonitors();
    if (current()) setMonitors(found);
  }, []);

  useEffect(() => {
    void load();
    return () => {
      generation.current++;
    };
  }, [load]);

  async function useSprite(id: string) {
    await setSelectedSpriteId(id);
    setActiveId(id);
    await emitToPetOverlay({ dispatchType: DispatchType.ChangeActivePet, newValue: id });
  }

  async function toggleSecond(id: string) {
    const value = secondId === id ? null : id;
    setSecondId(value);
    setSettings({ setKey: 'secondSpriteId', newValue: value });
    await settingsWritesIdle();
    await emitToPetOverlay({ dispatchType: DispatchType.ChangeActivePet, newValue: activeId ?? '' });
  }

  async function moveTo(index: number) {
    try {
      await invoke('move_overlay_to_monitor', { index });
    } catch {
      return;
    }
    setSettings({ setKey: 'monitorIndex', newValue: index });
  }

  if (!view)
    return (
      <div className="cp-loader" data-state="loading">
        <Spin size="large" />
      </div>
    );
  if (view.unauthenticated)
    return <Alert type="warning" title={t('mysprites.needLogin')} data-state="needLogin" />;

  const usable = view.sprites.filter(isSpriteUsable);
  return (
    <div className="cp-sprites" data-state="ready">
      {view.error !== '' && (
        <Alert
          type={view.offline ? 'warning' : 'error'}
          title={view.offline ? t('activate.offlineUsingCache') : view.error}
          action={<Button size="small" onClick={() => void load()}>{t('activate.retry')}</Button>}
          style={{ marginBottom: 12 }}
        />
      )}
      {usable.length === 0 ? (
        <Alert type="warning" title={t('mysprites.noneReady')} />
      ) : (
        <div className="cp-sprite-grid">
          {usable.map((sprite) => (
            <SpriteCard
              key={sprite.id}
              sprite={sprite}
              active={sprite.id === activeId}
              second={sprite.id === secondId}
              cached={cachedIds.has(sprite.id)}
              preview={previews[sprite.id]}
              onUse={() => void useSprite(sprite.id)}
              onSecond={() => void toggleSecond(sprite.id)}
            />
          ))}
        </div>
      )}
      {usable.length < view.sprites.length && <div className="cp-dim">{t('mysprites.pendingHint')}</div>}
      {monitors.length >= 2 && (
        <div className="cp-monitors">
          <Divider />
          <div className="cp-monitors-title">{t('mysprites.screenTitle')}</div>
          <div className="cp-dim">{t('mysprites.screenDesc')}</div>
          <div className="cp-monitor-row">
            {monitors.map((m, i) => (
              <Button key={i} size="small" data-monitor={i} onClick={() => void moveTo(i)}>
                {`${t('mysprites.screen', { n: i + 1 })} · ${m.width}×${m.height}`}
              </Button>
            ))}
          </div>
        </div>
      )}
    </div>
  );
}
