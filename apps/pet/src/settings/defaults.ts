// The settings record and its defaults, generated from configuration/settings-defaults.json.
export {
  DEFAULT_SETTINGS,
  SETTING_KEYS,
  SETTINGS_FILE_MAX_BYTES,
  SETTINGS_MAX_DEPTH,
  type AppSettings,
} from '../generated/settingsDefaults';
