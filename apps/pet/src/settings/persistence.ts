import { invoke } from '../bridge/ipc';
import { detectLanguage, LANGUAGE_AUTO_DETECTED_ITEM, normalizeLanguage } from '../i18n/language';
import { i18n } from '../i18n/runtime';
import type { LanguageCode } from '../i18n/types';
import { DEFAULT_SETTINGS, SETTINGS_FILE_MAX_BYTES, SETTINGS_MAX_DEPTH, type AppSettings } from './defaults';
import { jsonNestingDepth } from './jsonDepth';
import { logError } from './logger';
import { configPath, settingsStore } from './hostHandles';
import { useSettingStore, type SettingValues } from './settingStore';

export const SETTINGS_FILE = 'settings.json';
const STORE_KEY = 'app';

// What the file holds under "app": any key may be missing or of another type than its default.
export type StoredSettings = { [K in keyof AppSettings]?: unknown } & Record<string, unknown>;

const ignore = () => undefined;

function isPlainObject(value: unknown): value is Record<string, unknown> {
  return typeof value === 'object' && value !== null && !Array.isArray(value);
}

// Reads "app" from the file; nothing when the file or the member is missing, rejects on any other failure.
export async function getSettings({
  configName = SETTINGS_FILE,
  withErrorDialog = true,
}: { configName?: string; withErrorDialog?: boolean } = {}): Promise<StoredSettings | undefined> {
  const path = await configPath(configName);
  if (!(await invoke<boolean>('plugin:fs|exists', { path }))) {
    if (withErrorDialog) await logError(`Could not get data from ${path}`).catch(ignore);
    return undefined;
  }
  // Under the host's own limits: a file the host would not read is broken here too, and never overwritten.
  let text = await invoke<string>('plugin:fs|read_text_file', { path, options: { maxBytes: SETTINGS_FILE_MAX_BYTES } });
  // Any number of byte-order marks in front, as every reader of the host's takes them.
  text = text.replace(/^\uFEFF+/, '');
  if (jsonNestingDepth(text, SETTINGS_MAX_DEPTH) > SETTINGS_MAX_DEPTH)
    throw new SyntaxError(`${configName} is nested deeper than ${SETTINGS_MAX_DEPTH} levels`);
  const document: unknown = JSON.parse(text);
  const app = isPlainObject(document) ? document[STORE_KEY] : undefined;
  if (app === undefined || app === null) return undefined;
  // A record of another shape is a broken file: readers fall back to defaults and no write replaces it.
  if (!isPlainObject(app)) throw new SyntaxError(`"${STORE_KEY}" in ${configName} is not an object`);
  return app as StoredSettings;
}

// Pending writes per file; each write starts only when the one before it has finished.
const writeTails = new Map<string, Promise<void>>();

// Both windows share one origin, so a named lock orders their writes too; the chain keeps a page's own order.
function serialised(configName: string, task: () => Promise<void>): Promise<void> {
  const locks = typeof navigator !== 'undefined' ? navigator.locks : undefined;
  const run = locks ? () => locks.request(`critterpal:${configName}`, task) : task;
  const done = (writeTails.get(configName) ?? Promise.resolve()).then(run);
  writeTails.set(configName, done.catch(ignore));
  return done;
}

// Resolves once every write queued for the file so far has finished.
export async function settingsWritesIdle(configName = SETTINGS_FILE): Promise<void> {
  for (;;) {
    const tail = writeTails.get(configName);
    await tail;
    if (tail === writeTails.get(configName)) return;
  }
}

// A settings.json that no reader can use is kept aside by the host (which judges it again and logs it), so that the
// change is written over the defaults; the name it is kept under, or nothing when the host left it in place.
async function setAsideUnusable(configName: string): Promise<string | null> {
  if (configName !== SETTINGS_FILE) return null;
  return invoke<string | null>('set_aside_broken_settings').catch(() => null);
}

