import { useEffect, useRef, useState, useSyncExternalStore } from 'react';
import { useTranslation } from 'react-i18next';
import { listen } from '../bridge/ipc';
import { getToken } from '../engine/authStore';
import { cacheVoices } from '../engine/assetCache';
import { browserEnv } from '../engine/behavior/browserEnv';
import { i18n } from '../i18n/runtime';
import { loadSpriteManifest, resolveActiveSprite } from '../engine/sprites';
import { applySettingChange } from '../settings/dispatch';
import { logError, logInfo } from '../settings/logger';
import { getSettings } from '../settings/persistence';
import { useSettingStore } from '../settings/settingStore';
import { ActivationPill } from './overlay/ActivationPill';
import { createOverlayFactory } from './overlay/engineFactory';
import { OverlayModel, type OverlayDeps } from './overlay/overlayModel';
import { OverlayNotice } from './overlay/OverlayNotice';
import { companionModule } from './overlay/seams';
import './overlay/companion/install';

const ignore = () => undefined;

/** The page's real surroundings; tests build the model with their own. */
export function browserOverlayDeps(): OverlayDeps {
  const env = browserEnv();
  const companion = companionModule();
  return {
    env,
    factory: createOverlayFactory(env),
    store: useSettingStore,
    resolveActiveSprite,
    loadSpriteManifest,
    readSettings: () => getSettings({ withErrorDialog: false }),
    cacheVoices,
    logInfo: (message) => void logInfo(message).catch(ignore),
    logError: (message) => void logError(message).catch(ignore),
    t: (key, values) => String(i18n.t(key, values)),
    reload: () => window.location.reload(),
    listen: (event, handler) => listen(event, (e) => handler(e.payload)),
    applySettingChange,
    viewport: () => ({ width: window.innerWidth, height: window.innerHeight }),
    devicePixelRatio: () => window.devicePixelRatio,
    documentHidden: () => document.visibilityState === 'hidden',
    companion: (overlay) => companion.create(overlay),
  };
}

export interface PetOverlayProps {
  /** Builds the page's surroundings; the real ones unless a test gives its own. */
  deps?: () => OverlayDeps;
}

export default function PetOverlay({ deps = browserOverlayDeps }: PetOverlayProps) {
  const { t } = useTranslation();
  const container = useRef<HTMLDivElement>(null);
  // One model per mount: strict mode's second mount gets a fresh one, and the first is disposed whole.
  const [model, setModel] = useState<OverlayModel | null>(null);

  useEffect(() => {
    const m = new OverlayModel(deps());
    setModel(m);
    // The real-window tests read the page state here; only while a WebDriver session drives the page.
    if (navigator.webdriver) Object.assign(window, { __critterpalOverlay: m });
    if (container.current) m.start(container.current);
    return () => m.dispose();
  }, [deps]);

  const snapshot = useSyncExternalStore(
    (listener) => model?.subscribe(listener) ?? ignore,
    () => model?.snapshot() ?? null,
  );
  const loadState = snapshot?.loadState ?? 'checking';
  const Layer = companionModule().Layer;

  if (loadState === 'needs-activation')
    return (
      <div data-page="overlay" data-load-state={loadState}>
        <ActivationPill getToken={getToken} />
      </div>
    );
  return (
    <div
      className="pet-overlay"
      data-page="overlay"
      data-load-state={loadState}
      style={{ position: 'relative', width: '100vw', height: '100vh', overflow: 'hidden' }}
    >
      <div
        ref={container}
        data-overlay="container"
        style={{ position: 'absolute', inset: 0, opacity: snapshot?.opacity ?? 1 }}
      />
      {model && Layer && <Layer overlay={model} seams={model.seams} />}
      {loadState === 'loading' && <OverlayNotice text={t('overlay.loading')} />}
      {loadState === 'error' && (
        <OverlayNotice
          text={t('overlay.loadError', { msg: snapshot?.errorMessage ?? '' })}
          action={{ label: t('overlay.retry'), onClick: () => window.location.reload() }}
        />
      )}
    </div>
  );
}
