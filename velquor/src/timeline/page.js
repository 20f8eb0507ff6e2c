"use strict";
// Draws the exchange timeline from the page's data block on a canvas and
// handles zoom, pan, hover and search. Only what is visible is drawn. After
// each frame the page records what it drew in data attributes of <body>.
(() => {
  const LABEL_WIDTH = 170;
  const AXIS_HEIGHT = 24;
  const LANE_HEIGHT = 16;
  const BAR_HEIGHT = 11;
  const RECORD_LIMIT = 5000;
  // Past this many bars in view, only the selected transfer's lines are drawn.
  const LINE_BARS = 4000;
  const LINE_LIMIT = 20000;

  const loaded = performance.now();
  const data = JSON.parse(document.getElementById("timeline-data").textContent);
  const palette = data.palette;
  const body = document.body;

  function bytesOf(text) {
    const binary = atob(text);
    const bytes = new Uint8Array(binary.length);
    for (let i = 0; i < binary.length; i++) bytes[i] = binary.charCodeAt(i);
    return bytes;
  }

  // Reads unsigned LEB128 varints (up to 2^53, so no bit operations).
  function reader(text) {
    const bytes = bytesOf(text);
    let at = 0;
    return () => {
      let value = 0;
      let scale = 1;
      let byte;
      do {
        byte = bytes[at++];
        value += (byte & 127) * scale;
        scale *= 128;
      } while (byte & 128);
      return value;
    };
  }

  // Lanes.
  const laneCount = data.laneCount;
  const laneTile = new Int32Array(laneCount);
  const lanePhysical = new Int32Array(laneCount);
  const laneFirst = new Uint32Array(laneCount + 1);
  const laneProgram = new Uint32Array(laneCount);
  {
    const next = reader(data.lanes);
    let first = 0;
    for (let l = 0; l < laneCount; l++) {
      laneTile[l] = next();
      lanePhysical[l] = next() - 1;
      laneFirst[l] = first;
      first += next();
      laneProgram[l] = next();
    }
    laneFirst[laneCount] = first;
  }

  // Bars, in lane order; `reach` is the largest end up to each bar of a lane.
  const barCount = data.barCount;
  const barLane = new Uint32Array(barCount);
  const barBegin = new Uint32Array(barCount);
  const barEnd = new Uint32Array(barCount);
  const barReach = new Uint32Array(barCount);
  const barKind = new Uint8Array(barCount);
  const barActiveBegin = new Uint32Array(barCount);
  const barActiveEnd = new Uint32Array(barCount);
  const barCycle = new Uint32Array(barCount);
  const barWords = new Uint32Array(barCount);
  const barAddress = new Uint32Array(barCount);
  const barGroup = new Uint32Array(barCount);
  {
    const next = reader(data.bars);
    for (let l = 0; l < laneCount; l++) {
      let begin = 0;
      let reach = 0;
      for (let b = laneFirst[l]; b < laneFirst[l + 1]; b++) {
        begin += next();
        barLane[b] = l;
        barBegin[b] = begin;
        barEnd[b] = begin + next();
        reach = Math.max(reach, barEnd[b]);
        barReach[b] = reach;
        const active = next();
        barKind[b] = active % 2;
        barActiveBegin[b] = begin + Math.floor(active / 2);
        barActiveEnd[b] = barActiveBegin[b] + next();
        const cycle = next();
        barCycle[b] = begin + (cycle % 2 ? -(cycle + 1) / 2 : cycle / 2);
        barWords[b] = next();
        barAddress[b] = next();
        barGroup[b] = next();
      }
    }
  }

  // Groups and, for each, its receive bars.
  const groupCount = data.groupCount;
  const groupTransfer = new Int32Array(groupCount);
  const groupPiece = new Uint32Array(groupCount);
  const groupFirst = new Uint32Array(groupCount);
  const groupSend = new Int32Array(groupCount);
  {
    const next = reader(data.groups);
    for (let g = 0; g < groupCount; g++) {
      groupTransfer[g] = next() - 1;
      groupPiece[g] = next();
      const first = next();
      groupFirst[g] = Math.floor(first / 2);
      groupSend[g] = first % 2 ? groupFirst[g] : -1;
    }
  }
  const receiveStart = new Uint32Array(groupCount + 1);
  const receiveBars = new Uint32Array(barCount);
  {
    for (let b = 0; b < barCount; b++) if (barKind[b] === 1) receiveStart[barGroup[b] + 1]++;
    for (let g = 0; g < groupCount; g++) receiveStart[g + 1] += receiveStart[g];
    const fill = receiveStart.slice(0, groupCount);
    for (let b = 0; b < barCount; b++) if (barKind[b] === 1) receiveBars[fill[barGroup[b]]++] = b;
  }

  // Findings, sorted by lane, with the index of each lane's first.
  body.dataset.decodeMs = (performance.now() - loaded).toFixed(1);
  const marks = data.marks.map(([lane, cycle, word, message]) => ({ lane, cycle, word, message }));
  marks.sort((a, b) => a.lane - b.lane || a.cycle - b.cycle);
  const markStart = new Uint32Array(laneCount + 1);
  for (const mark of marks) markStart[mark.lane + 1]++;
  for (let l = 0; l < laneCount; l++) markStart[l + 1] += markStart[l];

  // View: the cycle at the left edge, pixels per cycle, the first pixel row of lanes.
  const view = document.getElementById("view");
  const canvas = document.getElementById("canvas");
  const context = canvas.getContext("2d");
  const tip = document.getElementById("tip");
  const details = document.getElementById("details");
  const status = document.getElementById("status");
  const search = document.getElementById("search");
  let width = 0;
  let height = 0;
  let left = 0;
  let scale = 1;
  let top = 0;
  let fitted = false;
  let selected = -1;
  let pending = false;

  const plotWidth = () => Math.max(1, width - LABEL_WIDTH);
  const plotHeight = () => Math.max(1, height - AXIS_HEIGHT);
  const xOf = (cycle) => LABEL_WIDTH + (cycle - left) * scale;
  const cycleOf = (x) => left + (x - LABEL_WIDTH) / scale;
  const yOf = (lane) => AXIS_HEIGHT + lane * LANE_HEIGHT - top;
  const minScale = () => plotWidth() / Math.max(1, data.extent) / 4;

  function clampView() {
    scale = Math.min(Math.max(scale, minScale()), 64);
    const span = plotWidth() / scale;
    left = Math.min(Math.max(left, -span / 50), Math.max(0, data.extent - span / 2));
    top = Math.min(Math.max(top, 0), Math.max(0, laneCount * LANE_HEIGHT - plotHeight() / 2));
  }

  function fit() {
    scale = plotWidth() / Math.max(1, data.extent * 1.02);
    left = 0;
    top = 0;
    clampView();
  }

  function resize() {
    const ratio = window.devicePixelRatio || 1;
    const wanted = AXIS_HEIGHT + laneCount * LANE_HEIGHT + 8;
    view.style.height = Math.max(120, Math.min(wanted, Math.round(window.innerHeight * 0.75))) + "px";
    width = canvas.clientWidth;
    height = view.clientHeight;
    canvas.width = Math.round(width * ratio);
    canvas.height = Math.round(height * ratio);
    context.setTransform(ratio, 0, 0, ratio, 0, 0);
    paintOverview();
    if (!fitted) {
      fit();
      fitted = true;
    }
    clampView();
    draw();
  }

  function request() {
    if (pending) return;
    pending = true;
    requestAnimationFrame(() => {
      pending = false;
      draw();
    });
  }

  // The first bar of lane `lane` that reaches past `cycle`.
  function firstReaching(lane, cycle) {
    let low = laneFirst[lane];
    let high = laneFirst[lane + 1];
    while (low < high) {
      const middle = (low + high) >> 1;
      if (barReach[middle] > cycle) high = middle;
      else low = middle + 1;
    }
    return low;
  }

  function niceStep(cycles) {
    const power = Math.pow(10, Math.floor(Math.log10(Math.max(cycles, 1))));
    for (const factor of [1, 2, 5, 10]) if (power * factor >= cycles) return power * factor;
    return power * 10;
  }

  function drawAxis(from, to) {
    context.fillStyle = "#fafafa";
    context.fillRect(0, 0, width, AXIS_HEIGHT);
    context.strokeStyle = "#ccc";
    context.fillStyle = "#333";
    context.font = "11px sans-serif";
    context.textBaseline = "middle";
    const step = Math.max(1, niceStep(100 / scale));
    context.beginPath();
    for (let cycle = Math.ceil(from / step) * step; cycle <= to; cycle += step) {
      const x = Math.round(xOf(cycle)) + 0.5;
      context.moveTo(x, AXIS_HEIGHT - 6);
      context.lineTo(x, height);
      context.fillText(String(cycle), x + 3, AXIS_HEIGHT / 2);
    }
    context.stroke();
    context.fillText("cycle", 6, AXIS_HEIGHT / 2);
    const horizon = Math.round(xOf(data.horizon)) + 0.5;
    context.strokeStyle = "#000";
    context.beginPath();
    context.moveTo(horizon, 0);
    context.lineTo(horizon, height);
    context.stroke();
  }

  function drawLaneLabels(firstLane, lastLane) {
    context.fillStyle = "#fff";
    context.fillRect(0, AXIS_HEIGHT, LABEL_WIDTH, height);
    context.font = "11px sans-serif";
    context.textBaseline = "middle";
    for (let l = firstLane; l <= lastLane; l++) {
      const physical = lanePhysical[l] >= 0 ? "physical " + lanePhysical[l] : "not on the board";
      context.fillStyle = l === data.busiest ? "#000" : "#444";
      context.fillText("tile " + laneTile[l] + " (" + physical + ")", 6, yOf(l) + LANE_HEIGHT / 2);
    }
  }

  // Bars of the visible lanes. Bars narrower than two pixels are merged into
  // runs of one colour; a lane with more bars than pixels skips the bars that
  // end inside a run. Returns the bars drawn.
  function drawBars(firstLane, lastLane, from, to, record) {
    const drawn = [];
    for (let l = firstLane; l <= lastLane; l++) {
      const y = yOf(l) + (LANE_HEIGHT - BAR_HEIGHT) / 2;
      if (l % 2) {
        context.fillStyle = "#f4f4f4";
        context.fillRect(LABEL_WIDTH, yOf(l), plotWidth(), LANE_HEIGHT);
      }
      const dense = laneFirst[l + 1] - laneFirst[l] > 2 * plotWidth();
      // A run starts after the pixels already painted, so that a thin bar of
      // one kind is not painted over by the run of the other kind that follows.
      let run = null;
      let painted = -Infinity;
      const flush = () => {
        if (run === null) return;
        context.fillStyle = run.colour;
        context.fillRect(run.start, y, run.end - run.start, BAR_HEIGHT);
        painted = run.end;
        run = null;
      };
      let b = firstReaching(l, from);
      while (b < laneFirst[l + 1] && barBegin[b] < to) {
        drawn.push(b);
        const x0 = xOf(barBegin[b]);
        const width = xOf(barEnd[b]) - x0;
        const receive = barKind[b] === 1;
        if (width < 2 && barGroup[b] !== selected) {
          const colour = receive ? palette.receive : palette.send;
          let start = Math.floor(x0);
          if (run !== null && run.colour === colour && start <= run.end) {
            run.end = Math.max(run.end, Math.ceil(x0 + width), start + 1);
          } else {
            flush();
            start = Math.max(start, painted);
            run = { colour, start, end: Math.max(Math.ceil(x0 + width), start + 1) };
          }
          // Bars that end inside the run's last pixel add nothing to it.
          b = dense ? Math.max(b + 1, firstReaching(l, cycleOf(run.end))) : b + 1;
          continue;
        }
        flush();
        painted = x0 + width;
        context.fillStyle = receive ? palette.receive : palette.send;
        context.fillRect(x0, y, Math.max(width, 1), BAR_HEIGHT);
        if (barActiveEnd[b] > barActiveBegin[b]) {
          const a0 = xOf(barActiveBegin[b]);
          context.fillStyle = receive ? palette.receiveActive : palette.sendActive;
          context.fillRect(a0, y + 2, Math.max(xOf(barActiveEnd[b]) - a0, 1), BAR_HEIGHT - 4);
        }
        if (barGroup[b] === selected) {
          context.strokeStyle = "#000";
          context.strokeRect(x0 - 0.5, y - 0.5, Math.max(width, 1) + 1, BAR_HEIGHT + 1);
        }
        b++;
      }
      flush();
    }
    if (record) {
      body.dataset.barList = drawn
        .map((b) => [laneTile[barLane[b]], barKind[b] ? "receive" : "send", barBegin[b], barEnd[b]].join(":"))
        .join(";");
    }
    return drawn;
  }

  function drawLine(send, receive) {
    context.moveTo(xOf(barCycle[send]), yOf(barLane[send]) + LANE_HEIGHT / 2);
    context.lineTo(xOf(barCycle[receive]), yOf(barLane[receive]) + LANE_HEIGHT / 2);
  }

  // Lines that touch a drawn bar, and every line of the selected group.
  function drawLines(drawn, firstLane, lastLane) {
    context.strokeStyle = palette.line;
    context.lineWidth = 0.75;
    context.beginPath();
    let count = 0;
    for (const b of drawn.length <= LINE_BARS ? drawn : []) {
      if (count >= LINE_LIMIT) break;
      const group = barGroup[b];
      if (groupSend[group] < 0) continue;
      if (barKind[b] === 1) {
        drawLine(groupSend[group], b);
        count++;
        continue;
      }
      for (let r = receiveStart[group]; r < receiveStart[group + 1] && count < LINE_LIMIT; r++) {
        const lane = barLane[receiveBars[r]];
        if (lane >= firstLane && lane <= lastLane) continue;
        drawLine(b, receiveBars[r]);
        count++;
      }
    }
    if (selected >= 0 && groupSend[selected] >= 0) {
      for (let r = receiveStart[selected]; r < receiveStart[selected + 1]; r++) {
        drawLine(groupSend[selected], receiveBars[r]);
      }
    }
    context.stroke();
    context.lineWidth = 1;
    body.dataset.drawnLines = String(count);
    body.dataset.linesCapped = String(drawn.length > LINE_BARS || count >= LINE_LIMIT);
  }

  // The critical chain: its bars outlined, and a dashed step from each
  // link's end to the next link's start.
  function drawChain(firstLane, lastLane) {
    const chain = data.chain;
    let shown = 0;
    context.strokeStyle = palette.chain;
    context.lineWidth = 1.5;
    for (let k = 0; k < chain.length; k++) {
      const b = chain[k];
      const lane = barLane[b];
      if (k > 0) {
        const before = chain[k - 1];
        context.setLineDash([3, 2]);
        context.beginPath();
        context.moveTo(xOf(barEnd[before]), yOf(barLane[before]) + LANE_HEIGHT / 2);
        context.lineTo(xOf(barBegin[b]), yOf(lane) + LANE_HEIGHT / 2);
        context.stroke();
        context.setLineDash([]);
      }
      if (lane < firstLane || lane > lastLane) continue;
      const x0 = xOf(barBegin[b]);
      const y = yOf(lane) + (LANE_HEIGHT - BAR_HEIGHT) / 2;
      context.strokeRect(x0 - 1, y - 1, Math.max(xOf(barEnd[b]) - x0, 1) + 2, BAR_HEIGHT + 2);
      shown++;
    }
    context.lineWidth = 1;
    body.dataset.drawnChain = String(shown);
  }

  function drawMarks(firstLane, lastLane, from, to) {
    const shown = [];
    context.fillStyle = palette.finding;
    context.strokeStyle = palette.finding;
    for (let m = markStart[firstLane]; m < markStart[lastLane + 1]; m++) {
      const mark = marks[m];
      if (mark.cycle < from || mark.cycle > to) continue;
      const x = xOf(mark.cycle);
      const y = yOf(mark.lane);
      context.fillRect(x - 1, y, 3, LANE_HEIGHT);
      context.beginPath();
      context.moveTo(x - 5, y);
      context.lineTo(x + 5, y);
      context.lineTo(x, y + 6);
      context.fill();
      shown.push(laneTile[mark.lane] + ":" + mark.cycle);
    }
    body.dataset.drawnMarks = String(shown.length);
    body.dataset.markList = shown.join(";");
  }

  // The overview: every lane top to bottom, the whole horizon left to
  // right, painted once per size into an image, with a frame round the part
  // in view; a click or a drag on it moves the view there.
  const overview = document.getElementById("overview");
  const overviewContext = overview.getContext("2d");
  const OVERVIEW_LANE_MOST = 4;
  let overviewImage = null;
  let overviewWidth = 0;
  let overviewLane = 0;

  function rgbOf(hex) {
    return [1, 3, 5].map((at) => parseInt(hex.slice(at, at + 2), 16));
  }

  // Each device pixel gets the kinds of the roles that reach it: cost is the
  // bars plus the pixels each lane's row covers, never the cycles.
  function paintOverview() {
    const ratio = window.devicePixelRatio || 1;
    overviewWidth = overview.clientWidth;
    const cssHeight = overview.clientHeight;
    overview.width = Math.max(1, Math.round(overviewWidth * ratio));
    overview.height = Math.max(1, Math.round(cssHeight * ratio));
    overviewLane = Math.min(OVERVIEW_LANE_MOST, cssHeight / Math.max(1, laneCount));
    const w = overview.width;
    const h = overview.height;
    const kinds = new Uint8Array(w * h);
    const extent = Math.max(1, data.extent);
    const rowOf = (lane) => Math.min(h, Math.floor(lane * overviewLane * ratio));
    for (let b = 0; b < barCount; b++) {
      const row0 = rowOf(barLane[b]);
      const row1 = Math.max(row0 + 1, rowOf(barLane[b] + 1));
      const col0 = Math.min(w - 1, Math.floor(barBegin[b] / extent * w));
      const col1 = Math.min(w, Math.max(col0 + 1, Math.ceil(barEnd[b] / extent * w)));
      const kind = barKind[b] === 1 ? 2 : 1;
      for (let r = row0; r < Math.min(row1, h); r++) {
        for (let c = col0; c < col1; c++) kinds[r * w + c] |= kind;
      }
    }
    const colours = [null, rgbOf(palette.send), rgbOf(palette.receive), rgbOf(palette.receive)];
    const image = new ImageData(w, h);
    for (let i = 0; i < kinds.length; i++) {
      const colour = colours[kinds[i]] || [255, 255, 255];
      image.data.set(colour, 4 * i);
      image.data[4 * i + 3] = 255;
    }
    overviewImage = image;
  }

  function drawOverview() {
    const ratio = window.devicePixelRatio || 1;
    overviewContext.setTransform(1, 0, 0, 1, 0, 0);
    overviewContext.putImageData(overviewImage, 0, 0);
    overviewContext.setTransform(ratio, 0, 0, ratio, 0, 0);
    const extent = Math.max(1, data.extent);
    const x0 = Math.max(0, left / extent * overviewWidth);
    const x1 = Math.min(overviewWidth, (left + plotWidth() / scale) / extent * overviewWidth);
    const y0 = top / LANE_HEIGHT * overviewLane;
    const y1 = Math.min(laneCount * overviewLane, (top + plotHeight()) / LANE_HEIGHT * overviewLane);
    overviewContext.fillStyle = "rgba(0, 0, 0, 0.12)";
    overviewContext.fillRect(x0, y0, Math.max(1, x1 - x0), Math.max(1, y1 - y0));
    overviewContext.strokeStyle = "#000";
    overviewContext.lineWidth = 1;
    overviewContext.strokeRect(x0 + 0.5, y0 + 0.5, Math.max(1, x1 - x0 - 1), Math.max(1, y1 - y0 - 1));
    body.dataset.overviewLane = overviewLane.toFixed(3);
    body.dataset.overviewFrame = [x0, y0, x1, y1].map((v) => v.toFixed(1)).join(",");
  }

  // Centres the view on the overview's point (x, y), in its pixels.
  function overviewMove(x, y) {
    const extent = Math.max(1, data.extent);
    const cycle = x / Math.max(1, overviewWidth) * extent;
    const lane = y / Math.max(1e-9, overviewLane);
    left = cycle - plotWidth() / scale / 2;
    top = lane * LANE_HEIGHT - plotHeight() / 2;
    clampView();
    request();
  }

  function draw() {
    const started = performance.now();
    context.clearRect(0, 0, width, height);
    const from = cycleOf(LABEL_WIDTH);
    const to = cycleOf(width);
    const firstLane = Math.max(0, Math.floor(top / LANE_HEIGHT));
    const lastLane = Math.min(laneCount - 1, Math.floor((top + plotHeight()) / LANE_HEIGHT));
    context.save();
    context.beginPath();
    context.rect(LABEL_WIDTH, AXIS_HEIGHT, plotWidth(), plotHeight());
    context.clip();
    const drawn = drawBars(firstLane, lastLane, from, to, barCount <= RECORD_LIMIT);
    drawLines(drawn, firstLane, lastLane);
    drawChain(firstLane, lastLane);
    drawMarks(firstLane, lastLane, from, to);
    context.restore();
    drawAxis(from, to);
    drawLaneLabels(firstLane, lastLane);
    drawOverview();
    const lanes = [];
    if (laneCount <= RECORD_LIMIT) for (let l = firstLane; l <= lastLane; l++) lanes.push(laneTile[l]);
    const rect = canvas.getBoundingClientRect();
    const [dx, dy] = [window.scrollX, window.scrollY];
    body.dataset.plot = [rect.left + LABEL_WIDTH + dx, rect.top + AXIS_HEIGHT + dy, rect.right + dx, rect.bottom + dy]
      .map(Math.round).join(",");
    body.dataset.horizon = String(data.horizon);
    body.dataset.drawnLanes = lanes.join(",");
    body.dataset.drawnBars = String(drawn.length);
    body.dataset.drawMs = (performance.now() - started).toFixed(1);
    if (!body.dataset.readyMs) body.dataset.readyMs = performance.now().toFixed(1);
  }

  // Text of a group, for the tip and the details.
  function tileText(lane) {
    return "tile " + laneTile[lane] + " (physical " + (lanePhysical[lane] >= 0 ? lanePhysical[lane] : "none") + ")";
  }

  function groupName(group) {
    if (groupTransfer[group] >= 0 && groupTransfer[group] < data.names.length) return data.names[groupTransfer[group]];
    const first = groupFirst[group];
    return "tile " + laneTile[barLane[first]] + " cycle " + barCycle[first];
  }

  const hex = (value) => "0x" + value.toString(16).toUpperCase();

  function groupText(group) {
    const lines = ["transfer " + groupName(group) + (groupTransfer[group] >= 0 ? ", piece " + groupPiece[group] : "")];
    const send = groupSend[group];
    const first = groupFirst[group];
    lines.push("words " + barWords[first]);
    if (send >= 0) {
      lines.push("sender " + tileText(barLane[send]) + ", starts on cycle " + barCycle[send] +
                 ", source " + hex(barAddress[send]));
    } else {
      lines.push("no send satisfies this receive");
    }
    const receivers = [];
    const count = send >= 0 ? receiveStart[group + 1] - receiveStart[group] : 1;
    for (let i = 0; i < Math.min(count, 12); i++) {
      const r = send >= 0 ? receiveBars[receiveStart[group] + i] : first;
      receivers.push("  " + tileText(barLane[r]) + ", receives on cycle " + barCycle[r] +
                     ", destination " + hex(barAddress[r]));
    }
    lines.push("receivers (" + count + "):", ...receivers);
    if (count > 12) lines.push("  and " + (count - 12) + " more");
    return lines.join("\n");
  }

  // The bar or finding under the pointer, within three pixels.
  function hit(x, y) {
    const lane = Math.floor((y - AXIS_HEIGHT + top) / LANE_HEIGHT);
    if (x < LABEL_WIDTH || y < AXIS_HEIGHT || lane < 0 || lane >= laneCount) return null;
    const slack = 3 / scale;
    const cycle = cycleOf(x);
    for (let m = markStart[lane]; m < markStart[lane + 1]; m++) {
      if (Math.abs(marks[m].cycle - cycle) <= slack) return { mark: marks[m] };
    }
    let best = null;
    for (let b = firstReaching(lane, cycle - slack); b < laneFirst[lane + 1] && barBegin[b] <= cycle + slack; b++) {
      if (barEnd[b] + slack < cycle) continue;
      if (best === null || (barBegin[b] <= cycle && cycle < barEnd[b])) best = b;
    }
    return best === null ? null : { bar: best };
  }

  function hitText(found) {
    if (found.mark) {
      const m = found.mark;
      const word = m.word === null ? "" : ", word " + m.word;
      return "finding at " + tileText(m.lane) + ", cycle " + m.cycle + word + "\n" + m.message;
    }
    const b = found.bar;
    const role = barKind[b] ? "receive" : "send";
    const words = laneProgram[barLane[b]];
    const program = words > 0 ? ", program of " + words + " words" : "";
    return role + " on " + tileText(barLane[b]) + program + ", cycles " + barBegin[b] + " to " + barEnd[b] + "\n" +
           groupText(barGroup[b]);
  }

  function select(group) {
    selected = group;
    details.textContent = group >= 0 ? groupText(group) : "";
    body.dataset.selected = group >= 0 ? groupName(group) : "";
    request();
  }

  // Brings a lane, and a cycle on it, into view if they are not.
  function reveal(lane, cycle) {
    const y = lane * LANE_HEIGHT - top;
    if (y < 0 || y + LANE_HEIGHT > plotHeight()) top = lane * LANE_HEIGHT - plotHeight() / 2;
    const span = plotWidth() / scale;
    if (cycle !== null && (cycle < left || cycle > left + span)) left = cycle - span / 2;
    clampView();
  }

  // A tile (`12`, `tile 12`), a physical tile (`p53`), or a transfer by
  // name (`transfer NAME` forces a name that looks like a number).
  function find(query) {
    let text = query.trim();
    if (text === "") return;
    const forced = /^transfer\s+(.+)$/i.exec(text);
    const tile = forced ? null : /^(?:tile\s*)?(\d+)$/i.exec(text);
    const physical = forced ? null : /^(?:p|physical\s*)(\d+)$/i.exec(text);
    if (tile || physical) {
      const number = Number((tile || physical)[1]);
      const lane = (tile ? laneTile : lanePhysical).indexOf(number);
      status.textContent = lane < 0 ? "no lane for " + text : tileText(lane);
      if (lane >= 0) reveal(lane, null);
      request();
      return;
    }
    if (forced) text = forced[1];
    let transfer = data.names.indexOf(text);
    if (transfer < 0) {
      const lower = text.toLowerCase();
      transfer = data.names.findIndex((name) => name.toLowerCase().includes(lower));
    }
    const named = /^tile\s*(\d+)\s+cycle\s*(\d+)$/i.exec(text);
    const matches = (g) => transfer >= 0 ? groupTransfer[g] === transfer
      : named !== null && laneTile[barLane[groupFirst[g]]] === Number(named[1]) &&
        barCycle[groupFirst[g]] === Number(named[2]);
    let group = 0;
    while (group < groupCount && !matches(group)) group++;
    if (group === groupCount) {
      status.textContent = "no tile or transfer matches " + text;
      return;
    }
    const first = groupFirst[group];
    reveal(barLane[first], barCycle[first]);
    status.textContent = "transfer " + groupName(group);
    select(group);
  }

  let drag = null;
  canvas.addEventListener("mousedown", (event) => {
    drag = { x: event.clientX, y: event.clientY, moved: false };
    canvas.classList.add("dragging");
  });
  window.addEventListener("mouseup", (event) => {
    if (drag && !drag.moved) {
      const rect = canvas.getBoundingClientRect();
      const found = hit(event.clientX - rect.left, event.clientY - rect.top);
      select(found && found.bar !== undefined ? barGroup[found.bar] : -1);
    }
    drag = null;
    canvas.classList.remove("dragging");
  });
  window.addEventListener("mousemove", (event) => {
    const rect = canvas.getBoundingClientRect();
    const x = event.clientX - rect.left;
    const y = event.clientY - rect.top;
    if (drag) {
      const dx = event.clientX - drag.x;
      const dy = event.clientY - drag.y;
      if (Math.abs(dx) + Math.abs(dy) > 2) drag.moved = true;
      left -= dx / scale;
      top -= dy;
      drag.x = event.clientX;
      drag.y = event.clientY;
      clampView();
      tip.hidden = true;
      request();
      return;
    }
    const found = x >= 0 && y >= 0 && x < width && y < height ? hit(x, y) : null;
    tip.hidden = found === null;
    if (found) {
      tip.textContent = hitText(found);
      tip.style.left = Math.min(x + 14, Math.max(0, width - 480)) + "px";
      tip.style.top = (y + 14) + "px";
    }
  });
  canvas.addEventListener("wheel", (event) => {
    event.preventDefault();
    const rect = canvas.getBoundingClientRect();
    const x = event.clientX - rect.left;
    if (event.shiftKey) {
      top += event.deltaY;
    } else {
      const cycle = cycleOf(x);
      scale *= Math.exp(-event.deltaY * 0.0015);
      clampView();
      left = cycle - (x - LABEL_WIDTH) / scale;
    }
    clampView();
    request();
  }, { passive: false });
  let overviewDrag = false;
  const overviewAt = (event) => {
    const rect = overview.getBoundingClientRect();
    overviewMove(event.clientX - rect.left, event.clientY - rect.top);
  };
  overview.addEventListener("mousedown", (event) => {
    overviewDrag = true;
    overviewAt(event);
    event.preventDefault();
  });
  window.addEventListener("mousemove", (event) => {
    if (overviewDrag) overviewAt(event);
  });
  window.addEventListener("mouseup", () => {
    overviewDrag = false;
  });
  search.addEventListener("keydown", (event) => {
    if (event.key === "Enter") find(search.value);
  });
  window.addEventListener("resize", resize);

  for (const [selector, colour] of [[".send", palette.send], [".receive", palette.receive], [".finding", palette.finding]]) {
    for (const element of document.querySelectorAll("#legend " + selector)) {
      element.style.background = colour;
      if (selector === ".finding") element.style.color = "#fff";
    }
  }
  resize();
  if (location.hash.length > 1) {
    try {
      search.value = decodeURIComponent(location.hash.slice(1));
    } catch {
      search.value = location.hash.slice(1);
    }
    find(search.value);
    draw();
  }
})();
