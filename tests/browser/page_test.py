#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The page of picdem-log serve in a real headless chromium, against the real
server on loopback ports: what it draws, what it asks for, what it does live.

Usage: page_test.py --picdem-log PATH --out DIR [--screenshots DIR]
Exit status 0 when every check passes, 1 when one fails, 77 (skipped) when
chromium or chromedriver is not installed."""
import argparse
import datetime
import json
import os
import sys
import tempfile
import time
import traceback
import urllib.request
import zoneinfo

import logs
from browser import Browser, Server, wait_for

ZONE = "Europe/Berlin"
BERLIN = zoneinfo.ZoneInfo(ZONE)
SPANS_MS = {"hour": 3600e3, "day": 86400e3, "week": 7 * 86400e3, "month": 30 * 86400e3,
            "year": 365 * 86400e3}


def series_requests(browser):
    return [r for r in browser.requests() if r["path"] == "/api/series"]


def check_loads(browser, log):
    browser.wait_drawn()
    browser.assert_no_console_error()
    # Records come every second: for three of them, no warning.
    watched = time.monotonic()
    while time.monotonic() - watched < 3:
        assert browser.run("return document.getElementById('stale').hidden"), \
            "the no-record warning shows while records come every second"
        time.sleep(0.1)
    shown = browser.run("return document.getElementById('temperature').textContent")
    assert shown.endswith(" °C"), f"no current temperature: {shown!r}"
    view = browser.run("return picdem.view()")
    assert view["button"] == "day" and view["to"] - view["from"] == SPANS_MS["day"], view


def check_gap_and_saturation(browser, log):
    """In the day's view the twenty minutes without records are a gap in both
    panels, and slots around noon hold saturated readings."""
    rows = browser.run("return picdem.charts.temperature.rawData_")
    light = browser.run("return picdem.charts.light.rawData_")
    data = browser.run("return picdem.data()")
    step = max(data["step_ms"], 1000)
    gap = (log.gap[0] * 1000, log.gap[1] * 1000)
    for name, chart in (("temperature", rows), ("light", light)):
        assert any(r[1] is None for r in chart if gap[0] - step <= r[0] <= gap[1]), f"no gap in {name} in {gap}"
        inside = [r for r in chart if gap[0] + step <= r[0] < gap[1] - step and r[1] is not None]
        assert not inside, f"{name}: points inside the gap {gap}: {inside[:3]}"
        around = [r for r in chart if log.first * 1000 + step <= r[0] < gap[0] - step or r[0] > gap[1] + step]
        holes = [r for r in around if r[1] is None]
        assert not holes, f"{name}: a gap where records are: {holes[:3]}"
    saturated = [r for r in data["rows"] if r[6] > 0]
    assert saturated, "no saturated slot in the day's view"
    # The light panel's canvas just under its top edge (in one readback): shaded in a run of
    # saturated slots, bare (transparent) elsewhere.
    hot, cold = browser.run("""
        const g = picdem.charts.light, rows = picdem.data().rows, area = g.getArea();
        const x = (row) => Math.round(g.toDomXCoord(row[0]));
        const ticks = picdem.data().ticks.map((tick) => g.toDomXCoord(tick.t));
        const clear = (row) => x(row) > area.x + 5 && x(row) < area.x + area.w - 5
            && ticks.every((t) => Math.abs(t - x(row)) > 3);
        const inside = (test) => {
            const all = rows.filter((r, i) => i > 0 && i + 1 < rows.length && test(rows[i - 1]) && test(r) && test(rows[i + 1]) && clear(r));
            return all[Math.floor(all.length / 2)];
        };
        const strip = g.hidden_ctx_.getImageData(0, Math.round(area.y + 2), g.hidden_.width, 1).data;
        const pixel = (row) => Array.from(strip.slice(4 * x(row), 4 * x(row) + 4));
        return [pixel(inside((r) => r[6] > 0)), pixel(inside((r) => r[6] === 0 && r[7] > 0))];""")
    assert hot[3] > 50 and hot[0] > hot[1] > hot[2], f"a saturated slot is not shaded: {hot}"
    assert cold[3] < 20, f"an unsaturated slot is shaded: {cold}"
    assert len(data["reconnections"]) == 1, data["reconnections"]


def check_range_buttons(browser, log):
    for name in ["hour", "week", "month", "year", "all", "day"]:
        browser.clear_requests()
        clicked = time.monotonic()
        browser.click(f"#ranges button[data-range='{name}']")
        request = wait_for(lambda: (series_requests(browser) or [None])[0], f"a series request for {name}")
        latest_ms = browser.run("return picdem.view().to")
        # Records that came since the click have moved the view on by about as much as has passed.
        moved_ms = (time.monotonic() - clicked + 2) * 1000
        frm, to = int(request["from"]), int(request["to"])
        assert 0 <= latest_ms - to <= moved_ms and log.first * 1000 <= to <= time.time() * 1000, \
            f"{name}: the range does not end at the newest record {latest_ms}: {request}"
        if name == "all":
            assert frm == log.first * 1000, f"all: from {frm}, the first record is {log.first * 1000}"
        else:
            assert to - frm == SPANS_MS[name], f"{name}: asked for {to - frm} ms"
        pressed = browser.run("return [...document.querySelectorAll('#ranges [aria-pressed=true]')]"
                              ".map((b) => b.dataset.range)")
        assert pressed == [name], pressed
        browser.wait_drawn()
        # Records that came since then have moved the window on.
        window = browser.run("return picdem.charts.light.xAxisRange()")
        assert window[1] >= to and window[1] - window[0] == to - frm or name == "all" and window[0] == frm, \
            f"{name}: the chart shows {window}, asked for {[frm, to]}"


def check_drag_zooms(browser, log):
    before = browser.run("return [picdem.charts.temperature.xAxisRange(), picdem.data().step_ms]")
    browser.clear_requests()
    browser.drag("#temperature-chart", 0.55, 0.85)
    request = wait_for(lambda: (series_requests(browser) or [None])[0], "a series request after a drag")
    browser.wait_drawn()
    after = browser.run("return [picdem.charts.temperature.xAxisRange(), picdem.charts.light.xAxisRange(),"
                        " picdem.data(), Math.round(picdem.charts.temperature.getArea().w)]")
    window, light_window, data, width = after
    assert window[1] - window[0] < (before[0][1] - before[0][0]) / 2, f"not zoomed: {before[0]} to {window}"
    assert light_window == window, f"the panels disagree: {window} and {light_window}"
    assert [int(request["from"]), int(request["to"])] == window, f"asked {request}, shows {window}"
    assert int(request["points"]) == width, f"{request['points']} points for a panel {width} px wide"
    assert data["raw"] or data["step_ms"] < before[1], f"no finer data: {before[1]} then {data['step_ms']} ms"
    browser.double_click("#light-chart")
    browser.wait_for_page(lambda: browser.run("return picdem.view().button") == "day", "double-click back to the day")
    browser.wait_drawn()
    back = browser.run("return picdem.charts.temperature.xAxisRange()")
    assert back[1] - back[0] == SPANS_MS["day"], f"double-click left {back}"


def check_live_record(browser, log):
    """A record appended to the log reaches the page over the event stream:
    shown as the current reading and in the chart, with no new look at
    /api/latest (which only a page that lost its stream makes). It comes
    while the answer to a request made before it is still on its way, and
    that answer must not wipe it from the chart. How soon it comes is the
    benchmark's to measure; the time is printed here."""
    browser.clear_requests()
    browser.run("window.holding = true")
    browser.click("#ranges button[data-range='day']")
    wait_for(lambda: series_requests(browser), "the day's series asked for")
    log.special = (27.3, 777)
    wait_for(lambda: log.special_written, "the test's record written")
    utc, written = log.special_written
    wait_for(lambda: browser.run("return document.getElementById('temperature').textContent") == "27.3 °C",
             "the new record shown")
    print(f"     the record showed {time.monotonic() - written:.2f} s after it was written", flush=True)
    browser.run("window.release()")
    browser.wait_drawn()
    wait_for(lambda: browser.run("return picdem.data().rows.some((r) => r[0] <= arguments[0] &&"
                                 " r[0] + Math.max(picdem.data().step_ms, 1) > arguments[0] && r[3] >= 27.3)",
                                 utc * 1000), "the new record in the chart")
    assert browser.run("return picdem.charts.temperature.xAxisRange()[1]") >= utc * 1000
    fetched = [r["path"] for r in browser.requests() if r["path"] == "/api/latest"]
    assert not fetched, f"the page fetched {fetched}: the record did not come over its event stream"


