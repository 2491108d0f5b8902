// Draws a legacy 3D pet: a glTF model with one animation clip per action, 120 CSS px per world unit,
// origin at the window centre. The canvas covers only the pet's box plus a margin and follows it.
import {
  AnimationMixer, Box3, Clock, Color, DirectionalLight, Group, HemisphereLight, LoopRepeat, OrthographicCamera,
  SRGBColorSpace, Scene, Vector3, WebGLRenderer,
  type AnimationAction, type AnimationClip, type Material, type Object3D, type Texture,
} from 'three';
import { GLTFLoader, type GLTF } from 'three/examples/jsm/loaders/GLTFLoader.js';
import { cacheGlb, glbCacheNamespace } from '../assetCache';
import type { ActionKey, PetManifest } from '../manifests';
import type { ScreenBounds, ScreenRect, SpriteRenderer } from '../behavior/types';
import { browserFrames, type FrameScheduler } from '../scheduling';
import { isSoftwareGl } from './glInfo';

export const PX_PER_UNIT = 120;
export const DEFAULT_FADE_S = 0.25;
export const MAX_FPS = 30;
// The pointer loop asks for the box every 60 ms; measuring a posed model is the expensive part.
export const BOX_CACHE_MS = 200;
// Room around the pet's box inside the canvas, CSS px: poses stay inside between box readings.
export const CANVAS_MARGIN_PX = 32;
const CANVAS_STEP_PX = 32;

export interface PetRendererOptions {
  userScale?: number;
  onReady?: () => void;
  onError?: (error: unknown) => void;
  /** Bytes of a cached model file; by default the asset cache's file, read through its asset URL. */
  fetchModel?: (url: string, key: string) => Promise<ArrayBuffer>;
  frames?: FrameScheduler;
  now?: () => number;
  /** Whether WebGL runs in software here (pixel ratio 1); found out when not given. */
  softwareGl?: boolean;
  warn?: (...parts: unknown[]) => void;
}

async function cachedModelBytes(url: string, key: string): Promise<ArrayBuffer> {
  const assetUrl = await cacheGlb(url, key);
  const reply = await fetch(assetUrl);
  if (!reply.ok) throw new Error(`cached model unreadable: ${reply.status}`);
  return reply.arrayBuffer();
}

interface CachedBox {
  at: number;
  // Box relative to the root's position when measured, world units.
  min: Vector3;
  max: Vector3;
  empty: boolean;
}

export function disposeMaterial(material: Material): void {
  for (const value of Object.values(material)) {
    if (value && typeof value === 'object' && (value as Texture).isTexture) (value as Texture).dispose();
  }
  material.dispose();
}

export class PetRenderer implements SpriteRenderer {
  readonly scene = new Scene();
  readonly renderer: WebGLRenderer;
  readonly camera: OrthographicCamera;
  readonly loader = new GLTFLoader();
  readonly root = new Group();
  mixer: AnimationMixer | null = null;
  skinnedRoot: Object3D | null = null;
  readonly actions = new Map<ActionKey, AnimationAction>();
  current: ActionKey | null = null;
  readonly clock = new Clock(false);
  raf = 0;
  disposed = false;
  manifest: PetManifest | null = null;
  userScale: number;
  baseFacing: 1 | -1 = 1;
  worldX = 0;
  worldY = 0;
  facing: 1 | -1 = 1;
  readonly pxPerUnit = PX_PER_UNIT;
  readonly resize = () => this.onResize();

  private readonly frames: FrameScheduler;
  private readonly now: () => number;
  private readonly fetchModel: (url: string, key: string) => Promise<ArrayBuffer>;
  private readonly warn: (...parts: unknown[]) => void;
  private readonly pixelRatio: number;
  private readonly onVisibility = () => this.visibilityChanged();
  private running = false;
  private lastDraw = -Infinity;
  private box: CachedBox | null = null;
  private canvasBox = { x: 0, y: 0, width: 0, height: 0 };

