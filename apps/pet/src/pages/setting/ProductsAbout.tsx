import { useEffect, useRef, useState } from 'react';
import { useTranslation } from 'react-i18next';
import { invoke } from '../../bridge/ipc';
import { fetchSiteConfig } from '../../engine/apiClient';
import { UnopenedNotice } from './AddressToCopy';
import { useAppVersion } from './appVersion';

export interface ProductCard {
  key: string;
  url: string;
  current: boolean;
}

export const PRODUCT_CARDS: readonly ProductCard[] = [
  { key: 'portal', url: 'https://velbrin.example', current: false },
  { key: 'storybook', url: 'https://storybook.velbrin.example', current: false },
  { key: 'studio', url: 'https://studio.velbrin.example', current: false },
  { key: 'memoir', url: 'https://memoir.velbrin.example', current: false },
  { key: 'shop', url: 'https://shop.velbrin.example', current: false },
  { key: 'sprite', url: 'https://critterpal.example', current: true },
];

// The live-chat vendor's embed page; only the site id comes from the service.
export const CHAT_EMBED_BASE = 'https://go.crisp.chat/chat/embed/';

export type SiteConfig = Record<string, unknown>;

// What the user is shown to copy when no opener could show the address: the bare address of a mail link.
export async function openExternalUrl(url: string): Promise<string | null> {
  return invoke('open_url', { url }).then(
    () => null,
    () => (url.startsWith('mailto:') ? url.slice('mailto:'.length) : url),
  );
}

// Any failure means no configuration.
export function requestSiteConfig(): Promise<SiteConfig | null> {
  return fetchSiteConfig().catch(() => null);
}

function setText(config: SiteConfig | null, key: string): string | null {
  const v = config?.[key];
  return typeof v === 'string' && v.trim() !== '' ? v.trim() : null;
}

// Only https addresses from the service reach the system opener.
export function isHttpsAddress(text: string): boolean {
  try {
    const url = new URL(text);
    return url.protocol === 'https:' && url.hostname !== '' && !/[\s\u0000-\u001f]/.test(text);
  } catch {
    return false;
  }
}

// A bare address: one "@", no blanks, nothing that would add headers or recipients to the mail link.
function isMailAddress(text: string): boolean {
  return /^[^\s@?&#%/:,;<>"]+@[^\s@?&#%/:,;<>"]+$/.test(text);
}

export interface SupportButtons {
  chat: { label: string; url: string } | null;
  email: { label: string; url: string } | null;
}

export function supportButtons(config: SiteConfig | null, language: string): SupportButtons {
  let chat: SupportButtons['chat'] = null;
  if (language.startsWith('zh')) {
    const link = setText(config, 'cs_domestic_link');
    if (link && isHttpsAddress(link)) chat = { label: 'products.csDomestic', url: link };
  } else {
    const id = setText(config, 'cs_overseas_crisp_id');
    if (id) chat = { label: 'products.csOverseas', url: `${CHAT_EMBED_BASE}?website_id=${encodeURIComponent(id)}` };
  }
  const address = setText(config, 'cs_email');
  const email = address && isMailAddress(address) ? { label: 'products.csEmail', url: `mailto:${address}` } : null;
  return { chat, email };
}

const domainOf = (url: string) => (url.startsWith('https://') ? url.slice('https://'.length) : url);

export function ProductsTab() {
  const { t, i18n } = useTranslation();
  const [config, setConfig] = useState<SiteConfig | null>(null);
  // The last address no opener could show; a later click that opens clears it.
  const [unopened, setUnopened] = useState<string | null>(null);
  const mounted = useRef(true);
  const clicks = useRef(0);

  useEffect(() => {
    mounted.current = true;
    void requestSiteConfig().then((c) => mounted.current && c && setConfig(c));
    return () => {
      mounted.current = false;
    };
  }, []);

  function open(url: string) {
    const click = ++clicks.current;
    void openExternalUrl(url).then((address) => mounted.current && click === clicks.current && setUnopened(address));
  }

  const { chat, email } = supportButtons(config, i18n.language ?? '');
  return (
    <div>
      {unopened !== null && (
        <UnopenedNotice className="cp-products-unopened" text={t('products.openFailed')} address={unopened} onClose={() => setUnopened(null)} />
      )}
      <div className="cp-products">
        {PRODUCT_CARDS.map((card) => (
          <div key={card.key} className="cp-product-card" data-product={card.key}>
            <div className="cp-product-head">
              <span className="cp-product-name">{t(`products.${card.key}.name`)}</span>
              {card.current && <span className="cp-product-tag">{t('products.current')}</span>}
            </div>
            <div className="cp-product-desc">{t(`products.${card.key}.desc`)}</div>
            <div className="cp-product-foot">
              <span className="cp-product-domain">{domainOf(card.url)}</span>
              <button type="button" className="cp-product-btn" onClick={() => open(card.url)}>
                {t('products.visit')}
              </button>
            </div>
          </div>
        ))}
      </div>
      <div className="cp-cs">
        <div>
          <div className="cp-cs-title">{t('products.csTitle')}</div>
          <div className="cp-cs-desc">{t('products.csDesc')}</div>
        </div>
        <div className="cp-cs-actions">
          {chat && (
            <button type="button" className="cp-product-btn is-dark" data-support="chat" onClick={() => open(chat.url)}>
              {t(chat.label)}
            </button>
          )}
          {email && (
            <button type="button" className="cp-product-btn" data-support="email" onClick={() => open(email.url)}>
              {t(email.label)}
            </button>
          )}
          {!chat && !email && <span className="cp-cs-empty">{t('products.csNone')}</span>}
        </div>
      </div>
    </div>
  );
}

export function AboutTab() {
  const { t } = useTranslation();
  const version = useAppVersion();
  return (
    <div className="cp-about">
      <img src="/media/icon.png" alt={t('brand.name')} />
      <div className="cp-about-name">{t('about.brand')}</div>
      {version && <span className="cp-about-version">v{version}</span>}
      <div className="cp-about-desc">{t('about.description')}</div>
      <div className="cp-about-foot">{t('about.copyright', { year: new Date().getFullYear() })}</div>
    </div>
  );
}
