// The overlay's pointer loop: every 60 ms after a tick ends it asks the host for the pointer, lets the window take
// the mouse only over the sprite, a visible panel or during a drag, and turns presses, strokes and rests into
// gestures. One loop runs per stretch of "ready" with the same `allowPetInteraction`; each starts afresh.
// Gestures are timed by when things happened (an event's time stamp, when a pointer sample was asked for), not by
// when a busy page got round to them. A drag ends on the release: the page's "mouseup", or the X server's own button
// state in a pointer sample asked for after the press; never on a lost focus or a move that says no button is down
// (the web view reports both while the button is held, e.g. under a focus-follows-pointer desktop).

import type { BehaviorControls, EngineEnv, SpriteController, SpriteRenderer } from '../../engine/behavior/types';
import type { ClickThrough } from './clickThrough';
import { EventClock } from './eventClock';
import { followersMoved, placeFollowers, type Viewport } from './followers';
import type { CompanionSeams, FollowerPlacement } from './seams';
import { boxContains, type ClientPoint, type OverlayMode, type PointerSample } from './types';

export const POLL_INTERVAL_MS = 60;
const STILL_PX = 2;
const STROLL_AFTER_MS = 180_000;
const STROLL_MIN_DISTANCE_PX = 400;
const STROLL_BESIDE_PX = 120;
const PET_STEP_PX = 3;
const PET_WINDOW_MS = 2_000;
const PET_TURNS = 4;
const PET_COOLDOWN_MS = 20_000;
const DRAG_START_PX = 4;
const DOUBLE_CLICK_MS = 350;
const HEAD_SHARE = 0.35;
const MENU_REACH_PX = 40;
/** A gap this long between ticks means the page was not answering: the host may have set click-through itself. */
export const STALL_GAP_MS = 1_000;

export const PETTING_ACTIONS = ['comfort', 'heart_hands', 'groom', 'tail_wag', 'roll', 'peek'] as const;
export const PETTING_LINES = ['bubble.petting.0', 'bubble.petting.1', 'bubble.petting.2'] as const;
export const HEADPAT_LINES = ['bubble.headpat.0', 'bubble.headpat.1', 'bubble.headpat.2'] as const;

export interface PointerLoopDeps {
  env: Pick<EngineEnv, 'now' | 'random' | 'timers'>;
  clickThrough: ClickThrough;
  pointer(): Promise<PointerSample | null>;
  renderer(): SpriteRenderer | null;
  controller(): SpriteController | null;
  behavior(): BehaviorControls | null;
  mode(): OverlayMode;
  suppressed(): boolean;
  hidden(): boolean;
  homeX(): number | null;
  /** `allowPetInteraction`; fixed for one loop (a change restarts it). */
  interactive: boolean;
  viewport(): Viewport;
  seams: CompanionSeams;
  t(key: string): string;
  /** A tick that failed; the loop goes on. */
  onError?(error: unknown): void;
  /** Runs after every tick, the sprite and the followers placed: what the window shows is looked at again here. */
  afterTick?(): void;
}

interface MouseLike {
  clientX: number;
  clientY: number;
  buttons?: number;
  /** When the event happened, on the page clock. */
  timeStamp?: number;
  preventDefault?(): void;
}

const pick = <T>(items: readonly T[], random: () => number): T =>
  items[Math.min(items.length - 1, Math.max(0, Math.floor(random() * items.length)))] as T;

export class PointerLoop {
  private stopped = false;
  private timer: number | null = null;
  /** Hidden: no tick is scheduled until `resume`. */
  private parked = false;
  private running = false;
  private dragging = false;
  private pressed = false;
  // Counts presses, so a pointer sample knows whether it was asked for during the press that is held now.
  private presses = 0;
  private pressX = 0;
  private pressY = 0;
  private moved = false;
  private stillX = -1;
  private stillY = -1;
  private lastMoveAt: number;
  private strollDone = false;
  private petLastX = -1;
  private petDir = 0;
  private petTurns = 0;
  private petWindowAt = 0;
  // No petting reaction or click yet: the first ones are never held back by the page's age.
  private lastPetAt = Number.NEGATIVE_INFINITY;
  private lastClickAt = Number.NEGATIVE_INFINITY;
  private lastTickAt: number;
  private followers: FollowerPlacement | null = null;
  private readonly reported = new Set<string>();
  private readonly events: EventClock;

  constructor(private readonly d: PointerLoopDeps) {
    this.lastMoveAt = d.env.now();
    this.lastTickAt = this.lastMoveAt;
    this.events = new EventClock(() => d.env.now());
  }

  get isDragging(): boolean {
    return this.dragging;
  }

