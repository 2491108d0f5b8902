// The one way the pages reach the host: named commands with JSON replies, and events.
// Nothing else in the pages touches the web view's message channel.
import type { CommandArgs, CommandName } from '../generated/commands';
import type { HostErrorCode } from '../generated/errorCodes';

export type { CommandName, HostErrorCode };

// A host failure that carries a stable code beside its text (configuration/error-codes.json); the message is the
// host's text. Failures without a code reject with the plain text.
export class HostError extends Error {
  constructor(
    message: string,
    readonly code: string,
  ) {
    super(message);
    this.name = 'HostError';
  }
}

export interface HostChannel {
  key: string;
  post(message: string): Promise<string>;
  register(callback: (event: unknown) => void): number;
  unregister(id: number): void;
}

export interface BridgeEvent<T> {
  event: string;
  id: number;
  payload: T;
}

export type UnlistenFn = () => void;

// The host injects this object into the top frame of its own pages only (see the shell's bridge); `post`
// reaches the web view's message channel, which no frame inside a page can reach.
interface InjectedBridge {
  key: string;
  post(message: string): Promise<unknown>;
  register(callback: (event: unknown) => void): number;
  unregister(id: number): void;
}

type WebKitWindow = Window & { __critterpalIpc?: InjectedBridge };

let override: HostChannel | null = null;

// Tests replace the channel; the pages never call this.
export function setHostChannel(channel: HostChannel | null): void {
  override = channel;
}

// The web view's own channel, which the host injects into its pages.
export function pageHostChannel(): HostChannel {
  const w = window as WebKitWindow;
  const injected = w.__critterpalIpc;
  if (!injected) throw 'the host bridge is not available on this page';
  return {
    key: injected.key,
    post: async (message) => String(await injected.post(message)),
    register: (cb) => injected.register(cb),
    unregister: (id) => injected.unregister(id),
  };
}

function channel(): HostChannel {
  return override ?? pageHostChannel();
}

// The arguments a command takes (configuration/commands.json); options beyond them pass through.
export type ArgsOf<N extends CommandName> = CommandArgs[N] & Record<string, unknown>;
type ArgsParam<N extends CommandName> = {} extends CommandArgs[N] ? [args?: ArgsOf<N>] : [args: ArgsOf<N>];

// Resolves with the command's JSON reply; rejects with the host's error text, or a HostError where the host gave a
// code beside it. Only names of the command table type-check, so a page cannot call a command the host or the
// allowed list lacks.
export async function invoke<T = unknown, N extends CommandName = CommandName>(cmd: N, ...rest: ArgsParam<N>): Promise<T> {
  const args = rest[0] ?? {};
  const host = channel();
  const raw = await host.post(JSON.stringify({ cmd, args, key: host.key }));
  let reply: { ok?: T; err?: string; code?: string };
  try {
    reply = JSON.parse(raw) as { ok?: T; err?: string; code?: string };
  } catch {
    throw `malformed reply to ${cmd}`;
  }
  if (typeof reply.err === 'string') throw typeof reply.code === 'string' ? new HostError(reply.err, reply.code) : reply.err;
  return reply.ok as T;
}

// A callback the host can call while one command runs (a command's progress); `close` forgets it.
export function openChannel<T = unknown>(handler: (message: T) => void): { id: number; close: () => void } {
  const host = channel();
  const id = host.register((message) => handler(message as T));
  return { id, close: () => host.unregister(id) };
}

export type EventTarget = { kind: 'Any' } | { kind: 'WebviewWindow'; label: string };

export async function listen<T = unknown>(
  event: string,
  handler: (e: BridgeEvent<T>) => void,
  target: EventTarget = { kind: 'Any' },
): Promise<UnlistenFn> {
  const host = channel();
  const callbackId = host.register((e) => handler(e as BridgeEvent<T>));
  let eventId: number;
  try {
    eventId = await invoke<number>('plugin:event|listen', { event, target, handler: callbackId });
  } catch (error) {
    host.unregister(callbackId);
    throw error;
  }
  let active = true;
  return () => {
    if (!active) return;
    active = false;
    host.unregister(callbackId);
    void invoke('plugin:event|unlisten', { event, eventId }).catch(() => undefined);
  };
}

export async function emit(event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit', { event, payload: payload ?? null });
}

export async function emitTo(label: string, event: string, payload?: unknown): Promise<void> {
  await invoke('plugin:event|emit_to', { target: { kind: 'WebviewWindow', label }, event, payload: payload ?? null });
}
