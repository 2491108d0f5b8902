import { emit, invoke, listen, type UnlistenFn } from '../bridge/ipc';
import { LANGUAGE_AUTO_DETECTED_ITEM, LANGUAGE_ITEM, normalizeLanguage } from '../i18n/language';
import { i18n } from '../i18n/runtime';
import type { AppSettings } from './defaults';
import { logInfo } from './logger';
import { setSettings, switchAutoStartUp } from './persistence';
import { useSettingStore, type SettingState } from './settingStore';

export enum AppEvent {
  SettingWindowToPetOverlay = 'settingWindowToPetOverlay',
}

export enum DispatchType {
  ChangeAppLanguage = 'Change app language',
  ChangeAppTheme = 'Change app theme',
  SwitchAutoWindowStartUp = 'Switch auto window start up',
  SwitchAllowPetInteraction = 'Switch allow pet interaction',
  ChangePetScale = 'Change pet scale',
  ChangeActivePet = 'Change active pet',
  SwitchAllowRoaming = 'Switch allow roaming',
  SwitchFollowMouse = 'Switch follow mouse',
  SwitchFollowMouseGaze = 'Switch follow mouse gaze',
  ChangePersonality = 'Change personality',
  SwitchWindowPerch = 'Switch window perch',
  SwitchAllowReminders = 'Switch allow reminders',
  ChangeVoiceVolume = 'Change voice volume',
  ChangeSfxVolume = 'Change sfx volume',
}

export type SettingValue = boolean | number | string;

export interface SettingChangedPayload {
  message: 'setting-changed';
  dispatchType: string;
  value: SettingValue;
}

type StoreSetter = {
  [K in keyof SettingState]: K extends `set${string}` ? K : never;
}[keyof SettingState];

// What one kind of change does besides logging; kinds without a row only log.
export interface SettingChangeRow {
  key: keyof AppSettings | null;
  setter: StoreSetter;
  effect?: (value: SettingValue) => void;
  /** What the overlay does besides the store setter when the forwarded change arrives. */
  overlayEffect?: (value: SettingValue) => void;
  forwarded: boolean;
}

// Every text shown through the translation hook renders again in the new language.
const switchLanguage = (value: SettingValue) => void i18n.changeLanguage(normalizeLanguage(value));

export const SETTING_CHANGES: Readonly<Partial<Record<DispatchType, SettingChangeRow>>> = {
  [DispatchType.ChangeAppLanguage]: {
    key: 'language',
    setter: 'setLanguage',
    effect: (value) => {
      switchLanguage(value);
      localStorage.setItem(LANGUAGE_ITEM, String(value));
      localStorage.setItem(LANGUAGE_AUTO_DETECTED_ITEM, 'false');
    },
    overlayEffect: switchLanguage,
    forwarded: true,
  },
  [DispatchType.ChangeAppTheme]: {
    key: 'theme',
    setter: 'setTheme',
    effect: (value) => localStorage.setItem('theme', String(value)),
    forwarded: false,
  },
  [DispatchType.SwitchAutoWindowStartUp]: { key: null, setter: 'setAllowAutoStartUp', forwarded: false },
  [DispatchType.SwitchAllowPetInteraction]: { key: 'allowPetInteraction', setter: 'setAllowPetInteraction', forwarded: true },
  [DispatchType.ChangePetScale]: { key: 'petScale', setter: 'setPetScale', forwarded: true },
  [DispatchType.SwitchAllowRoaming]: { key: 'allowRoaming', setter: 'setAllowRoaming', forwarded: true },
  [DispatchType.SwitchFollowMouse]: { key: 'followMouse', setter: 'setFollowMouse', forwarded: true },
  [DispatchType.SwitchFollowMouseGaze]: { key: 'followMouseGaze', setter: 'setFollowMouseGaze', forwarded: true },
  [DispatchType.ChangePersonality]: { key: 'personality', setter: 'setPersonality', forwarded: true },
  [DispatchType.SwitchWindowPerch]: { key: 'windowPerch', setter: 'setWindowPerch', forwarded: true },
  [DispatchType.SwitchAllowReminders]: { key: 'allowReminders', setter: 'setAllowReminders', forwarded: true },
  [DispatchType.ChangeVoiceVolume]: { key: 'voiceVolume', setter: 'setVoiceVolume', forwarded: true },
  [DispatchType.ChangeSfxVolume]: { key: 'sfxVolume', setter: 'setSfxVolume', forwarded: true },
};

function rowOf(dispatchType: string): SettingChangeRow | undefined {
  return SETTING_CHANGES[dispatchType as DispatchType];
}

function callSetter(setter: StoreSetter, value: SettingValue): void {
  (useSettingStore.getState()[setter] as (v: SettingValue) => void)(value);
}

// Sends the change to every listener of the event, but only while the overlay window exists.
export async function emitToPetOverlay({
  dispatchType,
  newValue,
}: {
  dispatchType: string;
  newValue: SettingValue;
}): Promise<void> {
  const labels = await invoke<string[]>('plugin:window|get_all_windows');
  if (!labels.includes('main')) return;
  const payload: SettingChangedPayload = { message: 'setting-changed', dispatchType, value: newValue };
  await emit(AppEvent.SettingWindowToPetOverlay, payload);
}

// One settings control changed: log, write the key, update this page's store, apply effects, tell the overlay.
export function handleSettingChange(dispatchType: DispatchType | string, value: SettingValue): void {
  void logInfo(`Change setting, type: ${dispatchType}, value: ${String(value)}`).catch(() => undefined);
  const row = rowOf(dispatchType);
  if (!row) return;
  // Failures are logged by setSettings; the change stays shown, as before.
  if (row.key) void setSettings({ setKey: row.key, newValue: value }).catch(() => undefined);
  else if (dispatchType === DispatchType.SwitchAutoWindowStartUp) switchAutoStartUp(Boolean(value));
  callSetter(row.setter, value);
  row.effect?.(value);
  if (row.forwarded) void emitToPetOverlay({ dispatchType, newValue: value });
}

// The overlay's side of the event: forwarded kinds update its store (a language also its texts), a new active
// sprite reloads the page.
export function applySettingChange(
  payload: unknown,
  reload: () => void = () => window.location.reload(),
): 'reloaded' | 'applied' | 'ignored' {
  if (typeof payload !== 'object' || payload === null) return 'ignored';
  const { dispatchType, value } = payload as Partial<SettingChangedPayload>;
  if (dispatchType === DispatchType.ChangeActivePet) {
    reload();
    return 'reloaded';
  }
  const row = typeof dispatchType === 'string' ? rowOf(dispatchType) : undefined;
  if (!row?.forwarded || value === undefined) return 'ignored';
  callSetter(row.setter, value);
  row.overlayEffect?.(value);
  return 'applied';
}

export function listenForSettingChanges(reload?: () => void): Promise<UnlistenFn> {
  return listen(AppEvent.SettingWindowToPetOverlay, (event) => void applySettingChange(event.payload, reload));
}
