// The settings record and its defaults, generated from configuration/settings-defaults.json.
export { DEFAULT_SETTINGS, SETTING_KEYS, type AppSettings } from '../generated/settingsDefaults';
