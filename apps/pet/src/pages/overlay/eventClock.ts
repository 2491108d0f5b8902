// Puts the mouse events' own time stamps on the page clock. The web view stamps them by the display server's
// clock, which runs apart from the page's by up to some tens of milliseconds; the shortest wait yet seen between
// an event and its handling stands for that gap. Converted times keep the events' own spacing, however late a busy
// page handles them, and never lie ahead of now.

export class EventClock {
  private offset = Number.POSITIVE_INFINITY;

  constructor(private readonly now: () => number) {}

  /** The page-clock time of an event with this stamp; now for an event without a usable one. */
  at(stamp: number | undefined): number {
    const now = this.now();
    if (typeof stamp !== 'number' || !Number.isFinite(stamp) || stamp <= 0) return now;
    this.offset = Math.min(this.offset, now - stamp);
    return stamp + this.offset;
  }
}
