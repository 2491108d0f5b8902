import { act, cleanup, render } from '@testing-library/react';
import { StrictMode } from 'react';
import { afterEach, describe, expect, it } from 'vitest';
import PetOverlay from '../../src/pages/PetOverlay';
import { flush, harness } from './fakes';

afterEach(cleanup);

const settle = () => act(async () => {
  await flush();
  await new Promise((r) => setTimeout(r, 20));
  await flush();
});

describe('PetOverlay under strict mode', () => {
  it('after the remount one listener of each event is left, and one toggle_pause flips the mode once', async () => {
    const h = harness();
    const deps = () => h.deps;
    render(
      <StrictMode>
        <PetOverlay deps={deps} />
      </StrictMode>,
    );
    await settle();
    expect(h.bus.listenCalls()).toBe(4);
    expect(h.bus.count('tray-command')).toBe(1);
    expect(h.bus.count('settingWindowToPetOverlay')).toBe(1);
    const tooltips = () => h.sent('set_tray_tooltip').map((a) => (a as { text: string }).text);
    const before = tooltips().length;
    await act(async () => h.bus.emit('tray-command', 'toggle_pause'));
    expect(tooltips().slice(before)).toEqual(['tray.paused']);
    // The first mount's sprite was disposed whole; the second one shows.
    expect(h.made.controllers.filter((c) => !c.disposed)).toHaveLength(1);
  });

  it('shows the error notice with a retry, the container at the stored opacity once ready', async () => {
    const failing = harness();
    failing.made.nextLoadError = new Error('clip 404');
    const view = render(<PetOverlay deps={() => failing.deps} />);
    await settle();
    const notice = view.container.querySelector('[data-overlay="notice"]');
    expect(notice?.textContent).toBe('Could not load sprite: clip 404Try again');
    cleanup();

    const ready = harness({ settings: { petOpacity: 0.1 } });
    const shown = render(<PetOverlay deps={() => ready.deps} />);
    await settle();
    const container = shown.container.querySelector<HTMLElement>('[data-overlay="container"]');
    expect(container?.style.opacity).toBe('0.3');
    expect(shown.container.querySelector('[data-overlay="notice"]')).toBeNull();
  });
});
