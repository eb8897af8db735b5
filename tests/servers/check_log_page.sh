#!/usr/bin/env bash
# kavrel-check log --html: the pages it writes for an empty log, one hour,
# three years (with a clock set wrong) and several servers' logs, opened in
# headless Chromium (Debian's, driven by playwright-core): the chart is
# drawn with labelled axes over the whole period, its bars (read from the
# SVG as drawn) add up to the summary with the dates shown apart, and the
# tables are text, never markup. A screenshot of each is kept among the
# artifacts.
# usage: check_log_page.sh KAVREL_CHECK ARTIFACT_DIR
server_name=log-page
source "$(dirname "$0")/lib.sh"

check_program=$1 artifact_dir=$2
browser_dir=$tests_dir/browser
require_tools node gzip
[ -x /usr/bin/chromium ] || skip "no /usr/bin/chromium (scripts/ci-install-serving installs it)"
[ -f "$browser_dir/node_modules/playwright-core/package.json" ] ||
  skip "no playwright-core in $browser_dir (run: npm ci --prefix $browser_dir)"

work=$(mktemp -d "${TMPDIR:-/tmp}/kavrel-log-page.XXXXXX")
trap 'rm -rf "$work"' EXIT

# logs FROM STEP COUNT SERVERS: log lines from FROM (seconds, UTC) every
# STEP seconds, COUNT of them, spread over the files web1.log ... of
# $work/NAME, one in five denied; one client is markup, one key UTF-8.
logs() {
  node - "$@" <<'JS'
const fs = require('node:fs');
const [name, start, step, count, servers] = process.argv.slice(2).map((a, i) => i ? Number(a) : a);
const days = ['Sun', 'Mon', 'Tue', 'Wed', 'Thu', 'Fri', 'Sat'];
const months = ['Jan', 'Feb', 'Mar', 'Apr', 'May', 'Jun', 'Jul', 'Aug', 'Sep', 'Oct', 'Nov', 'Dec'];
const two = (n) => String(n).padStart(2, '0');
const lines = Array.from({ length: servers }, () => []);
for (let n = 0; n < count; n++) {
  const t = new Date((start + n * step) * 1000);
  const date = `${days[t.getUTCDay()]} ${months[t.getUTCMonth()]} ${two(t.getUTCDate())} ` +
    `${two(t.getUTCHours())}:${two(t.getUTCMinutes())}:${two(t.getUTCSeconds())} ${t.getUTCFullYear()}`;
  const key = n % 7 === 0 ? 'Zoë+&Co' : 'alpha';
  const client = n % 11 === 0 ? '<b>x</b>' : `10.1.${n % 5}.${n % 9}`;
  const verdict = n % 5 === 0 ? 'Denied' : 'Granted';
  lines[n % servers].push(`"${key}", "${client}", "${date}", "Access ${verdict}"\n`);
}
lines.forEach((l, i) => fs.writeFileSync(`${name}/web${i + 1}.log`, l.join('')));
JS
}

# page NAME EXPECTED_FIRST_LINE FILE...: the page of the logs, checked by
# its summary line.
page() {
  local name=$1 expected=$2
  shift 2
  checks=$((checks + 1))
  summary=$("$check_program" log "$@" --html "$work/$name.html" | head -1)
  [ "$summary" = "$expected" ] || fail "$name: the summary reads '$summary', not '$expected'"
}

mkdir -p "$work/empty" "$work/hour" "$work/years" "$work/servers"
: > "$work/empty/web1.log"
page empty "$work/empty/web1.log: 0 requests, 0 granted, 0 denied" "$work/empty/web1.log"
logs "$work/hour" 1797822000 20 180 1
page hour "$work/hour/web1.log: 180 requests, 144 granted, 36 denied" "$work/hour/web1.log"
logs "$work/years" 1672531200 14400 6570 1
printf '"alpha", "10.1.2.5", "Fri Dec 31 23:59:59 9999", "Access Granted"\n' >> "$work/years/web1.log"
page years "$work/years/web1.log: 6571 requests, 5257 granted, 1314 denied" "$work/years/web1.log"
logs "$work/servers" 1782864000 3600 4416 3
gzip "$work/servers/web2.log"
page servers "3 logs: 4416 requests, 3532 granted, 884 denied" \
  "$work/servers/web1.log" "$work/servers/web2.log.gz" "$work/servers/web3.log"
mkdir -p "$artifact_dir"