  constructor(readonly container: HTMLElement, readonly options: PetRendererOptions = {}) {
    this.userScale = options.userScale ?? 1;
    this.frames = options.frames ?? browserFrames;
    this.now = options.now ?? (() => performance.now());
    this.fetchModel = options.fetchModel ?? cachedModelBytes;
    this.warn = options.warn ?? ((...parts) => console.warn(...parts));
    const software = options.softwareGl ?? isSoftwareGl();
    // Antialiased in software too, for smooth edges; the canvas only covers the model's box, so the samples stay few.
    this.renderer = new WebGLRenderer({ alpha: true, antialias: true, premultipliedAlpha: false, powerPreference: 'low-power' });
    this.pixelRatio = software ? 1 : Math.min(window.devicePixelRatio || 1, 2);
    this.renderer.setPixelRatio(this.pixelRatio);
    this.renderer.setClearColor(new Color(0x000000), 0);
    this.renderer.outputColorSpace = SRGBColorSpace;
    const canvas = this.renderer.domElement;
    Object.assign(canvas.style, { position: 'absolute', left: '0px', top: '0px', pointerEvents: 'none', transformOrigin: '0 0' });
    container.appendChild(canvas);
    this.camera = new OrthographicCamera(-1, 1, 1, -1, 0.1, 100);
    this.camera.position.set(0, 0, 10);
    this.camera.lookAt(0, 0, 0);
    this.setupLights();
    this.scene.add(this.root);
    this.onResize();
    window.addEventListener('resize', this.resize);
    document.addEventListener('visibilitychange', this.onVisibility);
  }

  get screenBoundsPx(): ScreenBounds {
    return { halfW: window.innerWidth / 2, halfH: window.innerHeight / 2 };
  }

  private setupLights(): void {
    this.scene.add(new HemisphereLight(0xffffff, 0x444455, 1.1));
    const key = new DirectionalLight(0xffffff, 1.6);
    key.position.set(2, 4, 5);
    const fill = new DirectionalLight(0xbfd4ff, 0.5);
    fill.position.set(-3, 1, 2);
    this.scene.add(key, fill);
  }

  // One world unit stays 120 CSS px at any window size; the canvas shows only its part of that view.
  private onResize(): void {
    const w = window.innerWidth, h = window.innerHeight;
    this.camera.left = -w / (2 * PX_PER_UNIT);
    this.camera.right = w / (2 * PX_PER_UNIT);
    this.camera.top = h / (2 * PX_PER_UNIT);
    this.camera.bottom = -h / (2 * PX_PER_UNIT);
    this.camera.updateProjectionMatrix();
    this.placeCanvas(true);
  }

  applyScale(): void {
    const s = (this.manifest?.scale ?? 1) * this.userScale;
    this.root.scale.set(s * this.facing, s, s);
    this.box = null;
  }

  private async parse(bytes: ArrayBuffer): Promise<GLTF> {
    return this.loader.parseAsync(bytes, '');
  }

  async load(manifest: PetManifest): Promise<void> {
    try {
      this.manifest = manifest;
      this.baseFacing = manifest.faceDir === '-x' ? -1 : 1;
      const ns = glbCacheNamespace(manifest);
      const base = await this.parse(await this.fetchModel(manifest.glb, `${ns}_base`));
      if (this.disposed) return disposeTree(base.scene);
      const model = base.scene;
      this.skinnedRoot = model;
      this.root.add(model);
      // Feet on the root's origin: horizontal centre at x = 0, lowest point at y = 0.
      model.updateMatrixWorld(true);
      const bounds = new Box3().setFromObject(model, true);
      if (!bounds.isEmpty()) {
        const centre = bounds.getCenter(new Vector3());
        model.position.x -= centre.x;
        model.position.y -= bounds.min.y;
      }
      this.applyScale();
      this.mixer = new AnimationMixer(model);
      for (const [key, entry] of Object.entries(manifest.animations ?? {})) {
        if (!entry || !entry.url) continue;
        try {
          const clip = await this.loadClip(manifest, key, entry.url, entry.clip);
          if (this.disposed) return;
          if (clip) this.actions.set(key, this.mixer.clipAction(clip));
        } catch (error) {
          this.warn(`[PetRenderer] action "${key}" failed to load, skipping`, error);
        }
      }
      this.play('idle');
      this.start();
      this.options.onReady?.();
    } catch (error) {
      this.options.onError?.(error);
      throw error;
    }
  }

