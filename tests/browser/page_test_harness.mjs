// What the page scripts share: the STEP handshake with the C++ test, the check log, and a run
// in headless Chromium that ends with PASS or FAILED and exit code 0 only when every check held.
import { chromium } from 'playwright-core';
import readline from 'node:readline';

const rl = readline.createInterface({ input: process.stdin });
const acks = [];
const waiters = [];
rl.on('line', (line) => {
  if (waiters.length) waiters.shift()(line);
  else acks.push(line);
});

// Asks the C++ side to change what the server answers; resolves with its acknowledgement.
export function step(name) {
  process.stdout.write(`STEP ${name}\n`);
  return new Promise((resolve) => {
    if (acks.length) resolve(acks.shift());
    else waiters.push(resolve);
  });
}

let failures = 0;
export function check(condition, what) {
  if (!condition) failures += 1;
  process.stdout.write(`${condition ? 'ok' : 'FAIL'} ${what}\n`);
}

// Runs `body(browser)`; an exception counts as one more failure. Exits the process.
export async function runInBrowser(body) {
  const browser = await chromium.launch({
    executablePath: '/usr/bin/chromium',
    args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
           '--disable-background-networking', '--disable-component-update', '--disable-sync'],
  });
  try {
    await body(browser);
  } catch (e) {
    failures += 1;
    process.stdout.write(`FAIL exception ${e && e.stack ? e.stack : e}\n`);
  } finally {
    await browser.close();
    rl.close();
  }
  process.stdout.write(failures === 0 ? 'PASS\n' : `FAILED ${failures}\n`);
  process.exit(failures === 0 ? 0 : 1);
}
