# SPDX-License-Identifier: MIT
"""The browser test's rig: the real picdem-log serve on a free loopback port
and headless chromium through chromedriver, both stopped by process id."""
import json
import os
import re
import signal
import subprocess
import threading
import time
from urllib.parse import parse_qsl, urlsplit

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By

SERVING = re.compile(r"picdem-log: serving on (http://\S+/)")

# Records every request of the page, before it is made; while
# window.holding, keeps each answer back until window.release().
RECORD_REQUESTS = """
if (!window.pageRequests) {
  window.pageRequests = [];
  window.held = [];
  window.release = () => { window.holding = false; window.held.splice(0).forEach((go) => go()); };
  const fetch = window.fetch;
  window.fetch = function (url, ...rest) {
    window.pageRequests.push(String(url));
    const answer = fetch.call(this, url, ...rest);
    return window.holding ? answer.then((a) => new Promise((go) => window.held.push(() => go(a)))) : answer;
  };
}
"""

# The last request has been drawn: the page's data is in both charts and no answer is pending.
DRAWN = """
const p = window.picdem;
if (!p || p.pending() || !p.data()) return false;
const w = p.view();
const t = p.charts.temperature.xAxisRange(), l = p.charts.light.xAxisRange();
return t[0] === w.from && t[1] === w.to && l[0] === w.from && l[1] === w.to;
"""


# How long a wait for the page may last before it counts as a fault: what
# never comes runs it out, what comes late on a busy machine does not (on an
# idle one each takes well under a second; a 2-core machine running the rest
# of the suite beside chromium has taken over 5 s to draw).
FAULT_S = 30


def wait_for(probe, what, seconds=FAULT_S):
    """probe()'s first true value within the time, or an AssertionError naming what."""
    deadline = time.monotonic() + seconds
    while True:
        value = probe()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"waited {seconds} s for {what}")
        time.sleep(0.05)


