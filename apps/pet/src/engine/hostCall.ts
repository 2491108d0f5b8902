import { invoke, type ArgsOf, type CommandName } from '../bridge/ipc';

// The host rejects with plain texts; the engine's callers read `message`, so failures become Errors.
export async function hostCall<T, N extends CommandName = CommandName>(cmd: N, args?: ArgsOf<N>): Promise<T> {
  try {
    return await invoke<T, CommandName>(cmd, (args ?? {}) as ArgsOf<CommandName>);
  } catch (error) {
    throw error instanceof Error ? error : new Error(String(error));
  }
}
