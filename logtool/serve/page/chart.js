// SPDX-License-Identifier: MIT
// The two panels of picdem-log serve's page, temperature and light on one
// time axis: the server's ticks, saturation shaded, gaps as gaps,
// reconnections marked, zoom by dragging and back by double-click. page.js
// hands in what it knows and what it does with a zoom.
'use strict';
window.picdemChart = function (page) {
  const { $, localText, duration, fixed, text } = page;
  let charts = null;
  let syncing = false; // set while the page itself moves the charts
  let moved = 0; // the timer that loads a panned range

  function zoomed(from, to) {
    if (!syncing) page.zoomTo(from, to);
  }
  function goBack(g) {
    if (g.isZoomed('y')) { syncing = true; g.resetZoom(); syncing = false; }
    page.back();
  }

  // Saturated slots shaded in the light panel, reconnections as dashed lines in both.
  function underlay(ctx, area, g, saturation) {
    const data = page.data();
    if (!data) return;
    const width = data.raw ? (page.latest().interval_s || 1) * 1000 : data.step_ms;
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
  const ticker = () => {
    const data = page.data();
    return data ? data.ticks.map((k) => ({ v: k.t, label: escape(k.label).replace(/\n/g, '<br>') })) : [];
  };

  function hover(event, x, points, index) {
    const data = page.data();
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
      zoomCallback: zoomed, highlightCallback: hover, unhighlightCallback: unhover,
      drawCallback(g) { // a pan or pinch in one chart moves the other along, and then loads the range
        if (!charts || syncing) return;
        const other = g === charts.temperature ? charts.light : charts.temperature;
        const range = g.xAxisRange();
        if (range[0] === page.view().from && range[1] === page.view().to) return;
        syncing = true; other.updateOptions({ dateWindow: range }); syncing = false;
        clearTimeout(moved);
        moved = setTimeout(() => page.zoomTo(...g.xAxisRange()), 400);
      },
      axes: {
        x: { ticker, axisLabelWidth: 76, axisLabelFontSize: 12, valueFormatter: (t) => localText(t, true) },
        y: { axisLabelWidth: 44, axisLabelFontSize: 12 },
      },
      dateWindow: [page.view().from, page.view().to],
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
    window.picdem = { charts, view: page.view, data: page.data, pending: page.pending };
  }

  function draw() {
    const data = page.data();
    const view = page.view();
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
  // As many points as the panels are wide.
  const width = () => (charts ? charts.temperature.getArea().w : $('temperature-chart').clientWidth - 54);
  return { draw, drawn: () => charts !== null, width };
};
