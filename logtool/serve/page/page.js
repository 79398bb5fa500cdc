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
  // The newest request, the newest answered (older answers are dropped), the live records since the newest request (its answer may predate them).
  let [asked, answered, arrived] = [0, 0, []];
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
  const complain = (error) => { $('problem').textContent = `The server did not answer as expected: ${error.message}`; $('problem').hidden = false; };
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
    if (!view || (Math.round(from) === view.from && Math.round(to) === view.to)) return;
    setView({ from: Math.round(from), to: Math.round(to), span: null, follow: false, button: null }, true);
  }
  function back() {
    const previous = earlier.pop();
    if (previous && previous.button) pick(previous.button, false);
    else if (previous) setView(previous, false);
    else chart.draw();
  }

  async function load() {
    const mine = ++asked;
    arrived = [];
    const width = chart.width();
    const range = { from: view.from, to: view.to };
    try {
      const points = Math.max(2, Math.min(5000, Math.round(width)));
      const [series, days] = await Promise.all([
        get('/api/series', { ...range, points }), get('/api/summary', range)]);
      if (mine !== asked) return;
      answered = mine;
      $('problem').hidden = true;
      data = series;
      for (const r of arrived.splice(0)) if (r.utc > data.to) append(r);
      chart.draw();
      showDays(days.rows);
    } catch (error) {
      if (mine !== asked) return;
      answered = mine;
      complain(error);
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
    if (asked !== answered) arrived.push(r);
    view.to = r.utc;
    view.from = view.span ? r.utc - view.span : r.first_utc;
    // Now and then the whole range anew, for its ticks and slots; in between, the record alone.
    if (r.utc - data.to > (view.to - view.from) / 50) { load(); return; }
    append(r);
    chart.draw();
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
      if (data && typeof t === 'number') { data.reconnections.push(t); if (chart.drawn()) chart.draw(); }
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
      complain(error);
    }
  }

  const chart = window.picdemChart({ $, localText, duration, fixed, text, zoomTo, back,
    view: () => view, data: () => data, latest: () => latest, pending: () => asked !== answered });
  for (const b of document.querySelectorAll('#ranges button')) b.addEventListener('click', () => pick(b.dataset.range, true));
  setInterval(showAge, 1000);
  let resized = 0; // a new width wants as many points and ticks as it has room for
  window.addEventListener('resize', () => { clearTimeout(resized); resized = setTimeout(() => view && load(), 300); });
  listen();
  start();
})();
