// The companion card: a 720x960 PNG with the sprite's portrait and the bond figures, written to the cards folder.

import type { SpriteManifest } from '../../../engine/manifests';
import { levelProgress, localDateKey, type CompanionRecord } from './bondRecord';
import { localeOf } from './context';

export const CARD_WIDTH = 720;
export const CARD_HEIGHT = 960;
export const CARDS_FOLDER = 'cards';
// Long enough to read or copy a folder path.
const SAVED_NOT_OPENED_MS = 12000;
export const ICON_ASSET = '/media/icon.png';
const FONT = "'Microsoft YaHei', 'Noto Sans CJK SC', sans-serif";

export const cardFileName = (date: string) => `companion-card-${date}.png`;

export interface PortraitImage {
  width: number;
  height: number;
}

export interface CardContext {
  fillStyle: unknown;
  strokeStyle: unknown;
  lineWidth: number;
  font: string;
  textAlign: string;
  fillRect(x: number, y: number, w: number, h: number): void;
  beginPath(): void;
  moveTo(x: number, y: number): void;
  lineTo(x: number, y: number): void;
  arc(x: number, y: number, r: number, start: number, end: number): void;
  roundRect(x: number, y: number, w: number, h: number, r: number): void;
  fill(): void;
  stroke(): void;
  clip(): void;
  save(): void;
  restore(): void;
  fillText(text: string, x: number, y: number): void;
  drawImage(image: never, x: number, y: number, w: number, h: number): void;
}

export interface CardCanvas {
  context(): CardContext | null;
  png(): Promise<Uint8Array>;
}

export interface ShareCardDeps {
  t(key: string, values?: Record<string, unknown>): string;
  language(): string;
  today(): Date;
  loadCompanion(): Promise<CompanionRecord>;
  makeCanvas(width: number, height: number): CardCanvas;
  /** The active video sprite's manifest; null for a 3D pet or none. */
  manifest(): SpriteManifest | null;
  cacheNamespace(manifest: SpriteManifest): string;
  /** A file of the application data folder, as bytes. */
  readAppDataFile(path: string): Promise<Uint8Array>;
  /** A remote image or page asset, as bytes (never drawn straight from its address, so the canvas stays clean). */
  fetchBytes(url: string): Promise<Uint8Array>;
  decode(bytes: Uint8Array): Promise<PortraitImage>;
  configPath(name: string): Promise<string>;
  mkdir(path: string): Promise<void>;
  writeFile(path: string, bytes: Uint8Array): Promise<void>;
  openFolder(path: string): Promise<void>;
  say(text: string, ms: number, speak: boolean): void;
  webAddress: string;
}

const usable = (img: PortraitImage | null): img is PortraitImage => !!img && img.width > 0 && img.height > 0;

async function firstImage(sources: Array<() => Promise<Uint8Array>>, decode: ShareCardDeps['decode']): Promise<PortraitImage | null> {
  for (const source of sources) {
    try {
      const img = await decode(await source());
      if (usable(img)) return img;
    } catch {
      // the next source
    }
  }
  return null;
}

