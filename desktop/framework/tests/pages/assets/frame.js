// A sub-frame of our own origin: it gets no page internals, and a message it posts
// straight to the channel is refused.
const channel = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.glyfo;
if (channel) {
  channel.postMessage(JSON.stringify({ token: 'guessed', id: 1, cmd: 'report', args: { step: 'from_frame', value: 'secret-frame-text' } }));
  channel.postMessage(JSON.stringify({ id: 2, cmd: 'report', args: { step: 'from_frame', value: 'secret-frame-text' } }));
}
parent.__GLYFO_INTERNALS__.invoke('report', { step: 'frame_internals', value: '__GLYFO_INTERNALS__' in window });
parent.__GLYFO_INTERNALS__.invoke('report', { step: 'frame_local', value: '__GLYFO_LOCAL__' in window });
