import { cleanup, fireEvent, render, waitFor } from '@testing-library/react';
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import { setHostChannel } from '../../src/bridge/ipc';
import { i18n } from '../../src/i18n/runtime';
import { en } from '../../src/i18n/tables/en';
import { SettingsTab } from '../../src/pages/setting/SettingsTab';
import { settingsWritesIdle } from '../../src/settings/persistence';
import { settingsHost } from './settingsHost';

beforeEach(async () => {
  localStorage.clear();
  await i18n.changeLanguage('en');
});
afterEach(() => {
  cleanup();
  setHostChannel(null);
});

// Types `text` one key at a time at the end of what the field shows, as a keyboard does.
function typeKeys(input: HTMLInputElement, text: string): void {
  for (const key of text) fireEvent.change(input, { target: { value: input.value + key } });
}

async function mountTab(stored: Record<string, unknown> = {}, answers: Parameters<typeof settingsHost>[0] = {}) {
  const { host } = settingsHost(answers);
  host.writeSettings({ language: 'en', ...stored });
  const view = render(<SettingsTab />);
  const field = (name: string) => view.container.querySelector<HTMLInputElement>(`input[name=${name}]`)!;
  await waitFor(() => expect(field('weatherCity')).not.toBeNull());
  return { host, view, field };
}

describe('the Settings tab\'s profile fields', { timeout: 30_000 }, () => {
  it.each([
    ['weatherCity', ' New York ', ' New York ', 'New York'],
    ['birthday', ' 03-05', ' 03-05', '03-05'],
    ['nickname', ' Mia ', ' Mia ', ' Mia '],
  ])('%s typed key by key as %j shows %j and stores %j', async (name, typed, shown, stored) => {
    const { host, field } = await mountTab();
    typeKeys(field(name), typed);
    expect(field(name).value).toBe(shown);
    await settingsWritesIdle();
    expect(host.readSettings()[name]).toBe(stored);
  });

  it('the minutes field shows the number stored after every key', async () => {
    const { host, field } = await mountTab({ customReminderMins: 90 });
    const minutes = () => field('customReminderMins');
    await waitFor(() => expect(minutes().value).toBe('90'));
    for (const [value, stored] of [['0900', 720], ['090', 90], ['', 0], ['05', 5], ['5x', 0]] as const) {
      fireEvent.change(minutes(), { target: { value } });
      await settingsWritesIdle();
      expect([minutes().value, host.readSettings().customReminderMins]).toEqual([String(stored), stored]);
    }
  });

  it('shows a stored minutes value that is no number as 0', async () => {
    const { field } = await mountTab({ customReminderMins: 'soon' });
    await waitFor(() => expect(field('customReminderMins').value).toBe('0'));
  });
});

describe('the configuration folder\'s Open', { timeout: 30_000 }, () => {
  it('with an opener that fails shows the openers\' notice with the path to copy, under its row; one that opens clears it', async () => {
    let failing = true;
    const { host, view } = await mountTab({}, { open_folder: () => (failing ? { err: 'xdg-open exited with status 3' } : { ok: null }) });
    const open = () => fireEvent.click(view.container.querySelector('[data-row=configPath] button')!);
    open();
    const notice = await waitFor(() => {
      const n = view.container.querySelector<HTMLElement>('.cp-config-unopened');
      expect(n).not.toBeNull();
      return n!;
    });
    expect(notice.classList.contains('cp-unopened')).toBe(true);
    expect(notice.textContent).toContain(en['settings.openFolderFailed']);
    expect(notice.querySelector<HTMLInputElement>('.cp-unopened-address')!.value).toBe(`${host.configDir}/`);
    const rows = [...view.container.querySelectorAll('[data-row], .cp-config-unopened')];
    expect(rows[rows.indexOf(notice) - 1]!.getAttribute('data-row')).toBe('configPath');
    failing = false;
    open();
    await waitFor(() => expect(view.container.querySelector('.cp-config-unopened')).toBeNull());
  });
});
