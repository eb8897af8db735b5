// Opens the demo's form page in headless Chromium, submits each form as a
// visitor would, and checks the pages that come back and the access log.
// usage: node demo_forms.mjs BASE_URL SITE_DIR ARTIFACT_DIR
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { chromium } from 'playwright-core';

const [baseUrl, siteDir, artifactDir] = process.argv.slice(2);
const logFile = path.join(siteDir, 'dormast/log/kavrel.log');
const asRoot = process.getuid() === 0;

const args = [
  '--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
  '--disable-background-networking', '--disable-component-update', '--disable-sync',
];
if (asRoot) args.push('--no-sandbox');

const userDataDir = fs.mkdtempSync(path.join(os.tmpdir(), 'kavrel-chromium-'));
fs.mkdirSync(artifactDir, { recursive: true });
let context;
let failed = false;

function logLines() {
  return fs.existsSync(logFile) ? fs.readFileSync(logFile, 'utf8').split('\n').filter(Boolean) : [];
}

// Submits the form with id `form`, after typing `key` into its Key field when
// given; returns the reply page's response.
async function submit(page, form, key) {
  await page.goto(baseUrl);
  if (key !== undefined) await page.fill(`#${form} input[name="Key"]`, key);
  const [response] = await Promise.all([
    page.waitForNavigation(),
    page.click(`#${form} button`),
  ]);
  return response;
}

async function check(name, body) {
  try {
    await body();
    console.log(`ok ${name}`);
  } catch (error) {
    failed = true;
    console.log(`FAIL ${name}: ${error.message}`);
  }
}

function expectLogLine(before, key, verdict) {
  const lines = logLines();
  assert.equal(lines.length, before + 1, 'one new log line');
  const pattern = /^"(.*)", "127\.0\.0\.1", "[A-Z][a-z]{2} [A-Z][a-z]{2} \d\d \d\d:\d\d:\d\d \d{4}", "(.*)"$/;
  const match = pattern.exec(lines.at(-1));
  assert.ok(match, `log line ${lines.at(-1)}`);
  assert.equal(match[1], key);
  assert.equal(match[2], verdict);
}

try {
  context = await chromium.launchPersistentContext(userDataDir, {
    executablePath: '/usr/bin/chromium',
    headless: true,
    chromiumSandbox: !asRoot,
    args,
  });
  const page = context.pages()[0] ?? await context.newPage();
  page.setDefaultTimeout(30000);

  await check('the form page shows three forms', async () => {
    await page.goto(baseUrl);
    assert.equal(await page.title(), 'KAVREL demo');
    assert.equal(await page.locator('form').count(), 3);
    await page.screenshot({ path: path.join(artifactDir, 'demo-forms.png'), fullPage: true });
  });

  await check('the open door lets the visitor in', async () => {
    const before = logLines().length;
    const response = await submit(page, 'open-door');
    assert.equal(response.status(), 200);
    assert.equal(await page.locator('h1').textContent(), 'Welcome in');
    expectLogLine(before, 'open-door', 'Access Granted');
    await page.screenshot({ path: path.join(artifactDir, 'demo-open-door.png') });
  });

  await check('the closed door turns the visitor away', async () => {
    const before = logLines().length;
    await submit(page, 'closed-door');
    assert.equal(await page.locator('h1').textContent(), 'Access denied');
    expectLogLine(before, 'closed-door', 'Access Denied');
  });

  await check('a typed key with "+", "&" and "ë" finds its rule', async () => {
    const before = logLines().length;
    await submit(page, 'typed-key', 'Zoë+&Co');
    assert.equal(await page.locator('h1').textContent(), 'Welcome, Zoë');
    expectLogLine(before, 'Zoë+&Co', 'Access Granted');
  });

  await check('a typed key with a space arrives decoded in the "Missing key" page', async () => {
    const before = logLines().length;
    const response = await submit(page, 'typed-key', 'Zoë & Co+1');
    assert.equal(await page.locator('h1').textContent(), 'Missing key');
    assert.equal((await page.locator('p').textContent()).trim(), 'cannot find Zoë & Co+1 key!');
    // The page is sent as the program wrote it: the visitor's UTF-8 bytes,
    // with "&" as a character reference.
    const body = (await response.body()).toString('utf8');
    assert.ok(body.includes('cannot find Zoë &amp; Co+1 key!\n'), body);
    assert.equal(logLines().length, before, 'no log line for an error page');
    await page.screenshot({ path: path.join(artifactDir, 'demo-missing-key.png') });
  });

  await check('an empty key ends at the "Empty or missing key" page', async () => {
    await submit(page, 'typed-key', '');
    assert.equal(await page.locator('h1').textContent(), 'Empty or missing key');
  });

  for (const [file, heading] of [
    ['guide-form.html', 'Welcome in'],
    ['guide-form-multipart.html', 'Wrong Syntax'],
    ['guide-form-text.html', 'Wrong Syntax'],
  ]) {
    await check(`the deploy guide's form in ${file} ends at "${heading}"`, async () => {
      await page.goto(`${baseUrl}${file}`);
      await Promise.all([page.waitForNavigation(), page.click('button')]);
      assert.equal(await page.locator('h1').textContent(), heading);
    });
  }
} catch (error) {
  failed = true;
  console.log(`FAIL: ${error.stack}`);
} finally {
  if (context) await context.close();
  fs.rmSync(userDataDir, { recursive: true, force: true });
}
console.log(`screenshots in ${artifactDir}`);
process.exit(failed ? 1 : 0);
