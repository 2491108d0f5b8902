// The 3D pet renderer, fetched with its 3D library only when a 3D pet is shown: a page that shows a video sprite
// never loads or holds that library. Until its load has built the renderer, it draws nothing and answers as empty.
import type { ActionKey, ScreenBounds, ScreenRect, SpriteRenderer } from '../behavior/types';
import type { PetManifest } from '../manifests';
import type { PetRenderer, PetRendererOptions } from './petRenderer';

export class LazyPetRenderer implements SpriteRenderer {
  private inner: PetRenderer | null = null;
  private disposed = false;

  constructor(
    private readonly container: HTMLElement,
    private readonly options: PetRendererOptions = {},
  ) {}

  async load(manifest: PetManifest): Promise<void> {
    let made: typeof PetRenderer;
    try {
      ({ PetRenderer: made } = await import('./petRenderer'));
    } catch (error) {
      this.options.onError?.(error);
      throw error;
    }
    if (this.disposed) return;
    this.inner = new made(this.container, this.options);
    await this.inner.load(manifest);
  }

  play(key: ActionKey, fadeSeconds?: number): void {
    this.inner?.play(key, fadeSeconds);
  }

  hasAction(key: ActionKey): boolean {
    return this.inner?.hasAction(key) ?? false;
  }

  hasClip(key: ActionKey): boolean {
    return this.inner?.hasClip(key) ?? false;
  }

  setFacing(sign: number): void {
    this.inner?.setFacing(sign);
  }

  setPositionPx(worldX: number, worldY: number): void {
    this.inner?.setPositionPx(worldX, worldY);
  }

  getScreenRect(): ScreenRect | null {
    return this.inner?.getScreenRect() ?? null;
  }

  get screenBoundsPx(): ScreenBounds {
    return this.inner?.screenBoundsPx ?? { halfW: window.innerWidth / 2, halfH: window.innerHeight / 2 };
  }

  get worldX(): number {
    return this.inner?.worldX ?? 0;
  }

  get worldY(): number {
    return this.inner?.worldY ?? 0;
  }

  setUserScale(factor: number): void {
    // A scale set while the library loads is the one the renderer starts with.
    this.options.userScale = factor;
    this.inner?.setUserScale(factor);
  }

  dispose(): void {
    this.disposed = true;
    this.inner?.dispose();
    this.inner = null;
  }
}
