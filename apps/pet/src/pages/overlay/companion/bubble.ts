// The one speech bubble: each line keeps it for its own time unless a newer line replaces it; idle chatter and the
// timed reminders wait for a `say` line to end before they speak, so a reply to the user is never cut by them.

import { boundBubbleText } from '../../../engine/textBounds';
import { withNickname } from '../chatter';
import { createCell, type Cell } from './cell';
import { reactionGate, type CompanionContext } from './context';

export interface BubbleState {
  text: string;
  visible: boolean;
}

export interface BubbleDeps {
  ctx: CompanionContext;
  speakLines(): boolean;
  speakLine(line: string): void;
}

export interface Bubble {
  state: Cell<BubbleState>;
  say(text: string, ms?: number, speak?: boolean): void;
  /** Runs `act` once no `say` line holds the bubble (at once when none does); returns what cancels the wait. */
  whenFree(act: () => void): () => void;
  /** Says the line once no `say` line holds the bubble; dropped when the gate has closed by then. */
  sayWhenFree(text: string, ms?: number, speak?: boolean): void;
  /** Shows a chatter line for ms; returns a cancel of its hide timer. */
  showFor(line: string, ms: number): () => void;
  dispose(): void;
}

interface Line {
  id: number;
  fromSay: boolean;
  endsAt: number;
  timer: number;
}

export function createBubble({ ctx, speakLines, speakLine }: BubbleDeps): Bubble {
  const state = createCell<BubbleState>({ text: '', visible: false });
  const { timers } = ctx.env;
  let seq = 0;
  // The line on show; only its own timer hides the bubble, so an older line's timer never cuts a newer one.
  let shown: Line | null = null;
  const waiting = new Set<number>();

  const drop = () => {
    if (shown) timers.clearTimeout(shown.timer);
    shown = null;
  };

  function show(text: string, ms: number, fromSay: boolean): number {
    drop();
    const id = ++seq;
    state.set({ text, visible: true });
    const timer = timers.setTimeout(() => {
      if (shown?.id !== id) return;
      shown = null;
      state.set((s) => ({ ...s, visible: false }));
    }, ms);
    shown = { id, fromSay, endsAt: ctx.env.now() + ms, timer };
    return id;
  }

  // Whatever a line comes from, the bubble takes at most what it can show.
  function say(text: string, ms = 5000, speak = true): void {
    const line = boundBubbleText(withNickname(text));
    show(line, ms, true);
    if (speak && speakLines() && reactionGate(ctx)) speakLine(line);
  }

  const sayLineLeftMs = () => (shown?.fromSay ? Math.max(0, shown.endsAt - ctx.env.now()) : 0);

  // A newer `say` line may have come by the time the wait ends: it is looked at again then.
  function whenFree(act: () => void): () => void {
    let timer: number | null = null;
    const attempt = () => {
      if (timer !== null) waiting.delete(timer);
      timer = null;
      const left = sayLineLeftMs();
      if (left <= 0) return act();
      timer = timers.setTimeout(attempt, left);
      waiting.add(timer);
    };
    attempt();
    return () => {
      if (timer === null) return;
      timers.clearTimeout(timer);
      waiting.delete(timer);
      timer = null;
    };
  }

  function sayWhenFree(text: string, ms?: number, speak?: boolean): void {
    whenFree(() => reactionGate(ctx) && say(text, ms, speak));
  }

  function showFor(line: string, ms: number): () => void {
    const id = show(boundBubbleText(line), ms, false);
    return () => {
      if (shown?.id === id) drop();
    };
  }

  return {
    state,
    say,
    whenFree,
    sayWhenFree,
    showFor,
    dispose: () => {
      drop();
      for (const timer of waiting) timers.clearTimeout(timer);
      waiting.clear();
    },
  };
}

export interface ChatterDeps {
  ctx: CompanionContext;
  bubble: Pick<Bubble, 'showFor' | 'whenFree'>;
  spriteId(): string | null;
  level(): number;
  /** The overlay is hidden: a line nobody can see is neither fetched nor shown. */
  hidden(): boolean;
  nextLine(spriteId: string | null, level: number): Promise<string>;
}

export const CHATTER_LINE_MS = 5000;

// Idle chatter every 12-30 s while the sprite is ready; returns the stop function.
export function startIdleChatter({ ctx, bubble, spriteId, level, hidden, nextLine }: ChatterDeps): () => void {
  const { timers } = ctx.env;
  let stopped = false;
  let timer: number | null = null;
  let cancelHide: (() => void) | null = null;
  let cancelWait: (() => void) | null = null;

  const schedule = () => {
    timer = timers.setTimeout(() => void due(), 12_000 + ctx.env.random() * 18_000);
  };
  // Shows the line once no `say` line holds the bubble any more; the gate is read when it shows.
  const showWhenFree = (line: string) => {
    cancelWait = bubble.whenFree(() => {
      cancelWait = null;
      if (reactionGate(ctx) && !hidden()) {
        cancelHide?.();
        cancelHide = bubble.showFor(withNickname(line), CHATTER_LINE_MS);
      }
      schedule();
    });
  };
  async function due(): Promise<void> {
    timer = null;
    if (stopped) return;
    if (!reactionGate(ctx) || hidden()) return schedule();
    let line: string;
    try {
      line = await nextLine(spriteId(), level());
    } catch {
      line = '';
    }
    // The request may have taken up to 15 s: the stop flag and the gate are read again.
    if (stopped) return;
    if (line === '' || !reactionGate(ctx) || hidden()) return schedule();
    showWhenFree(line);
  }
  schedule();
  return () => {
    stopped = true;
    if (timer !== null) timers.clearTimeout(timer);
    cancelWait?.();
    cancelHide?.();
  };
}