checks=$((checks + 1))
NODE_PATH=$browser_dir/node_modules node --input-type=module - "$work" "$artifact_dir" <<'JS' ||
import assert from 'node:assert/strict';
import fs from 'node:fs';
import os from 'node:os';
import path from 'node:path';
import { createRequire } from 'node:module';
const { chromium } = createRequire(path.join(process.env.NODE_PATH, 'x'))('playwright-core');
const [work, artifactDir] = process.argv.slice(2);
const asRoot = process.getuid() === 0;
const context = await chromium.launchPersistentContext(
  fs.mkdtempSync(path.join(os.tmpdir(), 'kavrel-chromium-')), {
    executablePath: '/usr/bin/chromium', headless: true, chromiumSandbox: !asRoot,
    args: ['--headless', '--disable-gpu', '--no-first-run'].concat(asRoot ? ['--no-sandbox'] : []),
  });

// The counts of the drawn bars and of the dates shown apart, and the axes'
// labels, as the browser has them.
async function chart(page) {
  return page.evaluate(() => {
    const sum = (selector) => [...document.querySelectorAll(selector)]
      .reduce((n, e) => n + Number(e.dataset.count), 0);
    const apart = [...document.querySelectorAll('#outlying tr')].slice(1)
      .reduce((n, row) => n + Number(row.cells[1].innerText) + Number(row.cells[2].innerText), 0);
    const labels = (selector) => [...document.querySelectorAll(selector)].map((t) => t.textContent);
    const svg = document.querySelector('#chart');
    const inside = (selector) => [...document.querySelectorAll(selector)].every((t) => {
      const box = t.getBoundingClientRect(), frame = svg.getBoundingClientRect();
      return box.left >= frame.left - 0.5 && box.right <= frame.right + 0.5;
    });
    return {
      granted: sum('#chart rect.granted'), denied: sum('#chart rect.denied'), apart,
      bars: document.querySelectorAll('#chart g.bar').length,
      counts: labels('#chart .count-axis text.tick'), dates: labels('#chart .date-axis text.tick'),
      labelsInside: inside('#chart text.tick'),
      width: svg.getBoundingClientRect().width,
    };
  });
}

const cases = {
  hour: { heading: /^Requests per minute, 2026-12-21 03:00 to 2026-12-21 03:59/, bars: 60,
          firstDate: '2026-12-21 03:00', lastDate: '2026-12-21 04:00', apart: 0 },
  years: { heading: /^Requests per week, 2022-12-26 to 2025-12-29/, bars: 158,
           firstDate: '2023-01', lastDate: '2026-01', apart: 1 },
  servers: { heading: /^Requests per day, 2026-07-01 to 2026-12-31/, bars: 184,
             firstDate: '2026-07', lastDate: '2027-01', apart: 0 },
};
try {
  const page = context.pages()[0] ?? await context.newPage();
  for (const name of ['empty', 'hour', 'years', 'servers']) {
    await page.goto('file://' + path.join(work, name + '.html'));
    assert.match(await page.title(), /^Access log: /, name);
    const summary = await page.locator('#summary').innerText();
    if (name === 'empty') {
      assert.equal(await page.locator('#no-requests').innerText(), 'no requests in this log');
      assert.equal(await page.locator('#chart').count(), 0);
    } else {
      const want = cases[name];
      const [, total, granted, denied] = summary.match(/^(\d+) requests, (\d+) granted, (\d+) denied/);
      const c = await chart(page);
      assert.match(await page.locator('h2').first().innerText(), want.heading, name);
      assert.equal(c.bars, want.bars, name);
      assert.equal(c.apart, want.apart, name);
      assert.equal(c.granted + c.denied + c.apart, Number(total), name);
      assert.ok(c.granted <= Number(granted) && c.denied <= Number(denied), name);
      assert.equal(c.counts[0], '0', name);
      assert.ok(c.counts.length >= 3, name + ': the count axis has labelled ticks');
      assert.equal(c.dates[0], want.firstDate, name);
      assert.equal(c.dates.at(-1), want.lastDate, name);
      assert.ok(c.dates.length >= 3 && c.dates.length <= 16, name + ': ' + c.dates);
      assert.ok(c.labelsInside, name + ': every label inside the chart');
      assert.ok(c.width <= 1100, name + ': the chart fits a screen');
      assert.ok(await page.getByText('Zoë+&Co').count() > 0, name + ': UTF-8 key as itself');
      assert.equal(await page.locator('b').count(), 0, name + ': a client is text, never markup');
    }
    if (name === 'servers') assert.equal(await page.locator('#files tr').count(), 4);
    await page.screenshot({ path: path.join(artifactDir, `log-page-${name}.png`), fullPage: true });
  }
} finally {
  await context.close();
}
JS
  fail "the page checks failed"

note "$checks checks, $failures failed"
[ "$failures" -eq 0 ]
