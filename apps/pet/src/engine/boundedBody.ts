// Reading at most a set number of bytes of a reply's body, and what a JSON object cut short still says.

import { untilAborted } from './timeLimit';
import { endCutText } from './textBounds';

export interface BoundedText {
  text: string;
  cut: boolean; // the body was longer; the rest was never read
}

// The body as UTF-8 text up to `maxBytes`; a longer body is not read further. A character that the bound cuts
// in half is left out.
export async function readBoundedText(reply: Response, maxBytes: number, signal: AbortSignal): Promise<BoundedText> {
  if (!reply.body) return { text: await untilAborted(reply.text(), signal), cut: false };
  const reader = reply.body.getReader();
  const decoder = new TextDecoder();
  let text = '';
  let read = 0;
  for (;;) {
    const { done, value } = await untilAborted(reader.read(), signal);
    if (done) return { text: text + decoder.decode(), cut: false };
    const room = maxBytes - read;
    if (value.byteLength > room) {
      text += decoder.decode(value.subarray(0, room), { stream: true });
      void reader.cancel().catch(() => undefined);
      return { text, cut: true };
    }
    read += value.byteLength;
    text += decoder.decode(value, { stream: true });
  }
}

const SPACE = /[ \t\n\r]*/y;
const LITERAL = /(?:true|false|null|-?(?:0|[1-9]\d*)(?:\.\d+)?(?:[eE][+-]?\d+)?)(?=[ \t\n\r,}\]])/y;
const ESCAPES: Record<string, string> = { '"': '"', '\\': '\\', '/': '/', b: '\b', f: '\f', n: '\n', r: '\r', t: '\t' };

class Cursor {
  at = 0;
  constructor(readonly text: string) {}
  space(): void {
    SPACE.lastIndex = this.at;
    SPACE.exec(this.text);
    this.at = SPACE.lastIndex;
  }
  take(c: string): boolean {
    this.space();
    if (this.text[this.at] !== c) return false;
    this.at += 1;
    return true;
  }
  // A string at the cursor: its value, and whether it ended before the text did.
  string(): { value: string; whole: boolean } {
    let value = '';
    let i = this.at + 1;
    for (;;) {
      const quote = this.text.indexOf('"', i);
      const slash = this.text.indexOf('\\', i);
      if (quote < 0 && slash < 0) return { value: value + this.text.slice(i), whole: false };
      if (slash < 0 || (quote >= 0 && quote < slash)) {
        this.at = quote + 1;
        return { value: value + this.text.slice(i, quote), whole: true };
      }
      value += this.text.slice(i, slash);
      const kind = this.text[slash + 1];
      if (kind === undefined) return { value, whole: false };
      if (kind === 'u') {
        const hex = this.text.slice(slash + 2, slash + 6);
        if (hex.length < 4) return { value, whole: false };
        value += String.fromCharCode(parseInt(hex, 16));
        i = slash + 6;
      } else {
        value += ESCAPES[kind] ?? kind;
        i = slash + 2;
      }
    }
  }
  // An array or object at the cursor read whole, or nothing when the text ends inside it.
  nested(): unknown {
    let depth = 0;
    let inString = false;
    for (let i = this.at; i < this.text.length; i++) {
      const ch = this.text.charCodeAt(i);
      if (inString) {
        if (ch === 0x22) inString = false;
        else if (ch === 0x5c) i++;
        continue;
      }
      if (ch === 0x22) inString = true;
      else if (ch === 0x5b || ch === 0x7b) depth++;
      else if ((ch === 0x5d || ch === 0x7d) && --depth === 0) {
        try {
          const value: unknown = JSON.parse(this.text.slice(this.at, i + 1));
          this.at = i + 1;
          return value;
        } catch {
          return undefined;
        }
      }
    }
    return undefined;
  }
}

// The members of a JSON object whose text was cut short: each member read whole, and a string member the cut
// fell inside, ended with an ellipsis. Members after the cut are unknown.
export function readCutObject(text: string): Record<string, unknown> {
  const members: Record<string, unknown> = {};
  const c = new Cursor(text.startsWith('\uFEFF') ? text.slice(1) : text);
  if (!c.take('{')) return members;
  for (;;) {
    c.space();
    if (c.text[c.at] !== '"') return members;
    const key = c.string();
    if (!key.whole || !c.take(':')) return members;
    c.space();
    const head = c.text[c.at];
    if (head === '"') {
      const value = c.string();
      members[key.value] = value.whole ? value.value : endCutText(value.value);
      if (!value.whole) return members;
    } else if (head === '[' || head === '{') {
      const value = c.nested();
      if (value === undefined) return members;
      members[key.value] = value;
    } else {
      LITERAL.lastIndex = c.at;
      const literal = LITERAL.exec(c.text);
      if (!literal) return members;
      members[key.value] = JSON.parse(literal[0]);
      c.at = LITERAL.lastIndex;
    }
    if (!c.take(',')) return members;
  }
}
