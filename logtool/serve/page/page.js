// SPDX-License-Identifier: MIT
// The page of picdem-log serve: the newest record, temperature and light on
// one time axis in the log's local time, and the days of the shown range.
'use strict';
(function () {
  const DAY = 86400e3;
  const SPANS = { hour: 3600e3, day: DAY, week: 7 * DAY, month: 30 * DAY, year: 365 * DAY, all: null };
  const $ = (id) => document.getElementById(id);
  let latest = null; // the newest record, as /api/latest and /api/events give it
  let latestAt = 0; // performance.now() when it came: its age counts on from age_s
  let view = null; // { from, to, span, follow, button }: what the charts show
  let data = null; // the last /api/series answer, with records appended live
  let charts = null;
  let asked = 0; // the newest request: answers to older ones are dropped
  let answered = 0;
  let syncing = false; // set while the page itself moves the charts
  let moved = 0; // the timer that loads a panned range
  const earlier = []; // views before each zoom, for double-click

  async function get(path, params) {
    const answer = await fetch(path + (params ? '?' + new URLSearchParams(params) : ''));
    const body = await answer.json();
    if (!answer.ok) throw new Error(body.error || answer.statusText);
    return body;
  }
  const pad = (n) => String(n).padStart(2, '0');
  const fixed = (v, digits) => (v === null || v === undefined ? '–' : v.toFixed(digits));
  const text = (v) => (v === null || v === undefined ? '–' : String(v));
  function duration(s) {
    if (s < 120) return `${Math.floor(s)} s`;
    if (s < 7200) return `${Math.floor(s / 60)} minutes`;
    return s < 2 * 86400 ? `${Math.floor(s / 3600)} hours` : `${Math.floor(s / 86400)} days`;
  }

  // An instant as the log's local time shows it, from the offsets the series gave.
  function localText(t, seconds) {
    const offsets = (data && data.offsets) || [];
    let offset = offsets.length ? offsets[0][1] : 0;
    for (const [at, value] of offsets) if (at <= t) offset = value;
    const wall = new Date(t + offset * 1000).toISOString().replace('T', ' ').slice(0, seconds ? 19 : 16);
    const minutes = Math.abs(offset) / 60;
    return `${wall} UTC${offset < 0 ? '−' : '+'}${pad(Math.floor(minutes / 60))}:${pad(minutes % 60)}`;
  }

  function showNow() {
    const known = latest && latest.utc !== null;
    $('host').textContent = known && latest.host ? `on ${latest.host}` : '';
    $('temperature').textContent = known ? `${fixed(latest.temperature, 1)} °C` : '–';
    $('light').textContent = !known ? '–' : latest.light === null ? 'unknown range' : `${latest.light}${latest.saturated ? ' (saturated)' : ''}`;
    $('last-time').textContent = known ? latest.time_text : 'no record yet';
    document.title = known ? `${fixed(latest.temperature, 1)} °C – picdem-logger` : 'picdem-logger';
    showAge();
  }
  // The logger counts as stopped after three of its usual intervals (at least 5 s) without a record.
  function showAge() {
    const known = latest && latest.utc !== null;
    const age = known ? latest.age_s + (performance.now() - latestAt) / 1000 : 0;
    const limit = latest && latest.interval_s ? Math.max(3 * latest.interval_s, 5) : 300;
    $('age').textContent = known ? `${duration(Math.max(age, 0))} ago` : '';
    $('stale').hidden = !(known && age > limit);
    $('stale').textContent = `No record for ${duration(age)}: the logger seems to have stopped` +
      (latest && latest.interval_s ? ` (it writes one every ${latest.interval_s} s).` : '.');
  }

  function setView(next, remember) {
    if (next.to - next.from < 60e3) next.from = next.to - 60e3;
    if (remember && view) earlier.push(view);
    view = next;
    for (const button of document.querySelectorAll('#ranges button')) {
      button.setAttribute('aria-pressed', String(button.dataset.range === view.button));
    }
    load();
  }
  function pick(name, remember) {
    if (!latest || latest.utc === null) return;
    const to = latest.last_utc !== null ? latest.last_utc : latest.utc;
    const span = SPANS[name];
    setView({ from: span ? to - span : latest.first_utc, to, span, follow: true, button: name }, remember);
  }
  function zoomTo(from, to) {
    if (syncing || !view || (Math.round(from) === view.from && Math.round(to) === view.to)) return;
    setView({ from: Math.round(from), to: Math.round(to), span: null, follow: false, button: null }, true);
  }
  function goBack(g) {
    if (g.isZoomed('y')) { syncing = true; g.resetZoom(); syncing = false; }
    const previous = earlier.pop();
    if (previous && previous.button) pick(previous.button, false);
    else if (previous) setView(previous, false);
    else draw();
  }

  async function load() {
    const mine = ++asked;
    const width = charts ? charts.temperature.getArea().w : $('temperature-chart').clientWidth - 54;
    const range = { from: view.from, to: view.to };
    try {
      const points = Math.max(2, Math.min(5000, Math.round(width)));
      const [series, days] = await Promise.all([
        get('/api/series', { ...range, points }), get('/api/summary', range)]);
      if (mine !== asked) return;
      answered = mine;
      $('problem').hidden = true;
      data = series;
      draw();
      showDays(days.rows);
    } catch (error) {
      if (mine !== asked) return;
      answered = mine;
      $('problem').textContent = `The server did not answer as expected: ${error.message}`;
      $('problem').hidden = false;
    }
  }

  // A live record joins the last slot it falls into, or starts one (after a gap where records were missing).
  function append(r) {
    const rows = data.rows;
    const last = rows[rows.length - 1];
    const step = data.raw ? 0 : data.step_ms;
    const usual = Math.max(step, (latest.interval_s || 0) * 1000);
    const t = r.temperature;
    const light = r.light;
    if (last && step && last[7] > 0 && r.utc < last[0] + step) {
      const n = last[7];
      last[1] = Math.min(last[1], t);
      last[2] = Math.round(((last[2] * n + t) / (n + 1)) * 10) / 10;
      last[3] = Math.max(last[3], t);
      if (light !== null) {
        last[4] = last[4] === null ? light : Math.min(last[4], light);
        last[5] = last[5] === null ? light : Math.max(last[5], light);
      }
      last[6] += r.saturated ? 1 : 0;
      last[7] = n + 1;
      return;
    }
    if (last && usual && r.utc - last[0] > 3 * usual + step) rows.push([last[0] + 1, null, null, null, null, null, 0, 0]);
    const start = step && last ? last[0] + Math.floor((r.utc - last[0]) / step) * step : r.utc;
    rows.push([start, t, t, t, light, light, r.saturated ? 1 : 0, 1]);
  }
  function onRecord(r) {
    latest = r;
    latestAt = performance.now();
    showNow();
    if (!view) { pick('day', false); return; }
    if (!view.follow || !data) return;
    view.to = r.utc;
    view.from = view.span ? r.utc - view.span : r.first_utc;
    // Now and then the whole range anew, for its ticks and slots; in between, the record alone.
    if (r.utc - data.to > (view.to - view.from) / 50) { load(); return; }
    append(r);
    draw();
  }

  // Saturated slots shaded in the light panel, reconnections as dashed lines in both.
  function underlay(ctx, area, g, saturation) {
    if (!data) return;
    const width = data.raw ? (latest.interval_s || 1) * 1000 : data.step_ms;
    ctx.save();
    if (saturation) { // one rectangle for each run of saturated slots, so that no seams show
      ctx.fillStyle = 'rgba(230, 140, 0, 0.35)';
      let start = null;
      data.rows.forEach((row, i) => {
        if (row[6] > 0 && start === null) start = row[0];
        const next = data.rows[i + 1];
        if (start === null || (next && next[6] > 0 && next[0] <= row[0] + width)) return;
        const x = g.toDomXCoord(start);
        ctx.fillRect(x, area.y, Math.max(g.toDomXCoord(row[0] + width) - x, 2), area.h);
        start = null;
      });
    }
    ctx.strokeStyle = '#555';
    ctx.setLineDash([4, 3]);
    for (const t of data.reconnections) {
      const x = Math.round(g.toDomXCoord(t)) + 0.5;
      ctx.beginPath(); ctx.moveTo(x, area.y); ctx.lineTo(x, area.y + area.h); ctx.stroke();
    }
    ctx.restore();
  }
  const escape = (s) => s.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
  const ticker = () => (data ? data.ticks.map((k) => ({ v: k.t, label: escape(k.label).replace(/\n/g, '<br>') })) : []);

  function hover(event, x, points, index) {
    const row = data && data.rows[index];
    if (!row) return;
    const other = this === charts.temperature ? charts.light : charts.temperature;
    other.setSelection(index);
    const band = (low, mid, high, unit) => (low === high ? `${mid}${unit}` : `${mid}${unit} (${low} to ${high})`);
    const parts = [localText(x, true)];
    parts.push(row[2] === null ? 'no record' : `${band(row[1], fixed(row[2], 1), row[3], ' °C')}`);
    if (row[7] > 0) parts.push(row[5] === null ? 'light unknown' : `light ${row[4] === row[5] ? row[5] : `${text(row[4])} to ${row[5]}`}`);
    if (!data.raw) parts.push(`${row[7]} records`);
    if (row[6] > 0) parts.push(data.raw ? 'saturated' : `${row[6]} saturated`);
    $('legend').textContent = parts.join(' · ');
  }
  const hint = $('legend').textContent;
  function unhover() {
    for (const g of Object.values(charts)) g.clearSelection();
    $('legend').textContent = hint;
  }

  function makeCharts(temperature, light) {
    // dygraphs' own legend writes style attributes, which the page's CSP refuses: #legend takes its place.
    Dygraph.PLUGINS = Dygraph.PLUGINS.filter((p) => p !== Dygraph.Plugins.Legend);
    const model = Object.assign({}, Dygraph.defaultInteractionModel, {
      dblclick(event, g, context) {
        if (context.cancelNextDblclick) { context.cancelNextDblclick = false; return; }
        goBack(g);
      },
    });
    const common = {
      customBars: true, connectSeparatedPoints: false, strokeWidth: 1.5, fillAlpha: 0.3,
      xAxisHeight: 36, interactionModel: model,
      zoomCallback: zoomTo, highlightCallback: hover, unhighlightCallback: unhover,
      drawCallback(g) { // a pan or pinch in one chart moves the other along, and then loads the range
        if (!charts || syncing) return;
        const other = g === charts.temperature ? charts.light : charts.temperature;
        const range = g.xAxisRange();
        if (range[0] === view.from && range[1] === view.to) return;
        syncing = true; other.updateOptions({ dateWindow: range }); syncing = false;
        clearTimeout(moved);
        moved = setTimeout(() => zoomTo(...g.xAxisRange()), 400);
      },
      axes: {
        x: { ticker, axisLabelWidth: 76, axisLabelFontSize: 12, valueFormatter: (t) => localText(t, true) },
        y: { axisLabelWidth: 44, axisLabelFontSize: 12 },
      },
      dateWindow: [view.from, view.to],
    };
    charts = {
      temperature: new Dygraph($('temperature-chart'), temperature, {
        ...common, labels: ['time', 'temperature'], colors: ['#b3261e'],
        underlayCallback: (ctx, area, g) => underlay(ctx, area, g, false) }),
      light: new Dygraph($('light-chart'), light, {
        ...common, labels: ['time', 'light'], colors: ['#1d5fa6'],
        underlayCallback: (ctx, area, g) => underlay(ctx, area, g, true) }),
    };
    // For the console and the browser test.
    window.picdem = { charts, view: () => view, data: () => data, pending: () => asked !== answered };
  }

  function draw() {
    const rows = data.rows.length ? data.rows : [[view.from, null, null, null, null, null, 0, 0], [view.to, null, null, null, null, null, 0, 0]];
    const temperature = rows.map((r) => [r[0], r[2] === null ? null : [r[1], r[2], r[3]]]);
    const light = rows.map((r) => [r[0], r[5] === null ? null : [r[4] === null ? r[5] : r[4], r[5], r[5]]]);
    $('axis-label').textContent = data.axis_label;
    $('shown').textContent = `Shown: ${localText(view.from)} to ${localText(view.to)}` +
      (data.raw ? ', every record' : `, in steps of ${duration(data.step_ms / 1000)}`);
    if (!charts) { makeCharts(temperature, light); return; }
    syncing = true;
    charts.temperature.updateOptions({ file: temperature, dateWindow: [view.from, view.to] });
    charts.light.updateOptions({ file: light, dateWindow: [view.from, view.to] });
    syncing = false;
  }

  function showDays(rows) {
    const hm = (s) => `${Math.floor(s / 3600)}:${pad(Math.floor((s % 3600) / 60))}`;
    const body = $('summary');
    body.replaceChildren();
    for (const r of rows) {
      const cells = [r.from === r.to ? r.from : `${r.from} to ${r.to}`, r.records, text(r.first), text(r.last),
        fixed(r.coldest, 1), fixed(r.mean, 1), fixed(r.warmest, 1), text(r.darkest), text(r.brightest),
        r.saturated, r.reconnections, hm(r.without_records_s)];
      const tr = body.insertRow();
      cells.forEach((cell, i) => { const td = document.createElement(i ? 'td' : 'th'); td.textContent = cell; tr.append(td); });
      tr.firstChild.scope = 'row';
    }
  }

  function listen() {
    const source = new EventSource('/api/events');
    let opened = 0;
    source.addEventListener('record', (event) => onRecord(JSON.parse(event.data)));
    source.addEventListener('reconnection', (event) => {
      const d = JSON.parse(event.data);
      const t = typeof d === 'number' ? d : d && d.utc;
      if (data && typeof t === 'number') { data.reconnections.push(t); if (charts) draw(); }
    });
    source.addEventListener('error', () => { $('offline').hidden = false; });
    source.addEventListener('open', () => {
      $('offline').hidden = true;
      if (opened++ > 0) start(); // records may have come while the page was away
    });
  }
  async function start() {
    try {
      latest = await get('/api/latest');
      latestAt = performance.now();
      showNow();
      if (latest.utc === null) return;
      if (view && !view.button) load();
      else pick(view ? view.button : 'day', false);
    } catch (error) {
      $('problem').textContent = `The server did not answer as expected: ${error.message}`;
      $('problem').hidden = false;
    }
  }

  for (const button of document.querySelectorAll('#ranges button')) {
    button.addEventListener('click', () => pick(button.dataset.range, true));
  }
  setInterval(showAge, 1000);
  let resized = 0; // a new width wants as many points and ticks as it has room for
  window.addEventListener('resize', () => { clearTimeout(resized); resized = setTimeout(() => view && load(), 300); });
  listen();
  start();
})();