  async loadClip(manifest: PetManifest, key: ActionKey, url: string, clipName?: string): Promise<AnimationClip | null> {
    const file = await this.parse(await this.fetchModel(url, `${glbCacheNamespace(manifest)}_${key}`));
    disposeTree(file.scene);
    const clips = file.animations ?? [];
    if (clips.length === 0) return null;
    const chosen = (clipName ? clips.find((c) => c.name === clipName) : undefined) ?? clips[0]!;
    const clone = chosen.clone();
    clone.name = key;
    return clone;
  }

  play(key: ActionKey, fade = DEFAULT_FADE_S): void {
    const chosen = this.actions.has(key) ? key : 'idle';
    const next = this.actions.get(chosen);
    if (!next || chosen === this.current) return;
    next.reset();
    next.enabled = true;
    next.setLoop(LoopRepeat, Infinity);
    next.setEffectiveWeight(1);
    next.play();
    const previous = this.current !== null ? this.actions.get(this.current) : undefined;
    if (previous) next.crossFadeFrom(previous, fade, false);
    this.current = chosen;
    this.box = null;
  }

  hasAction(key: ActionKey): boolean {
    return this.actions.has(key);
  }

  hasClip(key: ActionKey): boolean {
    return this.actions.has(key);
  }

  availableActions(): ActionKey[] {
    return [...this.actions.keys()];
  }

  setFacing(sign: number): void {
    const facing = (sign >= 0 ? this.baseFacing : -this.baseFacing) as 1 | -1;
    if (facing === this.facing) return;
    this.facing = facing;
    this.applyScale();
  }

  setPositionPx(x: number, y: number): void {
    this.worldX = x;
    this.worldY = y;
    this.root.position.set(x / PX_PER_UNIT, y / PX_PER_UNIT, 0);
    this.placeCanvas(false);
  }

  setUserScale(factor: number): void {
    this.userScale = factor;
    this.applyScale();
    this.placeCanvas(false);
  }

  /** Window CSS px of a point in world units, through the whole window's view. */
  worldToScreen(x: number, y: number): { x: number; y: number } {
    const c = this.camera;
    const ndcX = (2 * x - (c.right + c.left)) / (c.right - c.left);
    const ndcY = (2 * y - (c.top + c.bottom)) / (c.top - c.bottom);
    return { x: ((ndcX + 1) / 2) * window.innerWidth, y: ((1 - ndcY) / 2) * window.innerHeight };
  }

  // The posed box, re-measured at most every 200 ms; moves in between only shift it.
  private measuredBox(): CachedBox | null {
    if (!this.skinnedRoot) return null;
    const t = this.now();
    if (!this.box || t - this.box.at >= BOX_CACHE_MS) {
      this.root.updateMatrixWorld(true);
      const b = new Box3().setFromObject(this.root, true);
      const p = this.root.position;
      this.box = { at: t, min: b.min.clone().sub(p), max: b.max.clone().sub(p), empty: b.isEmpty() };
    }
    return this.box;
  }

  getScreenRect(): ScreenRect | null {
    const box = this.measuredBox();
    if (!box || box.empty) return null;
    const p = this.root.position;
    const a = this.worldToScreen(box.min.x + p.x, box.max.y + p.y);
    const b = this.worldToScreen(box.max.x + p.x, box.min.y + p.y);
    const x = Math.min(a.x, b.x), y = Math.min(a.y, b.y);
    const width = Math.abs(b.x - a.x), height = Math.abs(b.y - a.y);
    return { x, y, width, height, centerX: x + width / 2, topY: y };
  }