  /** Runs the first tick at once; it sends the click-through value whatever was sent before. */
  start(): void {
    this.d.clickThrough.forget();
    void this.tick();
  }

  stop(): void {
    if (this.stopped) return;
    this.stopped = true;
    if (this.timer !== null) this.d.env.timers.clearTimeout(this.timer);
    this.timer = null;
    this.endDragSilently();
  }

  /** The window was shown again, and showing it passes clicks through: the next tick sends its value anyway. */
  shown(): void {
    this.d.clickThrough.forget();
  }

  /** The window is shown again: ticks resume. */
  resume(): void {
    if (this.stopped || !this.parked) return;
    this.parked = false;
    void this.tick();
  }

  private schedule(): void {
    if (this.stopped) return;
    this.timer = this.d.env.timers.setTimeout(() => {
      this.timer = null;
      void this.tick();
    }, POLL_INTERVAL_MS);
  }

  async tick(): Promise<void> {
    if (this.stopped || this.running) return;
    this.running = true;
    try {
      await this.tickBody();
    } catch (error) {
      // One failing step must not stop the loop: the window would keep whatever click-through it had.
      this.report(error);
    } finally {
      this.running = false;
    }
    try {
      this.d.afterTick?.();
    } catch (error) {
      this.report(error);
    }
    if (this.parked) return;
    this.schedule();
  }

  private report(error: unknown): void {
    const text = error instanceof Error ? `${error.name}: ${error.message}` : String(error);
    if (this.reported.has(text)) return;
    this.reported.add(text);
    this.d.onError?.(error);
  }

  private async tickBody(): Promise<void> {
    const d = this.d;
    if (d.hidden()) {
      // Nothing to touch while the sprite is not on screen: pass clicks through and wait for the show.
      this.endDragSilently();
      this.resetPetting();
      await d.clickThrough.apply(true);
      this.parked = true;
      return;
    }
    const renderer = d.renderer();
    const controller = d.controller();
    if (!renderer || !controller) return;
    // The pointer is where it is when asked; the reply may reach a busy page much later.
    const now = d.env.now();
    if (now - this.lastTickAt > STALL_GAP_MS) d.clickThrough.forget();
    this.lastTickAt = now;
    const heldWhenAsked = this.pressed ? this.presses : -1;
    const p = await d.pointer();
    if (this.stopped) return;
    // The server saw no button held after this press began: its release never reached the page.
    if (p && p.buttons === 0 && this.pressed && this.presses === heldWhenAsked) this.released(p, now);
    const behavior = d.behavior();
    const view = d.viewport();

    if (p) this.stillness(p, now, behavior, renderer, view);
    if (behavior) {
      if (p) behavior.setPointer(p.clientX - view.width / 2, view.height / 2 - p.clientY);
      else behavior.setPointer(null, null);
    }

    const rect = renderer.getScreenRect();
    if (p && rect) {
      const onSprite = boxContains({ left: rect.x, top: rect.y, right: rect.x + rect.width, bottom: rect.y + rect.height }, p);
      const boxes = d.seams.panelBoxes();
      const onPanel = boxContains(boxes.statusPanel, p) || boxContains(boxes.contextMenu, p) || boxContains(boxes.chatPanel, p);
      if (boxes.contextMenu && !boxContains(boxes.contextMenu, p, MENU_REACH_PX) && !onSprite) d.seams.closeContextMenu();
      await d.clickThrough.apply(!((onSprite || onPanel || this.dragging) && d.interactive));
      if (this.stopped) return;
      if (onSprite && !this.dragging) this.petting(p, now, behavior);
      else this.resetPetting();
      if (this.dragging) {
        this.notePressDistance(p);
        controller.drag(p.clientX, p.clientY, now);
      }
    } else {
      await d.clickThrough.apply(!this.dragging);
      if (this.stopped) return;
    }

    if (rect) {
      const boxes = d.seams.panelBoxes();
      const next = placeFollowers(rect, view, d.seams.followerSizes(), {
        statusPanel: boxes.statusPanel !== null,
        chatPanel: boxes.chatPanel !== null,
      });
      if (followersMoved(this.followers, next)) {
        this.followers = next;
        d.seams.placeFollowers(next);
      }
    }
  }

