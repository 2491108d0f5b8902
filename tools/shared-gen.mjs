#!/usr/bin/env node
// Turns what host and pages share (configuration/settings-defaults.json, configuration/commands.json,
// configuration/error-codes.json) into the host's headers and the pages' modules, and checks the command table
// against the allowed list.
//   node tools/shared-gen.mjs --host <dir>    writes default_settings_text.hpp, command_rows.inc and error_codes.hpp
//   node tools/shared-gen.mjs --pages <dir>   writes settingsDefaults.ts, commands.ts and errorCodes.ts
import { mkdirSync, readFileSync, writeFileSync, existsSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';

const root = join(dirname(fileURLToPath(import.meta.url)), '..');
const ARG_TYPES = {
  string: { cpp: 'String', ts: 'string' },
  boolean: { cpp: 'Boolean', ts: 'boolean' },
  uint: { cpp: 'UnsignedInteger', ts: 'number' },
  number: { cpp: null, ts: 'number' },
  json: { cpp: null, ts: 'unknown' },
  'optional-string': { cpp: 'OptionalString', ts: 'string | null', optional: true },
  'optional-boolean': { cpp: null, ts: 'boolean', optional: true },
  'optional-json': { cpp: null, ts: 'unknown', optional: true },
  'optional-box': { cpp: 'OptionalBox', ts: '{ x: number; y: number; width: number; height: number } | null', optional: true },
  'box-list': { cpp: 'BoxList', ts: 'Array<{ x: number; y: number; width: number; height: number }>' },
};

function fail(message) {
  throw new Error(`shared-gen: ${message}`);
}

export function readShared(base = root) {
  const settings = JSON.parse(readFileSync(join(base, 'configuration/settings-defaults.json'), 'utf8'));
  const commands = JSON.parse(readFileSync(join(base, 'configuration/commands.json'), 'utf8'));
  const allowed = JSON.parse(readFileSync(join(base, 'configuration/allowed-commands.json'), 'utf8')).commands;
  const errors = JSON.parse(readFileSync(join(base, 'configuration/error-codes.json'), 'utf8'));
  checkTables(settings, commands, allowed);
  checkErrorCodes(errors);
  return {
    defaults: settings.defaults,
    nullable: settings.nullable ?? {},
    file: settings.file,
    commands,
    allowed,
    errorCodes: Object.keys(errors.codes),
  };
}

export function checkErrorCodes(errors) {
  const codes = errors?.codes;
  if (!codes || typeof codes !== 'object' || Array.isArray(codes)) fail('error codes must be an object of code -> meaning');
  for (const [code, meaning] of Object.entries(codes)) {
    if (!/^[a-z]+(_[a-z]+)*$/.test(code)) fail(`error code ${code} must be lower-case words joined by "_"`);
    if (typeof meaning !== 'string' || meaning === '') fail(`error code ${code} must say what it means`);
  }
}

export function checkTables(settings, commands, allowed) {
  const { defaults, nullable = {}, file } = settings ?? {};
  if (!defaults || typeof defaults !== 'object' || Array.isArray(defaults)) fail('settings defaults must be an object');
  for (const limit of ['maxBytes', 'maxDepth']) {
    if (!Number.isSafeInteger(file?.[limit]) || file[limit] <= 0) fail(`settings file.${limit} must be a positive whole number`);
  }
  for (const [key, value] of Object.entries(defaults)) {
    if (value !== null && !['string', 'number', 'boolean'].includes(typeof value)) fail(`setting ${key} must be a plain value`);
    if (value === null && !nullable[key]) fail(`setting ${key} defaults to null but names no type in nullable`);
  }
  for (const [key, type] of Object.entries(nullable)) {
    if (!(key in defaults)) fail(`nullable names ${key}, which is not a setting`);
    if (!['string', 'number', 'boolean'].includes(type)) fail(`nullable ${key} has unknown type ${type}`);
  }
  const seen = new Set();
  for (const section of ['app', 'plugins']) {
    for (const { name, args, runs } of commands[section] ?? []) {
      if (typeof name !== 'string' || name === '') fail(`a ${section} command has no name`);
      if (seen.has(name)) fail(`command ${name} is listed twice`);
      seen.add(name);
      for (const [key, type] of Object.entries(args ?? {})) {
        const known = ARG_TYPES[type];
        if (!known) fail(`command ${name}: argument ${key} has unknown type ${type}`);
        if (section === 'app' && !known.cpp) fail(`command ${name}: argument ${key} of type ${type} cannot be read by the host`);
      }
      if (section === 'app') {
        if (runs !== 'inline' && runs !== 'task') fail(`command ${name} must run "inline" or "task"`);
        if (name.startsWith('plugin:')) fail(`program command ${name} must not use the plugin prefix`);
        if (allowed[name]) fail(`program command ${name} must not be on the allowed list (both windows may call it)`);
      } else {
        if (!/^plugin:[a-z]+\|[a-z_]+$/.test(name)) fail(`plugin command ${name} must be "plugin:<plugin>|<command>"`);
        const entries = allowed[name];
        if (!entries) fail(`plugin command ${name} is not on configuration/allowed-commands.json`);
        for (const window of ['main', 'setting']) {
          if (!entries.some((e) => (e.windows ?? []).includes(window))) fail(`plugin command ${name} is not allowed for window ${window}`);
        }
      }
    }
  }
}

const banner = (what) => `// Generated by tools/shared-gen.mjs from ${what}; edit that file instead.`;

function cppString(text, tag) {
  if (text.includes(`)${tag}"`)) fail(`text holds the raw-string end ${tag}`);
  return `R"${tag}(${text})${tag}"`;
}

export function hostHeaders({ defaults, file, commands, errorCodes }) {
  const settingsText = `${JSON.stringify(defaults, null, 4)}\n`;
  const settings = `${banner('configuration/settings-defaults.json')}
#pragma once

#include <string_view>

namespace critterpal::app::generated {

inline constexpr std::string_view kDefaultSettingsJson = ${cppString(settingsText, 'cpset')};
inline constexpr std::size_t kDefaultSettingsKeyCount = ${Object.keys(defaults).length};
// The largest settings.json host and pages read, and the deepest nesting they take in it.
inline constexpr std::size_t kSettingsFileMaxBytes = ${file.maxBytes};
inline constexpr std::size_t kSettingsMaxDepth = ${file.maxDepth};

}  // namespace critterpal::app::generated
`;
  const rows = commands.app.map(({ name, args, runs }) => {
    const list = Object.entries(args).map(([key, type]) => `{"${key}", ArgType::${ARG_TYPES[type].cpp}}`).join(', ');
    return `    {"${name}", {${list}}, RunsOn::${runs === 'task' ? 'Task' : 'Inline'}},`;
  });
  const note = `${banner('configuration/commands.json')}\n// Rows included inside an initializer list of src/app/dispatch/command_table.cpp.\n`;
  const table = `${note}${rows.join('\n')}\n`;
  const constant = (code) => `k${code.split('_').map((w) => w[0].toUpperCase() + w.slice(1)).join('')}`;
  const errors = `${banner('configuration/error-codes.json')}
#pragma once

#include <string_view>

// The codes a host error reply carries beside its text where the pages tell failures apart.
namespace critterpal::error_code {

${errorCodes.map((code) => `inline constexpr std::string_view ${constant(code)} = "${code}";`).join('\n')}

}  // namespace critterpal::error_code
`;
  return {
    'default_settings_text.hpp': settings,
    'command_rows.inc': table,
    'error_codes.hpp': errors,
  };
}

function tsValue(value) {
  return JSON.stringify(value).replace(/"/g, "'");
}

export function pageModules({ defaults, nullable, file, commands, errorCodes }) {
  const tsType = (key) => (nullable[key] ? `${nullable[key]} | null` : typeof defaults[key]);
  const keys = Object.keys(defaults);
  const settings = `${banner('configuration/settings-defaults.json')}

// The user's settings record, the value of "app" in settings.json; readers treat a missing key as its default.
export interface AppSettings {
${keys.map((k) => `  ${k}: ${tsType(k)};`).join('\n')}
}

// The keys, order and values the host writes into a new settings.json.
export const DEFAULT_SETTINGS: Readonly<AppSettings> = Object.freeze({
${keys.map((k) => `  ${k}: ${tsValue(defaults[k])},`).join('\n')}
});

export const SETTING_KEYS: readonly (keyof AppSettings)[] = [${keys.map((k) => `'${k}'`).join(', ')}];

// The largest settings.json host and pages read, and the deepest nesting they take in it; beyond either the
// file counts as broken.
export const SETTINGS_FILE_MAX_BYTES = ${file.maxBytes};
export const SETTINGS_MAX_DEPTH = ${file.maxDepth};
`;
  const argsType = (args) => {
    const entries = Object.entries(args);
    if (entries.length === 0) return 'Record<string, never>';
    return `{ ${entries.map(([k, t]) => `${k}${ARG_TYPES[t].optional ? '?' : ''}: ${ARG_TYPES[t].ts}`).join('; ')} }`;
  };
  const all = [...commands.app, ...commands.plugins];
  const client = `${banner('configuration/commands.json')}

export const APP_COMMANDS = [${commands.app.map(({ name }) => `'${name}'`).join(', ')}] as const;
export const PLUGIN_COMMANDS = [${commands.plugins.map(({ name }) => `'${name}'`).join(', ')}] as const;
export type AppCommand = (typeof APP_COMMANDS)[number];
export type PluginCommand = (typeof PLUGIN_COMMANDS)[number];
export type CommandName = AppCommand | PluginCommand;

// The arguments each command takes.
export interface CommandArgs {
${all.map(({ name, args }) => `  '${name}': ${argsType(args)};`).join('\n')}
}
`;
  const errors = `${banner('configuration/error-codes.json')}

// The codes a host error reply may carry beside its text; the pages map them to translated texts.
export const HOST_ERROR_CODES = [${errorCodes.map((c) => `'${c}'`).join(', ')}] as const;
export type HostErrorCode = (typeof HOST_ERROR_CODES)[number];
`;
  return { 'settingsDefaults.ts': settings, 'commands.ts': client, 'errorCodes.ts': errors };
}

function writeAll(dir, files) {
  mkdirSync(dir, { recursive: true });
  for (const [name, text] of Object.entries(files)) {
    const path = join(dir, name);
    // Leave unchanged files alone so builds that watch them do not start over.
    if (existsSync(path) && readFileSync(path, 'utf8') === text) continue;
    writeFileSync(path, text);
  }
}

export function generatePages(dir) {
  writeAll(dir, pageModules(readShared()));
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  const args = process.argv.slice(2);
  try {
    const shared = readShared();
    for (let i = 0; i < args.length; i += 2) {
      const [flag, dir] = [args[i], args[i + 1]];
      if (!dir) fail(`${flag} needs a folder`);
      if (flag === '--host') writeAll(dir, hostHeaders(shared));
      else if (flag === '--pages') writeAll(dir, pageModules(shared));
      else fail(`unknown option ${flag}`);
    }
  } catch (error) {
    console.error(error instanceof Error ? error.message : error);
    process.exit(1);
  }
}
