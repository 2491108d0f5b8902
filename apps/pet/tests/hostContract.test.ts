// The stand-in host answers the contract table as the program does (tests/window/contract.test.mjs runs it there).
import { afterEach, describe, expect, it } from 'vitest';
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { runContract, type ContractTable } from '../../../tests/contract/run-contract.mjs';
import { startFakeHost, type FakeHost } from './support/fakeHost';

const table = JSON.parse(readFileSync(join(__dirname, '../../../tests/contract/host-plugins.json'), 'utf8')) as ContractTable;

describe('the stand-in host', () => {
  let host: FakeHost | undefined;
  afterEach(() => host?.dispose());

  it('answers every step of the host contract', async () => {
    host = startFakeHost();
    const fake = host;
    expect(await runContract(table, async (cmd, args) => fake.answer({ cmd, args }))).toEqual([]);
  });
});
