// Runs one asynchronous script in the program's overlay page on a private display and returns its result.
import { startDisplay, webdriver, stopAll } from '../tests/window/harness.mjs';

export async function runInPage(script) {
  const display = await startDisplay({});
  try {
    const wd = await webdriver({ display });
    await wd.navigate('critterpal://localhost/');
    const result = await wd.executeAsyncScript(script);
    if (result?.error) throw new Error(result.error);
    await wd.stop();
    return result;
  } finally {
    await stopAll();
  }
}
