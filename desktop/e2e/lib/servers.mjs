// Loopback HTTPS servers that stand in for Anthropic, Vek and the update server. Each one
// records every request it receives (method, path, headers, raw body) and answers through a
// handler that a test can swap.
import { execFileSync } from 'node:child_process';
import fs from 'node:fs';
import https from 'node:https';
import path from 'node:path';

// The ports scripts/build-e2e.sh compiles into the program.
export const PORTS = JSON.parse(fs.readFileSync(new URL('../ports.json', import.meta.url), 'utf8'));

/** A self-signed certificate for 127.0.0.1 that also serves as the trusted CA file. */
export function makeCertificate(dir) {
  const key = path.join(dir, 'server.key');
  const cert = path.join(dir, 'server.pem');
  execFileSync('openssl', [
    'req', '-x509', '-newkey', 'ec', '-pkeyopt', 'ec_paramgen_curve:prime256v1', '-nodes',
    '-keyout', key, '-out', cert, '-days', '2', '-subj', '/CN=127.0.0.1',
    '-addext', 'subjectAltName=IP:127.0.0.1',
    '-addext', 'basicConstraints=critical,CA:TRUE',
  ], { stdio: 'pipe' });
  return { key: fs.readFileSync(key), cert: fs.readFileSync(cert), certFile: cert };
}

export class FakeServer {
  constructor(name, port, tls) {
    this.name = name;
    this.port = port;
    this.requests = [];
    this.handler = () => ({ status: 404, json: { error: { message: 'not here' } } });
    this.waiters = [];
    this.server = https.createServer({ key: tls.key, cert: tls.cert }, (req, res) => {
      const chunks = [];
      req.on('data', (c) => chunks.push(c));
      req.on('end', () => {
        const body = Buffer.concat(chunks);
        const record = { method: req.method, path: req.url, headers: req.headers, body: body.toString('utf8'), raw: body };
        this.requests.push(record);
        let answer;
        try {
          answer = this.handler(record);
        } catch (error) {
          answer = { status: 500, json: { error: { message: String(error) } } };
        }
        const payload = answer.raw ?? Buffer.from(answer.json === undefined ? '' : JSON.stringify(answer.json));
        res.writeHead(answer.status ?? 200, {
          'content-type': answer.type ?? 'application/json',
          'content-length': payload.length,
        });
        res.end(payload);
        for (const w of this.waiters.splice(0)) w();
      });
    });
  }

  async listen() {
    await new Promise((resolve, reject) => {
      this.server.once('error', (error) => {
        if (error.code === 'EADDRINUSE') {
          reject(new Error(`${this.name}: port ${this.port} is taken; the ports are compiled into the test program, so only one end-to-end run at a time can use them`));
        } else {
          reject(error);
        }
      });
      this.server.listen(this.port, '127.0.0.1', resolve);
    });
    return this;
  }

  reset(handler) {
    this.requests = [];
    if (handler) this.handler = handler;
  }

  /** Resolves with the first recorded request that matches, waiting up to `timeout` ms. */
  async waitForRequest(match, timeout, what) {
    const deadline = Date.now() + timeout;
    for (;;) {
      const found = this.requests.find(match);
      if (found) return found;
      const left = deadline - Date.now();
      if (left <= 0) {
        const seen = this.requests.map((r) => `${r.method} ${r.path}`).join(', ') || 'none';
        throw new Error(`${this.name}: no ${what} within ${timeout} ms (requests seen: ${seen})`);
      }
      await new Promise((resolve) => {
        const timer = setTimeout(resolve, Math.min(left, 250));
        this.waiters.push(() => {
          clearTimeout(timer);
          resolve();
        });
      });
    }
  }

  close() {
    this.server.closeAllConnections?.();
    return new Promise((resolve) => this.server.close(() => resolve()));
  }
}

/**
 * Writes a JSON value the way the program sends provider bodies: two-space indentation,
 * every object's keys in ascending byte order.
 */
export function canonicalJson(value) {
  const sort = (v) => {
    if (Array.isArray(v)) return v.map(sort);
    if (v && typeof v === 'object') {
      const out = {};
      for (const k of Object.keys(v).sort((a, b) => Buffer.compare(Buffer.from(a), Buffer.from(b)))) out[k] = sort(v[k]);
      return out;
    }
    return v;
  };
  return JSON.stringify(sort(value), null, 2);
}
