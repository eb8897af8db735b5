#!/usr/bin/env bash
# kavrel-check log --html: the page it writes, opened in headless Chromium
# (Debian's, driven by playwright-core), holds the chart and both tables;
# a screenshot is kept among the artifacts.
# usage: check_log_page.sh KAVREL_CHECK ARTIFACT_DIR
server_name=log-page
source "$(dirname "$0")/lib.sh"

check_program=$1 artifact_dir=$2
browser_dir=$tests_dir/browser
require_tools node
[ -x /usr/bin/chromium ] || skip "no /usr/bin/chromium (scripts/ci-install-serving installs it)"
[ -f "$browser_dir/node_modules/playwright-core/package.json" ] ||
  skip "no playwright-core in $browser_dir (run: npm ci --prefix $browser_dir)"

work=$(mktemp -d "${TMPDIR:-/tmp}/kavrel-log-page.XXXXXX")
trap 'rm -rf "$work"' EXIT
for hour in 08 08 09 11 11 11; do
  printf '"alpha", "10.1.2.5", "Tue Apr 07 %s:05:09 1998", "Access Granted"\n' "$hour"
  printf '"beta", "10.9.9.9", "Tue Apr 07 %s:15:00 1998", "Access Denied"\n' "$hour"
done >"$work/kavrel.log"
printf '"alpha", "<b>x</b>", "Tue Apr 07 10:00:00 1998", "Access Denied"\n' >>"$work/kavrel.log"
"$check_program" log "$work/kavrel.log" --html "$work/log.html" >/dev/null ||
  fail "kavrel-check log --html failed"
mkdir -p "$artifact_dir"

checks=$((checks + 1))
NODE_PATH=$browser_dir/node_modules node --input-type=module - "$work/log.html" "$artifact_dir" <<'JS' ||
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
const { chromium } = createRequire(path.join(process.env.NODE_PATH, 'x'))('playwright-core');
const [pageFile, artifactDir] = process.argv.slice(2);
const asRoot = process.getuid() === 0;
const context = await chromium.launchPersistentContext(
  fs.mkdtempSync(path.join(os.tmpdir(), 'kavrel-chromium-')), {
    executablePath: '/usr/bin/chromium', headless: true, chromiumSandbox: !asRoot,
    args: ['--headless', '--disable-gpu', '--no-first-run'].concat(asRoot ? ['--no-sandbox'] : []),
  });
try {
  const page = context.pages()[0] ?? await context.newPage();
  await page.goto('file://' + pageFile);
  assert.match(await page.title(), /^Access log: /);
  assert.match(await page.locator('#summary').innerText(), /^13 requests, 6 granted, 7 denied/);
  // One bar pair per hour from 08:00 to 11:00, granted and denied.
  assert.equal(await page.locator('#chart rect.granted').count(), 4);
  assert.equal(await page.locator('#chart rect.denied').count(), 4);
  const box = await page.locator('#chart').boundingBox();
  assert.ok(box && box.width > 0 && box.height > 0, 'the chart is drawn');
  assert.equal(await page.locator('#keys tr').count(), 3);
  assert.equal(await page.locator('#denied tr').count(), 3);
  assert.equal(await page.locator('#denied td').first().innerText(), '10.9.9.9');
  assert.equal(await page.locator('b').count(), 0, 'a client is text, never markup');
  await page.screenshot({ path: path.join(artifactDir, 'log-page.png'), fullPage: true });
} finally {
  await context.close();
}
JS
  fail "the page checks failed"

note "$checks checks, $failures failed"
[ "$failures" -eq 0 ]
