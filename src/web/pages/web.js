// SPDX-License-Identifier: GPL-3.0-or-later
// Copyright (C) 2026 The tc8018 developers

// The pages' own script: keeps the overview and a run's page up to date through the
// server's events, and zooms, pans and reads the chart, which the server draws.
"use strict";

function followOverview() {
  const cards = document.getElementById("cards");
  let pending = false;
  const events = new EventSource("/events");
  events.addEventListener("changed", () => {
    if (pending) return;
    pending = true;
    fetch("/?cards=1").then((r) => r.text()).then((text) => {
      cards.innerHTML = text;
      pending = false;
    }, () => { pending = false; });
  });
}

function followRun(body) {
  const file = body.dataset.file;
  const run = Number(body.dataset.run);
  const box = document.getElementById("chart");
  const image = document.getElementById("chart-image");
  const readout = document.getElementById("readout");
  const live = document.getElementById("live");
  const base = "/file/" + encodeURIComponent(file);
  let full0 = Number(box.dataset.x0), full1 = Number(box.dataset.x1);
  let x0 = full0, x1 = full1;
  let plot = null;
  let atEnd = true; // the view shows the run's end, so that new rows come into it
  let loading = false, again = false;
  // The span of the picture last asked for, and when: a new row is drawn once it moves the
  // chart by a pixel, and at the latest a minute after the picture before.
  let drawn0 = x0, drawn1 = x1, drawnAt = 0, later = null;
  const kRedrawAtLeastMs = 60000;

  function size() {
    return { w: Math.max(200, Math.round(box.clientWidth)), h: Math.max(200, Math.round(box.clientHeight)) };
  }
  function query() {
    const s = size();
    return "run=" + run + "&x0=" + Math.round(x0) + "&x1=" + Math.round(x1) + "&w=" + s.w + "&h=" + s.h;
  }
  function draw() {
    if (loading) { again = true; return; }
    loading = true;
    if (later !== null) { clearTimeout(later); later = null; }
    drawn0 = x0;
    drawn1 = x1;
    drawnAt = Date.now();
    const q = query();
    fetch(base + "/geometry?" + q).then((r) => r.json()).then((g) => {
      plot = g;
      full0 = g.x0;
      full1 = g.x1;
      const done = () => {
        image.dataset.rows = g.rows;
        loading = false;
        if (again) { again = false; draw(); }
      };
      // The picture shown already: new rows that change no pixel are not fetched again.
      if (g.picture && g.picture === image.dataset.picture) { done(); return; }
      const next = new Image();
      next.onload = () => { image.src = next.src; image.dataset.picture = g.picture; done(); };
      next.onerror = () => { image.src = next.src; delete image.dataset.picture; done(); };
      next.src = base + "/chart.png?" + q;
    }, () => { loading = false; });
  }
  function timeAt(clientX) {
    if (!plot) return null;
    const rect = box.getBoundingClientRect();
    const px = (clientX - rect.left) * size().w / rect.width;
    if (px < plot.left || px > plot.right) return null;
    return x0 + (px - plot.left) / (plot.right - plot.left) * (x1 - x0);
  }
  function zoom(factor, centre) {
    const c = centre === null || centre === undefined ? (x0 + x1) / 2 : centre;
    const span = Math.max(60000, (x1 - x0) * factor);
    x0 = c - (c - x0) * span / (x1 - x0);
    x1 = x0 + span;
    clamp();
  }
  function pan(fraction) {
    const shift = (x1 - x0) * fraction;
    x0 += shift;
    x1 += shift;
    clamp();
  }
  function clamp() {
    const span = x1 - x0;
    if (span >= full1 - full0) { x0 = full0; x1 = full1; }
    else if (x0 < full0) { x0 = full0; x1 = full0 + span; }
    else if (x1 > full1) { x1 = full1; x0 = full1 - span; }
    atEnd = x1 >= full1;
    draw();
  }
  function whole() { x0 = full0; x1 = full1; atEnd = true; draw(); }

  document.getElementById("zoom-in").addEventListener("click", () => zoom(0.5));
  document.getElementById("zoom-out").addEventListener("click", () => zoom(2));
  document.getElementById("left").addEventListener("click", () => pan(-0.25));
  document.getElementById("right").addEventListener("click", () => pan(0.25));
  document.getElementById("whole").addEventListener("click", whole);
  box.addEventListener("wheel", (e) => { e.preventDefault(); zoom(e.deltaY < 0 ? 0.8 : 1.25, timeAt(e.clientX)); });
  box.addEventListener("dblclick", whole);
  box.addEventListener("keydown", (e) => {
    const keys = { "+": () => zoom(0.5), "=": () => zoom(0.5), "-": () => zoom(2),
                   "ArrowLeft": () => pan(-0.1), "ArrowRight": () => pan(0.1), "Home": whole };
    if (keys[e.key]) { e.preventDefault(); keys[e.key](); }
  });
  let dragFrom = null;
  box.addEventListener("mousedown", (e) => { dragFrom = e.clientX; e.preventDefault(); });
  window.addEventListener("mouseup", (e) => {
    if (dragFrom === null) return;
    const moved = e.clientX - dragFrom;
    dragFrom = null;
    if (Math.abs(moved) > 3 && plot) {
      const rect = box.getBoundingClientRect();
      pan(-moved * size().w / rect.width / (plot.right - plot.left));
    }
  });
  let asking = false;
  box.addEventListener("mousemove", (e) => {
    const t = timeAt(e.clientX);
    if (t === null || asking) return;
    asking = true;
    fetch(base + "/at?run=" + run + "&x=" + Math.round(t)).then((r) => r.json()).then((a) => {
      readout.textContent = a.text || "\u00a0";
      asking = false;
    }, () => { asking = false; });
  });
  box.addEventListener("mouseleave", () => { readout.textContent = "\u00a0"; });

  function reloadAlarms() {
    fetch(base + "/alarms?run=" + run).then((r) => r.text()).then((text) => {
      document.getElementById("alarms").innerHTML = text;
    });
  }
  let alarmsSeen = null;
  if (body.dataset.following === "1") {
    const events = new EventSource(base + "/events?run=" + run);
    events.addEventListener("rows", (e) => {
      const news = JSON.parse(e.data);
      if (news.run !== run) {
        // A new run began: the page moves on to it, as the window does.
        if (news.runs > run) location.href = base;
        return;
      }
      live.textContent = news.rows + " rows";
      // The list again when the rows started or ended an alarm.
      if (news.alarms === undefined || news.alarms !== alarmsSeen) {
        alarmsSeen = news.alarms;
        reloadAlarms();
      }
      const span = x1 - x0;
      const wasWhole = x0 <= full0 && x1 >= full1;
      if (typeof news.x1 === "number") { full0 = news.x0; full1 = news.x1; }
      if (wasWhole) { x0 = full0; x1 = full1; }
      else if (atEnd) { x1 = full1; x0 = full1 - span; }
      const pixel = plot ? (drawn1 - drawn0) / Math.max(1, plot.right - plot.left) : 0;
      const waited = Date.now() - drawnAt;
      if (!plot || Math.abs(x0 - drawn0) >= pixel || Math.abs(x1 - drawn1) >= pixel || waited >= kRedrawAtLeastMs) draw();
      else if (later === null) later = setTimeout(draw, kRedrawAtLeastMs - waited);
    });
    events.addEventListener("alarms", reloadAlarms);
  }
  window.addEventListener("resize", draw);
  draw();
}

document.addEventListener("DOMContentLoaded", () => {
  const body = document.body;
  if (body.dataset.page === "overview") followOverview();
  else if (body.dataset.page === "run" && document.getElementById("chart")) followRun(body);
});
