import { Box, Info, Minus, Settings as SettingsIcon, Sparkles, X } from 'lucide-react';
import { useCallback, useEffect, useMemo, type ComponentType, type MouseEvent, type ReactNode } from 'react';
import { useTranslation } from 'react-i18next';
import { useLocation, useSearchParams } from 'react-router';
import { SettingTab } from './setting/appTypes';
import { Phrased } from '../i18n/Phrased';
import { invoke } from '../bridge/ipc';
import { DispatchType, emitToPetOverlay } from '../settings/dispatch';
import { AboutTab, ProductsTab } from './setting/ProductsAbout';
import { LoginOverlay } from './setting/LoginOverlay';
import { MySpritesTab } from './setting/MySpritesTab';
import { SettingsTab } from './setting/SettingsTab';
import { useAppVersion } from './setting/appVersion';
import { markSignedIn, useSignIn } from './setting/signInState';
import { shownTabIndex, tabFromQuery, useSettingTabStore } from './setting/tabStore';
import './SettingWindow.css';

export interface TabRow {
  tab: SettingTab;
  component: ComponentType;
  title: string;
  description: string;
  label: string;
  icon: ReactNode;
}

const ICON = { size: '1.05rem' } as const;

// Built again on each language change, so every text follows it.
export function tabTable(t: (key: string) => string): TabRow[] {
  return [
    { tab: SettingTab.MySprites, component: MySpritesTab, title: t('mysprites.title'), description: t('mysprites.description'), label: t('My Sprite'), icon: <Sparkles {...ICON} /> },
    { tab: SettingTab.Settings, component: SettingsTab, title: t('Setting Preferences'), description: t('settings.description'), label: t('Settings'), icon: <SettingsIcon {...ICON} /> },
    { tab: SettingTab.Products, component: ProductsTab, title: t('products.title'), description: t('products.description'), label: t('products.label'), icon: <Box {...ICON} /> },
    { tab: SettingTab.About, component: AboutTab, title: t('About'), description: t('about.title'), label: t('About'), icon: <Info {...ICON} /> },
  ];
}

// The address's query, parsed again only when its text changes.
export function useQueryParams(): URLSearchParams {
  const { search } = useLocation();
  return useMemo(() => new URLSearchParams(search), [search]);
}

function windowCommand(command: 'minimize' | 'close' | 'start_dragging'): void {
  void invoke(`plugin:window|${command}`).catch(() => undefined);
}

// A press of the main button on the bar (not on its buttons) moves the window.
function beginDrag(event: MouseEvent<HTMLElement>): void {
  if (event.button !== 0) return;
  if ((event.target as HTMLElement).closest('button')) return;
  windowCommand('start_dragging');
}

export default function SettingWindow() {
  const { t, i18n } = useTranslation();
  const setActiveTab = useSettingTabStore((s) => s.setActiveTab);
  const query = useQueryParams();
  const [, setSearchParams] = useSearchParams();
  const signedIn = useSignIn();
  const version = useAppVersion();

  // The address alone decides the shown tab (one without a tab shows the first), so a click and Back/Forward
  // never disagree while the router catches up; the store only mirrors it.
  const activeTab = tabFromQuery(query.get('tab')) ?? SettingTab.MySprites;
  useEffect(() => {
    setActiveTab(activeTab);
  }, [activeTab, setActiveTab]);

  // eslint-disable-next-line react-hooks/exhaustive-deps
  const rows = useMemo(() => tabTable(t), [t, i18n.language]);
  const shown = rows[shownTabIndex(activeTab, rows.length)]!;
  const Panel = shown.component;

  // Only the address changes here: the panel follows it once the router has it.
  function chooseTab(tab: SettingTab) {
    setSearchParams((params) => {
      const next = new URLSearchParams(params);
      next.set('tab', String(tab));
      return next;
    });
  }

  const onAuthed = useCallback(() => {
    markSignedIn();
    void emitToPetOverlay({ dispatchType: DispatchType.ChangeActivePet, newValue: '' }).catch(() => undefined);
  }, []);

  return (
    <div className="cp-window" lang={i18n.language} data-page="setting" data-signed-in={signedIn}>
      <header className="cp-titlebar" data-drag-region="" onMouseDown={beginDrag}>
        <span className="cp-titlebar-title" data-drag-region="">
          {t('brand.name')}
        </span>
        <div className="cp-titlebar-actions">
          <button type="button" aria-label="minimize" onClick={() => windowCommand('minimize')}>
            <Minus size={16} />
          </button>
          <button type="button" aria-label="close" className="cp-close" onClick={() => windowCommand('close')}>
            <X size={16} />
          </button>
        </div>
      </header>
      <div className="cp-shell">
        <aside className="cp-sidebar">
          <div className="cp-brand">
            <img src="/media/icon.png" alt={t('brand.name')} />
            <div>
              <div className="cp-brand-name">{t('brand.name')}</div>
              <div className="cp-brand-sub"><Phrased text={t('brand.desktop')} language={i18n.language} /></div>
            </div>
          </div>
          {rows.map((row) => (
            <button
              key={row.tab}
              type="button"
              data-tab={SettingTab[row.tab]}
              className={row.tab === activeTab ? 'cp-nav-item is-active' : 'cp-nav-item'}
              onClick={() => chooseTab(row.tab)}
            >
              {row.icon}
              <span>{row.label}</span>
            </button>
          ))}
          <div className="cp-sidebar-foot">{version ? `v${version}` : ''}</div>
        </aside>
        <main className="cp-main">
          <section className="cp-panel">
            <div className="cp-title">
              <span className="cp-title-chip" />
              <div>
                <div className="cp-title-text">{shown.title}</div>
                <div className="cp-title-desc">{shown.description}</div>
              </div>
            </div>
            {/* Mounted once the state is known; signing in or out mounts it afresh, with the account's own data. */}
            {signedIn !== 'unchecked' && <Panel key={`${activeTab}:${signedIn}`} />}
          </section>
        </main>
      </div>
      {signedIn === 'out' && <LoginOverlay onAuthed={onAuthed} />}
    </div>
  );
}
