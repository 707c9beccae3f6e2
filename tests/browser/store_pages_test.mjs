// A guest's order placed on the ordering page, then followed on the display page, against a
// server over a real store. Usage and the STEP protocol as in pages_test.mjs.
import { chromium } from 'playwright-core';
import readline from 'node:readline';

const base = process.argv[2];
const rl = readline.createInterface({ input: process.stdin });
const waiters = [];
const acks = [];
rl.on('line', (line) => (waiters.length ? waiters.shift()(line) : acks.push(line)));
function step(name) {
  process.stdout.write(`STEP ${name}\n`);
  return new Promise((resolve) => (acks.length ? resolve(acks.shift()) : waiters.push(resolve)));
}

let failures = 0;
function check(condition, what) {
  if (!condition) failures += 1;
  process.stdout.write(`${condition ? 'ok' : 'FAIL'} ${what}\n`);
}

const browser = await chromium.launch({
  executablePath: '/usr/bin/chromium',
  args: ['--headless', '--no-sandbox', '--disable-gpu', '--disable-quic', '--no-first-run',
         '--disable-background-networking', '--disable-component-update', '--disable-sync'],
});
try {
  const page = await browser.newPage();
  page.on('dialog', (d) => d.accept(d.type() === 'prompt' ? '2' : undefined));
  await page.goto(`${base}/menu?mac=AA:BB&ip=10.0.0.9`);
  await page.waitForSelector('.card[data-item-id="burger"]');
  check(await page.textContent('.card[data-item-id="burger"] .name') === '<b>Burger</b>',
        'hostile menu name as text');
  await page.click('.card[data-item-id="burger"] .plus');
  await page.click('.card[data-item-id="burger"] .plus');
  await page.click('.card[data-item-id="juice"] .plus');
  await page.fill('#ref', '4821');
  await page.click('.swatch[data-color="#FF0000"]');
  await page.fill('#note', 'no onion');
  await page.click('#place');
  await page.waitForSelector('#success:not(.hidden)');
  const text = await page.textContent('#successText');
  process.stdout.write(`ORDER ${text}\n`);
  await step('ordered');

  const display = await browser.newPage();
  await display.goto(`${base}/customer-display`);
  const number = (text.match(/is (.*)\.$/) || [])[1];
  await display.waitForFunction(
      (n) => document.getElementById('orderHeading').textContent === `Order #${n}`, number);
  check(await display.$$eval('#rows .row', (r) => r.length) === 2, 'two lines shown');
  check(await display.textContent('#total') === 'OMR 5.500', 'total shown');
  check(await display.textContent('#saleType') === 'Quorvel Sales', 'sale type shown');
  check(await display.textContent('#vehicle') === 'Plate 4821 - Red', 'vehicle shown');
  check(await display.isHidden('#thanks'), 'no thank-you before payment');
  await step('pay');
  await display.waitForSelector('#thanks:not(.hidden)');
  check(await display.textContent('#balanceLabel') === 'Balance', 'balance settled');
} catch (e) {
  failures += 1;
  process.stdout.write(`FAIL exception ${e && e.stack ? e.stack : e}\n`);
} finally {
  await browser.close();
  rl.close();
}
process.stdout.write(failures === 0 ? 'PASS\n' : `FAILED ${failures}\n`);
process.exit(failures === 0 ? 0 : 1);
