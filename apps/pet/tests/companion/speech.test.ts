import { beforeEach, describe, expect, it } from 'vitest';
import { i18n } from '../../src/i18n/runtime';
import { en } from '../../src/i18n/tables/en';
import { setNickname } from '../../src/pages/overlay/chatter';
import { BUBBLE_MAX_CHARS } from '../../src/engine/textBounds';
import { createBubble, startIdleChatter } from '../../src/pages/overlay/companion/bubble';
import { chatKeyAction, createChat, CHAT_MAX_LENGTH } from '../../src/pages/overlay/companion/chat';
import { createReactionHandler, createSpeaker, createVoicePlayer, voiceFor } from '../../src/pages/overlay/companion/voice';
import { flush, testContext } from './support';

beforeEach(async () => {
  await i18n.changeLanguage('en');
  setNickname('');
});

function speechFake(voices: Array<{ lang: string; name: string }>) {
  const spoken: Array<{ text: string; lang: string; volume: number; rate: number; voice: unknown }> = [];
  const synth = { getVoices: () => voices, cancel: () => undefined, speak: (u: unknown) => void spoken.push(u as never) };
  const makeUtterance = (text: string) => ({ text, lang: '', volume: 1, rate: 1, voice: null as unknown });
  return { synth, makeUtterance, spoken };
}

describe('speech', () => {
  it('speaks Chinese only with a Chinese voice, at the voice volume and rate 1.05', async () => {
    const english = speechFake([{ lang: 'en-US', name: 'en' }, { lang: 'en-GB', name: 'gb' }]);
    await i18n.changeLanguage('zh');
    createSpeaker({ ...english, language: () => 'zh', volume: () => 0.4 })('你好');
    expect(english.spoken).toEqual([]);

    const both = speechFake([{ lang: 'en-US', name: 'en' }, { lang: 'zh_CN', name: 'zh' }]);
    createSpeaker({ ...both, language: () => 'zh', volume: () => 3 })('你好');
    expect(both.spoken).toEqual([{ text: '你好', lang: 'zh-CN', volume: 1, rate: 1.05, voice: { lang: 'zh_CN', name: 'zh' } }]);
  });

  it('matches a voice by its language, then by the primary tag', () => {
    const voices = [{ lang: 'ja-JP', name: 'a' }, { lang: 'en-GB', name: 'b' }];
    expect(voiceFor(voices, 'en-US')?.name).toBe('b');
    expect(voiceFor(voices, 'zh-CN')).toBeNull();
    expect(voiceFor([], 'en-US')).toBeNull();
  });
});

describe('gates', () => {
  // mode, suppressed, speakLines, allowPetInteraction, volume -> spoken, clip, click bubble
  it.each([
    ['normal', false, true, true, 0.8, true, true, true],
    ['normal', false, false, true, 0.8, false, true, true],
    ['quiet', false, true, true, 0.8, false, false, false],
    ['paused', false, true, true, 0.8, false, false, false],
    ['normal', true, true, true, 0.8, false, false, false],
    ['normal', false, true, false, 0.8, true, false, true],
    ['normal', false, true, true, 0, true, false, true],
  ] as const)('mode %s, suppressed %s, speakLines %s, interaction %s, volume %s', async (mode, suppressed, speakLines, allow, volume, spoken, clip, clickBubble) => {
    const ctx = testContext();
    ctx.state.mode = mode;
    ctx.state.suppressed = suppressed;
    const speech: string[] = [];
    const bubble = createBubble({ ctx, speakLines: () => speakLines, speakLine: (l) => void speech.push(l) });
    const plays: string[] = [];
    const voice = createVoicePlayer({
      ctx,
      allowPetInteraction: () => allow,
      volume: () => volume,
      voiceUrl: (key) => (key === 'greet' ? 'cpfile://localhost/greet.mp3' : undefined),
      playableUrl: async (url) => `blob:${url}`,
      makeAudio: () => ({ src: '', volume: 1, currentTime: 0, pause: () => undefined, play: async function (this: { src: string }) { plays.push(this.src); } }),
    });
    bubble.say('Hello');
    expect(bubble.state.get()).toEqual({ text: 'Hello', visible: true });
    expect(speech.length > 0).toBe(spoken);
    bubble.state.set({ text: '', visible: false });
    createReactionHandler(ctx, voice, bubble.say)({ trigger: 'click', action: 'wave', durationMs: 1000 });
    await flush();
    expect(plays).toEqual(clip ? ['blob:cpfile://localhost/greet.mp3'] : []);
    expect(bubble.state.get().visible).toBe(clickBubble);
    if (clickBubble) expect([0, 1, 2, 3].map((i) => en[`bubble.click.${i}`])).toContain(bubble.state.get().text);
  });

  it('a timed trigger gets its clip but no bubble; a trigger without a voice gets nothing', async () => {
    const ctx = testContext();
    const srcs: string[] = [];
    const audio = { src: '', volume: 1, currentTime: 0, pause: () => undefined, play: async () => void srcs.push(audio.src) };
    const voice = createVoicePlayer({
      ctx, allowPetInteraction: () => true, volume: () => 1,
      voiceUrl: (key) => `https://x/${key}.mp3`, playableUrl: async (u) => u, makeAudio: () => audio,
    });
    const bubble = createBubble({ ctx, speakLines: () => false, speakLine: () => undefined });
    const onReaction = createReactionHandler(ctx, voice, bubble.say);
    onReaction({ trigger: 'water_reminder', action: 'drink_water', durationMs: 1 });
    await flush();
    onReaction({ trigger: 'memory_high', action: 'alert', durationMs: 1 });
    await flush();
    expect(srcs).toEqual(['https://x/water.mp3']);
    expect(bubble.state.get().visible).toBe(false);
  });
});

