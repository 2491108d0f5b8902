// Runs the host contract table through `call(cmd, args)` (which resolves to {ok} or {err}); returns the mismatches.
// Equal JSON values; object keys in any order.
function same(a, b) {
  if (Array.isArray(a) || Array.isArray(b)) return Array.isArray(a) && Array.isArray(b) && a.length === b.length && a.every((v, i) => same(v, b[i]));
  if (a && b && typeof a === 'object' && typeof b === 'object') {
    const keys = Object.keys(a);
    return keys.length === Object.keys(b).length && keys.every((k) => k in b && same(a[k], b[k]));
  }
  return a === b;
}

export async function runContract(table, call) {
  const bound = {};
  const fill = (value) => {
    if (typeof value === 'string' && value.startsWith('$')) return bound[value.slice(1)];
    if (Array.isArray(value)) return value.map(fill);
    if (value && typeof value === 'object') return Object.fromEntries(Object.entries(value).map(([k, v]) => [k, fill(v)]));
    return value;
  };
  const problems = [];
  for (const [i, step] of table.steps.entries()) {
    const reply = await call(step.cmd, fill(step.args));
    const where = `step ${i} ${step.cmd} ${JSON.stringify(step.args)} -> ${JSON.stringify(reply)}`;
    if (step.err) {
      if (typeof reply.err !== 'string') problems.push(`${where}: expected an error`);
      continue;
    }
    if ('err' in reply) {
      problems.push(`${where}: unexpected error`);
      continue;
    }
    if ('ok' in step && !same(reply.ok, step.ok)) problems.push(`${where}: expected ${JSON.stringify(step.ok)}`);
    if (step.okType && typeof reply.ok !== step.okType) problems.push(`${where}: expected a ${step.okType}`);
    if (step.okEndsWith && !(typeof reply.ok === 'string' && reply.ok.endsWith(step.okEndsWith)))
      problems.push(`${where}: expected a text ending ${step.okEndsWith}`);
    if (step.bind) bound[step.bind] = reply.ok;
  }
  return problems;
}