// Cached posters in manifest order (default action first), then the default's or first poster online, then the icon.
export function portraitSources(deps: ShareCardDeps): Array<() => Promise<Uint8Array>> {
  const sources: Array<() => Promise<Uint8Array>> = [];
  const manifest = deps.manifest();
  if (manifest) {
    const actions = manifest.actions ?? {};
    const ns = deps.cacheNamespace(manifest);
    const keys = [manifest.defaultAction, ...Object.keys(actions)].filter((k): k is string => typeof k === 'string');
    for (const key of keys)
      if (actions[key]?.poster) sources.push(() => deps.readAppDataFile(`sprite-cache/${ns}_${key}_poster.png`));
    const remote = (manifest.defaultAction ? actions[manifest.defaultAction]?.poster : undefined) ||
      Object.values(actions).find((a) => a?.poster)?.poster;
    // Only https posters are fetched; anything else falls through to the icon.
    if (remote && /^https:\/\//i.test(remote)) sources.push(() => deps.fetchBytes(remote));
  }
  sources.push(() => deps.fetchBytes(ICON_ASSET));
  return sources;
}

function circle(g: CardContext, r: number): void {
  g.beginPath();
  g.arc(360, 340, r, 0, Math.PI * 2);
}

export async function drawCard(g: CardContext, deps: ShareCardDeps, record: CompanionRecord): Promise<void> {
  const { level } = levelProgress(record);
  g.fillStyle = '#fff8e8';
  g.fillRect(0, 0, CARD_WIDTH, CARD_HEIGHT);
  g.strokeStyle = 'rgba(24,24,24,0.05)';
  g.lineWidth = 1;
  g.beginPath();
  for (let x = 0; x <= CARD_WIDTH; x += 24) {
    g.moveTo(x, 0);
    g.lineTo(x, CARD_HEIGHT);
  }
  for (let y = 0; y <= CARD_HEIGHT; y += 24) {
    g.moveTo(0, y);
    g.lineTo(CARD_WIDTH, y);
  }
  g.stroke();
  g.fillStyle = '#16171a';
  g.fillRect(0, 0, CARD_WIDTH, 120);
  g.textAlign = 'center';
  g.fillStyle = '#ffffff';
  g.font = `bold 40px ${FONT}`;
  g.fillText(deps.t('brand.name'), 360, 62);
  g.fillStyle = '#f4be43';
  g.font = `18px ${FONT}`;
  g.fillText(deps.t('brand.desktop'), 360, 96);

  const portrait = await firstImage(portraitSources(deps), deps.decode);
  g.save();
  circle(g, 145);
  g.fillStyle = '#ffffff';
  g.fill();
  if (portrait) {
    g.clip();
    const scale = Math.max(290 / portrait.width, 290 / portrait.height);
    const w = portrait.width * scale;
    const h = portrait.height * scale;
    g.drawImage(portrait as never, 360 - w / 2, 340 - h / 2, w, h);
  }
  g.restore();
  circle(g, 145);
  g.strokeStyle = '#151515';
  g.lineWidth = 6;
  g.stroke();
  circle(g, 155);
  g.strokeStyle = '#f4be43';
  g.lineWidth = 4;
  g.stroke();

  g.textAlign = 'center';
  g.fillStyle = '#16171a';
  g.font = `bold 52px ${FONT}`;
  g.fillText(deps.t('share.days', { n: record.days }), 360, 590);
  g.fillStyle = 'rgba(22,23,26,0.6)';
  g.font = `26px ${FONT}`;
  g.fillText(
    `${deps.t('settings.companionLevel', { lv: level })} · ${deps.t('settings.companionInteractions', { n: record.interactions })}`,
    360,
    645,
  );
  g.beginPath();
  g.roundRect(180, 730, 360, 64, 32);
  g.fillStyle = '#f4be43';
  g.fill();
  g.strokeStyle = '#151515';
  g.lineWidth = 4;
  g.stroke();
  g.fillStyle = '#16171a';
  g.font = 'bold 24px sans-serif';
  g.fillText(deps.webAddress, 360, 772);
  g.fillStyle = 'rgba(22,23,26,0.45)';
  g.font = '20px sans-serif';
  g.fillText(deps.today().toLocaleDateString(localeOf(deps.language())), 360, 850);
}

// One card at a time: a second request while one is being made does nothing.
export function createShareCardMaker(deps: ShareCardDeps): () => Promise<void> {
  let busy = false;
  return async () => {
    if (busy) return;
    busy = true;
    try {
      const record = await deps.loadCompanion();
      const canvas = deps.makeCanvas(CARD_WIDTH, CARD_HEIGHT);
      const g = canvas.context();
      if (!g) throw new Error('no canvas');
      await drawCard(g, deps, record);
      const png = await canvas.png();
      const dir = await deps.configPath(CARDS_FOLDER);
      await deps.mkdir(dir).catch(() => undefined);
      const separator = dir.includes('\\') && !dir.includes('/') ? '\\' : '/';
      await deps.writeFile(`${dir.replace(/[/\\]+$/, '')}${separator}${cardFileName(localDateKey(deps.today()))}`, png);
      // The card is there even when no file manager opens: the bubble then says where.
      const opened = await deps.openFolder(dir).then(() => true, () => false);
      if (opened) deps.say(deps.t('share.done'), 4000, false);
      else deps.say(deps.t('share.savedNotOpened', { path: dir }), SAVED_NOT_OPENED_MS, false);
    } catch {
      deps.say(deps.t('share.fail'), 4000, false);
    } finally {
      busy = false;
    }
  };
}
