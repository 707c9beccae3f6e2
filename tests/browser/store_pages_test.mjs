// A guest's order placed on the ordering page, then followed on the display page, against a
// server over a real store. Usage and the STEP protocol as in pages_test.mjs.
import { check, runInBrowser, step } from './page_test_harness.mjs';

const base = process.argv[2];

await runInBrowser(async (browser) => {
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
});
