import { act, cleanup, render, screen, waitFor } from '@testing-library/react';
import { I18nextProvider } from 'react-i18next';
import { afterEach, expect, it } from 'vitest';
import { i18n } from '../../src/i18n/runtime';
import { useTranslation } from 'react-i18next';
import { resetUpdateStore, startClientUpdate } from '../../src/pages/setting/update/updateStore';
import { useUpdateModel } from '../../src/pages/setting/updateModel';
import type { UpdaterService } from '../../src/pages/setting/update/updaterService';

function Row() {
  return (
    <I18nextProvider i18n={i18n}>
      <RowBody />
    </I18nextProvider>
  );
}

function RowBody() {
  const { t } = useTranslation();
  const model = useUpdateModel((key, options) => String(t(key, options)));
  return (
    <button type="button" disabled={model.disabled} onClick={model.onClick} title={model.statusText}>
      {model.buttonText}
    </button>
  );
}

afterEach(() => {
  cleanup();
  resetUpdateStore();
});

it('shows a running download after the tab is left and mounted again', async () => {
  let progress!: () => void;
  let finish!: () => void;
  const updater: UpdaterService = {
    check: async () => ({
      version: '0.3.10',
      downloadAndInstall: (onEvent) =>
        new Promise<void>((resolve) => {
          onEvent({ event: 'Started', data: { contentLength: 3145728 } });
          progress = () => onEvent({ event: 'Progress', data: { chunkLength: 1572864 } });
          finish = resolve;
        }),
    }),
    restart: async () => undefined,
  };
  const first = render(<Row />);
  let done!: Promise<void>;
  await act(async () => {
    done = startClientUpdate(updater);
  });
  first.unmount();
  await act(async () => progress());
  render(<Row />);
  const button = screen.getByRole('button');
  // The report is shown within the row's interval for running totals.
  await waitFor(() => expect(button.getAttribute('title')).toMatch(/1\.5 \/ 3\.0/));
  expect((button as HTMLButtonElement).disabled).toBe(true);
  await act(async () => {
    finish();
    await done;
  });
});
