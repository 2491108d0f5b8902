import * as apiClient from './engine/apiClient';
import * as assetCache from './engine/assetCache';
import * as authStore from './engine/authStore';
import * as credentials from './engine/credentials';
import * as download from './engine/download';
import * as signIn from './engine/signIn';
import * as sprites from './engine/sprites';
import { i18n } from './i18n/runtime';
import { currentCompanion } from './pages/overlay/companion/companion';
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
    // The live overlay's companion features (share card, bond record, bubble).
    companion: currentCompanion,
    // The pet engine's service client, token store, asset cache and sprite functions, for end-to-end tests.
    engine: { ...apiClient, ...assetCache, ...authStore, ...credentials, ...download, ...signIn, ...sprites },
  },
});
