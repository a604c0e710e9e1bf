'use strict';
// Everything shown comes from the server: the controls are those the module created on its
// panel, the pictures are what the module drew and what the renderer made with its settings.
// The token came in the address once; the server answered with an HttpOnly cookie that carries it
// from then on, so it leaves the address (and the history) here.
if (location.search) history.replaceState(null, '', location.pathname);
const api = (path, extra) => path + (extra ? '?' + extra.replace(/^&/, '') : '');
const $ = id => document.getElementById(id);
let state = null, shape = '', gesture = 0, dragging = null;
window.studio = { edits: 0, frames: 0, fullFrames: 0, lastFull: 0, errors: [], pending: () => busy || queue.length > 0 };

function status(text, error) {
  $('status').textContent = text || '';
  $('status').className = error ? 'error' : '';
  if (error) window.studio.errors.push(text);
}
async function refreshState() {
  try {
    const r = await fetch(api('/api/state'));
    if (r.ok && !window.studio.pending()) show(await r.json());
  } catch (e) { gone(); }
}
// Nothing more can be done here once the server has ended.
function gone() {
  if (document.body.classList.contains('gone')) return;
  document.body.classList.add('gone');
  document.querySelectorAll('input, select, button').forEach(el => { el.disabled = true; });
  status('the studio server is gone: start halorim studio again and open its new address', true);
}
// A plot or frame that comes after one that failed takes the failure's message away.
function recovered(prefix) {
  if ($('status').className === 'error' && $('status').textContent.startsWith(prefix)) status('');
}

// One action in flight at a time, in order; a newer value of the same kind replaces a queued one.
const queue = [];
let busy = false;
function send(action, kind) {
  if (kind) {
    const i = queue.findIndex(q => q.kind === kind);
    if (i >= 0) { queue[i].action = action; return; }
  }
  queue.push({ action, kind });
  pump();
}
async function pump() {
  if (busy || !queue.length) return;
  busy = true;
  const { action } = queue.shift();
  try {
    const r = await fetch(api('/api/action'), { method: 'POST', headers: { 'Content-Type': 'application/json' },
                                                 body: JSON.stringify(action) });
    const j = await r.json();
    if (!r.ok) status(j.error, true);
    else {
      if (action.op !== 'compare' && action.op !== 'view') status(j.saved ? 'saved ' + j.saved : '');
      show(j);
      if (j.dialog) openSubpanel(j);
      if (j.colorDialog) openColor(j);
    }
  } catch (e) { gone(); }
  busy = false;
  pump();
}

function rgbToCanvas(buffer, canvas, scaleTo) {
  const dv = new DataView(buffer);
  const w = dv.getUint32(0, true), h = dv.getUint32(4, true);
  const src = new Uint8Array(buffer, 8);
  const img = new ImageData(w, h);
  for (let i = 0, j = 0; i < w * h; ++i, j += 3) {
    img.data[i * 4] = src[j]; img.data[i * 4 + 1] = src[j + 1]; img.data[i * 4 + 2] = src[j + 2]; img.data[i * 4 + 3] = 255;
  }
  if (!scaleTo) {
    canvas.width = w; canvas.height = h;
    canvas.getContext('2d').putImageData(img, 0, 0);
    return;
  }
  const off = new OffscreenCanvas(w, h);
  off.getContext('2d').putImageData(img, 0, 0);
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingEnabled = true;
  ctx.drawImage(off, 0, 0, canvas.width, canvas.height);
}

async function loadPanelImage() {
  try {
    const r = await fetch(api('/api/panel'));
    if (r.ok) rgbToCanvas(await r.arrayBuffer(), $('panelImage'));
  } catch (e) { gone(); }
}
let plotTimer = 0;
function loadPlot() {
  clearTimeout(plotTimer);
  plotTimer = setTimeout(async () => {
    try {
      const r = await fetch(api('/api/plot'));
      if (r.ok) { rgbToCanvas(await r.arrayBuffer(), $('plot')); recovered('plot: '); }
      else status('plot: ' + ((await r.json().catch(() => ({}))).error || r.status), true);
    } catch (e) { gone(); }
  }, 60);
}

