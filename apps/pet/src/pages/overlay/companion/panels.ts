// The status panel's figures, feeding with its daily limit, and the panel's auto-hide.

import { levelProgress, localDateKey, todayCountOf, type CompanionRecord, type InteractionKind } from './bondRecord';
import { createCell, type Cell } from './cell';
import { playKeys, type CompanionContext } from './context';

export type FeedKind = 'water' | 'snack';
export const FEED_LIMIT = 3;
export const PANEL_AUTO_HIDE_MS = 5000;

const FEED_KEYS: Readonly<Record<FeedKind, readonly string[]>> = {
  water: ['drink_water', 'sit', 'nod'],
  snack: ['play', 'cheer', 'clap', 'tail_wag', 'sit'],
};

export interface PanelStats {
  days: number;
  inter: number;
  level: number;
  pct: number;
  energy: number;
  water: number;
  snack: number;
}

export const feedKey = (kind: FeedKind, date: string) => `cp_feed_${kind}_${date}`;

export function feedCount(storage: Storage, kind: FeedKind, date: string): number {
  const n = Number.parseInt(storage.getItem(feedKey(kind, date)) ?? '0', 10);
  return Number.isFinite(n) && n > 0 ? n : 0;
}

export function energyOf(water: number, snack: number, todayCount: number): number {
  return Math.min(100, 30 + (water + snack) * 10 + Math.min(todayCount, 10));
}

export interface PanelDeps {
  ctx: CompanionContext;
  storage: Storage;
  loadCompanion(): Promise<CompanionRecord>;
  recordInteraction(kind: InteractionKind): Promise<void>;
  say(text: string, ms?: number, speak?: boolean): void;
  closeMenu(): void;
}

export interface StatusPanel {
  visible: Cell<boolean>;
  stats: Cell<PanelStats | null>;
  showStatusPanel(): void;
  hideStatusPanel(): void;
  armAutoHide(): void;
  cancelAutoHide(): void;
  refreshPanelStats(): Promise<void>;
  feedSprite(kind: FeedKind): Promise<void>;
  dispose(): void;
}

export function createStatusPanel(deps: PanelDeps): StatusPanel {
  const { ctx, storage } = deps;
  const visible = createCell(false);
  const stats = createCell<PanelStats | null>(null);
  let hideTimer: number | null = null;
  const today = () => localDateKey(ctx.env.wall.date());

  const cancelAutoHide = () => {
    if (hideTimer !== null) ctx.env.timers.clearTimeout(hideTimer);
    hideTimer = null;
  };
  const armAutoHide = () => {
    cancelAutoHide();
    hideTimer = ctx.env.timers.setTimeout(() => {
      hideTimer = null;
      visible.set(false);
    }, PANEL_AUTO_HIDE_MS);
  };

  async function refreshPanelStats(): Promise<void> {
    try {
      const record = await deps.loadCompanion();
      const { level, pct } = levelProgress(record);
      const date = today();
      const water = feedCount(storage, 'water', date);
      const snack = feedCount(storage, 'snack', date);
      const energy = energyOf(water, snack, todayCountOf(record, date));
      stats.set({ days: record.days, inter: record.interactions, level, pct, energy, water, snack });
    } catch {
      // the previous figures stay
    }
  }

  async function feedSprite(kind: FeedKind): Promise<void> {
    deps.closeMenu();
    const date = today();
    const n = feedCount(storage, kind, date);
    if (n >= FEED_LIMIT) {
      deps.say(ctx.t('bubble.feed.full'));
      return;
    }
    storage.setItem(feedKey(kind, date), String(n + 1));
    playKeys(ctx, FEED_KEYS[kind]);
    deps.say(ctx.t(kind === 'water' ? 'bubble.feed.water' : 'bubble.feed.snack'));
    armAutoHide();
    await deps.recordInteraction('feed');
    await refreshPanelStats();
  }

  return {
    visible,
    stats,
    showStatusPanel() {
      visible.set(true);
      void refreshPanelStats();
      armAutoHide();
    },
    hideStatusPanel() {
      cancelAutoHide();
      visible.set(false);
    },
    armAutoHide,
    cancelAutoHide,
    refreshPanelStats,
    feedSprite,
    dispose: cancelAutoHide,
  };
}
