export interface ContractTable {
  steps: Array<Record<string, unknown>>;
}
export function runContract(
  table: ContractTable,
  call: (cmd: string, args: Record<string, unknown>) => Promise<{ ok?: unknown; err?: string }>,
): Promise<string[]>;
