// Small helpers the benches that drive the program in an X session share.
import { execFile } from 'node:child_process';
import { promisify } from 'node:util';

const exec = promisify(execFile);

export const sleep = (ms) => new Promise((r) => setTimeout(r, ms));

export const median = (values) => {
  const sorted = values.filter((v) => Number.isFinite(v)).sort((a, b) => a - b);
  if (!sorted.length) return NaN;
  const mid = sorted.length >> 1;
  return sorted.length % 2 ? sorted[mid] : (sorted[mid - 1] + sorted[mid]) / 2;
};

export async function waitFor(probe, timeout, what) {
  const deadline = Date.now() + timeout;
  for (;;) {
    const value = await probe();
    if (value) return value;
    if (Date.now() > deadline) throw new Error(`timed out waiting for ${what}`);
    await sleep(10);
  }
}

// xdotool's output; '' where it found nothing (its exit code 1).
export async function xdotool(...args) {
  try {
    return (await exec('xdotool', args)).stdout.trim();
  } catch (error) {
    if (error.code === 1) return '';
    throw error;
  }
}

// The first visible window of that name, or 0.
export const visible = async (name) =>
  Number((await xdotool('search', '--onlyvisible', '--name', name)).split('\n')[0] || 0);