describe('bubble and chatter', () => {
  it('adds the nickname; a line keeps the bubble for its time, whatever older line had a timer running', () => {
    const ctx = testContext();
    setNickname('Biscuit');
    const bubble = createBubble({ ctx, speakLines: () => false, speakLine: () => undefined });
    bubble.showFor('Chatter', 5000);
    ctx.env.advance(3200);
    bubble.say('Hello', 5000);
    expect(bubble.state.get()).toEqual({ text: 'Biscuit, Hello', visible: true });
    // The chatter line's timer fires at 5 s: it ends only its own line.
    ctx.env.advance(4999);
    expect(bubble.state.get()).toEqual({ text: 'Biscuit, Hello', visible: true });
    ctx.env.advance(1);
    expect(bubble.state.get().visible).toBe(false);
  });

  it('keeps a 12 s chat answer up for 12 s after the 20 s thinking line it replaced', () => {
    const ctx = testContext();
    const bubble = createBubble({ ctx, speakLines: () => false, speakLine: () => undefined });
    bubble.say('Let me think', 20_000, false);
    ctx.env.advance(9000);
    bubble.say('The answer', 12_000);
    ctx.env.advance(11_999);
    expect(bubble.state.get()).toEqual({ text: 'The answer', visible: true });
    ctx.env.advance(1);
    expect(bubble.state.get().visible).toBe(false);
    expect(ctx.env.pendingTimers()).toBe(0);
  });

  it('a newer line ends an older one at once', () => {
    const ctx = testContext();
    const bubble = createBubble({ ctx, speakLines: () => false, speakLine: () => undefined });
    bubble.say('first', 8000);
    ctx.env.advance(1000);
    bubble.say('second', 2000);
    ctx.env.advance(2000);
    expect(bubble.state.get()).toEqual({ text: 'second', visible: false });
  });

  it('idle chatter never cuts a say line: its line waits until the say line is done', async () => {
    const ctx = testContext();
    ctx.env.queueRandom(0, 0);
    const bubble = createBubble({ ctx, speakLines: () => false, speakLine: () => undefined });
    const stop = startIdleChatter({ ctx, bubble, spriteId: () => null, level: () => 1, hidden: () => false, nextLine: async () => 'Chatter' });
    ctx.env.advance(10_000);
    bubble.say('Level up!', 8000);
    ctx.env.advance(2000);
    await flush();
    expect(bubble.state.get()).toEqual({ text: 'Level up!', visible: true });
    ctx.env.advance(5999);
    await flush();
    expect(bubble.state.get()).toEqual({ text: 'Level up!', visible: true });
    ctx.env.advance(1);
    await flush();
    expect(bubble.state.get()).toEqual({ text: 'Chatter', visible: true });
    ctx.env.advance(4999);
    expect(bubble.state.get().visible).toBe(true);
    ctx.env.advance(1);
    expect(bubble.state.get().visible).toBe(false);
    stop();
    expect(ctx.env.pendingTimers()).toBe(0);
  });

  // What holds the bubble when a reminder comes 2 s in: what shows at each time from the start.
  it.each([
    ['a feeding line', 'say', 'normal', [[4999, 'Gulp'], [5000, 'Late'], [9999, 'Late'], [10_000, null]]],
    ['a chatter line', 'chatter', 'normal', [[2000, 'Late'], [6999, 'Late'], [7000, null]]],
    ['a feeding line, quiet mode by its end', 'say', 'quiet', [[4999, 'Gulp'], [5000, null], [12_000, null]]],
  ] as const)('a reminder line waits for %s to end', (_name, first, modeAtEnd, looks) => {
    const ctx = testContext();
    const bubble = createBubble({ ctx, speakLines: () => false, speakLine: () => undefined });
    if (first === 'say') bubble.say('Gulp', 5000);
    else bubble.showFor('Chat', 5000);
    ctx.env.advance(2000);
    bubble.sayWhenFree('Late', 5000);
    ctx.state.mode = modeAtEnd;
    let now = 2000;
    for (const [at, text] of looks) {
      ctx.env.advance(at - now);
      now = at;
      expect(bubble.state.get().visible ? bubble.state.get().text : null, `at ${at} ms`).toBe(text);
    }
    expect(ctx.env.pendingTimers()).toBe(0);
  });

  it('drops a waiting reminder when the bubble goes', () => {
    const ctx = testContext();
    const bubble = createBubble({ ctx, speakLines: () => false, speakLine: () => undefined });
    bubble.say('Gulp', 5000);
    bubble.sayWhenFree('Late');
    bubble.dispose();
    expect(ctx.env.pendingTimers()).toBe(0);
  });

  it('takes at most what it can show from any line, said or chattered, and speaks only that', () => {
    const ctx = testContext();
    const spoken: string[] = [];
    const bubble = createBubble({ ctx, speakLines: () => true, speakLine: (line) => void spoken.push(line) });
    bubble.say('a'.repeat(4 << 20), 12000);
    expect(bubble.state.get().text).toBe('a'.repeat(BUBBLE_MAX_CHARS - 1) + '…');
    expect(spoken).toEqual([bubble.state.get().text]);
    bubble.showFor('b'.repeat(5000), 5000);
    expect(bubble.state.get().text).toBe('b'.repeat(BUBBLE_MAX_CHARS - 1) + '…');
  });

  it('checks the gate and the stop flag again after the line arrives', async () => {
    const ctx = testContext();
    ctx.env.queueRandom(0, 0, 0);
    const bubble = createBubble({ ctx, speakLines: () => false, speakLine: () => undefined });
    let answer: (line: string) => void = () => undefined;
    const stop = startIdleChatter({
      ctx, bubble, spriteId: () => 'sprite-1', level: () => 1, hidden: () => false,
      nextLine: () => new Promise<string>((resolve) => (answer = resolve)),
    });
    ctx.env.advance(12_000);
    ctx.state.mode = 'quiet';
    answer('late line');
    await flush();
    expect(bubble.state.get().visible).toBe(false);
    ctx.state.mode = 'normal';
    ctx.env.advance(12_000);
    stop();
    answer('after stop');
    await flush();
    expect(bubble.state.get().visible).toBe(false);
    expect(ctx.env.pendingTimers()).toBe(0);
  });

  it('fetches and shows nothing while the overlay is hidden, and chatters again once it shows', async () => {
    const ctx = testContext();
    const bubble = createBubble({ ctx, speakLines: () => false, speakLine: () => undefined });
    let hidden = true;
    let asked = 0;
    const stop = startIdleChatter({
      ctx, bubble, spriteId: () => 'sprite-1', level: () => 1, hidden: () => hidden,
      nextLine: async () => (asked++, 'Hi there!'),
    });
    ctx.env.advance(120_000);
    await flush();
    expect(asked).toBe(0);
    expect(bubble.state.get().visible).toBe(false);
    hidden = false;
    ctx.env.advance(30_000);
    await flush();
    expect(asked).toBe(1);
    expect(bubble.state.get()).toEqual({ text: 'Hi there!', visible: true });
    stop();
  });

  it('shows a chatter line for 5 s', async () => {
    const ctx = testContext();
    ctx.env.queueRandom(0.5);
    const bubble = createBubble({ ctx, speakLines: () => false, speakLine: () => undefined });
    const stop = startIdleChatter({ ctx, bubble, spriteId: () => null, level: () => 1, hidden: () => false, nextLine: async () => 'Hi there!' });
    ctx.env.advance(21_000);
    await flush();
    expect(bubble.state.get()).toEqual({ text: 'Hi there!', visible: true });
    ctx.env.advance(5000);
    expect(bubble.state.get().visible).toBe(false);
    stop();
  });
});