def check_screenshots(browser, log, shots):
    """At a desk's and at a phone's width: as many points as the panel is
    wide, nothing wider than the window, and the pictures."""
    browser.move_away()
    for name, width in [("serve-wide.png", 1280), ("serve-phone.png", 375)]:
        browser.viewport(width, 800)
        wait_for(lambda: int(series_requests(browser)[-1]["points"]) ==
                 browser.run("return Math.round(picdem.charts.temperature.getArea().w)"),
                 f"a series request as wide as the panel at {width} px")
        browser.wait_drawn()
        overflow = browser.run("return document.documentElement.scrollWidth")
        assert overflow <= width, f"the page is {overflow} px wide at {width} px"
        for chart in ("temperature-chart", "light-chart"):
            right = browser.run(f"return document.getElementById('{chart}').getBoundingClientRect().right")
            assert right <= width, f"{chart} ends at {right} px at {width} px"
        labels = browser.run("return [...document.querySelectorAll('#light-chart .dygraph-axis-label-x')]"
                             ".map((e) => { const r = e.parentNode.getBoundingClientRect();"
                             " return [r.left, r.right, e.innerText]; })")
        assert len(labels) >= 2, f"{len(labels)} time labels at {width} px"
        for one, next_one in zip(labels, labels[1:]):
            assert one[1] <= next_one[0], f"time labels overlap at {width} px: {one} and {next_one}"
        for folder in shots:
            browser.screenshot(os.path.join(folder, name))
    browser.viewport(1280, 800)


