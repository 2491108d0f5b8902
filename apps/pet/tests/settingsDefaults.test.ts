// The pages' defaults are the host's: both come from configuration/settings-defaults.json.
import { describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { DEFAULT_SETTINGS, SETTING_KEYS } from '../src/settings/defaults';
import { initialSettingValues } from '../src/settings/settingStore';

const source = JSON.parse(readFileSync(join(__dirname, '../../../configuration/settings-defaults.json'), 'utf8')) as {
  defaults: Record<string, unknown>;
};

describe('settings defaults', () => {
  it.each(Object.entries(source.defaults))('%s defaults to %j', (key, value) => {
    expect(DEFAULT_SETTINGS[key as keyof typeof DEFAULT_SETTINGS]).toStrictEqual(value);
  });

  it('keeps the keys in the file order', () => {
    expect(SETTING_KEYS).toEqual(Object.keys(source.defaults));
    expect(Object.isFrozen(DEFAULT_SETTINGS)).toBe(true);
  });

  it('starts a page store from them', () => {
    const values = initialSettingValues({ getItem: () => null, setItem: () => undefined } as unknown as Storage);
    expect(values.petScale).toBe(source.defaults.petScale);
    expect(values.voiceVolume).toBe(source.defaults.voiceVolume);
    expect(values.theme).toBe(source.defaults.theme);
  });
});
