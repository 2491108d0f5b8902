// Puts the companion features together on one overlay page and hands the overlay its seams.
// `createCompanion` is the one wiring function; `installCompanionFeatures` registers it with the overlay.

import { fetchWeather, requestChatReply } from '../../../engine/apiClient';
import { assetBlobUrl, spriteCacheNamespace } from '../../../engine/assetCache';
import type { EngineEnv, SpriteRenderer } from '../../../engine/behavior/types';
import { APP_DATA } from '../../../engine/cacheFolders';
import { base64ToBytes, bytesToBase64 } from '../../../engine/fileBytes';
import { i18n } from '../../../i18n/runtime';
import { DispatchType, handleSettingChange } from '../../../settings/dispatch';
import { getSettings, setSettings } from '../../../settings/persistence';
import { useSettingStore } from '../../../settings/settingStore';
import { nextChatterLine, setNickname } from '../chatter';
import type { CompanionSeams, FollowerPlacement, OverlayHandle } from '../seams';
import { elementBox, type ClientBox, type LoadState, type Size } from '../types';
import { usableBox, watchUsableArea, type DeviceBox } from '../usableArea';
import { listen, type UnlistenFn } from '../../../bridge/ipc';
import { createBubble, startIdleChatter, type Bubble } from './bubble';
import { createCell, type Cell } from './cell';
import { createChat, type Chat } from './chat';
import { localDateKey, type InteractionKind } from './bondRecord';
import { companionStore } from './companionStorage';
import type { CompanionContext } from './context';
import { arrangeFollowers, type FollowerLayout } from './layout';
import { createSliderCommit, menuEntries, type MenuEntry, type SliderCommit } from './menu';
import { createStatusPanel, type StatusPanel } from './panels';
import { createFocusTimer, runOnReady, startTimedReactions, type FocusTimer } from './reactions';
import { rehearseOnce, type RehearsalStage } from './rehearsal';
import { createShareCardMaker, type CardCanvas, type CardContext } from './shareCard';
import { createReactionHandler, createSpeaker, createVoicePlayer } from './voice';

export const PRODUCT_WEB_ADDRESS: string =
  (import.meta.env.VITE_PRODUCT_WEB_ADDRESS as string | undefined) || 'critterpal.example';

/** The page elements whose boxes and sizes the overlay's hit test and placement read. */
export interface CompanionElements {
  bubble: HTMLElement | null;
  statusPanel: HTMLElement | null;
  contextMenu: HTMLElement | null;
  chatPanel: HTMLElement | null;
  chatInput: HTMLInputElement | null;
}

export interface CompanionInstance extends CompanionSeams {
  overlay: OverlayHandle;
  ctx: CompanionContext;
  bubble: Bubble;
  chat: Chat;
  panel: StatusPanel;
  focus: FocusTimer;
  menu: Cell<{ visible: boolean; x: number; y: number }>;
  placement: Cell<FollowerPlacement | null>;
  /** The bubble and the status panel are drawn once unseen (see ./rehearsal). */
  rehearsal: Cell<RehearsalStage>;
  /** The host's last report of the part of the window the screen shows (null before the first). */
  usableArea: Cell<DeviceBox | null>;
  elements: CompanionElements;
  entries(): MenuEntry[];
  /** Where the menu, the status panel and the bubble stand now, from their rendered sizes. */
  arrange(): FollowerLayout;
  opacitySlider: SliderCommit;
  sizeSlider: SliderCommit;
  openChat(): void;
  closeChat(): void;
  makeShareCard(): Promise<void>;
}

export interface CompanionPlatform {
  env: EngineEnv;
  storage: Storage;
  view(): { width: number; height: number; ratio: number };
  /** Host events; without it the whole window counts as shown. */
  listen?(event: string, handler: (payload: unknown) => void): Promise<UnlistenFn>;
}

function browserPlatform(env: EngineEnv): CompanionPlatform {
  return {
    env,
    storage: window.localStorage,
    view: () => ({ width: window.innerWidth, height: window.innerHeight, ratio: window.devicePixelRatio || 1 }),
    listen: (event, handler) => listen(event, (e) => handler(e.payload)),
  };
}

