import { invoke } from '../../bridge/ipc';
import { signOut } from '../../engine/authStore';
import { localeOf } from '../../i18n/language';
import { i18n } from '../../i18n/runtime';
import { DispatchType, emitToPetOverlay } from '../../settings/dispatch';
import { logInfo } from '../../settings/logger';
import { getSettings, setSettings, type StoredSettings } from '../../settings/persistence';
import { useSettingStore } from '../../settings/settingStore';

export const MAX_REMINDER_MINUTES = 720;

// What the minutes field stores: a whole number from 0 to 720, 0 for anything that is not a number.
export function clampReminderMinutes(value: unknown): number {
  const n = typeof value === 'number' ? value : typeof value === 'string' && value.trim() !== '' ? Number(value) : NaN;
  if (!Number.isFinite(n)) return 0;
  return Math.min(MAX_REMINDER_MINUTES, Math.max(0, Math.trunc(n)));
}

export interface Profile {
  nickname: string;
  birthday: string;
  anniversary: string;
  customReminderText: string;
  customReminderMins: number;
  speakLines: boolean;
  hourlyChime: boolean;
  weatherCity: string;
  allowTelemetry: boolean;
}

export const EMPTY_PROFILE: Readonly<Profile> = Object.freeze({
  nickname: '',
  birthday: '',
  anniversary: '',
  customReminderText: '',
  customReminderMins: 0,
  speakLines: false,
  hourlyChime: false,
  weatherCity: '',
  allowTelemetry: true,
});

const text = (v: unknown) => (typeof v === 'string' ? v : '');

export function profileFrom(stored: StoredSettings | undefined): Profile {
  if (!stored) return { ...EMPTY_PROFILE };
  const mins = stored.customReminderMins;
  return {
    nickname: text(stored.nickname),
    birthday: text(stored.birthday),
    anniversary: text(stored.anniversary),
    customReminderText: text(stored.customReminderText),
    customReminderMins: typeof mins === 'number' && Number.isFinite(mins) ? mins : 0,
    speakLines: stored.speakLines === true,
    hourlyChime: stored.hourlyChime === true,
    weatherCity: text(stored.weatherCity),
    allowTelemetry: stored.allowTelemetry !== false,
  };
}

export async function readProfile(): Promise<Profile> {
  return profileFrom(await getSettings({ configName: 'settings.json' }));
}

// The value a profile field stores for what was typed.
export function profileValue(key: keyof Profile, typed: unknown): unknown {
  switch (key) {
    case 'birthday':
    case 'anniversary':
    case 'weatherCity':
      return String(typed).trim();
    case 'customReminderMins':
      return clampReminderMinutes(typed);
    default:
      return typed;
  }
}

export function writeProfileKey(key: keyof Profile, value: unknown): void {
  setSettings({ setKey: key, newValue: value });
}

export interface ReadBack {
  state: boolean;
  // True when the system's real state differs from the choice, or it could not be read.
  mismatch: boolean;
}

// The start-at-login entry: written, then read back so the switch shows what is really registered.
export async function applyAutoStartUp(on: boolean): Promise<ReadBack> {
  void logInfo(`Change setting, type: ${DispatchType.SwitchAutoWindowStartUp}, value: ${String(on)}`).catch(() => undefined);
  try {
    const registered = await invoke<boolean>('plugin:autostart|is_enabled');
    if (on && !registered) await invoke('plugin:autostart|enable');
    else if (!on && registered) await invoke('plugin:autostart|disable');
  } catch {
    // the read-back below tells what happened
  }
  let state = !on;
  let readable = true;
  try {
    state = (await invoke<boolean>('plugin:autostart|is_enabled')) === true;
  } catch {
    readable = false;
  }
  useSettingStore.getState().setAllowAutoStartUp(state);
  return { state, mismatch: !readable || state !== on };
}

// GPU on means no software-rendering marker; the marker is read back after the change.
export async function applyGpuAcceleration(gpuOn: boolean): Promise<ReadBack> {
  try {
    await invoke('set_software_render', { enabled: !gpuOn });
  } catch {
    // the read-back below tells what happened
  }
  try {
    const software = (await invoke<boolean>('get_software_render')) === true;
    return { state: !software, mismatch: !software !== gpuOn };
  } catch {
    return { state: gpuOn, mismatch: true };
  }
}

export async function readGpuOn(): Promise<boolean> {
  try {
    return !(await invoke<boolean>('get_software_render'));
  } catch {
    return true;
  }
}

// The folder's path when no file manager could show it, else null.
export async function openConfigFolder(): Promise<string | null> {
  const path = await invoke<string>('combine_config_path', { config_name: '' });
  return invoke('open_folder', { path }).then(
    () => null,
    () => path,
  );
}

export async function quitApp(): Promise<void> {
  await invoke('quit_app');
}

// Sign-out that failed (the credential store locked or absent) leaves the user signed in and the page as it is.
export async function signOutAndReload(reload: () => void = () => window.location.reload()): Promise<void> {
  await signOut();
  void logInfo('signed out: the account\'s stored data and caches are removed').catch(() => undefined);
  await emitToPetOverlay({ dispatchType: DispatchType.ChangeActivePet, newValue: '' }).catch(() => undefined);
  reload();
}

// The local date and time in the form of the page's language; the text itself when it is no time.
export function formatSyncTime(iso: string, language: string = i18n.language ?? ''): string {
  try {
    const date = new Date(iso);
    if (Number.isNaN(date.getTime())) return iso;
    return date.toLocaleString(localeOf(language));
  } catch {
    return iso;
  }
}
