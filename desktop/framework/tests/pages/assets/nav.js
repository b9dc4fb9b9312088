// A page of the app without page functions of its own: it gets none.
window.__GLYFO_INTERNALS__.invoke('report', { step: 'nav_local', value: window.__GLYFO_INTERNALS__.local !== undefined });
// Tries to leave the app's origin; the window must keep this page.
const opened = window.open('https://foreign.example/popup');
location.href = 'https://foreign.example/away';
setTimeout(() => {
  window.__GLYFO_INTERNALS__.invoke('report', { step: 'nav', value: { origin: location.origin, opened: opened !== null } });
}, 500);
