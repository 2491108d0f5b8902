// The chat panel's logic: the typed line goes to the service, the answer comes back in the bubble.

import type { ChatReply, ChatRequest } from '../../../engine/apiClient';
import { createCell, type Cell } from './cell';
import { playKeys, type CompanionContext } from './context';

export const CHAT_MAX_LENGTH = 200;
export const THINKING_KEYS = ['think', 'nod', 'look_around', 'sit'] as const;
export const ANSWER_KEYS = ['wave', 'heart_hands', 'tail_wag', 'nod', 'clap'] as const;

export interface ChatState {
  visible: boolean;
  input: string;
  busy: boolean;
}

export interface ChatDeps {
  ctx: CompanionContext;
  say(text: string, ms?: number, speak?: boolean): void;
  nickname(): string;
  requestChatReply(request: ChatRequest): Promise<ChatReply>;
  recordChat(): void;
  armPanelAutoHide(): void;
}

export interface Chat {
  state: Cell<ChatState>;
  setInput(text: string): void;
  sendChat(): Promise<void>;
}

// The local date and time as the service expects it, in the interface language's form.
export function chatClientTime(date: Date, language: string): string {
  return date.toLocaleString(language.startsWith('zh') ? 'zh-CN' : 'en-US', {
    year: 'numeric',
    month: 'long',
    day: 'numeric',
    weekday: 'long',
    hour: '2-digit',
    minute: '2-digit',
    hour12: false,
  });
}

export function createChat(deps: ChatDeps): Chat {
  const { ctx } = deps;
  const state = createCell<ChatState>({ visible: false, input: '', busy: false });

  async function sendChat(): Promise<void> {
    const message = state.get().input.trim();
    if (message === '' || state.get().busy) return;
    state.set((s) => ({ ...s, busy: true, input: '' }));
    deps.say(ctx.t('panel.thinking'), 20000, false);
    playKeys(ctx, THINKING_KEYS);
    try {
      const language = ctx.language();
      const reply = await deps.requestChatReply({
        message,
        nickname: deps.nickname(),
        locale: language,
        clientTime: chatClientTime(ctx.env.wall.date(), language),
      });
      if (reply.ok && reply.text !== '') {
        deps.say(reply.text, 12000);
        playKeys(ctx, ANSWER_KEYS);
        deps.recordChat();
      } else if (reply.reason === 'quota') {
        deps.say(ctx.t('panel.chatQuota'), 6000, false);
      } else {
        deps.say(ctx.t('panel.chatFail'), 6000, false);
      }
    } catch {
      deps.say(ctx.t('panel.chatFail'), 6000, false);
    } finally {
      state.set((s) => ({ ...s, busy: false }));
      deps.armPanelAutoHide();
    }
  }

  return {
    state,
    setInput: (text) => state.set((s) => ({ ...s, input: text.slice(0, CHAT_MAX_LENGTH) })),
    sendChat,
  };
}

export interface KeyLike {
  key: string;
  isComposing?: boolean;
  keyCode?: number;
}

// Enter sends and Escape closes, but not while an input method is still composing the text.
export function chatKeyAction(event: KeyLike): 'send' | 'close' | null {
  if (event.isComposing || event.keyCode === 229) return null;
  if (event.key === 'Enter') return 'send';
  if (event.key === 'Escape') return 'close';
  return null;
}
