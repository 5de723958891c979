"use strict";
(function() {
const data = JSON.parse(document.getElementById("data").textContent);
const points = data.points;
const statuses = data.statuses;
const usable = (p) => statuses[p.s][2];
const comma = (v, places) => v === undefined || v === null ?
    "" :
    v.toFixed(places).replace(".", ",").replace(/^-(0,0+)$/, "$1");
const pad = (n) => (n < 10 ? "0" : "") + n;
const dayText = (day) => {
  const d = new Date(day * 86400000);
  return pad(d.getUTCDate()) + "." + pad(d.getUTCMonth() + 1) + "." + d.getUTCFullYear();
};
const element = (id) => document.getElementById(id);

// The series of every point, decoded once when first drawn.
const decoded = [];
function series(index) {
  if (decoded[index] !== undefined) return decoded[index];
  const s = data.series[index];
  let result = null;
  if (s) {
    const n = s.v.length;
    const reading = new Array(n), day = new Array(n);
    let r = 0, t = 0;
    for (let i = 0; i < n; ++i) {
      r = s.i ? r + s.i[i] : i;
      reading[i] = r + 1;
      if (s.t[i] === null) {
        day[i] = null;
      } else {
        t += s.t[i];
        day[i] = t;
      }
    }
    result = {reading: reading, day: day, value: s.v};
    // The means written with -mittel: each on its day.
    if (s.m) {
      const mean = {day: new Array(s.m.v.length), value: s.m.v};
      let d = 0;
      for (let i = 0; i < s.m.v.length; ++i) {
        d += s.m.t[i];
        mean.day[i] = d;
      }
      result.means = mean;
    }
  }
  decoded[index] = result;
  return result;
}

// The account of the run.
element("files").textContent = (data.files || []).map((f) => f[0] + ": " + f[1]).join(" · ") +
    (data.settings ? " · " + data.settings : "");
element("summary").textContent = data.summary || "";
element("refusal").textContent = data.refusal || "";
element("notes").textContent = data.notes || "";

// The map.
const canvas = element("map");
const context = canvas.getContext("2d");
const view = {
  x: 0,
  y: 0,
  scale: 1
};
let selected = -1;
const located = [];
points.forEach((p, i) => {
  if (p.x !== undefined) located.push(i);
});
// Fits every located point and its node (the home button), or with `network` the network's box
// enlarged and the points inside it, as the map first shows them: one far point would squeeze
// the network into a corner.
function fitAll(network) {
  let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
  const take = (x, y) => {
    minX = Math.min(minX, x);
    maxX = Math.max(maxX, x);
    minY = Math.min(minY, y);
    maxY = Math.max(maxY, y);
  };
  const box = network ? data.extent : undefined;
  const inside = (x, y) => !box || (x >= box[0] && x <= box[2] && y >= box[1] && y <= box[3]);
  if (box) {
    take(box[0], box[1]);
    take(box[2], box[3]);
  }
  located.forEach((i) => {
    const p = points[i];
    if (!inside(p.x, p.y)) return;
    take(p.x, p.y);
    if (p.kx !== undefined) take(p.kx, p.ky);
  });
  if (minX === Infinity)
    for (let i = 0; i < data.mesh.length; i += 2)
      take(data.mesh[i], data.mesh[i + 1]);
  if (minX === Infinity) {
    minX = maxX = minY = maxY = 0;
  }
  const w = canvas.clientWidth || 400, h = canvas.clientHeight || 400;
  const spanX = Math.max(maxX - minX, 1), spanY = Math.max(maxY - minY, 1);
  view.scale = 0.85 * Math.min(w / spanX, h / spanY);
  view.x = (minX + maxX) / 2;
  view.y = (minY + maxY) / 2;
  view.w = w;
  view.h = h;
}
const screenX = (x) => (x - view.x) * view.scale + canvas.clientWidth / 2;
const screenY = (y) => canvas.clientHeight / 2 - (y - view.y) * view.scale;

// Label places: right, left, above, below, the first that is free; else none. What is taken is
// kept in a grid of 2-pixel cells over the canvas; a label's width is estimated at 0.6 of the
// font size per character, as on the SVG map.
function labelPlaces(w, h) {
  const cell = 2, columns = Math.ceil(w / cell) + 1, rowsOfCells = Math.ceil(h / cell) + 1;
  const taken = new Uint8Array(columns * rowsOfCells);
  const span = (b) =>
      [Math.floor(b.x0 / cell), Math.floor(b.y0 / cell), Math.floor(b.x1 / cell),
       Math.floor(b.y1 / cell)];
  return {
    free(b) {
      if (b.x0 < 0 || b.y0 < 0 || b.x1 > w || b.y1 > h) return false;
      const [a, c, d, e] = span(b);
      for (let y = c; y <= e; ++y)
        for (let x = a, at = y * columns + a; x <= d; ++x, ++at)
          if (taken[at]) return false;
      return true;
    },
    take(b) {
      const [a, c, d, e] = span(b);
      for (let y = Math.max(c, 0); y <= Math.min(e, rowsOfCells - 1); ++y)
        for (let x = Math.max(a, 0); x <= Math.min(d, columns - 1); ++x)
          taken[y * columns + x] = 1;
    },
  };
}
const fontSize = 12;
// Paths of one colour at a time: a stroke or a fill per colour, not per point.
function byColour(indices, colourOf) {
  const groups = new Map();
  indices.forEach((i) => {
    const c = colourOf(i);
    if (!groups.has(c)) groups.set(c, []);
    groups.get(c).push(i);
  });
  return groups;
}
// The mesh, the lines and the points, drawn again only when the view moves: selecting a point
// draws its mark and the labels over them.
const base = document.createElement("canvas");
let baseKey = "";
function drawBase(w, h, ratio) {
  const key = [view.x, view.y, view.scale, w, h, ratio].join(" ");
  if (key === baseKey) return;
  baseKey = key;
  base.width = Math.round(w * ratio);
  base.height = Math.round(h * ratio);
  const c = base.getContext("2d");
  c.setTransform(ratio, 0, 0, ratio, 0, 0);
  c.fillStyle = "#c8c8c8";
  c.beginPath();
  for (let i = 0; i < data.mesh.length; i += 2)
    c.rect(screenX(data.mesh[i]) - 0.5, screenY(data.mesh[i + 1]) - 0.5, 1.5, 1.5);
  c.fill();
  c.lineWidth = 1;
  const withNode = located.filter((i) => points[i].kx !== undefined);
  byColour(withNode, (i) => statuses[points[i].s][1]).forEach((group, colour) => {
    c.strokeStyle = colour;
    c.beginPath();
    group.forEach((i) => {
      const p = points[i];
      c.moveTo(screenX(p.x), screenY(p.y));
      c.lineTo(screenX(p.kx), screenY(p.ky));
    });
    c.stroke();
  });
  c.fillStyle = "#333";
  c.beginPath();
  withNode.forEach((i) => c.rect(screenX(points[i].kx) - 2, screenY(points[i].ky) - 2, 4, 4));
  c.fill();
  byColour(located, (i) => statuses[points[i].s][1]).forEach((group, colour) => {
    c.fillStyle = colour;
    c.beginPath();
    group.forEach((i) => {
      const x = screenX(points[i].x), y = screenY(points[i].y);
      c.moveTo(x + 4.5, y);
      c.arc(x, y, 4.5, 0, 2 * Math.PI);
    });
    c.fill();
  });
}
function draw() {
  const ratio = window.devicePixelRatio || 1;
  const w = canvas.clientWidth, h = canvas.clientHeight;
  // A canvas of another size (a printed page, a resized window) shows the same region, whole.
  if (view.w && w > 0 && h > 0 && (w !== view.w || h !== view.h)) {
    view.scale *= Math.min(w / view.w, h / view.h);
    view.w = w;
    view.h = h;
  }
  if (canvas.width !== Math.round(w * ratio) || canvas.height !== Math.round(h * ratio)) {
    canvas.width = Math.round(w * ratio);
    canvas.height = Math.round(h * ratio);
  }
  drawBase(w, h, ratio);
  context.setTransform(1, 0, 0, 1, 0, 0);
  context.clearRect(0, 0, canvas.width, canvas.height);
  context.drawImage(base, 0, 0);
  context.setTransform(ratio, 0, 0, ratio, 0, 0);
  if (selected >= 0 && points[selected].x !== undefined) {
    const p = points[selected];
    context.fillStyle = statuses[p.s][1];
    context.strokeStyle = "#000";
    context.lineWidth = 2;
    context.beginPath();
    context.arc(screenX(p.x), screenY(p.y), 7, 0, 2 * Math.PI);
    context.fill();
    context.stroke();
    context.lineWidth = 1;
  }
  // The scale bar: a round length near a fifth of the width.
  const target = w / 5 / view.scale;
  const power = Math.pow(10, Math.floor(Math.log10(target)));
  const length = [1, 2, 5, 10].map((f) => f * power).filter((l) => l <= target).pop() || power;
  const bar = length * view.scale;
  context.fillStyle = "#000";
  context.fillRect(12, h - 12, bar, 3);
  context.font = fontSize + "px sans-serif";
  const barText = comma(length, length < 1 ? 2 : 0).replace(/,00$/, "") + " m";
  context.fillText(barText, 12, h - 16);
  // The scale bar, its text, the buttons and every point take their place before the labels.
  const places = labelPlaces(w, h);
  places.take(
      {x0: 8, y0: h - 32, x1: 16 + Math.max(bar, context.measureText(barText).width), y1: h});
  places.take({x0: 0, y0: 0, x1: 110, y1: 40});
  const inView = located.filter((i) => {
    const x = screenX(points[i].x), y = screenY(points[i].y);
    return x >= -10 && y >= -10 && x <= w + 10 && y <= h + 10;
  });
  inView.forEach((i) => {
    const x = screenX(points[i].x), y = screenY(points[i].y);
    places.take({x0: x - 5, y0: y - 5, x1: x + 5, y1: y + 5});
  });
  const order = selected >= 0 && inView.includes(selected) ?
      [selected].concat(inView.filter((i) => i !== selected)) :
      inView;
  context.fillStyle = "#000";
  order.forEach((i) => {
    const p = points[i];
    const x = screenX(p.x), y = screenY(p.y);
    const width = 0.6 * fontSize * p.n.length, height = fontSize;
    const tries = [
      [x + 7, y - height / 2], [x - 7 - width, y - height / 2], [x - width / 2, y - 7 - height],
      [x - width / 2, y + 7]
    ];
    for (const [bx, by] of tries) {
      const box = {x0: bx, y0: by, x1: bx + width, y1: by + height};
      if (places.free(box)) {
        places.take(box);
        context.fillText(p.n, bx, by + height - 2);
        break;
      }
    }
  });
}
function nearestOnMap(mx, my) {
  let best = -1, bestDistance = 10 * 10;
  located.forEach((i) => {
    const dx = screenX(points[i].x) - mx, dy = screenY(points[i].y) - my;
    if (dx * dx + dy * dy < bestDistance) {
      bestDistance = dx * dx + dy * dy;
      best = i;
    }
  });
  return best;
}
let drag = null;
canvas.addEventListener("mousedown", (e) => {
  drag = {x: e.offsetX, y: e.offsetY, moved: false};
});
canvas.addEventListener("mousemove", (e) => {
  if (!drag) return;
  const dx = e.offsetX - drag.x, dy = e.offsetY - drag.y;
  if (Math.abs(dx) + Math.abs(dy) > 2) drag.moved = true;
  if (!drag.moved) return;
  view.x -= dx / view.scale;
  view.y += dy / view.scale;
  drag.x = e.offsetX;
  drag.y = e.offsetY;
  draw();
});
window.addEventListener("mouseup", (e) => {
  if (drag && !drag.moved && e.target === canvas) {
    const i = nearestOnMap(e.offsetX, e.offsetY);
    if (i >= 0) select(i, true);
  }
  drag = null;
});
function zoom(factor, mx, my) {
  const x = view.x + (mx - canvas.clientWidth / 2) / view.scale;
  const y = view.y - (my - canvas.clientHeight / 2) / view.scale;
  view.scale *= factor;
  view.x = x - (mx - canvas.clientWidth / 2) / view.scale;
  view.y = y + (my - canvas.clientHeight / 2) / view.scale;
  draw();
}
canvas.addEventListener("wheel", (e) => {
  e.preventDefault();
  zoom(e.deltaY < 0 ? 1.25 : 0.8, e.offsetX, e.offsetY);
}, {passive: false});
element("zoomin").onclick = () => zoom(1.5, canvas.clientWidth / 2, canvas.clientHeight / 2);
element("zoomout").onclick = () => zoom(1 / 1.5, canvas.clientWidth / 2, canvas.clientHeight / 2);
element("zoomall").onclick = () => {
  fitAll(false);
  draw();
};
window.addEventListener("resize", draw);
// A printed page has a map of its own size: drawn anew for it, and again after.
window.matchMedia("print").addEventListener("change", draw);
window.addEventListener("beforeprint", draw);
window.addEventListener("afterprint", draw);

// The table.
const columns = [
  ["Messstelle", (p) => p.n, "text"], ["Status", (p) => statuses[p.s][0], "text"],
  ["Knoten", (p) => p.k, "number", (v) => v === undefined ? "" : String(v)],
  ["Abstand", (p) => p.d, "number", (v) => comma(v, 2)],
  ["Messwerte", (p) => p.r, "number", (v) => String(v)],
  ["Erstes Datum", (p) => p.f, "date", undefined, (p) => p.fd],
  ["Letztes Datum", (p) => p.l, "date", undefined, (p) => p.ld],
  ["Minimum", (p) => p.lo, "number", (v) => comma(v, 2)],
  ["Maximum", (p) => p.hi, "number", (v) => comma(v, 2)], ["Auffälligkeiten", (p) => p.a, "text"],
  ["Hinweis", (p) => p.h, "text"]
];
// Only the rows in view of the scroller are in the document: a table of many thousand points
// opens, sorts and filters as fast as a short one.
const widths = [14, 10, 6, 7, 7, 8, 8, 6, 6, 16, 12];
document.querySelectorAll("#tablebox colgroup").forEach((group) => widths.forEach((w) => {
  const column = document.createElement("col");
  column.style.width = w + "%";
  group.appendChild(column);
}));
const head = document.querySelector("#head thead tr");
const body = document.querySelector("#points tbody");
const scroller = element("scroller"), sizer = element("sizer"), pointsTable = element("points");
const rows = new Array(points.length);
scroller.tabIndex = -1;  // holds the focus while the selected row is out of view
function rowOf(i) {
  if (rows[i]) return rows[i];
  const p = points[i];
  const row = document.createElement("tr");
  row.tabIndex = 0;
  row.dataset.index = i;
  columns.forEach((c, k) => {
    const cell = document.createElement("td");
    const value = c[1](p);
    if (k === 1) {
      const swatch = document.createElement("span");
      swatch.className = "swatch";
      swatch.style.background = statuses[p.s][1];
      cell.appendChild(swatch);
    }
    const text = c[3] ? c[3](value) : (value === undefined ? "" : value);
    cell.appendChild(document.createTextNode(text));
    cell.title = text;
    if (c[2] === "number") cell.className = "number";
    row.appendChild(cell);
  });
  if (i === selected) row.classList.add("selected");
  rows[i] = row;
  return row;
}
let order = points.map((p, i) => i);
let sorted = {column: -1, up: true};
columns.forEach((c, k) => {
  const th = document.createElement("th");
  th.textContent = c[0];
  th.onclick = () => sortBy(k);
  head.appendChild(th);
});
function sortKey(c, p) {
  // A date sorts by its day, which the data gives: unreadable ones first.
  if (c[2] === "date") return c[4](p) === undefined ? -Infinity : c[4](p);
  const v = c[1](p);
  if (c[2] === "number") return v === undefined ? -Infinity : v;
  return v === undefined ? "" : v;
}
function sortBy(k) {
  sorted = {column: k, up: sorted.column === k ? !sorted.up : true};
  const c = columns[k], sign = sorted.up ? 1 : -1;
  const keys = points.map((p) => sortKey(c, p));
  const collator = new Intl.Collator("de");
  order = points.map((p, i) => i).sort((a, b) => {
    const x = keys[a], y = keys[b];
    const by = typeof x === "string" ? collator.compare(x, y) : (x < y ? -1 : x > y ? 1 : 0);
    return by !== 0 ? sign * by : a - b;
  });
  head.querySelectorAll("th").forEach(
      (th, i) => th.textContent = columns[i][0] + (i === k ? (sorted.up ? " ▲" : " ▼") : ""));
  fill();
}
const statusFilter = element("statusfilter"), flagFilter = element("flagfilter"),
      search = element("search");
const option = (select, value, text) => {
  const o = document.createElement("option");
  o.value = value;
  o.textContent = text;
  select.appendChild(o);
};
option(statusFilter, "", "alle");
statuses.forEach((s, i) => {
  if (points.some((p) => p.s === i)) option(statusFilter, String(i), s[0]);
});
option(flagFilter, "", "alle");
option(flagFilter, "*", "mit Auffälligkeiten");
// The flags' kinds come as codes, their words from one table: the filter compares codes.
const flagsOf = (p) => p.fc || [];
data.flags.forEach((word, code) => {
  if (points.some((p) => flagsOf(p).includes(code))) option(flagFilter, String(code), word);
});
function visible(p) {
  if (statusFilter.value !== "" && p.s !== +statusFilter.value) return false;
  if (flagFilter.value === "*" && flagsOf(p).length === 0) return false;
  if (flagFilter.value !== "" && flagFilter.value !== "*" &&
      !flagsOf(p).includes(+flagFilter.value))
    return false;
  const text = search.value.trim().toLowerCase();
  return text === "" || p.n.toLowerCase().includes(text);
}
let listed = [];  // the rows that pass the filters, in table order
let rowHeight = 21;
function render() {
  const first = Math.max(0, Math.floor(scroller.scrollTop / rowHeight) - 10);
  const end =
      Math.min(listed.length, first + Math.ceil((scroller.clientHeight || 440) / rowHeight) + 20);
  // Rows leaving the document take the focus with them: it stays in the table, on the selected
  // row where that is in view, else on the scroller, so that the keys go on working.
  const focused = scroller.contains(document.activeElement);
  const fragment = document.createDocumentFragment();
  for (let k = first; k < end; ++k)
    fragment.appendChild(rowOf(listed[k]));
  pointsTable.style.top = first * rowHeight + "px";
  body.replaceChildren(fragment);
  if (focused && !scroller.contains(document.activeElement)) {
    const row =
        selected >= 0 && rows[selected] && rows[selected].isConnected ? rows[selected] : scroller;
    row.focus({preventScroll: true});
  }
  if (body.firstElementChild) {
    const height = body.firstElementChild.getBoundingClientRect().height;
    if (height > 0 && Math.abs(height - rowHeight) > 0.01) {
      rowHeight = height;
      sizer.style.height = listed.length * rowHeight + "px";
      render();
    }
  }
}
function fill() {
  listed = order.filter((i) => visible(points[i]));
  sizer.style.height = listed.length * rowHeight + "px";
  render();
  element("shown").textContent = listed.length + " von " + points.length + " Messstellen";
}
// Scrolls a listed point's row into view; its row, or none.
function reveal(index) {
  const k = listed.indexOf(index);
  if (k < 0) return null;
  const top = k * rowHeight;
  if (top < scroller.scrollTop)
    scroller.scrollTop = top;
  else if (top + rowHeight > scroller.scrollTop + scroller.clientHeight)
    scroller.scrollTop = top + rowHeight - scroller.clientHeight;
  render();
  return rows[index];
}
scroller.addEventListener("scroll", render);
[statusFilter, flagFilter].forEach((s) => s.addEventListener("change", fill));
search.addEventListener("input", fill);
body.addEventListener("click", (e) => {
  const row = e.target.closest("tr");
  if (row) select(+row.dataset.index, false);
});
// The keys move the selection through the listed rows, and the table scrolls with it. The keys
// are taken by the scroller, which keeps them when the rows in view are replaced.
scroller.addEventListener("keydown", (e) => {
  const row = e.target.closest && e.target.closest("tr");
  const from = row ? +row.dataset.index : selected;
  const k = listed.indexOf(from);
  const page = Math.max(1, Math.floor(scroller.clientHeight / rowHeight) - 1);
  const moves = {
    ArrowDown: k + 1,
    ArrowUp: k - 1,
    PageDown: k + page,
    PageUp: k - page,
    Home: 0,
    End: listed.length - 1,
    Enter: k,
    " ": k
  };
  if (!(e.key in moves) || listed.length === 0) return;
  e.preventDefault();
  const next =
      Math.max(0, Math.min(listed.length - 1, k < 0 && e.key !== "End" ? 0 : moves[e.key]));
  select(listed[next], true);
  if (rows[listed[next]]) rows[listed[next]].focus({preventScroll: true});
});

// The hydrograph.
const chart = element("chart");
const svgNS = "http://www.w3.org/2000/svg";
const lineColours = ["#0072b2", "#d55e00", "#009e73", "#cc79a7", "#e69f00", "#56b4e9"];
function svg(name, attributes, text) {
  const node = document.createElementNS(svgNS, name);
  for (const key in attributes)
    node.setAttribute(key, attributes[key]);
  if (text !== undefined) node.textContent = text;
  chart.appendChild(node);
  return node;
}
function niceStep(span, count) {
  const raw = span / count, power = Math.pow(10, Math.floor(Math.log10(raw)));
  return [1, 2, 5, 10].map((f) => f * power).find((s) => s >= raw) || power * 10;
}
function numberTicks(min, max) {
  const step = niceStep(max - min, 6), ticks = [];
  for (let x = Math.ceil(min / step) * step; x < max; x += step)
    ticks.push(x);
  return ticks;
}
// Days, weeks, or the first of a month or a year, about six of them.
function dateTicks(min, max) {
  const span = max - min, ticks = [];
  const days = [1, 2, 7, 14].find((s) => span / s <= 6);
  if (days) {
    for (let x = Math.ceil(min / days) * days; x < max; x += days)
      ticks.push(x);
    return ticks;
  }
  const months =
      [1, 2, 3, 6, 12, 24, 60, 120, 240, 600, 1200].find((m) => span / (30.44 * m) <= 6) || 1200;
  const first = new Date(min * 86400000);
  let month = first.getUTCFullYear() * 12 + first.getUTCMonth() + 1;
  month = Math.ceil(month / months) * months;
  for (;; month += months) {
    const x = Date.UTC(Math.floor(month / 12), month % 12, 1) / 86400000;
    if (x >= max) break;
    ticks.push(x);
  }
  return ticks;
}
function drawChart(index) {
  chart.replaceChildren();
  element("legend").replaceChildren();
  const p = points[index];
  const info = element("info");
  info.replaceChildren();
  const title = document.createElement("b");
  title.textContent = p.n;
  info.appendChild(title);
  const facts = [
    statuses[p.s][0], p.k !== undefined ? "Knoten " + p.k : "",
    p.d !== undefined ? "Abstand " + comma(p.d, 2) : "", p.r + " Messwerte",
    p.g !== undefined ? p.g + " " + data.means : "", p.f ? "erstes Datum " + p.f : "",
    p.l ? "letztes Datum " + p.l : "", p.a ? "Auffälligkeiten: " + p.a : ""
  ].filter((t) => t);
  info.appendChild(document.createTextNode(" · " + facts.join(" · ")));
  // The points on the same node, drawn together.
  const shown = [index].concat(
      p.k === undefined || !usable(p) ?
          [] :
          points.map((q, i) => i)
              .filter((i) => i !== index && usable(points[i]) && points[i].k === p.k));
  const lines = shown.map((i) => ({index: i, s: series(i)})).filter((l) => l.s);
  if (lines.length === 0) {
    const why = document.createElement("div");
    why.textContent = data.refusal ? "Keine Ganglinie: " + data.refusal :
                                     "Keine Ganglinie: die Messstelle wurde nicht geschrieben.";
    info.appendChild(why);
    return;
  }
  if (shown.length > 1)
    info.appendChild(document.createTextNode(
        " · am selben Knoten: " + shown.slice(1).map((i) => points[i].n).join(", ")));
  const byDate = lines.every((l) => l.s.day.every((d) => d !== null));
  const xs = (l) => byDate ? l.s.day : l.s.reading;
  let minX = Infinity, maxX = -Infinity, minY = Infinity, maxY = -Infinity;
  lines.forEach((l) => {
    xs(l).forEach((x) => {
      minX = Math.min(minX, x);
      maxX = Math.max(maxX, x);
    });
    l.s.value.concat(byDate && l.s.means ? l.s.means.value : []).forEach((v) => {
      minY = Math.min(minY, v);
      maxY = Math.max(maxY, v);
    });
    // The ends of the time axis: the earliest and the latest readable day, also of a curve that
    // is thinned, or whose dates go backwards.
    const q = points[l.index];
    if (byDate && q.e !== undefined) {
      minX = Math.min(minX, q.e);
      maxX = Math.max(maxX, q.z);
    }
  });
  if (maxX === minX) {
    minX -= 1;
    maxX += 1;
  }
  if (maxY === minY) {
    minY -= 1;
    maxY += 1;
  }
  const padY = (maxY - minY) * 0.05;
  minY -= padY;
  maxY += padY;
  const left = 60, right = 785, top = 10, bottom = 300;
  const px = (x) => left + (x - minX) / (maxX - minX) * (right - left);
  const py = (y) => bottom - (y - minY) / (maxY - minY) * (bottom - top);
  svg("line", {x1: left, y1: bottom, x2: right, y2: bottom, class: "axis"});
  svg("line", {x1: left, y1: top, x2: left, y2: bottom, class: "axis"});
  const yStep = niceStep(maxY - minY, 6);
  const places = Math.max(0, Math.min(4, -Math.floor(Math.log10(yStep))));
  for (let y = Math.ceil(minY / yStep) * yStep; y <= maxY; y += yStep) {
    svg("line", {x1: left - 4, y1: py(y), x2: left, y2: py(y), class: "axis"});
    svg("text", {x: left - 6, y: py(y) + 4, "text-anchor": "end"}, comma(y, places));
  }
  // The x axis: its ends name the first and the last date (or reading), ticks between.
  const label = (x) => byDate ? dayText(x) : String(x);
  svg("text", {x: left, y: bottom + 16, "text-anchor": "start", class: "end"}, label(minX));
  svg("text", {x: right, y: bottom + 16, "text-anchor": "end", class: "end"}, label(maxX));
  for (const x of byDate ? dateTicks(minX, maxX) : numberTicks(minX, maxX)) {
    const at = px(x);
    if (at - left < 80 || right - at < 80) continue;
    svg("line", {x1: at, y1: bottom, x2: at, y2: bottom + 4, class: "axis"});
    svg("text", {x: at, y: bottom + 16, "text-anchor": "middle"}, label(x));
  }
  svg("text", {x: (left + right) / 2, y: 334, "text-anchor": "middle"},
      byDate ? "Datum" : "Messwert-Nr. (nicht jedes Datum ist als TT.MM.JJJJ lesbar)");
  svg("text", {
    x: 12,
    y: (top + bottom) / 2,
    "text-anchor": "middle",
    class: "valueaxis",
    transform: "rotate(-90 12 " + (top + bottom) / 2 + ")"
  },
      "Messwert");
  const legend = element("legend");
  // Below the chart, so that it covers no curve; in the curve's colour.
  const addEntry = (text, colour) => {
    const entry = document.createElement("span");
    const key = document.createElement("span");
    key.className = "key";
    key.style.background = colour;
    entry.appendChild(key);
    entry.appendChild(document.createTextNode(text));
    entry.style.color = colour;
    legend.appendChild(entry);
  };
  // The means, drawn by date only: a curve drawn by reading number has no place for them.
  const withMeans = byDate && lines.some((l) => l.s.means);
  lines.forEach((l, k) => {
    const x = xs(l);
    const colour = lineColours[(withMeans ? 2 * k : k) % lineColours.length];
    const polyline = (days, values, stroke, kind) => svg("polyline", {
      points: values.map((v, i) => px(days[i]).toFixed(1) + "," + py(v).toFixed(1)).join(" "),
      class: kind,
      stroke: stroke,
      "data-name": points[l.index].n
    });
    polyline(x, l.s.value, colour, "line");
    const name = points[l.index].n;
    if (lines.length > 1 || withMeans) addEntry(name, colour);
    if (!withMeans || !l.s.means) return;
    const meanColour = lineColours[(2 * k + 1) % lineColours.length];
    polyline(l.s.means.day, l.s.means.value, meanColour, "line means");
    addEntry(lines.length > 1 ? data.means + " " + name : data.means, meanColour);
  });
}

function select(index, reveal_row) {
  if (selected >= 0 && rows[selected]) rows[selected].classList.remove("selected");
  selected = index;
  rowOf(index).classList.add("selected");
  if (reveal_row) reveal(index);
  drawChart(index);
  draw();
}

// For the tests: where a point is on the map, relative to the canvas.
window.knotpegView = {
  screenOf: (name) => {
    const i = points.findIndex((p) => p.n === name);
    return i < 0 ? null : {x: screenX(points[i].x), y: screenY(points[i].y)};
  },
  selected: () => (selected >= 0 ? points[selected].n : null),
  view: () =>
      ({x: view.x, y: view.y, scale: view.scale, w: canvas.clientWidth, h: canvas.clientHeight}),
};
fitAll(true);
fill();
draw();
})();
