import { describe, it, expect, afterEach } from 'vitest';
import { installErrorReporting, ERROR_REPORT_MAX_CHARS, type ErrorReporter } from '../src/diag/errorReporting';

type Call = { cmd: string; args: Record<string, unknown> };

function setup(fail = false) {
  const calls: Call[] = [];
  let clock = 1_000_000;
  const reporter = installErrorReporting(
    window,
    async (cmd, args) => {
      calls.push({ cmd, args });
      if (fail) throw 'host not reachable';
      return null;
    },
    () => clock,
  );
  return { calls, reporter, at: (ms: number) => { clock = 1_000_000 + ms; } };
}

let active: ErrorReporter | null = null;
afterEach(() => { active?.uninstall(); active = null; });

function fireError(init: ErrorEventInit): void {
  window.dispatchEvent(new ErrorEvent('error', init));
}
function fireRejection(reason: unknown): void {
  const event = new Event('unhandledrejection') as Event & { reason: unknown };
  Object.defineProperty(event, 'reason', { value: reason });
  window.dispatchEvent(event);
}

// A page shown again; `persisted` when it comes back from the back-forward cache.
function pageShow(persisted: boolean): Event {
  const event = new Event('pageshow');
  Object.defineProperty(event, 'persisted', { value: persisted });
  return event;
}

describe('page error reporting', () => {
  it('ignores rejections once the page is unloading, and again reports them when it is shown from the cache', () => {
    const cases: { events: Event[]; reported: boolean }[] = [
      { events: [], reported: true },
      { events: [new Event('beforeunload')], reported: false },
      { events: [new Event('pagehide')], reported: false },
      { events: [new Event('pagehide'), pageShow(true)], reported: true },
      { events: [new Event('pagehide'), pageShow(false)], reported: false },
    ];
    for (const { events, reported } of cases) {
      const { calls, reporter } = setup();
      for (const event of events) window.dispatchEvent(event);
      fireRejection(new TypeError('Importing a module script failed.'));
      expect(calls.length).toBe(reported ? 1 : 0);
      reporter.uninstall();
    }
  });

  it('drops a repeat within 8 seconds, counted from the last hand-over only', () => {
    const cases: { times: number[]; sent: number[] }[] = [
      { times: [0, 5000], sent: [0] },
      { times: [0, 5000, 10000], sent: [0, 10000] },
      { times: [0, 7999, 8000], sent: [0, 8000] },
    ];
    for (const { times, sent } of cases) {
      const { calls, reporter, at } = setup();
      const sentAt: number[] = [];
      for (const t of times) {
        at(t);
        const before = calls.length;
        reporter.reportFrontendError('same', '/ x.js:1');
        if (calls.length > before) sentAt.push(t);
      }
      expect(sentAt).toEqual(sent);
      reporter.uninstall();
    }
  });

  it('compares with the last message only, and cuts long ones to 2000 code units', () => {
    const { calls, reporter } = setup();
    active = reporter;
    for (const m of ['A', 'B', 'A']) reporter.reportFrontendError(m, '/ x');
    const long = 'é'.repeat(5000);
    reporter.reportFrontendError(long, '/ x');
    reporter.reportFrontendError(long, '/ x');
    expect(calls.map((c) => c.args.message)).toEqual(['A', 'B', 'A', long.slice(0, ERROR_REPORT_MAX_CHARS)]);
    expect(calls.every((c) => c.cmd === 'report_frontend_error')).toBe(true);
  });

  it('takes the stack of an error event, the page path, script and line as source', () => {
    const { calls, reporter } = setup();
    active = reporter;
    const error = new Error('boom');
    error.stack = 'Error: boom\n    at f (app.js:3:9)';
    fireError({ error, message: 'Uncaught Error: boom', filename: 'critterpal://localhost/app.js', lineno: 3 });
    fireError({ message: 'plain message', filename: '', lineno: 0 });
    expect(calls.map((c) => c.args)).toEqual([
      { message: 'Error: boom\n    at f (app.js:3:9)', source: '/ critterpal://localhost/app.js:3' },
      { message: 'plain message', source: '/ :' },
    ]);
  });

  it('reports rejections by stack, message or text form', () => {
    const { calls, reporter } = setup();
    active = reporter;
    const cases: [unknown, string][] = [
      ['plain text', 'plain text'],
      [undefined, 'undefined'],
      [{ message: 'no stack' }, 'no stack'],
      [Object.assign(new Error('x'), { stack: 'Error: x\n at y' }), 'Error: x\n at y'],
      [42, '42'],
    ];
    for (const [reason] of cases) fireRejection(reason);
    expect(calls.map((c) => c.args.message)).toEqual(cases.map(([, m]) => m));
    expect(calls.every((c) => c.args.source === '/ unhandledrejection')).toBe(true);
  });

  it('reports a rejection whose reason has no text form of its own', () => {
    const { calls, reporter } = setup();
    active = reporter;
    fireRejection(Object.create(null));
    expect(calls).toEqual([{ cmd: 'report_frontend_error', args: { message: '[object Object]', source: '/ unhandledrejection' } }]);
  });

  it('swallows a failed command call and still counts the message as handed over', async () => {
    const { calls, reporter } = setup(true);
    active = reporter;
    expect(() => reporter.reportFrontendError('once', '/ x')).not.toThrow();
    await Promise.resolve();
    reporter.reportFrontendError('once', '/ x');
    expect(calls).toHaveLength(1);
  });
});
