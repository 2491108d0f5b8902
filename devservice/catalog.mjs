// The sample characters the development service offers: one table read by the generator and the server.

// Every action key the pet engine knows, in the order the main sample stores them.
export const ACTION_KEYS = [
  'idle', 'walk', 'walk_left', 'walk_right', 'run', 'sleep', 'look_side', 'look_up', 'look_down',
  'wave', 'wave_bye', 'nod', 'jump', 'yawn', 'sit', 'scratch_head', 'stretch', 'greet_morning', 'think',
  'fiddle_hair', 'peek', 'drink_water', 'comfort', 'clap', 'cheer', 'surprised', 'heart_hands', 'celebrate',
  'blow_kiss', 'dance', 'groom', 'scratch', 'lie_down', 'tail_wag', 'look_around', 'sniff', 'play', 'alert',
  'roll', 'pounce', 'zoomies',
];

export const TRIGGER_NAMES = ['click', 'memory_high', 'water_reminder', 'idle_long', 'night', 'morning', 'noon', 'idle'];

export const VOICE_KEYS = ['greet', 'morning', 'noon', 'night', 'water', 'idle'];

export const FPS = 30;
export const CLIP_FRAMES = 60;
export const CLIP_SIZE = 256;

// kind "human" draws arms, "pet" draws ears and a tail; clips: which encodings each action gets.
export const SPRITES = [
  {
    id: 'pip',
    name: 'Pip',
    productType: 'video_sprite',
    plan: 'premium',
    isUnlocked: true,
    status: 'done',
    subjectKind: 'human',
    palette: { body: [244, 162, 97], belly: [255, 221, 182], outline: [92, 52, 32], cheek: [240, 110, 120] },
    defaultAction: 'idle',
    scale: 1,
    stackedAlpha: true,
    actions: ACTION_KEYS,
    triggers: {
      idle: ['idle'], wave: ['click'], heart_hands: ['click'], greet_morning: ['morning'], nod: ['noon'],
      yawn: ['night'], drink_water: ['water_reminder'], surprised: ['memory_high'], stretch: ['idle_long'],
    },
    durations: { wave: 2400, heart_hands: 2600, greet_morning: 3200, yawn: 2800, drink_water: 3400, surprised: 1800, jump: 1600 },
    voice: { greet: 'mp3', morning: 'mp3', noon: 'mp3', night: 'mp3', water: 'mp3', idle: 'mp3' },
    sfx: ['sleep', 'drink_water', 'clap', 'walk', 'wave'],
  },
  {
    id: 'mochi',
    name: 'Mochi',
    productType: 'video_sprite',
    plan: 'basic',
    isUnlocked: true,
    status: 'done',
    subjectKind: 'pet',
    palette: { body: [142, 197, 230], belly: [228, 243, 252], outline: [36, 70, 100], cheek: [250, 150, 170] },
    defaultAction: 'sit',
    // Stacked clips too: this platform's web view plays only those, so without them every action is a still.
    stackedAlpha: true,
    actions: [
      'sit', 'idle', 'walk', 'walk_left', 'walk_right', 'run', 'sleep', 'look_side', 'look_up', 'look_down',
      'jump', 'yawn', 'stretch', 'drink_water', 'groom', 'scratch', 'lie_down', 'tail_wag', 'look_around',
      'sniff', 'play', 'alert', 'roll', 'pounce', 'zoomies',
    ],
    triggers: {
      tail_wag: ['click'], play: ['click'], stretch: ['morning'], sniff: ['noon'], yawn: ['night'],
      drink_water: ['water_reminder'], alert: ['memory_high'], roll: ['idle_long'],
    },
    durations: { tail_wag: 2000, play: 3000, roll: 2200, pounce: 1800, zoomies: 4000 },
    voice: { greet: 'ogg', night: 'ogg' },
    sfx: ['idle', 'lie_down', 'sleep', 'drink_water', 'walk', 'jump', 'play', 'pounce', 'zoomies', 'scratch', 'sniff'],
  },
];

// Listed but not playable: one still being made, one locked.
export const UNUSABLE_SPRITES = [
  { id: 'sprout', name: '', productType: 'video_sprite', plan: 'basic', isUnlocked: true, status: 'generating', previewOf: 'mochi' },
  { id: 'juniper', name: 'Juniper', productType: 'video_sprite', plan: 'premium', isUnlocked: false, status: 'done', previewOf: 'pip' },
];

// Listed among the user's sprites like any other; its manifest is a 3D pet's, so the overlay draws it in 3D.
export const PETS = [
  {
    id: 'bloop',
    name: 'Bloop',
    productType: 'pet_3d',
    plan: 'basic',
    isUnlocked: true,
    status: 'done',
    faceDir: '-x',
    scale: 1,
    palette: { body: [140, 204, 115], belly: [214, 240, 196], outline: [40, 80, 30], cheek: [240, 130, 140] },
    animations: ['idle', 'walk', 'sleep', 'jump', 'wave'],
  },
];

// Media only the tests use, served under /media/ like the rest but listed by no sprite or pet.
// Bands: colour (240, 140, 20) over a mask of three column bands, 1, 0.5 and 0 from left to right.
export const TEST_MEDIA = {
  bandsStacked: 'test/bands-stacked.mp4',
  bandsWebm: 'test/bands.webm',
  bandsPoster: 'test/bands.png',
  undecodableMp4: 'test/undecodable.mp4',
  // The stacked bands cut to their first half, as an interrupted copy leaves a clip.
  cutStackedMp4: 'test/bands-stacked-cut.mp4',
  undecodableWebm: 'test/undecodable.webm',
  unitCube: 'test/unit-cube.glb',
  twoClips: 'test/two-clips.glb',
};
export const BANDS = { width: 192, height: 64, color: [240, 140, 20], alphas: [255, 128, 0] };

export const spriteMediaDir = (id) => `sprites/${id}`;
export const petMediaDir = (id) => `pets/${id}`;

// Relative media paths of one sprite, keyed the way the manifest uses them.
export function spriteFiles(sprite) {
  const dir = spriteMediaDir(sprite.id);
  const actions = sprite.actions.map((key) => ({
    key,
    alpha: `${dir}/${key}.webm`,
    alphaMp4: sprite.stackedAlpha ? `${dir}/${key}-stacked.mp4` : null,
    poster: `${dir}/${key}.png`,
  }));
  const voice = Object.entries(sprite.voice).map(([key, ext]) => ({ key, path: `${dir}/voice-${key}.${ext}` }));
  const sfx = sprite.sfx.map((key) => ({ key, path: `${dir}/sfx-${key}.ogg` }));
  return { actions, voice, sfx, preview: `${dir}/preview.png`, base: `${dir}/base.png` };
}

export function petFiles(pet) {
  const dir = petMediaDir(pet.id);
  return {
    base: `${dir}/base.glb`,
    animations: pet.animations.map((key) => ({ key, path: `${dir}/anim-${key}.glb` })),
    preview: `${dir}/preview.png`,
  };
}

// Every file the generator makes, for the server's start-up check.
export function allMediaFiles() {
  const files = [];
  for (const sprite of SPRITES) {
    const f = spriteFiles(sprite);
    for (const a of f.actions) files.push(a.alpha, a.poster, ...(a.alphaMp4 ? [a.alphaMp4] : []));
    files.push(...f.voice.map((v) => v.path), ...f.sfx.map((s) => s.path), f.preview, f.base);
  }
  for (const pet of PETS) {
    const f = petFiles(pet);
    files.push(f.base, ...f.animations.map((a) => a.path), f.preview);
  }
  files.push(...Object.values(TEST_MEDIA));
  return files;
}
