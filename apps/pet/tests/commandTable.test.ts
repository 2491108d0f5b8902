// Every command a page names must be in the command table, and every plugin command on the allowed list.
import { describe, expect, it } from 'vitest';
import { readdirSync, readFileSync, statSync } from 'node:fs';
import { join } from 'node:path';
import { APP_COMMANDS, PLUGIN_COMMANDS } from '../src/generated/commands';

const root = join(__dirname, '..');
const allowed = JSON.parse(readFileSync(join(root, '../../configuration/allowed-commands.json'), 'utf8')).commands as Record<
  string,
  { windows: string[] }[]
>;

function sources(dir: string): string[] {
  return readdirSync(dir).flatMap((name) => {
    const path = join(dir, name);
    if (statSync(path).isDirectory()) return name === 'generated' ? [] : sources(path);
    return /\.(ts|tsx)$/.test(name) ? [path] : [];
  });
}

// Names passed to the bridge (invoke, hostCall) and every plugin command written as text.
export function namedCommands(text: string): string[] {
  const names = new Set<string>();
  // Names built at run time (`plugin:window|${command}`) are checked by the type of the bridge instead.
  for (const m of text.matchAll(/\b(?:invoke|hostCall)\s*(?:<[^>()]*>)?\s*\(\s*['"`]([^'"`$]+)['"`]/g)) names.add(m[1]!);
  for (const m of text.matchAll(/['"`](plugin:[a-z]+\|[a-z_]+)['"`]/g)) names.add(m[1]!);
  return [...names];
}

describe('the command table', () => {
  const known = new Set<string>([...APP_COMMANDS, ...PLUGIN_COMMANDS]);

  it('finds names in calls of every form', () => {
    expect(
      namedCommands(`invoke<number>('plugin:store|load', {}); hostCall("get_memory_usage"); x = 'plugin:fs|exists';`).sort(),
    ).toEqual(['get_memory_usage', 'plugin:fs|exists', 'plugin:store|load']);
  });

  it('holds every command the pages name', () => {
    const unknown: string[] = [];
    for (const file of sources(join(root, 'src'))) {
      for (const name of namedCommands(readFileSync(file, 'utf8'))) {
        if (!known.has(name)) unknown.push(`${file.slice(root.length + 1)}: ${name}`);
      }
    }
    expect(unknown).toEqual([]);
  });

  it('puts every plugin command on the allowed list of both windows and no program command there', () => {
    for (const name of PLUGIN_COMMANDS) {
      const windows = new Set((allowed[name] ?? []).flatMap((entry) => entry.windows));
      expect([name, windows.has('main'), windows.has('setting')]).toEqual([name, true, true]);
    }
    for (const name of APP_COMMANDS) expect(allowed[name]).toBeUndefined();
  });
});