// ---- the panel, from the controls the module made ----------------------------------------
function place(el, c) {
  el.style.left = c.box.x + 'px'; el.style.top = c.box.y + 'px';
  el.style.width = c.box.w + 'px'; el.style.height = c.box.h + 'px';
}
function labelled(c, el) {
  if (c.label) { const l = document.createElement('span'); l.textContent = c.label; el.appendChild(l); }
}
function buildControl(c, onSet, forDialog) {
  const el = document.createElement(c.type === 'AreaControl' ? 'div' : 'label');
  el.className = c.type === 'AreaControl' ? 'area' : 'ctl';
  el.dataset.name = c.name;
  el.dataset.type = c.type;
  if (!forDialog) place(el, c);
  if (c.type === 'SliderControl' || c.type === 'MiniSliderControl') {
    labelled(c, el);
    const range = document.createElement('input');
    range.type = 'range'; range.min = c.min; range.max = c.max; range.step = 1;
    const num = document.createElement('input');
    num.type = 'number'; num.min = c.min; num.max = c.max; num.step = 1;
    range.style.maxWidth = (c.span || 60) + 'px';
    if (c.type === 'SliderControl') el.append(range, num); else el.append(num, range);
    range.addEventListener('pointerdown', () => { gesture++; dragging = c.name; });
    range.addEventListener('input', () => { num.value = range.value; onSet(c, Number(range.value), 'drag' + gesture); });
    range.addEventListener('change', () => { dragging = null; gesture++; });
    num.addEventListener('change', () => { gesture++; onSet(c, Number(num.value)); });
    el.update = v => { if (dragging !== c.name) range.value = v; if (document.activeElement !== num) num.value = v; };
    el.inputs = [range, num];
  } else if (c.type === 'BoolControl') {
    const box = document.createElement('input');
    box.type = 'checkbox';
    el.append(box);
    labelled(c, el);
    box.addEventListener('change', () => onSet(c, box.checked ? 1 : 0));
    el.update = v => { box.checked = !!v; };
    el.inputs = [box];
  } else if (c.type === 'ButtonControl') {
    const b = document.createElement('button');
    b.type = 'button'; b.textContent = c.label;
    b.addEventListener('click', e => { e.preventDefault(); onSet(c, null); });
    el.append(b);
    el.update = () => {};
    el.inputs = [b];
  } else if (c.type === 'FVecControl') {
    labelled(c, el);
    const fields = [0, 1, 2].map(() => { const f = document.createElement('input'); f.type = 'number'; f.step = 'any'; return f; });
    fields.forEach(f => f.addEventListener('change', () => onSet(c, fields.map(x => Number(x.value)))));
    el.append(...fields);
    // The module keeps singles: 0.30000001192092896 is 0.3 to it, and shown so.
    el.update = v => fields.forEach((f, i) => { if (document.activeElement !== f) f.value = Number(v[i].toPrecision(7)); });
    el.inputs = fields;
  } else if (c.type === 'PopupControl') {
    labelled(c, el);
    const s = document.createElement('select');
    (c.items || []).forEach((t, i) => { const o = document.createElement('option'); o.value = i; o.textContent = t; s.append(o); });
    s.addEventListener('change', () => onSet(c, Number(s.value)));
    el.append(s);
    el.update = v => { s.value = v; };
    el.inputs = [s];
  } else if (c.type === 'AreaControl') {
    el.title = 'click to choose';
    el.addEventListener('click', () => onSet(c, null));
    el.update = () => {};
    el.inputs = [];
  } else {
    labelled(c, el);
    el.update = () => {};
    el.inputs = [];
  }
  return el;
}
function refreshControl(el, c) {
  if (c.value !== undefined) el.update(c.value);
  el.inputs.forEach(i => { i.disabled = c.ghosted; });
  el.classList.toggle('ghosted', c.ghosted);
}

