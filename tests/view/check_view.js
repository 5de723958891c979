#!/usr/bin/env node
// The check view in a real browser: Debian's chromium, driven by puppeteer-core. Runs knotpeg on
// the example data with -ansicht, opens the page from the file and works it as a modeller would.
//
// check_view.js <knotpeg> <examples folder> <folder for the screenshots>
// Exits 77 (skipped) without chromium or without puppeteer-core (npm ci in tests/view).
"use strict";
const fs = require("fs");
const os = require("os");
const path = require("path");
const { spawnSync } = require("child_process");

const SKIPPED = 77;
const [knotpeg, examples, shots] = process.argv.slice(2).map((a) => path.resolve(a));
const chromium = ["/usr/bin/chromium", "/usr/bin/chromium-browser"].find((p) => fs.existsSync(p));
let puppeteer = null;
try {
  puppeteer = require("puppeteer-core");
} catch (error) {
  console.log("skipped: no puppeteer-core (npm ci in tests/view)");
  process.exit(SKIPPED);
}
if (!chromium) {
  console.log("skipped: no chromium (Debian's chromium)");
  process.exit(SKIPPED);
}

const failures = [];
function expect(label, actual, expected) {
  const a = JSON.stringify(actual), e = JSON.stringify(expected);
  if (a !== e) {
    failures.push(label);
    console.log("DIFFERENT: " + label + "\n  got      " + a + "\n  expected " + e);
  }
}

function runKnotpeg(folder, args) {
  const done = spawnSync(knotpeg, args, { cwd: folder });
  return done.status;
}

// Opens a view; every request that leaves the file and every console error is a failure.
async function open(browser, file, label) {
  const page = await browser.newPage();
  await page.setViewport({ width: 1300, height: 1100 });
  page.on("console", (message) => {
    if (message.type() === "error") expect(label + ": console error", message.text(), null);
  });
  page.on("pageerror", (error) => expect(label + ": page error", String(error), null));
  await page.setRequestInterception(true);
  page.on("request", (request) => {
    const url = request.url();
    if (!url.startsWith("file:") && !url.startsWith("data:")) {
      expect(label + ": a request that leaves the file", url, null);
      request.abort();
    } else {
      request.continue();
    }
  });
  await page.goto("file://" + file, { waitUntil: "load" });
  await page.waitForSelector("#points tbody tr");
  return page;
}

const names = (page) => page.$$eval("#points tbody tr", (rows) => rows.map((r) => r.cells[0].textContent));
const selected = (page) => page.evaluate(() => window.knotpegView.selected());
const lines = (page) => page.$$eval("#chart polyline", (all) =>
  all.map((l) => ({ name: l.dataset.name, vertices: l.getAttribute("points").split(" ").length })));

async function clickOnMap(page, name) {
  const at = await page.evaluate((n) => window.knotpegView.screenOf(n), name);
  const box = await (await page.$("#map")).boundingBox();
  await page.mouse.click(box.x + at.x, box.y + at.y);
}