def check_stopped_logger(browser, log):
    """The warning comes after three intervals of 1 s (at least 5 s) without
    a record, and goes when records come again."""
    log.stop()
    stopped = time.monotonic()
    wait_for(lambda: not browser.run("return document.getElementById('stale').hidden"), "the no-record warning")
    assert time.monotonic() - stopped >= 4, f"warned {time.monotonic() - stopped:.1f} s after the last record"
    text = browser.text("#stale")
    assert text.startswith("No record for "), text
    log.start(catch_up=False)
    wait_for(lambda: browser.run("return document.getElementById('stale').hidden"),
             "the warning gone once records come again")
    log.stop()


def check_clock_change(browser, records):
    """A night into summer time, seen from a browser in New York: the points,
    the ticks the server chose, and a hovered instant in Berlin's time."""
    browser.wait_drawn()
    browser.click("#ranges button[data-range='all']")
    browser.wait_drawn()
    browser.assert_no_console_error()
    data = browser.run("return picdem.data()")
    rows = browser.run("return picdem.charts.temperature.rawData_")
    light = browser.run("return picdem.charts.light.rawData_")
    step = max(data["step_ms"], 1) if not data["raw"] else 1
    drawn = [(r, l) for r, l in zip(rows, light) if r[1] is not None]
    assert len(drawn) == len(records), f"{len(drawn)} points drawn for {len(records)} records"
    for (row, light_row), (utc, temperature, light_value, saturated) in zip(drawn, records):
        assert row[0] <= utc * 1000 < row[0] + step, f"a point at {row[0]} for the record at {utc}"
        assert abs(row[1][1] - temperature) < 0.05, f"{row[1]} for {temperature} °C at {utc}"
        assert (light_row[1] is None) == (light_value is None), f"light {light_row[1]} for {light_value}"
    saturated_rows = [r for r in data["rows"] if r[6] > 0]
    assert len(saturated_rows) == 1 and saturated_rows[0][0] <= records[30][0] * 1000, saturated_rows
    labels = browser.run("return [...document.querySelectorAll('#light-chart .dygraph-axis-label-x')]"
                         ".map((e) => e.innerText)")
    window = browser.run("return picdem.charts.light.xAxisRange()")
    # dygraphs leaves out a tick on the right edge.
    expected = [t["label"] for t in data["ticks"] if window[0] <= t["t"] < window[1]]
    assert labels == expected, f"ticks {labels}, the server's {expected}"
    assert browser.text("#axis-label") == data["axis_label"]
    # The table of days: the server's summary of the shown range, cell by cell.
    url = f"{browser.driver.current_url}api/summary?from={window[0]}&to={window[1]}"
    with urllib.request.urlopen(url) as answer:
        days = json.load(answer)["rows"]
    table = browser.run("return [...document.querySelectorAll('#summary tr')].map((tr) =>"
                        " [...tr.children].map((cell) => cell.textContent))")
    fixed = lambda v: "–" if v is None else f"{v:.1f}"
    expected = [[d["from"] if d["from"] == d["to"] else f"{d['from']} to {d['to']}", str(d["records"]), d["first"], d["last"], fixed(d["coldest"]), fixed(d["mean"]),
                 fixed(d["warmest"]), str(d["darkest"]), str(d["brightest"]), str(d["saturated"]),
                 str(d["reconnections"]), f"{d['without_records_s'] // 3600}:{d['without_records_s'] % 3600 // 60:02}"]
                for d in days]
    assert table == expected, f"the table of days {table}, the server's {expected}"
    for utc in (records[6][0], records[30][0]):  # 00:30 CET, 03:30 CEST
        x = browser.run("return picdem.charts.temperature.toDomXCoord(arguments[0])", utc * 1000)
        browser.hover("#temperature-chart", x)
        index = wait_for(lambda: browser.run("return picdem.charts.temperature.getSelection()") >= 0 or None,
                         "a hovered point")
        index = browser.run("return picdem.charts.temperature.getSelection()")
        at = rows[index][0] / 1000
        assert abs(at - utc) < 300, f"hovered {at}, aimed at {utc}"
        local = datetime.datetime.fromtimestamp(at, BERLIN)
        offset = local.strftime("%z")
        expected = local.strftime("%Y-%m-%d %H:%M:%S") + f" UTC{offset[0]}{offset[1:3]}:{offset[3:]}"
        legend = browser.text("#legend")
        assert legend.startswith(expected), f"legend {legend!r}, in Berlin {expected!r}"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--picdem-log", required=True)
    parser.add_argument("--out", required=True, help="folder for the screenshots and the servers' output")
    parser.add_argument("--screenshots", help="also write the screenshots here (docs/ for the README)")
    args = parser.parse_args()
    missing = [p for p in ("/usr/bin/chromium", "/usr/bin/chromedriver") if not os.access(p, os.X_OK)]
    if missing:
        print(f"SKIP: {' and '.join(missing)} not installed (Debian's chromium and chromium-driver)")
        return 77
    os.environ["TZ"] = ZONE
    time.tzset()
    shots = [args.out] + ([args.screenshots] if args.screenshots else [])
    failed = []
    with tempfile.TemporaryDirectory(prefix="page-test-") as folder:
        live = logs.LiveLog(os.path.join(folder, "live.log"), hours=30)
        live.start()
        records = logs.clock_change_log(os.path.join(folder, "dst.log"))
        with Server(args.picdem_log, live.path, ZONE) as server, \
                Server(args.picdem_log, os.path.join(folder, "dst.log"), ZONE) as dst, \
                Browser(os.path.join(folder, "chromium"), "America/New_York") as browser:
            browser.open(server.url)
            checks = [(check_loads, (browser, live)), (check_gap_and_saturation, (browser, live)),
                      (check_range_buttons, (browser, live)), (check_drag_zooms, (browser, live)),
                      (check_screenshots, (browser, live, shots)), (check_live_record, (browser, live)),
                      (check_stopped_logger, (browser, live))]
            for check, arguments in checks:
                failed += run(check, arguments)
            live.stop()
            browser.open(dst.url)
            failed += run(check_clock_change, (browser, records))
            failed += run(lambda b: b.assert_no_console_error(), (browser,))
        for name, code in (("live", server.status), ("clock change", dst.status)):
            if code != 0:
                failed.append(f"the {name} server ended with status {code} on SIGTERM")
    print("FAILED: " + ", ".join(failed) if failed else "all checks passed")
    return 1 if failed else 0


def run(check, arguments):
    started = time.monotonic()
    try:
        check(*arguments)
    except Exception:  # every failing check is reported, the others still run
        traceback.print_exc()
        print(f"FAIL {check.__name__} ({time.monotonic() - started:.1f} s)", flush=True)
        return [check.__name__]
    print(f"ok   {check.__name__} ({time.monotonic() - started:.1f} s)", flush=True)
    return []


if __name__ == "__main__":
    sys.exit(main())