function onMainSet(c, value, drag) {
  if (c.type === 'ButtonControl') send({ op: 'press', control: c.name });
  else if (c.type === 'AreaControl') send({ op: 'click', control: c.name });
  else if (drag) send({ op: 'set', control: c.name, value, gesture: drag }, 'set:' + c.name);
  else send({ op: 'set', control: c.name, value });
}

function show(j) {
  state = j;
  const p = j.panel;
  const box = $('panel');
  const newShape = JSON.stringify(p.controls.map(c => [c.name, c.type, c.box]));
  if (newShape !== shape) {
    shape = newShape;
    box.querySelectorAll('.ctl, .area').forEach(e => e.remove());
    box.style.width = p.width + 'px'; box.style.height = p.height + 'px';
    p.controls.forEach(c => box.appendChild(buildControl(c, onMainSet)));
  }
  const els = box.querySelectorAll('.ctl, .area');
  p.controls.forEach((c, i) => refreshControl(els[i], c));
  document.title = 'halorim studio: ' + p.title;
  $('undo').disabled = j.undoable === 0;
  $('redo').disabled = j.redoable === 0;
  $('save').disabled = !j.saveTo;
  $('where').textContent = j.block + (j.saveTo ? ' \u2192 Save writes ' + j.saveTo + ' (' + j.form + ')' : ' (nothing to save to)');
  // The line gives this frame only while the files hold what is shown.
  $('renderCaption').textContent = j.renderCommandHolds ? 'same frame:'
    : j.saveTo ? 'the same frame once saved:' : 'the frame of the settings as loaded:';
  $('renderCommand').textContent = j.renderCommand;
  if (canvas.width !== j.renderSize[0] || canvas.height !== j.renderSize[1]) {
    canvas.width = j.renderSize[0]; canvas.height = j.renderSize[1];
  }
  $('script').textContent = j.script || '(none)';
  document.body.classList.toggle('comparing', j.compare);
  if (j.notes && j.notes.length && !$('status').textContent) status(j.notes[j.notes.length - 1]);
  window.studio.edits = j.version;
  loadPanelImage();
  loadPlot();
}

// ---- a sub-panel the module opened, shown as a dialog ------------------------------------
let sub = null;
function openSubpanel(j) {
  sub = { opener: j.opener, controls: j.dialog.controls, values: {} };
  $('subTitle').textContent = j.dialog.title;
  const list = $('subControls');
  list.innerHTML = '';
  j.dialog.controls.forEach(c => {
    const el = buildControl(c, (cc, v) => { sub.values[cc.name] = v; }, true);
    el.classList.add('row');
    el.style.position = 'static';
    refreshControl(el, c);
    list.appendChild(el);
  });
  $('subpanel').showModal();
}
$('subOk').addEventListener('click', () => {
  const actions = sub.controls.filter(c => sub.values[c.name] !== undefined)
    .map(c => c.type === 'ButtonControl' ? { op: 'press', control: c.name } : { op: 'set', control: c.name, value: sub.values[c.name] });
  $('subpanel').close();
  send({ op: 'dialog', opener: sub.opener, actions, ok: true });
});
$('subCancel').addEventListener('click', () => $('subpanel').close());

// ---- the colour dialog: the picker's answer is the dialog's answer -----------------------
let colorOpener = null;
const hex2 = n => n.toString(16).padStart(2, '0');
function openColor(j) {
  colorOpener = j.opener;
  $('colorInput').value = '#' + j.colorDialog.map(hex2).join('');
  $('colorDialog').showModal();
}
$('colorOk').addEventListener('click', () => {
  const v = $('colorInput').value;
  const rgb = [1, 3, 5].map(i => parseInt(v.substr(i, 2), 16));
  $('colorDialog').close();
  send({ op: 'click', control: colorOpener, color: rgb });
});
$('colorCancel').addEventListener('click', () => $('colorDialog').close());

