// Registers the companion features with the overlay page (imported once by the page).

import { browserEnv } from '../../../engine/behavior/browserEnv';
import { installCompanion } from '../seams';
import { browserPlatform, createCompanion } from './companion';
import { CompanionLayer } from './CompanionLayer';

export function installCompanionFeatures(): void {
  installCompanion({ create: (overlay) => createCompanion(overlay, browserPlatform(browserEnv())), Layer: CompanionLayer });
}

installCompanionFeatures();
