// Switches whether the overlay window lets the mouse through. Sends only on a change, and records a value only
// once the host has confirmed it, so a failed "pass through" is sent again on the next tick.

import type { HostInvoke } from '../../engine/behavior/types';

export class ClickThrough {
  /** The value the host last confirmed; null until the first confirmation. */
  private confirmed: boolean | null;

  constructor(
    private readonly invoke: HostInvoke,
    initial: boolean | null = true,
  ) {
    this.confirmed = initial;
  }

  get lastConfirmed(): boolean | null {
    return this.confirmed;
  }

  /** Forgets what the host holds, so the next `apply` sends whatever it is given. */
  forget(): void {
    this.confirmed = null;
  }

  async apply(ignore: boolean): Promise<void> {
    if (ignore === this.confirmed) return;
    try {
      await this.invoke('set_click_through', { ignore });
      this.confirmed = ignore;
    } catch {
      // Not recorded: the next call sends it again.
    }
  }
}