  // The canvas covers the pet's box plus a margin, in steps so that walking rarely resizes it.
  private placeCanvas(force: boolean): void {
    const W = window.innerWidth, H = window.innerHeight;
    const rect = this.getScreenRect();
    const canvas = this.renderer.domElement;
    if (!rect) {
      if (force || this.canvasBox.width !== 1) {
        this.canvasBox = { x: 0, y: 0, width: 1, height: 1 };
        this.renderer.setSize(1, 1, true);
      }
      this.camera.setViewOffset(W, H, 0, 0, 1, 1);
      return;
    }
    const step = (v: number) => Math.ceil(v / CANVAS_STEP_PX) * CANVAS_STEP_PX;
    const width = Math.max(1, Math.min(W, step(rect.width + 2 * CANVAS_MARGIN_PX)));
    const height = Math.max(1, Math.min(H, step(rect.height + 2 * CANVAS_MARGIN_PX)));
    const x = Math.round(rect.centerX - width / 2);
    const y = Math.round(rect.y + rect.height / 2 - height / 2);
    const box = this.canvasBox;
    if (force || width !== box.width || height !== box.height) this.renderer.setSize(width, height, true);
    if (force || x !== box.x || y !== box.y) canvas.style.transform = `translate(${x}px, ${y}px)`;
    this.canvasBox = { x, y, width, height };
    this.camera.setViewOffset(W, H, x, y, width, height);
  }

  /** The drawing loop: at most 30 frames a second, none while the page is hidden. */
  start(): void {
    if (this.running || this.disposed) return;
    this.running = true;
    this.clock.start();
    this.clock.getDelta();
    this.requestFrame();
  }

  private requestFrame(): void {
    if (this.raf || this.disposed || !this.running || document.visibilityState === 'hidden') return;
    this.raf = this.frames.request(this.frame);
  }

  private readonly frame = (time: number) => {
    this.raf = 0;
    if (this.disposed) return;
    this.requestFrame();
    // Frames come about every 16.7 ms; a small slack keeps 30 fps from falling to 20.
    if (time - this.lastDraw < 1000 / MAX_FPS - 4) return;
    this.lastDraw = time;
    this.drawNow();
  };

  /** Advances the animation by the time since the last draw and draws once. */
  drawNow(): void {
    if (this.disposed) return;
    this.mixer?.update(this.clock.getDelta());
    this.placeCanvas(false);
    this.renderer.render(this.scene, this.camera);
  }

  private visibilityChanged(): void {
    if (document.visibilityState === 'hidden') {
      if (this.raf) this.frames.cancel(this.raf);
      this.raf = 0;
    } else if (this.running) {
      // No jump after a long hidden spell.
      this.clock.getDelta();
      this.requestFrame();
    }
  }

  dispose(): void {
    if (this.disposed) return;
    this.disposed = true;
    if (this.raf) this.frames.cancel(this.raf);
    this.raf = 0;
    this.running = false;
    window.removeEventListener('resize', this.resize);
    document.removeEventListener('visibilitychange', this.onVisibility);
    this.mixer?.stopAllAction();
    this.mixer?.uncacheRoot(this.mixer.getRoot());
    disposeTree(this.scene);
    this.renderer.dispose();
    this.renderer.forceContextLoss();
    const canvas = this.renderer.domElement;
    if (canvas.parentNode === this.container) this.container.removeChild(canvas);
  }
}

function disposeTree(tree: Object3D): void {
  tree.traverse((object) => {
    const mesh = object as Object3D & { geometry?: { dispose(): void }; material?: Material | Material[] };
    mesh.geometry?.dispose();
    const materials = mesh.material === undefined ? [] : Array.isArray(mesh.material) ? mesh.material : [mesh.material];
    for (const material of materials) disposeMaterial(material);
  });
}