async function checkExample(browser, folder) {
  const view = path.join(folder, "ansicht.html");
  const status = runKnotpeg(folder, ["gang.csv", "stamm.csv", "netz.net", "o.txt", "o.bzl", "-dist", "150",
                                     "-prot", "bericht.csv", "-ansicht", "ansicht.html"]);
  expect("the example's run", status, 0);
  const text = fs.readFileSync(view, "utf8");
  const addresses = (text.match(/https?:\/\/[^"'\s)<]*/g) || []).filter((a) => !a.startsWith("http://www.w3.org/"));
  expect("no address outside the W3C's namespaces", addresses, []);

  const page = await open(browser, view, "the example's view");
  const listed = await names(page);
  expect("the table lists the example's points", listed.length, 12);
  const summary = await page.$eval("#summary", (e) => e.textContent);
  expect("one spelling: the page's words with umlauts, names as written",
         [summary.includes("übersprungen"), summary.includes("uebersprungen"), text.includes("GWM Muehlbach")],
         [true, false, true]);
  expect("its first and last", [listed[0], listed[11]], ["Brunnen 1", "Brunnen Nord"]);

  await clickOnMap(page, "Brunnen 1");
  expect("clicking Brunnen 1 on the map selects it", await selected(page), "Brunnen 1");
  expect("its hydrograph has a vertex per reading", await lines(page), [{ name: "Brunnen 1", vertices: 86 }]);
  const axis = await page.$$eval("#chart text.end", (all) => all.map((t) => t.textContent));
  expect("its first and last dates are on the axis", axis, ["02.03.2024", "31.05.2024"]);
  await (await page.$("#mapbox")).screenshot({ path: path.join(shots, "ansicht_karte.png") });
  await (await page.$("#chartbox")).screenshot({ path: path.join(shots, "ansicht_ganglinie.png") });

  const headers = await page.$$("#head th");
  await headers[3].click();
  const distances = await page.$$eval("#points tbody tr", (rows) =>
    rows.map((r) => r.cells[3].textContent).filter((t) => t !== "").map((t) => parseFloat(t.replace(",", "."))));
  expect("sorting by distance orders the rows", distances, [...distances].sort((a, b) => a - b));
  expect("every located point has one", distances.length, 11);

  await page.select("#statusfilter", "2");
  expect("the status filter", await names(page), ["Brunnen Nord"]);
  await page.select("#statusfilter", "");
  await page.type("#search", "gwm");
  const found = await names(page);
  expect("the search box", found.length > 0 && found.every((n) => n.includes("GWM")), true);
  await page.click("#search", { clickCount: 3 });
  await page.keyboard.press("Backspace");

  await page.focus("#points tbody tr:first-child");
  await page.keyboard.press("ArrowDown");
  const second = (await names(page))[1];
  expect("the keyboard selects the next row", await selected(page), second);

  await page.evaluate(() => {
    const row = [...document.querySelectorAll("#points tbody tr")].find((r) => r.cells[0].textContent === "Pegel Oberdorf");
    row.click();
  });
  expect("a node with two points draws both", (await lines(page)).map((l) => l.name), ["Pegel Oberdorf", "GWM 12a"]);
  await page.close();
}

// The colour of a polyline's stroke or a legend entry, as the browser computes it.
const colours = (page, selector) => page.$$eval(selector, (all) => all.map((e) => getComputedStyle(e).color || ""));

async function checkExampleMore(browser, folder) {
  // Without -dist: Brunnen Nord lies some 2 km outside the network.
  expect("the run without -dist", runKnotpeg(folder, ["gang.csv", "stamm.csv", "netz.net", "o3.txt", "o3.bzl",
                                                      "-ansicht", "weit.html"]), 0);
  const page = await open(browser, path.join(folder, "weit.html"), "the view of a far point");
  const inCanvas = async (name) => page.evaluate((n) => {
    const at = window.knotpegView.screenOf(n), v = window.knotpegView.view();
    return at.x >= 0 && at.y >= 0 && at.x <= v.w && at.y <= v.h;
  }, name);
  expect("the first view fits the network, not the far point", [await inCanvas("Brunnen 1"), await inCanvas("Brunnen Nord")],
         [true, false]);
  await page.click("#zoomall");
  expect("the home button fits everything", [await inCanvas("Brunnen 1"), await inCanvas("Brunnen Nord")], [true, true]);
  // Two curves on one node: a legend in their colours, below the chart.
  await page.evaluate(() => {
    const row = [...document.querySelectorAll("#points tbody tr")].find((r) => r.cells[0].textContent === "Pegel Oberdorf");
    row.click();
  });
  const strokes = await page.$$eval("#chart polyline", (all) => all.map((l) => {
    const probe = document.createElement("span");
    probe.style.color = l.getAttribute("stroke");
    document.body.appendChild(probe);
    const colour = getComputedStyle(probe).color;
    probe.remove();
    return colour;
  }));
  expect("the legend names each curve in its colour", await colours(page, "#legend > span"), strokes);
  expect("the legend's names", await page.$$eval("#legend > span", (all) => all.map((e) => e.textContent)),
         ["Pegel Oberdorf", "GWM 12a"]);
  expect("two colours", new Set(strokes).size, 2);
  const chartBox = await (await page.$("#chart")).boundingBox();
  const legendBox = await (await page.$("#legend")).boundingBox();
  expect("the legend lies below the curves", legendBox.y >= chartBox.y + chartBox.height - 1, true);
  expect("the value axis is labelled", await page.$eval("#chart text.valueaxis", (t) => t.textContent), "Messwert");
  await page.close();
}

// 2,000 points with a reading each and one with 5,000 daily readings: a table longer than its
// view, and a hydrograph that is thinned.
async function checkLongTable(browser, folder) {
  let readings = "Messstelle;Datum;Wert\n", master = "x;y;art;name\n";
  for (let i = 0; i < 2000; ++i) {
    const name = "P" + String(i).padStart(4, "0");
    readings += name + ";01.01.2020;" + (10 + i % 7) + ",5\n";
    master += (3561000 + (i % 50) * 20) + ";" + (5932000 + Math.floor(i / 50) * 20) + ";G;" + name + "\n";
  }
  const day = (k) => new Date(Date.UTC(2015, 0, 1 + k));
  const text = (d) => String(d.getUTCDate()).padStart(2, "0") + "." + String(d.getUTCMonth() + 1).padStart(2, "0") + "." + d.getUTCFullYear();
  for (let k = 0; k < 5000; ++k) readings += "Lang;" + text(day(k)) + ";" + (20 + 5 * Math.sin(k / 30)).toFixed(2).replace(".", ",") + "\n";
  master += "3561500;5932500;G;Lang\n";
  readings += "Doppelt;01.01.2020;1\nDoppelt;01.01.2020;2\n";
  master += "3561700;5932500;G;Doppelt\n";
  fs.writeFileSync(path.join(folder, "viele.csv"), readings);
  fs.writeFileSync(path.join(folder, "viele_stamm.csv"), master);
  expect("the long run", runKnotpeg(folder, ["viele.csv", "viele_stamm.csv", "netz.net", "o4.txt", "o4.bzl", "-typ", "2",
                                              "-ansicht", "viele.html"]), 0);
  const page = await open(browser, path.join(folder, "viele.html"), "the long table");
  // The flag filter offers the kinds the points have, and compares their codes.
  expect("the flag filter's kinds", await page.$$eval("#flagfilter option", (all) => all.map((o) => o.textContent)),
         ["alle", "mit Auffälligkeiten", "Datum doppelt"]);
  await page.select("#flagfilter", "2");
  expect("filtered by a flag's kind", await names(page), ["Doppelt"]);
  await page.select("#flagfilter", "");
  await page.focus("#points tbody tr:first-child");
  await page.keyboard.press("ArrowDown");
  for (let k = 0; k < 39; ++k) await page.keyboard.press("ArrowDown");
  expect("forty rows down with the arrow key", await selected(page), "P0040");
  expect("the table scrolled with it", await page.$eval("#scroller", (e) => e.scrollTop > 0), true);
  await page.keyboard.press("PageDown");
  const afterPage = await selected(page);
  expect("a page further down", afterPage > "P0050" && afterPage < "P0070", true);
  await page.keyboard.press("End");
  expect("End selects the last row", await selected(page), "Doppelt");
  await page.keyboard.press("PageUp");
  expect("a page up from the last", (await selected(page)) < "P1999", true);
  await page.keyboard.press("Home");
  expect("Home selects the first row", await selected(page), "P0000");
  expect("the table scrolled back", await page.$eval("#scroller", (e) => e.scrollTop), 0);
  await page.keyboard.press("End");
  await page.keyboard.press("ArrowUp");
  const lineOf = await lines(page);
  expect("the long series is thinned", lineOf[0].name === "Lang" && lineOf[0].vertices <= 1000, true);
  const axis = await page.$$eval("#chart text.end", (all) => all.map((t) => t.textContent));
  expect("its axis ends are its first and last day", axis, ["01.01.2015", text(day(4999))]);
  // Sorting by a date sorts by its day, which the data gives: the page parses no date.
  const top = async () => {
    await page.$eval("#scroller", (e) => { e.scrollTop = 0; e.dispatchEvent(new Event("scroll")); });
    return (await names(page))[0];
  };
  const dateHeader = (await page.$$("#head th"))[5];
  await dateHeader.click();
  expect("sorted by the first date, the earliest first", await top(), "Lang");
  await dateHeader.click();
  expect("and the other way", await top(), "P0000");
  await page.close();
}

async function checkRefused(browser, folder) {
  fs.writeFileSync(path.join(folder, "leer.net"), "NETZ\nKOOR\n");
  const status = runKnotpeg(folder, ["gang.csv", "stamm.csv", "leer.net", "o2.txt", "o2.bzl", "-ansicht", "leer.html"]);
  expect("a refused run", status, 1);
  const page = await open(browser, path.join(folder, "leer.html"), "the refused run's view");
  expect("it shows why", await page.$eval("#refusal", (e) => e.textContent),
         "Nichts geschrieben: <leer.net> enthält keinen Knoten.");
  await page.click("#points tbody tr:first-child");
  expect("without hydrographs", (await page.$eval("#info", (e) => e.textContent)).includes("Keine Ganglinie"), true);
  await page.close();
}

// The logger example with -mittel tag: each hydrograph with its daily means as a second line.
async function checkMeans(browser, folder) {
  const status = runKnotpeg(folder, ["gang_logger.csv", "stamm.csv", "netz.net", "m.txt", "m.bzl", "-typ", "2",
                                     "-mittel", "tag", "-ansicht", "mittel.html"]);
  expect("the logger example's run", status, 0);
  const page = await open(browser, path.join(folder, "mittel.html"), "the view with means");
  await page.click("#points tbody tr:first-child");
  expect("the readings and their means", await lines(page),
         [{ name: "Brunnen 1", vertices: 288 }, { name: "Brunnen 1", vertices: 3 }]);
  expect("the legend names both", await page.$eval("#legend", (e) => e.textContent), "Brunnen 1Tagesmittel");
  const info = await page.$eval("#info", (e) => e.textContent);
  expect("the facts count the means", info.includes("288 Messwerte · 3 Tagesmittel"), true);
  expect("the settings name -mittel",
         (await page.$eval("#files", (e) => e.textContent)).endsWith("-mittel tag"), true);
  await (await page.$("#chartbox")).screenshot({ path: path.join(shots, "ansicht_tagesmittel.png") });
  await page.close();
}

(async () => {
  const folder = fs.mkdtempSync(path.join(os.tmpdir(), "knotpeg-view-"));
  for (const name of fs.readdirSync(examples)) fs.copyFileSync(path.join(examples, name), path.join(folder, name));
  fs.mkdirSync(shots, { recursive: true });
  const browser = await puppeteer.launch({
    executablePath: chromium, headless: true,
    args: ["--no-sandbox", "--disable-gpu", "--allow-file-access-from-files"],
  });
  try {
    await checkExample(browser, folder);
    await checkExampleMore(browser, folder);
    await checkLongTable(browser, folder);
    await checkRefused(browser, folder);
    await checkMeans(browser, folder);
  } finally {
    await browser.close();
    fs.rmSync(folder, { recursive: true, force: true });
  }
  console.log(failures.length === 0 ? "the check view works in chromium; screenshots in " + shots
                                    : failures.length + " checks failed");
  process.exit(failures.length === 0 ? 0 : 1);
})().catch((error) => {
  console.log("FAILED: " + error.stack);
  process.exit(1);
});
