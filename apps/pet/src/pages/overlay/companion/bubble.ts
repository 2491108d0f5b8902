// The one speech bubble: `say` with its hide timer, and the idle chatter with its own.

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
  /** Shows a line under the caller's own hide timer; returns that timer's cancel. */
  showFor(line: string, ms: number): () => void;
  dispose(): void;
}

export function createBubble({ ctx, speakLines, speakLine }: BubbleDeps): Bubble {
  const state = createCell<BubbleState>({ text: '', visible: false });
  let hideTimer: number | null = null;
  const { timers } = ctx.env;
  const hide = () => state.set((s) => ({ ...s, visible: false }));

  // Whatever a line comes from, the bubble takes at most what it can show.
  function say(text: string, ms = 5000, speak = true): void {
    const line = boundBubbleText(withNickname(text));
    state.set({ text: line, visible: true });
    if (hideTimer !== null) timers.clearTimeout(hideTimer);
    hideTimer = timers.setTimeout(() => {
      hideTimer = null;
      hide();
    }, ms);
    if (speak && speakLines() && reactionGate(ctx)) speakLine(line);
  }

  function showFor(line: string, ms: number): () => void {
    state.set({ text: boundBubbleText(line), visible: true });
    const handle = timers.setTimeout(hide, ms);
    return () => timers.clearTimeout(handle);
  }

  return {
    state,
    say,
    showFor,
    dispose() {
      if (hideTimer !== null) timers.clearTimeout(hideTimer);
      hideTimer = null;
    },
  };
}

export interface ChatterDeps {
  ctx: CompanionContext;
  bubble: Pick<Bubble, 'showFor'>;
  spriteId(): string | null;
  level(): number;
  nextLine(spriteId: string | null, level: number): Promise<string>;
}

export const CHATTER_LINE_MS = 5000;

// Idle chatter every 12-30 s while the sprite is ready; returns the stop function.
export function startIdleChatter({ ctx, bubble, spriteId, level, nextLine }: ChatterDeps): () => void {
  const { timers } = ctx.env;
  let stopped = false;
  let timer: number | null = null;
  let cancelHide: (() => void) | null = null;

  const schedule = () => {
    timer = timers.setTimeout(() => void due(), 12_000 + ctx.env.random() * 18_000);
  };
  async function due(): Promise<void> {
    timer = null;
    if (stopped) return;
    if (!reactionGate(ctx)) return schedule();
    let line: string;
    try {
      line = await nextLine(spriteId(), level());
    } catch {
      line = '';
    }
    // The request may have taken up to 15 s: the stop flag and the gate are read again.
    if (stopped) return;
    if (line !== '' && reactionGate(ctx)) {
      cancelHide?.();
      cancelHide = bubble.showFor(withNickname(line), CHATTER_LINE_MS);
    }
    schedule();
  }
  schedule();
  return () => {
    stopped = true;
    if (timer !== null) timers.clearTimeout(timer);
    cancelHide?.();
  };
}