async function writeOneKey(configName: string, setKey: string, newValue: unknown): Promise<void> {
  let current: StoredSettings | undefined;
  try {
    current = await getSettings({ configName, withErrorDialog: false });
  } catch (error) {
    if (!(await setAsideUnusable(configName))) {
      await logError(`setSettings: read ${configName} failed, abort write: ${String(error)}`).catch(ignore);
      throw error;
    }
    current = { ...DEFAULT_SETTINGS };
  }
  const next: Record<string, unknown> = isPlainObject(current) ? { ...current } : {};
  next[setKey] = newValue;
  try {
    const rid = await settingsStore(await configPath(configName));
    await invoke('plugin:store|set', { rid, key: STORE_KEY, value: next });
    await invoke('plugin:store|save', { rid });
  } catch (error) {
    await logError(`setSettings: write ${configName}.${setKey} failed: ${String(error)}`).catch(ignore);
    throw error;
  }
}

// Changes one key of "app"; the read-modify-write runs queued behind earlier ones. Resolves once it is
// on disk; rejects (after logging) when it is not, so no caller takes a failed write for done.
export function setSettings({
  configName = SETTINGS_FILE,
  setKey,
  newValue,
}: {
  configName?: string;
  setKey: string;
  newValue: unknown;
}): Promise<void> {
  return serialised(configName, () => writeOneKey(configName, setKey, newValue));
}

// Drives the start-at-login service; a failure surfaces as an unhandled rejection on purpose.
export function switchAutoStartUp(on: boolean): void {
  void (async () => {
    const registered = await invoke<boolean>('plugin:autostart|is_enabled');
    if (on && !registered) await invoke('plugin:autostart|enable');
    else if (!on && registered) await invoke('plugin:autostart|disable');
  })();
}

// Settles the display language against the file, storing it back where the file holds no usable choice.
function settleLanguage(stored: unknown): LanguageCode {
  const detected = detectLanguage();
  const auto = localStorage.getItem(LANGUAGE_AUTO_DETECTED_ITEM) === 'true';
  // A stored value that is not text is no choice at all.
  const text = typeof stored === 'string' ? stored : undefined;
  const unset = text === undefined || text === '' || text === 'auto';
  const language = normalizeLanguage(auto && unset ? detected : (text ?? detected));
  if (text === undefined || text === '' || (auto && unset)) void setSettings({ setKey: 'language', newValue: language }).catch(ignore);
  if (i18n.language !== language) void i18n.changeLanguage(language);
  return language;
}

// A missing or null key reads as its default.
function stored<K extends keyof SettingValues & keyof AppSettings>(s: StoredSettings, key: K): SettingValues[K] {
  return (s[key] ?? DEFAULT_SETTINGS[key]) as SettingValues[K];
}

// Fills the page's store from the file once per page load.
export async function loadSettings(): Promise<void> {
  const s = await getSettings({ configName: SETTINGS_FILE });
  if (s === undefined) {
    void logError('Settings is undefined').catch(ignore);
    throw new Error('Settings is undefined');
  }
  const store = useSettingStore.getState();
  store.setLanguage(settleLanguage(s.language));
  store.setTheme(stored(s, 'theme'));
  store.setAllowAutoStartUp(await invoke<boolean>('plugin:autostart|is_enabled'));
  store.setAllowPetInteraction(stored(s, 'allowPetInteraction'));
  store.setPetScale(stored(s, 'petScale'));
  store.setAllowRoaming(stored(s, 'allowRoaming'));
  store.setFollowMouse(stored(s, 'followMouse'));
  store.setFollowMouseGaze(stored(s, 'followMouseGaze'));
  store.setPersonality(stored(s, 'personality'));
  store.setWindowPerch(stored(s, 'windowPerch'));
  store.setAllowReminders(stored(s, 'allowReminders'));
  store.setVoiceVolume(stored(s, 'voiceVolume'));
  store.setSfxVolume(stored(s, 'sfxVolume'));
}
