// Drives the page side of the layer test: every outcome goes back to native as a report.
const internals = window.__GLYFO_INTERNALS__;
const report = (step, value) => internals.invoke('report', { step, value });
const settle = (promise) => promise.then((value) => ({ ok: true, value }), (value) => ({ ok: false, value }));
const violations = [];
document.addEventListener('securitypolicyviolation', (e) => {
  violations.push({ blocked: e.blockedURI, directive: e.violatedDirective });
});

const dark = matchMedia('(prefers-color-scheme: dark)');
dark.addEventListener('change', () => report('scheme', dark.matches ? 'dark' : 'light'));

document.addEventListener('keydown', (e) => {
  if (e.code !== 'Enter' && e.code !== 'Comma') return;
  report('key', { code: e.code, meta: e.metaKey, alt: e.altKey, ctrl: e.ctrlKey, shift: e.shiftKey });
});

async function main() {
  const descriptor = Object.getOwnPropertyDescriptor(window, '__GLYFO_INTERNALS__');
  await report('internals', { frozen: Object.isFrozen(internals), writable: descriptor.writable });
  const local = internals.local;
  const echo = local && local.echo('héllo 😀 "q" \u2028');
  await report('local', {
    echo: echo && JSON.parse(echo),
    // A value, not a promise: answered in this task.
    synchronous: typeof echo === 'string',
    declined: local ? local.decline('anything') : 'no local functions',
    frozen: Object.isFrozen(local),
    left: '__GLYFO_LOCAL__' in window,
  });
  await report('echo', await settle(internals.invoke('echo', { text: 'héllo 😀 "q" </script> \u2028' })));
  const ordered = await settle(internals.invoke('ordered'));
  await report('ordered_answer', { ok: ordered.ok, keys: Object.keys(ordered.value), inner: Object.keys(ordered.value.a) });
  await report('slow_echo', await settle(internals.invoke('slow_echo', { text: 'from a worker' })));
  await report('missing_arg', await settle(internals.invoke('echo', {})));
  await report('wrong_type', await settle(internals.invoke('echo', { text: 5 })));
  await report('opener', await settle(internals.invoke('plugin:opener|open_url', { url: 'https://example.com' })));
  await report('shortcut', await settle(internals.invoke('plugin:global-shortcut|register', { shortcut: 'Control+A' })));
  await report('unknown', await settle(internals.invoke('no_such_command')));
  await report('unknown_plugin', await settle(internals.invoke('plugin:fs|read_file')));

  const handler = internals.registerCallback((message) => {
    report('event', message);
    internals.invoke('plugin:event|unlisten', { event: 'ping', eventId: message.id })
      .then(() => report('unlistened', true));
  });
  await report('listen', await settle(internals.invoke('plugin:event|listen', { event: 'ping', handler })));
  const focusInput = internals.registerCallback(() => {
    document.getElementById('query').focus();
    report('input_focused', document.activeElement === document.getElementById('query'));
  });
  await internals.invoke('plugin:event|listen', { event: 'focus_input', handler: focusInput });
  const orderedEvent = internals.registerCallback((message) => {
    report('ordered_event', { keys: Object.keys(message.payload), inner: Object.keys(message.payload.a), event: message.event });
  });
  await internals.invoke('plugin:event|listen', { event: 'ordered', handler: orderedEvent });
  // Each bulk event asks for a text of its own payload's length, so that a large text crosses
  // the bridge both ways: as an event and as an answer.
  const bulkEvent = internals.registerCallback(async (message) => {
    const filled = await internals.invoke('fill', { size: message.payload.text.length });
    report('bulk', filled.length);
  });
  await internals.invoke('plugin:event|listen', { event: 'bulk', handler: bulkEvent });

  window.dynamicInlineRan = false;
  const inline = document.createElement('script');
  inline.textContent = 'window.dynamicInlineRan = true;';
  document.head.append(inline);
  const foreign = document.createElement('script');
  foreign.src = 'https://foreign.example/evil.js';
  document.head.append(foreign);
  await new Promise((resolve) => setTimeout(resolve, 300));
  await report('policy', { staticInlineRan: window.staticInlineRan === true, dynamicInlineRan: window.dynamicInlineRan, violations });
}

main().catch((error) => report('page_error', String(error)));