function browserCanvas(width: number, height: number): CardCanvas {
  const canvas = document.createElement('canvas');
  canvas.width = width;
  canvas.height = height;
  return {
    context: () => canvas.getContext('2d') as unknown as CardContext | null,
    png: () =>
      new Promise((resolve, reject) =>
        canvas.toBlob((blob) => {
          if (!blob) return reject(new Error('the card could not be encoded'));
          blob.arrayBuffer().then((b) => resolve(new Uint8Array(b)), reject);
        }, 'image/png'),
      ),
  };
}

let current: CompanionInstance | null = null;

// The companion of the page's live overlay (the real-window tests reach it under WebDriver).
export function currentCompanion(): CompanionInstance | null {
  return current;
}

const sizeOf = (el: HTMLElement | null): Size | null =>
  el && el.offsetWidth > 0 ? { width: el.offsetWidth, height: el.offsetHeight } : null;

export function createCompanion(overlay: OverlayHandle, platform: CompanionPlatform): CompanionInstance {
  const { env, storage } = platform;
  const store = companionStore();
  const second = () => (overlay as { secondPair?: () => { renderer: SpriteRenderer } | null }).secondPair?.()?.renderer ?? null;
  const ctx: CompanionContext = {
    env,
    mode: () => overlay.mode(),
    suppressed: () => overlay.suppressed(),
    language: () => i18n.language || 'en',
    t: (key, values) => String(i18n.t(key, values)),
    controller: () => overlay.behaviorController(),
    mainRenderer: () => overlay.mainRenderer(),
    secondRenderer: second,
  };
  const settings = () => useSettingStore.getState();
  let speakLines = false;
  let level = 1;
  let days = 0;
  const elements: CompanionElements = { bubble: null, statusPanel: null, contextMenu: null, chatPanel: null, chatInput: null };

  const synth = typeof window !== 'undefined' && 'speechSynthesis' in window ? window.speechSynthesis : null;
  const speakLine = createSpeaker({
    synth,
    makeUtterance: (text) => new SpeechSynthesisUtterance(text) as never,
    language: ctx.language,
    volume: () => settings().voiceVolume,
  });
  const bubble = createBubble({ ctx, speakLines: () => speakLines, speakLine });
  const say = bubble.say;
  const voice = createVoicePlayer({
    ctx,
    allowPetInteraction: () => settings().allowPetInteraction !== false,
    volume: () => settings().voiceVolume,
    voiceUrl: (key) => overlay.voiceMap()?.[key],
    playableUrl: (url) => (url.startsWith('cpfile:') ? assetBlobUrl(url) : Promise.resolve(url)),
    makeAudio: () => new Audio(),
  });
  const unwatchVolume = useSettingStore.subscribe((s, prev) => {
    if (s.voiceVolume !== prev.voiceVolume) voice.setVolume(s.voiceVolume);
  });
  const recordInteraction = (kind: InteractionKind) => void store.recordInteraction(kind as never);

  const area = platform.listen ? watchUsableArea({ invoke: env.invoke, listen: platform.listen }) : null;
  const usableArea = area?.reported ?? createCell<DeviceBox | null>(null);
  const menu = createCell({ visible: false, x: 0, y: 0 });
  const placement = createCell<FollowerPlacement | null>(null);
  const closeMenu = () => menu.set((m) => (m.visible ? { ...m, visible: false } : m));
  const panel = createStatusPanel({
    ctx,
    storage,
    loadCompanion: () => store.loadCompanion(),
    recordInteraction: (kind) => store.recordInteraction(kind),
    say,
    closeMenu,
  });
  const chat = createChat({
    ctx,
    say,
    nickname: () => overlay.nickname(),
    requestChatReply,
    recordChat: () => recordInteraction('chat'),
    armPanelAutoHide: panel.armAutoHide,
  });
  const focus = createFocusTimer(ctx, (text) => say(text));

  const makeShareCard = createShareCardMaker({
    t: ctx.t,
    language: ctx.language,
    today: () => env.wall.date(),
    loadCompanion: () => store.loadCompanion(),
    makeCanvas: browserCanvas,
    manifest: () => overlay.activeManifest(),
    cacheNamespace: spriteCacheNamespace,
    readAppDataFile: async (path) =>
      base64ToBytes(await env.invoke<string>('plugin:fs|read_file', { path, baseDir: APP_DATA, encoding: 'base64' })),
    fetchBytes: async (url) => {
      const reply = await fetch(url);
      if (!reply.ok) throw new Error(`image unavailable: ${reply.status}`);
      return new Uint8Array(await reply.arrayBuffer());
    },
    decode: (bytes) => createImageBitmap(new Blob([bytes as BlobPart])),
    configPath: (name) => env.invoke<string>('combine_config_path', { config_name: name }),
    mkdir: (path) => env.invoke('plugin:fs|mkdir', { path, recursive: true }).then(() => undefined),
    writeFile: (path, bytes) =>
      env.invoke('plugin:fs|write_file', { path, data: bytesToBase64(bytes), encoding: 'base64' }).then(() => undefined),
    openFolder: (path) => env.invoke('open_folder', { path }).then(() => undefined),
    say,
    webAddress: PRODUCT_WEB_ADDRESS,
  });

  let focusInputTimer: number | null = null;
  const openChat = () => {
    panel.hideStatusPanel();
    closeMenu();
    chat.state.set((s) => ({ ...s, visible: true }));
    // Keys reach the overlay only while it has the keyboard focus.
    void env.invoke('plugin:window|set_focus').catch(() => undefined);
    if (focusInputTimer !== null) env.timers.clearTimeout(focusInputTimer);
    focusInputTimer = env.timers.setTimeout(() => elements.chatInput?.focus(), 80);
  };
  const closeChat = () => chat.state.set((s) => ({ ...s, visible: false }));

  const opacitySlider = createSliderCommit(
    (v) => overlay.setOpacity(v),
    (v) => setSettings({ setKey: 'petOpacity', newValue: v }),
  );
  const sizeSlider = createSliderCommit(
    (v) => {
      settings().setPetScale(v);
      panel.armAutoHide();
    },
    (v) => handleSettingChange(DispatchType.ChangePetScale, v),
  );

  const entries = () =>
    menuEntries({
      t: ctx.t,
      mode: (...a: Parameters<OverlayHandle['mode']>) => overlay.mode(...a),
      setMode: (...a: Parameters<OverlayHandle['setMode']>) => overlay.setMode(...a),
      hideFor15Min: (...a: Parameters<OverlayHandle['hideFor15Min']>) => overlay.hideFor15Min(...a),
      focusIdle: () => focus.phase() === 'idle',
      toggleFocus: () => (focus.phase() === 'idle' ? focus.start() : focus.stop()),
      feed: (kind) => void panel.feedSprite(kind),
      openChat,
      homeX: (...a: Parameters<OverlayHandle['homeX']>) => overlay.homeX(...a),
      goHome: () => overlay.behaviorController()?.goHome(),
      setHomeHere: () => {
        const c = overlay.behaviorController();
        const r = overlay.mainRenderer();
        if (!c || !r) return;
        const x = r.worldX;
        c.setHomeX(x);
        overlay.setHomeX(x);
        setSettings({ setKey: 'homeX', newValue: x });
      },
      locked: (...a: Parameters<OverlayHandle['locked']>) => overlay.locked(...a),
      setLocked: (locked) => {
        overlay.setLocked(locked);
        setSettings({ setKey: 'lockPosition', newValue: locked });
      },
      opacity: (...a: Parameters<OverlayHandle['opacity']>) => overlay.opacity(...a),
      makeShareCard: () => void makeShareCard(),
      openSettings: () => void env.invoke('open_settings_window').catch(() => undefined),
      close: closeMenu,
    });

  const rehearsal = createCell<RehearsalStage>('waiting');
  let rehearsed = false;
  // Started when the sprite is ready, stopped when it is not.
  let running: { stop(): void } | null = null;
  const startReady = () => {
    const stopRehearsal = rehearsed ? () => undefined : rehearseOnce(env.timers, env.frames, rehearsal, () => overlay.hidden());
    rehearsed = true;
    const reactions = startTimedReactions({
      ctx,
      storage,
      // A reminder never cuts a line that answers the user (a feeding, a click, a chat reply): it waits for its end.
      say: bubble.sayWhenFree,
      setSuppressed: (...a: Parameters<OverlayHandle['setSuppressed']>) => overlay.setSuppressed(...a),
      readSettings: async () => (await getSettings({ withErrorDialog: false })) as Record<string, unknown> | undefined,
      onSettings: (s) => {
        speakLines = s.speakLines;
        setNickname(s.nickname);
      },
      windowPerch: () => settings().windowPerch === true,
      watchWindowPerch: (changed) =>
        useSettingStore.subscribe((s, prev) => {
          if (s.windowPerch !== prev.windowPerch) changed();
        }),
      fetchWeather,
      view: platform.view,
      companionDays: () => days,
      hidden: () => overlay.hidden(),
      watchOverlay: (changed) => overlay.subscribe(changed),
    });
    const stopChatter = startIdleChatter({
      ctx,
      bubble,
      spriteId: (...a: Parameters<OverlayHandle['activeSpriteId']>) => overlay.activeSpriteId(...a),
      level: () => level,
      hidden: () => overlay.hidden(),
      nextLine: (id, lv) => nextChatterLine(id, lv, env.random),
    });
    let cancelReady: (() => void) | null = null;
    let stopped = false;
    runOnReady({ ctx, storage, say, recordDailyOpen: () => store.recordDailyOpen() }).then(
      (r) => {
        level = r.level;
        days = r.days;
        if (stopped) r.cancel();
        else cancelReady = r.cancel;
      },
      () => undefined,
    );
    running = {
      stop() {
        stopped = true;
        stopRehearsal();
        reactions.stop();
        stopChatter();
        cancelReady?.();
      },
    };
  };

  const box = (visible: boolean, el: HTMLElement | null): ClientBox | null => (visible ? elementBox(el) : null);

  const instance: CompanionInstance = {
    overlay,
    ctx,
    bubble,
    chat,
    panel,
    focus,
    menu,
    placement,
    rehearsal,
    usableArea,
    elements,
    entries,
    arrange: () => {
      const v = platform.view();
      const rect = overlay.mainRenderer()?.getScreenRect() ?? null;
      const m = menu.get();
      const menuSize = m.visible ? sizeOf(elements.contextMenu) : null;
      return arrangeFollowers({
        area: usableBox(usableArea.get(), v, v.ratio),
        sprite: rect && {
          centerX: rect.centerX,
          topY: rect.topY,
          box: { left: rect.x, top: rect.y, right: rect.x + rect.width, bottom: rect.y + rect.height },
        },
        menu: menuSize && { x: m.x, y: m.y, size: menuSize },
        panel: panel.visible.get() ? sizeOf(elements.statusPanel) : null,
        bubble: sizeOf(elements.bubble),
        chat: chat.state.get().visible ? sizeOf(elements.chatPanel) : undefined,
      });
    },
    opacitySlider,
    sizeSlider,
    openChat,
    closeChat,
    makeShareCard,
    say: (text, ms) => say(text, ms),
    onReaction: createReactionHandler(ctx, voice, say),
    showStatusPanel: panel.showStatusPanel,
    hideStatusPanel: panel.hideStatusPanel,
    openContextMenu: (x, y) => {
      panel.hideStatusPanel();
      menu.set({ visible: true, x, y });
    },
    closeContextMenu: closeMenu,
    panelBoxes: () => ({
      statusPanel: box(panel.visible.get(), elements.statusPanel),
      contextMenu: box(menu.get().visible, elements.contextMenu),
      chatPanel: box(chat.state.get().visible, elements.chatPanel),
    }),
    followerSizes: () => ({ bubble: sizeOf(elements.bubble), statusPanel: sizeOf(elements.statusPanel) }),
    placeFollowers: (p) => placement.set(p),
    recordInteraction,
    onLoadState: (state: LoadState) => {
      if (state === 'ready' && !running) startReady();
      else if (state !== 'ready' && running) {
        running.stop();
        running = null;
      }
    },
    dispose: () => {
      if (current === instance) current = null;
      running?.stop();
      running = null;
      area?.stop();
      bubble.dispose();
      panel.dispose();
      focus.dispose();
      voice.dispose();
      unwatchVolume();
      if (focusInputTimer !== null) env.timers.clearTimeout(focusInputTimer);
      if (typeof window !== 'undefined') window.speechSynthesis?.cancel();
    },
  };
  current = instance;
  return instance;
}

export { browserPlatform, localDateKey };