  private stillness(p: ClientPoint, now: number, behavior: BehaviorControls | null, renderer: SpriteRenderer, view: Viewport): void {
    if (Math.abs(p.clientX - this.stillX) > STILL_PX || Math.abs(p.clientY - this.stillY) > STILL_PX) {
      this.stillX = p.clientX;
      this.stillY = p.clientY;
      this.lastMoveAt = now;
      this.strollDone = false;
      return;
    }
    if (this.strollDone || now - this.lastMoveAt <= STROLL_AFTER_MS || !behavior) return;
    if (this.d.mode() !== 'normal' || this.d.suppressed()) return;
    this.strollDone = true;
    const pw = p.clientX - view.width / 2;
    if (Math.abs(renderer.worldX - pw) > STROLL_MIN_DISTANCE_PX) {
      behavior.strollTo(this.d.env.random() < 0.5 ? pw - STROLL_BESIDE_PX : pw + STROLL_BESIDE_PX);
    }
  }

  private petting(p: ClientPoint, now: number, behavior: BehaviorControls | null): void {
    if (this.petLastX >= 0 && Math.abs(p.clientX - this.petLastX) > PET_STEP_PX) {
      const dir = Math.sign(p.clientX - this.petLastX);
      if (now - this.petWindowAt > PET_WINDOW_MS) {
        this.petWindowAt = now;
        this.petTurns = 0;
      }
      if (this.petDir !== 0 && dir !== this.petDir) this.petTurns += 1;
      this.petDir = dir;
      if (this.petTurns >= PET_TURNS && now - this.lastPetAt > PET_COOLDOWN_MS) {
        this.lastPetAt = now;
        this.petTurns = 0;
        if (behavior && this.d.mode() === 'normal' && !this.d.suppressed()) {
          behavior.playAdhoc(PETTING_ACTIONS);
          this.d.seams.say(this.d.t(pick(PETTING_LINES, this.d.env.random)));
          this.d.seams.recordInteraction('petting');
        }
      }
    }
    this.petLastX = p.clientX;
  }

  private resetPetting(): void {
    this.petLastX = -1;
    this.petDir = 0;
    this.petTurns = 0;
  }

  private notePressDistance(p: ClientPoint): void {
    if (Math.abs(p.clientX - this.pressX) > DRAG_START_PX || Math.abs(p.clientY - this.pressY) > DRAG_START_PX) this.moved = true;
  }

  /** "mousedown" on the sprite container, any button. */
  press(e: MouseLike): void {
    if (this.stopped || !this.d.interactive) return;
    this.pressed = true;
    this.presses += 1;
    this.moved = false;
    this.pressX = e.clientX;
    this.pressY = e.clientY;
    this.dragging = true;
    this.d.controller()?.beginDrag(e.clientX, e.clientY, this.eventTime(e));
  }

  /** "mousemove" on the window. Its buttons are not trusted: the release is what ends a drag. */
  move(e: MouseLike): void {
    if (this.stopped) return;
    // Every move tells the event clock how its stamps relate to the page's, pressed or not.
    const at = this.eventTime(e);
    if (!this.pressed) return;
    this.notePressDistance(e);
    this.d.controller()?.drag(e.clientX, e.clientY, at);
  }

  /** "mouseup" on the window. */
  release(e: MouseLike): void {
    if (this.stopped || !this.pressed) return;
    this.released(e, this.eventTime(e));
  }

  /** The press ended at `at` with the pointer at `p`: a click, a double click or the end of a drag. */
  private released(p: ClientPoint, at: number): void {
    this.notePressDistance(p);
    this.pressed = false;
    this.dragging = false;
    this.d.controller()?.endDrag(at);
    const behavior = this.d.behavior();
    if (!this.moved && behavior) {
      if (at - this.lastClickAt < DOUBLE_CLICK_MS && this.d.homeX() !== null) {
        behavior.goHome();
      } else {
        const rect = this.d.renderer()?.getScreenRect() ?? null;
        if (rect && this.pressY - rect.y < HEAD_SHARE * rect.height && behavior.reactToHeadPat()) {
          this.d.seams.say(this.d.t(pick(HEADPAT_LINES, this.d.env.random)));
          this.d.seams.recordInteraction('headpat');
        } else {
          behavior.reactToClick();
          this.d.seams.recordInteraction('click');
        }
        this.d.seams.showStatusPanel();
      }
      this.lastClickAt = at;
    } else if (this.moved) {
      this.d.seams.recordInteraction('drag');
    }
  }

  /** When the event happened, on the page clock. */
  private eventTime(e: MouseLike): number {
    return this.events.at(e.timeStamp);
  }

  /** "contextmenu" on the sprite container: our own menu instead of the system's. */
  contextMenu(e: MouseLike): void {
    e.preventDefault?.();
    if (this.stopped || !this.d.interactive) return;
    this.d.seams.hideStatusPanel();
    this.d.seams.openContextMenu(e.clientX, e.clientY);
  }

  private endDragSilently(): void {
    this.pressed = false;
    if (!this.dragging) return;
    this.dragging = false;
    this.d.controller()?.endDrag();
  }
}
