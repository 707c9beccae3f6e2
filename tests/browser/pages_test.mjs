// Drives the two served pages in headless Chromium against a server started by the C++ test.
// Usage: node pages_test.mjs <base url>. Lines "STEP <name>" ask the C++ side to change what the
// server answers; it acknowledges each with one line on stdin. Exit code 0 means every check held.
import { check, runInBrowser, step } from './page_test_harness.mjs';

const base = process.argv[2];

const HOSTILE_NAME = '<img src=x onerror="window.__pwned=1">Shawarma';
const HOSTILE_DESC = '<b>bold</b> & "quoted"';
const HOSTILE_CATEGORY = '<script>window.__pwned=2</script>';

await runInBrowser(async (browser) => {
  // --- Ordering page ---
  const page = await browser.newPage();
  const dialogs = [];
  const promptAnswers = [];
  page.on('dialog', async (d) => {
    dialogs.push({ type: d.type(), message: d.message() });
    if (d.type() === 'prompt') await d.accept(promptAnswers.shift() ?? '');
    else await d.accept();
  });

  await page.goto(`${base}/menu?mac=AA:BB:CC&ip=10.0.0.9`);
  await page.waitForSelector('.card');
  check(await page.textContent('#restaurantName') === 'Grill <House>', 'restaurant name as text');
  const names = await page.$$eval('.card .name', (els) => els.map((e) => e.textContent));
  check(names[0] === HOSTILE_NAME, 'hostile item name shown as text');
  check(await page.textContent('.card .desc') === HOSTILE_DESC, 'hostile description as text');
  const tabs = await page.$$eval('#tabs button', (els) => els.map((e) => e.textContent));
  check(JSON.stringify(tabs) === JSON.stringify(['All', HOSTILE_CATEGORY, 'Drinks']), 'tabs');
  check(await page.$$eval('img[src="x"]', (els) => els.length) === 0, 'no injected image');
  check(await page.evaluate(() => window.__pwned === undefined), 'no injected script ran');
  check(await page.textContent('.card[data-item-id="juice"] .price') === 'OMR 1.000 - OMR 1.500',
        'size price range');
  check(await page.isDisabled('#place'), 'place order disabled with an empty cart');

  // Two of the first item, then the second size of the juice.
  await page.click('.card[data-item-id="shawarma"] .plus');
  await page.click('.card[data-item-id="shawarma"] .plus');
  promptAnswers.push('2');
  await page.click('.card[data-item-id="juice"] .plus');
  check(dialogs.at(-1)?.message === 'Choose size:\n1. Small - OMR 1.000\n2. Large - OMR 1.500',
        'size prompt text');
  check(await page.textContent('#count') === '3 items', 'bar count');
  check(await page.textContent('#total') === 'OMR 6.500', 'bar total');

  await page.click('#place');
  check(dialogs.at(-1)?.message === 'Please enter car plate number.', 'reference required');
  await page.fill('#ref', '  4821 ');
  await page.click('.swatch[data-color="#FF0000"]');
  await page.fill('#note', ' no onion ');
  await page.click('#place');
  await page.waitForSelector('#success:not(.hidden)');
  check(await page.textContent('#successText') === 'Your order number is 1001.', 'order number');
  check(await page.isHidden('#bar'), 'bar hidden after the order');

  // A refused order shows the server's message and keeps the form.
  await page.goto(`${base}/menu`);
  await page.waitForSelector('.card');
  await page.click('#modeTable');
  await page.fill('#ref', 'refuse-me');
  await page.click('.card[data-item-id="shawarma"] .plus');
  await page.click('#place');
  await page.waitForFunction(() => !document.getElementById('place').disabled);
  check(dialogs.at(-1)?.message === 'Quorvel is disabled.', 'refusal message shown');
  check(await page.inputValue('#ref') === 'refuse-me', 'form kept after a refusal');

  // A network failure says so, and the button can be used again.
  await page.route('**/api/orders', (route) => route.abort('failed'));
  await page.click('#place');
  await page.waitForFunction(() => !document.getElementById('place').disabled);
  check(dialogs.at(-1)?.message === 'Order failed.', 'network failure message');
  await page.unroute('**/api/orders');

  // An order the counter took but could not save: the guest reads why, and the page sends it
  // no second time by itself.
  let posts = 0;
  const keys = [];
  const unsaved = 'The order reached the counter but is not saved yet. Please send it again in a moment; it will not be made twice.';
  await page.route('**/api/orders', (route) => {
    posts += 1;
    keys.push(route.request().postDataJSON().orderKey);
    return route.fulfill({ status: 503, contentType: 'application/json',
                           body: JSON.stringify({ error: unsaved }) });
  });
  await page.click('#place');
  await page.waitForFunction(() => !document.getElementById('place').disabled);
  check(dialogs.at(-1)?.message === unsaved, 'unsaved order message shown');
  await page.waitForTimeout(1500);
  check(posts === 1, 'an unsaved order is not sent again by the page');
  check(await page.isVisible('#orderSection'), 'form kept after an unsaved order');
  // Sent again by the guest, the same order carries the same key (the counter answers it with the
  // order it made); a changed order has a key of its own.
  await page.click('#place');
  await page.waitForFunction(() => !document.getElementById('place').disabled);
  check(posts === 2 && /^[0-9a-f]{32}$/.test(keys[0]) && keys[1] === keys[0],
        'the same order sent again keeps its key');
  const note = await page.inputValue('#note');
  await page.fill('#note', 'no onion');
  await page.click('#place');
  await page.waitForFunction(() => !document.getElementById('place').disabled);
  check(posts === 3 && /^[0-9a-f]{32}$/.test(keys[2]) && keys[2] !== keys[0],
        'a changed order has a new key');
  await page.fill('#note', note);
  await page.unroute('**/api/orders');

  // The button is disabled while an order is on its way.
  let release;
  const held = new Promise((r) => { release = r; });
  await page.route('**/api/orders', async (route) => { await held; await route.continue(); });
  await page.fill('#ref', 'Table 4');
  await page.click('#place');
  check(await page.isDisabled('#place'), 'place order disabled while sending');
  release();
  await page.waitForSelector('#success:not(.hidden)');
  await page.unroute('**/api/orders');
  await page.close();

  // On a phone the item names keep their words whole ("Shawar" over "ma"): the quantity buttons
  // move under a name rather than squeeze it.
  for (const width of [360, 390]) {
    const phone = await browser.newPage({ viewport: { width, height: 844 } });
    await phone.goto(`${base}/menu`);
    await phone.waitForSelector('.card');
    await phone.click('.card[data-item-id="plain-shawarma"] .plus');  // its delete button shows too
    const broken = await phone.$$eval('.card[data-item-id="plain-shawarma"] .name, .card[data-item-id="juice"] .name',
      (els) => els.flatMap((el) => {
        const node = el.firstChild;
        const words = [];
        for (const m of node.textContent.matchAll(/\S+/g)) {
          const range = document.createRange();
          range.setStart(node, m.index);
          range.setEnd(node, m.index + m[0].length);
          const tops = new Set([...range.getClientRects()].map((r) => Math.round(r.top)));
          if (tops.size > 1) words.push(m[0]);
        }
        return words;
      }));
    check(broken.length === 0, `item names not broken inside a word at ${width} px (${broken})`);
    const sideways = await phone.evaluate(() => document.documentElement.scrollWidth > window.innerWidth);
    check(!sideways, `no sideways scrolling at ${width} px`);
    await phone.close();
  }

  // --- Display page ---
  await step('display-idle');
  const display = await browser.newPage();
  await display.goto(`${base}/customer-display`);
  await display.waitForFunction(() => document.getElementById('branchName').textContent === 'Seeb');
  check(await display.isVisible('#idle'), 'idle section without an active ticket');
  check(await display.textContent('#orderHeading') === 'Customer Display', 'idle heading');

  await step('display-active');
  await display.waitForSelector('#active:not(.hidden)');
  await display.waitForFunction(() => document.getElementById('orderHeading').textContent === 'Order #1001');
  const rows = await display.$$eval('#rows .item-name', (els) => els.map((e) => e.textContent));
  check(rows[0] === HOSTILE_NAME, 'hostile line name shown as text');
  check(await display.textContent('#rows .mods') === '<i>extra</i>, Spicy', 'modifiers as text');
  check(await display.textContent('#vehicle') === 'Plate <b>A12</b> - Red', 'hostile plate as text');
  check(await display.isVisible('#vehicle'), 'vehicle pill shown');
  check(await display.isHidden('#thanks'), 'no thank-you while unpaid');
  check(await display.textContent('#balanceLabel') === 'Balance due', 'balance due');
  check(await display.textContent('#total') === 'OMR 5.500', 'total');
  check(await display.evaluate(() => window.__pwned === undefined), 'no injected script ran');

  await step('display-paid');
  await display.waitForSelector('#thanks:not(.hidden)');
  check(await display.textContent('#balanceLabel') === 'Balance', 'balance when paid');
  check(await display.textContent('#balance') === 'OMR 0.000', 'overpaid balance shows zero');

  await step('display-idle');
  await display.waitForSelector('#idle:not(.hidden)');
  check(await display.textContent('#orderHeading') === 'Customer Display', 'idle again');
  check(await display.isHidden('#vehicle'), 'vehicle pill hidden when idle');

  // A slow answer holds the next poll back instead of piling requests up.
  let polls = 0;
  await display.route('**/api/customer-display', async (route) => {
    polls += 1;
    await new Promise((r) => setTimeout(r, 2000));
    await route.continue().catch(() => {});
  });
  await display.waitForTimeout(3000);
  check(polls >= 1 && polls <= 2, `polls wait for the previous one (${polls} in 3 s)`);
  await display.unrouteAll({ behavior: 'ignoreErrors' });
  await display.close();
});