// ---- toolbar and keys ---------------------------------------------------------------------
$('undo').addEventListener('click', () => send({ op: 'undo' }));
$('redo').addEventListener('click', () => send({ op: 'redo' }));
$('revert').addEventListener('click', () => send({ op: 'revert' }));
$('save').addEventListener('click', () => send({ op: 'save' }));
const typing = () => ['INPUT', 'SELECT', 'TEXTAREA'].includes(document.activeElement.tagName) &&
                     document.activeElement.type !== 'range' && document.activeElement.type !== 'checkbox';
document.addEventListener('keydown', e => {
  if ((e.ctrlKey || e.metaKey) && e.key.toLowerCase() === 'z' && !typing()) { e.preventDefault(); send({ op: e.shiftKey ? 'redo' : 'undo' }); }
  else if (e.key.toLowerCase() === 'c' && !e.repeat && !typing() && !e.ctrlKey && !e.metaKey) send({ op: 'compare', on: true });
});
document.addEventListener('keyup', e => { if (e.key.toLowerCase() === 'c') send({ op: 'compare', on: false }); });
window.addEventListener('blur', () => { if (state && state.compare) send({ op: 'compare', on: false }); });

// ---- the render: orbit, zoom, frames as they come -----------------------------------------
let orbit = null;
const canvas = $('render');
canvas.addEventListener('pointerdown', e => {
  orbit = { x: e.clientX, y: e.clientY, turn: state.view.turn, tilt: state.view.tilt };
  canvas.setPointerCapture(e.pointerId);
  canvas.classList.add('dragging');
});
canvas.addEventListener('pointermove', e => {
  if (!orbit) return;
  const turn = Math.round((orbit.turn + (e.clientX - orbit.x) * 0.5) * 10) / 10;
  const [tiltLo, tiltHi] = state.viewRanges.tilt, [turnLo, turnHi] = state.viewRanges.turn;
  const tilt = Math.max(tiltLo, Math.min(tiltHi, Math.round((orbit.tilt + (e.clientY - orbit.y) * 0.3) * 10) / 10));
  send({ op: 'view', turn: Math.max(turnLo, Math.min(turnHi, turn)), tilt }, 'view');
});
canvas.addEventListener('pointerup', () => { orbit = null; canvas.classList.remove('dragging'); });
canvas.addEventListener('wheel', e => {
  e.preventDefault();
  const [zoomLo, zoomHi] = state.viewRanges.zoom;
  const zoom = Math.max(zoomLo, Math.min(zoomHi, state.view.zoom * Math.exp(-e.deltaY * 0.001)));
  send({ op: 'view', zoom: Math.round(zoom * 1000) / 1000 }, 'view');
}, { passive: false });

async function frames() {
  let after = 0;
  for (;;) {
    try {
      const r = await fetch(api('/api/frame', '&after=' + after));
      if (r.status === 200) {
        after = Number(r.headers.get('X-Frame'));
        const full = r.headers.get('X-Full') === '1';
        rgbToCanvas(await r.arrayBuffer(), canvas, true);
        recovered('frame: ');
        window.studio.frames++;
        const edit = Number(r.headers.get('X-Edit'));
        if (full) { window.studio.fullFrames++; window.studio.lastFull = edit; }
        // A frame of an edit this page did not make (another page on the same studio): show
        // the panel, plot and history that go with it.
        if (state && edit > state.version && !window.studio.pending()) refreshState();
        $('frameInfo').textContent = (full ? 'full frame' : 'coarse frame') + ' in ' +
          (Number(r.headers.get('X-Seconds')) * 1000).toFixed(0) + ' ms';
      } else if (r.status !== 204) {
        // A frame the module did not finish (it crashed) says so once; the next change tries again.
        if (r.headers.get('X-Frame')) after = Number(r.headers.get('X-Frame'));
        const j = await r.json().catch(() => ({}));
        status('frame: ' + (j.error || r.status), true);
        $('frameInfo').textContent = 'no frame';
        if (!r.headers.get('X-Frame')) await new Promise(ok => setTimeout(ok, 1000));
      }
    } catch (e) {
      gone();
      return;
    }
  }
}

fetch(api('/api/state')).then(r => r.json()).then(j => { show(j); frames(); });
