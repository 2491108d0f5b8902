import { describe, expect, it, vi } from 'vitest';

const made: { options: Record<string, unknown>; disposed: boolean; loaded: unknown }[] = [];
vi.mock('../../src/engine/render/petRenderer', () => ({
  PetRenderer: class {
    worldX = 7;
    worldY = 8;
    disposed = false;
    loaded: unknown = null;
    constructor(_container: HTMLElement, readonly options: Record<string, unknown>) {
      made.push(this as never);
    }
    async load(manifest: unknown) { this.loaded = manifest; }
    hasClip(key: string) { return key === 'idle'; }
    getScreenRect() { return { x: 1, y: 2, width: 3, height: 4, centerX: 2.5, topY: 2 }; }
    get screenBoundsPx() { return { halfW: 10, halfH: 20 }; }
    setUserScale(f: number) { this.options.userScale = f; }
    dispose() { this.disposed = true; }
  },
}));

import { LazyPetRenderer } from '../../src/engine/render/lazyPetRenderer';

describe('the 3D renderer loaded on demand', () => {
  it('answers as empty until its load, then as the renderer it loaded, with the scale set meanwhile', async () => {
    made.length = 0;
    const lazy = new LazyPetRenderer(document.createElement('div'), { userScale: 1 });
    expect([lazy.getScreenRect(), lazy.hasClip('idle'), lazy.worldX, made.length]).toEqual([null, false, 0, 0]);
    lazy.setUserScale(0.5);
    await lazy.load({ glb: 'x', animations: {} });
    expect(made).toHaveLength(1);
    expect([made[0]!.options.userScale, made[0]!.loaded, lazy.hasClip('idle'), lazy.worldX]).toEqual([0.5, { glb: 'x', animations: {} }, true, 7]);
    expect(lazy.screenBoundsPx).toEqual({ halfW: 10, halfH: 20 });
    lazy.dispose();
    expect(made[0]!.disposed).toBe(true);
  });

  it('disposed before its library arrived, it builds nothing', async () => {
    made.length = 0;
    const lazy = new LazyPetRenderer(document.createElement('div'));
    const loading = lazy.load({ glb: 'x', animations: {} });
    lazy.dispose();
    await loading;
    expect(made).toHaveLength(0);
  });
});
