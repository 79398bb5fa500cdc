// SPDX-License-Identifier: MIT
// A first page: the latest record, asked for every ten seconds.
"use strict";

async function showLatest() {
  const shown = document.getElementById("latest");
  try {
    const answer = await fetch("/api/latest");
    const latest = await answer.json();
    shown.textContent = latest.utc === null
      ? "No record yet."
      : `${latest.time_text}: ${latest.temperature} °C, light ${latest.light ?? "unknown"}` +
        (latest.saturated ? " (saturated)" : "");
  } catch (error) {
    shown.textContent = `No answer from the server: ${error}`;
  }
}

showLatest();
setInterval(showLatest, 10000);
