// The headless mutter the GNOME suite runs on (scripts/with-session.sh --mutter): keys through
// mutter's remote desktop service and windows as AT-SPI shows them, both through one
// long-lived helper (mutter_session.py). The clipboard is read through mutter's own Xwayland
// (desktop.mjs's clipboard()).
import { spawn } from 'node:child_process';
import path from 'node:path';
import readline from 'node:readline';
import { fileURLToPath } from 'node:url';

const HELPER = path.join(path.dirname(fileURLToPath(import.meta.url)), '..', 'mutter_session.py');

export class MutterSession {
  /** Starts the helper; resolves once its remote desktop session is running. */
  static async start() {
    const session = new MutterSession();
    session.child = spawn('/usr/bin/python3', [HELPER], { stdio: ['pipe', 'pipe', 'inherit'] });
    session.lines = readline.createInterface({ input: session.child.stdout })[Symbol.asyncIterator]();
    const first = await session.answer();
    if (!first.ready) throw new Error(`the remote desktop session did not start: ${JSON.stringify(first)}`);
    return session;
  }

  async answer() {
    const { value, done } = await this.lines.next();
    if (done) throw new Error('the mutter session helper ended');
    return JSON.parse(value);
  }

  // One command at a time: the answers come in order.
  async ask(line) {
    const previous = this.queue ?? Promise.resolve();
    const mine = previous.then(async () => {
      this.child.stdin.write(`${line}\n`);
      const reply = await this.answer();
      if (reply.error) throw new Error(`${line}: ${reply.error}`);
      return reply;
    });
    this.queue = mine.catch(() => {});
    return mine;
  }

  /** Types text key by key. */
  async type(text) {
    await this.ask(`type ${text}`);
  }

  /** Presses combinations such as "Escape" or "ctrl+shift+super+e", one after the other. */
  async press(...combos) {
    await this.ask(`press ${combos.join(' ')}`);
  }

  /** The application's windows: [{ name, showing, active }]; a hidden window may be missing. */
  async windows(app) {
    return (await this.ask(`windows ${app}`)).windows;
  }

  stop() {
    this.child.stdin.end();
    this.child.kill('SIGTERM');
  }
}
