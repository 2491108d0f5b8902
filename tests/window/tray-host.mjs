// A tray host for the real-window tests: a StatusNotifierWatcher on the display's private session bus that reads
// the program's tray menu and clicks its entries over the menu protocol, one JSON request a line.
import { fileURLToPath } from 'node:url';
import { startProcess, waitFor, giveUp, outputTail } from './harness.mjs';

const TRAY_HOST = fileURLToPath(new URL('../tools/tray_host.py', import.meta.url));

export async function startTrayHost(display) {
  const entry = startProcess('/usr/bin/python3', [TRAY_HOST], {
    env: display.env, stdio: ['pipe', 'pipe', 'pipe'], name: 'tray host',
  });
  const lines = () => entry.stdout.split('\n').filter(Boolean).map((line) => JSON.parse(line));
  await waitFor(() => {
    if (entry.exited) throw giveUp(`tray host exited: ${entry.stderr}`);
    return lines().some((line) => line.ready);
  }, { what: 'the tray host on the session bus' });
  let asked = 0;
  const answers = () => lines().filter((line) => !line.ready && !line.registered);
  const host = {
    registrations: () => lines().filter((line) => line.registered).map((line) => line.registered),
    // A program given is watched too: one that ended fails the wait at once, and a timeout says what it wrote.
    waitRegistered: (count, program) => waitFor(() => {
      if (program?.exited()) throw giveUp(`the program exited ${JSON.stringify(program.exited())}\n${outputTail(program.entry)}`);
      return host.registrations().length >= count;
    }, { what: `${count} tray registrations` }).catch((error) => {
      if (program && !error.message.includes('stderr:')) error.message += `\n${outputTail(program.entry)}`;
      throw error;
    }),
    async ask(request) {
      const index = asked++;
      entry.child.stdin.write(`${JSON.stringify(request)}\n`);
      const reply = await waitFor(() => answers()[index], { what: `the tray host's answer to ${JSON.stringify(request)}` });
      if (reply.error) throw new Error(`tray host: ${reply.error}`);
      return reply;
    },
    click: (label) => host.ask({ op: 'click', label }),
  };
  return host;
}