describe('chat', () => {
  function chatRig(reply: () => Promise<{ ok: boolean; text: string; reason: string }>) {
    const ctx = testContext();
    const said: Array<[string, number | undefined, boolean | undefined]> = [];
    const requests: unknown[] = [];
    let chats = 0;
    let autoHides = 0;
    const chat = createChat({
      ctx,
      say: (text, ms, speak) => void said.push([text, ms, speak]),
      nickname: () => 'Mia',
      requestChatReply: (r) => (requests.push(r), reply()),
      recordChat: () => void chats++,
      armPanelAutoHide: () => void autoHides++,
    });
    return { ctx, chat, said, requests, chats: () => chats, autoHides: () => autoHides };
  }

  it.each([
    ['an answer', async () => ({ ok: true, text: 'Meow!', reason: '' }), ['Meow!', 12000, undefined], 1],
    ['an empty answer', async () => ({ ok: true, text: '', reason: '' }), [en['panel.chatFail'], 6000, false], 0],
    ['the quota', async () => ({ ok: false, text: '', reason: 'quota' }), [en['panel.chatQuota'], 6000, false], 0],
    ['a rejection', async () => Promise.reject(new Error('HTTP 500')), [en['panel.chatFail'], 6000, false], 0],
    ['a time-out', async () => Promise.reject(new DOMException('timed out', 'TimeoutError')), [en['panel.chatFail'], 6000, false], 0],
  ] as const)('%s', async (_name, reply, last, chats) => {
    const rig = chatRig(reply as never);
    rig.chat.setInput('  hello there  ');
    await rig.chat.sendChat();
    expect(rig.requests).toEqual([{ message: 'hello there', nickname: 'Mia', locale: 'en', clientTime: expect.stringContaining('2026') }]);
    expect(rig.said[0]).toEqual([en['panel.thinking'], 20000, false]);
    expect(rig.said.at(-1)).toEqual(last);
    expect(rig.chats()).toBe(chats);
    expect(rig.chat.state.get()).toMatchObject({ busy: false, input: '' });
    expect(rig.autoHides()).toBe(1);
  });

  it('sends nothing for spaces, keeps the text, sends once while busy, and caps the length', async () => {
    let release: () => void = () => undefined;
    const rig = chatRig(() => new Promise((resolve) => (release = () => resolve({ ok: true, text: 'ok', reason: '' }))));
    rig.chat.setInput('   ');
    await rig.chat.sendChat();
    expect(rig.requests).toHaveLength(0);
    expect(rig.chat.state.get().input).toBe('   ');
    rig.chat.setInput('one');
    const first = rig.chat.sendChat();
    rig.chat.setInput('two');
    await rig.chat.sendChat();
    release();
    await first;
    expect(rig.requests).toHaveLength(1);
    rig.chat.setInput('x'.repeat(300));
    expect(rig.chat.state.get().input).toHaveLength(CHAT_MAX_LENGTH);
  });

  it('ignores Enter and Escape while an input method composes', () => {
    expect(chatKeyAction({ key: 'Enter' })).toBe('send');
    expect(chatKeyAction({ key: 'Escape' })).toBe('close');
    expect(chatKeyAction({ key: 'Enter', isComposing: true })).toBeNull();
    expect(chatKeyAction({ key: 'Escape', keyCode: 229 })).toBeNull();
  });
});
