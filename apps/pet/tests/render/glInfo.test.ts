import { expect, it } from 'vitest';
import { softwareRendererName } from '../../src/engine/render/glInfo';

const LINUX = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15';
const MAC = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15';

it('treats masked and software GL renderers as software', () => {
  const table: [string, string, boolean][] = [
    ['Apple GPU', LINUX, true],
    ['Apple GPU', MAC, false],
    ['llvmpipe (LLVM 15.0.6, 256 bits)', LINUX, true],
    ['Google SwiftShader', LINUX, true],
    ['Mesa Intel(R) UHD Graphics 620', LINUX, false],
    ['AMD Radeon RX 6600', LINUX, false],
    ['', LINUX, true],
  ];
  for (const [name, ua, software] of table) expect([name, softwareRendererName(name, ua)]).toEqual([name, software]);
});
