// Builds the pages of apps/pet into a folder, as the build's page step: the shared modules from configuration/, the
// type check, then vite. Skips all of it when the folder already holds a build of the same inputs and settings, as
// <folder>.inputs (beside it, since every file inside is embedded) records.
//   node tools/build-pages.mjs --out <folder> --stamp <file> [--api-base URL] [--sign-in-site URL] [--web-address HOST]
// <file> gets the digest of the inputs, rewritten only when it changed, so what depends on it runs only then.
import { createHash } from 'node:crypto';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, statSync, writeFileSync } from 'node:fs';
import { dirname, join, relative } from 'node:path';
import { fileURLToPath } from 'node:url';
import { generatePages } from './shared-gen.mjs';

const root = fileURLToPath(new URL('..', import.meta.url));
const pages = join(root, 'apps', 'pet');

// What the built pages are made from; the generated modules follow from configuration/.
export const PAGE_INPUTS = [
  'apps/pet/index.html', 'apps/pet/package.json', 'apps/pet/package-lock.json', 'apps/pet/tsconfig.json',
  'apps/pet/vite.config.ts', 'apps/pet/src', 'apps/pet/tests', 'resources/public', 'configuration',
  'tools/shared-gen.mjs', 'tools/build-pages.mjs',
];
const GENERATED = join(pages, 'src', 'generated');

function filesOf(path) {
  if (path === GENERATED || !existsSync(path)) return [];
  if (!statSync(path).isDirectory()) return [path];
  return readdirSync(path).sort().flatMap((name) => filesOf(join(path, name)));
}

// One digest over the inputs' names and bytes and the settings the pages are built with.
export function inputsDigest(settings) {
  const hash = createHash('sha256');
  hash.update(JSON.stringify(settings));
  for (const file of PAGE_INPUTS.flatMap((input) => filesOf(join(root, input)))) {
    hash.update(`\0${relative(root, file)}\0`);
    hash.update(readFileSync(file));
  }
  return hash.digest('hex');
}

function parseArgs(argv) {
  const names = { '--out': 'out', '--stamp': 'stamp', '--api-base': 'apiBase', '--sign-in-site': 'signInSite',
    '--web-address': 'webAddress' };
  const options = { apiBase: '', signInSite: '', webAddress: '' };
  for (let i = 0; i < argv.length; i += 2) {
    const name = names[argv[i]];
    if (!name || argv[i + 1] === undefined) throw new Error(`unknown option or missing value: ${argv[i]}`);
    options[name] = argv[i + 1];
  }
  if (!options.out || !options.stamp) throw new Error('--out and --stamp are required');
  return options;
}

// The settings reach the pages as vite's VITE_* variables; empty ones are left out, so the pages' defaults apply.
function buildEnvironment({ apiBase, signInSite, webAddress }) {
  const env = { ...process.env, PATH: `${dirname(process.execPath)}:${process.env.PATH ?? ''}` };
  for (const [name, value] of [['VITE_API_BASE', apiBase], ['VITE_SIGN_IN_SITE', signInSite],
    ['VITE_PRODUCT_WEB_ADDRESS', webAddress]]) {
    if (value) env[name] = value;
    else delete env[name];
  }
  return env;
}

function writeIfChanged(file, text) {
  if (existsSync(file) && readFileSync(file, 'utf8') === text) return;
  mkdirSync(dirname(file), { recursive: true });
  writeFileSync(file, text);
}

function main() {
  const options = parseArgs(process.argv.slice(2));
  const settings = { apiBase: options.apiBase, signInSite: options.signInSite, webAddress: options.webAddress };
  const digest = inputsDigest(settings);
  const built = `${options.out}.inputs`;
  if (!(existsSync(join(options.out, 'index.html')) && existsSync(built) && readFileSync(built, 'utf8') === digest)) {
    generatePages(GENERATED);
    const env = buildEnvironment(options);
    // A package's command as its package.json names it, run on this Node.
    const run = (pkg, command, args) => {
      const folder = join(pages, 'node_modules', pkg);
      const { bin } = JSON.parse(readFileSync(join(folder, 'package.json'), 'utf8'));
      const script = typeof bin === 'string' ? bin : bin[command];
      execFileSync(process.execPath, [join(folder, script), ...args], { cwd: pages, env, stdio: 'inherit' });
    };
    run('typescript', 'tsc', ['--noEmit']);
    run('vite', 'vite', ['build', '--outDir', options.out, '--emptyOutDir', '--logLevel', 'warn']);
    writeFileSync(built, digest);
  }
  writeIfChanged(options.stamp, `${digest}\n`);
}

if (process.argv[1] && fileURLToPath(import.meta.url) === process.argv[1]) {
  try {
    main();
  } catch (error) {
    console.error(`build-pages: ${error instanceof Error ? error.message : error}`);
    process.exit(1);
  }
}
