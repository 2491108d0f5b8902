// Page tests of settings, dispatch and the root reach the one stand-in host through this name.
import { startFakeHost, type FakeHostOptions } from './support/fakeHost';

export function installFakeHost(options: FakeHostOptions = {}) {
  return startFakeHost(options);
}
