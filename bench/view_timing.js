#!/usr/bin/env node
// The check view in headless chromium: how long a large view takes to show its map and the
// table's first row after opening, to draw a hydrograph after the first row is clicked, and to
// sort the table by distance. Uses puppeteer-core from tests/view (npm ci --prefix tests/view).
//
// view_timing.js <view.html> [runs]
"use strict";
const path = require("path");
const puppeteer = require(path.join(__dirname, "..", "tests", "view", "node_modules", "puppeteer-core"));

const [view, runsText] = process.argv.slice(2);
const runs = Number(runsText || 3);
const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

(async () => {
  const browser = await puppeteer.launch({
    executablePath: "/usr/bin/chromium", headless: true, args: ["--no-sandbox", "--disable-gpu"],
  });
  const shown = [], selecting = [], sorting = [];
  for (let run = 0; run < runs; ++run) {
    const page = await browser.newPage();
    await page.setViewport({ width: 1300, height: 1100 });
    const start = Date.now();
    await page.goto("file://" + path.resolve(view), { waitUntil: "load" });
    // Shown: the map drawn (it is drawn in the same task as the table) and the first row there.
    await page.waitForSelector("#points tbody tr");
    await page.evaluate(() => new Promise((done) => requestAnimationFrame(() => done())));
    shown.push(Date.now() - start);
    selecting.push(await page.evaluate(() => {
      const begin = performance.now();
      document.querySelector("#points tbody tr").click();
      document.querySelector("#chart polyline").getBBox();  // drawn: laid out
      return performance.now() - begin;
    }));
    sorting.push(await page.evaluate(() => {
      const begin = performance.now();
      document.querySelectorAll("#head th")[3].click();
      document.querySelector("#points tbody tr").getBoundingClientRect();
      return performance.now() - begin;
    }));
    await page.close();
  }
  await browser.close();
  console.log(`${path.basename(view)}: shown after ${median(shown)} ms, selecting ${median(selecting).toFixed(0)} ms, ` +
              `sorting ${median(sorting).toFixed(0)} ms (medians of ${runs}; all: ${shown.join(" ")} / ` +
              `${selecting.map((v) => v.toFixed(0)).join(" ")} / ${sorting.map((v) => v.toFixed(0)).join(" ")})`);
})().catch((error) => { console.log("FAILED: " + error.stack); process.exit(1); });
