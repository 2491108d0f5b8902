import * as apiClient from './engine/apiClient';
import * as assetCache from './engine/assetCache';
import * as authStore from './engine/authStore';
import * as credentials from './engine/credentials';
import * as download from './engine/download';
import * as signIn from './engine/signIn';
import * as sprites from './engine/sprites';
import { SpriteRuntime } from './engine/render/spriteRuntime';
import { browserTimers } from './engine/scheduling';
import { settleVideosForUnload } from './engine/render/mediaSettle';
import { SfxPlayer } from './engine/render/sfxPlayer';
import { MediaUrlProvider } from './engine/render/mediaUrls';
import { setClipPath, usesStackedAlpha } from './engine/render/alphaMode';
import { glRendererName, isSoftwareGl } from './engine/render/glInfo';
import { DecodedClip } from './engine/render/decodedClip';
import { pageHostChannel, setHostChannel } from './bridge/ipc';
import { i18n } from './i18n/runtime';
import { getUpdateState, startClientUpdate } from './pages/setting/update/updateStore';
import { currentCompanion } from './pages/overlay/companion/companion';
import { loadCompanion, saveCompanion } from './pages/overlay/companion/companionStorage';
import { applySettingChange, DispatchType, emitToPetOverlay, handleSettingChange } from './settings/dispatch';
import { getSettings, setSettings, settingsWritesIdle } from './settings/persistence';
import { useSettingStore } from './settings/settingStore';

// Loaded only under WebDriver: the real-window tests reach the settings model of the running page here.
Object.assign(window, {
  __critterpalPages: {
    DispatchType,
    handleSettingChange,
    emitToPetOverlay,
    applySettingChange,
    getSettings,
    setSettings,
    settingsWritesIdle,
    settingState: () => {
      const { language, theme, petScale, followMouse, allowRoaming, sfxVolume, voiceVolume, personality } =
        useSettingStore.getState();
      return { language, theme, petScale, followMouse, allowRoaming, sfxVolume, voiceVolume, personality };
    },
    language: () => i18n.language,
    t: (key: string, values?: Record<string, unknown>) => String(i18n.t(key, values)),
    // The names of the host calls `run` makes, in order (the benchmark counts a setting change's calls).
    hostCalls: async (run: () => Promise<unknown>) => {
      const real = pageHostChannel();
      const names: string[] = [];
      setHostChannel({ ...real, post: (message) => (names.push(JSON.parse(message).cmd), real.post(message)) });
      try {
        await run();
      } finally {
        setHostChannel(null);
      }
      return names;
    },
    // The client update flow as the Settings tab's row runs it. `holdRestart` keeps the page alive at its end:
    // restart_app is noted instead of sent, so a test can read what the row showed up to the restart.
    update: {
      start: () => void startClientUpdate(),
      state: getUpdateState,
      holdRestart: () => {
        const real = pageHostChannel();
        const held: string[] = [];
        setHostChannel({
          ...real,
          post: (message) =>
            JSON.parse(message).cmd === 'restart_app' ? (held.push('restart_app'), new Promise<string>(() => undefined)) : real.post(message),
        });
        return held;
      },
    },
    // The live overlay's companion features (share card, bond record, bubble).
    companion: currentCompanion,
    // The page's bond record store (a test moves its last day back to make a new day).
    companionRecord: { load: loadCompanion, save: saveCompanion },
    // The pet engine's service client, token store, asset cache and sprite functions, for end-to-end tests.
    // The renderers and the sound player, mounted by the tests on the page they drive.
    render: {
      SpriteRuntime, SfxPlayer, MediaUrlProvider, DecodedClip, usesStackedAlpha, setClipPath, glRendererName, isSoftwareGl,
      // The 3D renderer with its library, loaded only when a test asks for it (as the overlay does for a 3D pet).
      loadPetRenderer: () => import('./engine/render/petRenderer').then((m) => m.PetRenderer),
    },
    // A test's own navigation lets the page's videos settle and stop first, as the program's reloads do.
    settleVideosForUnload: () => settleVideosForUnload(document, browserTimers),
    engine: { ...apiClient, ...assetCache, ...authStore, ...credentials, ...download, ...signIn, ...sprites },
  },
});