class Server:
    """picdem-log serve on port 0; its port from the line it prints when ready."""

    def __init__(self, program, log, zone):
        self.process = subprocess.Popen(
            [program, "serve", "--listen", "127.0.0.1:0", log],
            env={**os.environ, "TZ": zone}, stdin=subprocess.DEVNULL,
            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        self.lines = []
        ready = threading.Event()

        def read():
            for line in self.process.stderr:
                self.lines.append(line)
                if SERVING.search(line):
                    ready.set()
            ready.set()

        threading.Thread(target=read, daemon=True).start()
        if not ready.wait(FAULT_S) or not any(SERVING.search(l) for l in self.lines):
            self.process.kill()
            raise AssertionError(f"picdem-log serve did not start: {''.join(self.lines)}")
        self.url = next(SERVING.search(l).group(1) for l in self.lines if SERVING.search(l))
        self.status = None

    def __enter__(self):
        return self

    def __exit__(self, *error):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.status = self.process.wait(10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.status = self.process.wait()


class Browser:
    """Headless chromium in a time zone of its own, with its console kept."""

    def __init__(self, profile, zone):
        options = webdriver.ChromeOptions()
        options.binary_location = "/usr/bin/chromium"
        for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", f"--user-data-dir={profile}",
                         "--window-size=1280,800", "--no-first-run", "--disable-extensions",
                         "--disable-dev-shm-usage"):
            options.add_argument(argument)
        options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
        self.service = Service("/usr/bin/chromedriver", env={**os.environ, "TZ": zone})
        self.driver = webdriver.Chrome(service=self.service, options=options)
        self.driver.set_script_timeout(FAULT_S)

    def __enter__(self):
        return self

    def __exit__(self, *error):
        self.driver.quit()

    def open(self, url):
        self.driver.get(url)
        self.run(RECORD_REQUESTS)

    def run(self, script, *arguments):
        return self.driver.execute_script(script, *arguments)

    def text(self, selector):
        return self.driver.find_element(By.CSS_SELECTOR, selector).text

    def requests(self):
        """The page's requests so far, as {"path": ..., and the query's fields}."""
        found = []
        for url in self.run("return window.pageRequests || []"):
            parts = urlsplit(url)
            found.append({"path": parts.path, **dict(parse_qsl(parts.query))})
        return found

    def clear_requests(self):
        self.run("window.pageRequests.length = 0")

    def wait_drawn(self):
        self.wait_for_page(lambda: self.run(DRAWN), "the charts drawn from the last request")

    def wait_for_page(self, probe, what):
        """wait_for, with the page's view and charts in the message when it runs out."""
        try:
            return wait_for(probe, what)
        except AssertionError as error:
            state = self.run("const p = window.picdem; return p && [p.view(), p.pending(),"
                             " p.charts.temperature.xAxisRange(), p.charts.light.xAxisRange(),"
                             " document.getElementById('problem').textContent,"
                             " document.getElementById('offline').hidden, window.pageRequests.slice(-4)]")
            raise AssertionError(f"{error}; the page: {state}") from None

    def assert_no_console_error(self):
        """Nothing on the console since the last look but plain messages."""
        errors = [e for e in self.driver.get_log("browser") if e["level"] in ("SEVERE", "WARNING")]
        assert not errors, "the browser's console: " + json.dumps(errors, indent=1)

    def click(self, selector):
        self.driver.find_element(By.CSS_SELECTOR, selector).click()

    def _plot(self, selector):
        element = self.driver.find_element(By.CSS_SELECTOR, selector)
        area = self.run(f"return picdem.charts[arguments[0]].getArea()",
                        "temperature" if "temperature" in selector else "light")
        return element, area

    def drag(self, selector, start, end):
        """A drag across the plot area from one fraction of its width to another."""
        element, area = self._plot(selector)
        rect = element.rect
        y = area["y"] + area["h"] / 2 - rect["height"] / 2
        x0 = area["x"] + area["w"] * start - rect["width"] / 2
        x1 = area["x"] + area["w"] * end - rect["width"] / 2
        chain = ActionChains(self.driver)
        chain.move_to_element_with_offset(element, int(x0), int(y)).click_and_hold()
        for step in range(1, 6):
            chain.move_to_element_with_offset(element, int(x0 + (x1 - x0) * step / 5), int(y))
        chain.release().perform()

    def double_click(self, selector):
        """A double-click in the middle of the plot, sent as the browser's own
        input with each press's click count: chromedriver counts a second press
        as a double-click only within 500 ms, which a busy machine overruns."""
        element, area = self._plot(selector)
        left, top = self.run("const r = arguments[0].getBoundingClientRect(); return [r.left, r.top];", element)
        point = {"x": left + area["x"] + area["w"] / 2, "y": top + area["y"] + area["h"] / 2}
        self.driver.execute_cdp_cmd("Input.dispatchMouseEvent", {"type": "mouseMoved", **point})
        for count in (1, 2):
            for kind in ("mousePressed", "mouseReleased"):
                self.driver.execute_cdp_cmd("Input.dispatchMouseEvent",
                                            {"type": kind, "button": "left", "clickCount": count, **point})

    def hover(self, selector, x):
        """The mouse over the chart at x pixels from its left edge, halfway down the plot."""
        element, area = self._plot(selector)
        rect = element.rect
        y = area["y"] + area["h"] / 2 - rect["height"] / 2
        ActionChains(self.driver).move_to_element_with_offset(element, int(x - rect["width"] / 2), int(y)) \
            .move_by_offset(1, 0).perform()

    def move_away(self):
        """The mouse over the page's title, off the charts."""
        ActionChains(self.driver).move_to_element(self.driver.find_element(By.CSS_SELECTOR, "h1")).perform()

    def viewport(self, width, height):
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                                    {"width": width, "height": height, "deviceScaleFactor": 1,
                                     "mobile": width < 600})

    def screenshot(self, path):
        assert self.driver.save_screenshot(path), f"no screenshot in {path}"
