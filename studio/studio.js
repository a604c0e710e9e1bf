'use strict';
// Everything shown comes from the server: the controls are those the module created on its
// panel, the pictures are what the module drew and what the renderer made with its settings.
// The token came in the address once; the server answered with an HttpOnly cookie that carries it
// from then on, so it leaves the address (and the history) here.
if (location.search) history.replaceState(null, '', location.pathname);
const api = (path, extra) => path + (extra ? '?' + extra.replace(/^&/, '') : '');
const $ = id => document.getElementById(id);
let state = null, shape = '', gesture = 0, dragging = null;
// (A frame size waiting to be sent, once the element has stopped changing, is a change in flight too.)
window.studio = { edits: 0, frames: 0, fullFrames: 0, lastFull: 0, errors: [],
                  pending: () => busy || queue.length > 0 || !!fitRender.timer };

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
    if (!r.ok) {
      // A refused value goes back to what the panel holds, and the line says why.
      status(j.error, true);
      if (state) putBack();
    } else {
      if (action.op === 'pick')
        status(j.picked ? 'picked ' + (j.surfacesAre === 'materials' ? 'material ' : 'surface ') + j.picked
                        : 'no surface there (the background)');
      else if (action.op !== 'compare' && action.op !== 'view') status(j.saved ? 'saved ' + j.saved : '');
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
let plotTimer = 0, plotsInFlight = 0;
function loadPlot() {
  clearTimeout(plotTimer);
  plotTimer = setTimeout(async () => {
    plotTimer = 0;
    plotsInFlight++;
    try {
      const r = await fetch(api('/api/plot'));
      if (r.ok) { rgbToCanvas(await r.arrayBuffer(), $('plot')); recovered('plot: '); }
      else status('plot: ' + ((await r.json().catch(() => ({}))).error || r.status), true);
    } catch (e) { gone(); } finally { plotsInFlight--; }
  }, 60);
}
// A plot asked for and not yet answered (its answer may still set the status).
window.studio.plotting = () => !!plotTimer || plotsInFlight > 0;

// ---- the panel, from the controls the module made ----------------------------------------
function place(el, c) {
  el.style.left = c.box.x + 'px'; el.style.top = c.box.y + 'px';
  el.style.width = c.box.w + 'px'; el.style.height = c.box.h + 'px';
}
// The label names the units the value is in ("Width %", "Size (object units)"); a longer
// note on the units is the label's tooltip.
function unitsText(c) {
  if (!c.units) return '';
  return c.units.startsWith('%') ? ' %' : ' (' + c.units.replace('object units', 'obj. units') + ')';
}
function labelled(c, el) {
  if (!c.label) return null;
  const l = document.createElement('span');
  l.className = 'label';
  l.textContent = c.label + unitsText(c);
  if (c.units) l.title = c.label + ': ' + c.units;
  el.appendChild(l);
  return l;
}
// A number field that drags: drag on it or on its label (1 step per 2 px, Shift for fine: 1 per
// 8 px); the arrow keys step (5, Shift for fine: 1); Enter or Escape leaves the field (Escape
// putting back the value shown), so that the keys (C, Ctrl+Z) are the studio's again. A drag or a
// run of arrow keys is one change.
function draggable(c, num, handles, onSet) {
  const held = v => Math.max(c.min, Math.min(c.max, Math.round(v)));
  let drag = null;
  const set = (v, kind) => {
    v = held(v);
    if (String(v) === num.value) return;
    num.value = v;
    onSet(c, v, kind + gesture);
  };
  handles.forEach(h => {
    h.classList.add('drags');
    h.addEventListener('pointerdown', e => {
      if (num.disabled || e.button !== 0) return;
      drag = { x: e.clientX, from: Number(num.value), moved: false, handle: h, id: e.pointerId };
    });
    h.addEventListener('pointermove', e => {
      if (!drag || drag.handle !== h) return;
      const dx = e.clientX - drag.x;
      if (!drag.moved) {
        if (Math.abs(dx) < 3) return;
        drag.moved = true;
        gesture++;
        dragging = c.name;
        h.setPointerCapture(drag.id);
        document.body.classList.add('dragging-number');
      }
      e.preventDefault();
      set(drag.from + dx / (e.shiftKey ? 8 : 2), 'drag');
    });
    const end = () => {
      if (!drag) return;
      const moved = drag.moved;
      drag = null;
      document.body.classList.remove('dragging-number');
      if (moved) { dragging = null; gesture++; num.blur(); }
    };
    h.addEventListener('pointerup', end);
    h.addEventListener('pointercancel', end);
  });
  num.addEventListener('keydown', e => {
    if (e.key === 'ArrowUp' || e.key === 'ArrowDown') {
      e.preventDefault();
      const step = (e.shiftKey ? 1 : 5) * (e.key === 'ArrowUp' ? 1 : -1);
      set(Number(num.value) + step, 'keys');
    } else if (e.key === 'Enter') {
      num.blur();
    } else if (e.key === 'Escape') {
      num.value = num.dataset.shown;
      num.blur();
    }
  });
  num.addEventListener('blur', () => { gesture++; });
}
// Enter or Escape leaves any other field too.
function leavesOnEnter(field) {
  field.addEventListener('keydown', e => {
    if (e.key === 'Escape' && field.dataset.shown !== undefined) field.value = field.dataset.shown;
    if (e.key === 'Enter' || e.key === 'Escape') field.blur();
  });
}
function buildControl(c, onSet, forDialog) {
  const el = document.createElement(c.type === 'AreaControl' ? 'div' : 'label');
  el.className = c.type === 'AreaControl' ? 'area' : 'ctl';
  el.dataset.name = c.name;
  el.dataset.type = c.type;
  if (!forDialog) place(el, c);
  if (c.type === 'SliderControl') {
    const label = labelled(c, el);
    const range = document.createElement('input');
    range.type = 'range'; range.min = c.min; range.max = c.max; range.step = 1;
    const num = document.createElement('input');
    num.type = 'number'; num.min = c.min; num.max = c.max; num.step = 1;
    range.style.maxWidth = (c.span || 60) + 'px';
    el.append(range, num);
    range.addEventListener('pointerdown', () => { gesture++; dragging = c.name; });
    range.addEventListener('input', () => { num.value = range.value; onSet(c, Number(range.value), 'drag' + gesture); });
    range.addEventListener('change', () => { dragging = null; gesture++; });
    num.addEventListener('change', () => { gesture++; onSet(c, Number(num.value)); });
    draggable(c, num, label ? [label] : [], (cc, v, g) => { range.value = v; onSet(cc, v, g); });
    el.update = (v, force) => {
      if (dragging !== c.name) range.value = v;
      if (force || document.activeElement !== num) num.value = v;
      num.dataset.shown = v;
    };
    el.inputs = [range, num];
  } else if (c.type === 'MiniSliderControl') {
    // The module's mini slider is a number to drag, not a track too short to hold a thumb.
    const label = labelled(c, el);
    const num = document.createElement('input');
    num.type = 'number'; num.min = c.min; num.max = c.max; num.step = 1;
    el.append(num);
    num.addEventListener('change', () => { gesture++; onSet(c, Number(num.value)); });
    draggable(c, num, label ? [label, num] : [num], onSet);
    el.update = (v, force) => {
      if (force || (dragging !== c.name && document.activeElement !== num)) num.value = v;
      num.dataset.shown = v;
    };
    el.inputs = [num];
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
    fields.forEach(leavesOnEnter);
    el.append(...fields);
    // The module keeps singles: 0.30000001192092896 is 0.3 to it, and shown so.
    el.update = (v, force) => fields.forEach((f, i) => {
      const shown = Number(v[i].toPrecision(7));
      if (force || document.activeElement !== f) f.value = shown;
      f.dataset.shown = shown;
    });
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
    el.title = 'click to choose' + (c.units ? ' (each component ' + c.units + ')' : '');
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
function refreshControl(el, c, force) {
  if (c.value !== undefined) el.update(c.value, force);
  el.inputs.forEach(i => { i.disabled = c.ghosted; });
  el.classList.toggle('ghosted', c.ghosted);
}

function onMainSet(c, value, drag) {
  if (c.type === 'ButtonControl') send({ op: 'press', control: c.name });
  else if (c.type === 'AreaControl') send({ op: 'click', control: c.name });
  else if (drag) send({ op: 'set', control: c.name, value, gesture: drag }, 'set:' + c.name);
  else send({ op: 'set', control: c.name, value });
}

function putBack() {
  if (document.activeElement && document.activeElement.closest('#panel')) document.activeElement.blur();
  const els = $('panel').querySelectorAll('.ctl, .area');
  state.panel.controls.forEach((c, i) => refreshControl(els[i], c, true));
}
// The session's actions as the line under the plot shows them: a run of sets of one control is
// its last set (a set replaces the value), and the line breaks between actions, not inside one.
function collapsed(script) {
  if (!script) return [];
  const out = [];
  for (const action of script.split('; ')) {
    const m = /^set (\S+(?: \S+)*?) (-?[\d.e+-]+(?: -?[\d.e+-]+){0,2})$/.exec(action);
    const prev = out.length ? /^set (\S+(?: \S+)*?) (-?[\d.e+-]+(?: -?[\d.e+-]+){0,2})$/.exec(out[out.length - 1]) : null;
    if (m && prev && prev[1] === m[1]) out[out.length - 1] = action;
    else out.push(action);
  }
  return out;
}
function showScript(script) {
  const line = $('script');
  line.textContent = '';
  const actions = collapsed(script);
  if (!actions.length) { line.textContent = '(none)'; return; }
  actions.forEach((a, i) => {
    const span = document.createElement('span');
    span.className = 'action';
    span.textContent = a + (i + 1 < actions.length ? ';' : '');
    line.append(span, i + 1 < actions.length ? ' ' : '');
  });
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
  // Nowhere to save yet: Save takes the name typed beside it, and writes there from then on.
  // Else Save is on only while it has something to write (an object's Save of no change is refused).
  $('saveName').hidden = !j.saveNeedsName;
  $('save').disabled = !j.saveNeedsName && !(j.saveTo && j.unsaved);
  $('save').title = $('save').disabled && j.saveTo ? 'no change to save' : '';
  $('save').textContent = j.saveNeedsName ? 'Save as' : 'Save';
  $('where').textContent = j.block + (j.saveTo ? ' \u2192 Save writes ' + j.saveTo + ' (' + j.form + ')'
    : j.saveNeedsName ? ' (Save as: name a block file; it is written ' + j.form + ')' : ' (nothing to save to)');
  // The line gives this frame only while the files hold what is shown.
  $('renderCaption').textContent = j.renderCommandHolds ? 'same frame:'
    : j.saveTo ? 'the same frame once saved:' : 'the frame of the settings as loaded:';
  $('renderCommand').textContent = j.renderCommand;
  if (canvas.width !== j.renderSize[0] || canvas.height !== j.renderSize[1]) {
    canvas.width = j.renderSize[0]; canvas.height = j.renderSize[1];
  }
  fitRender();
  showLook(j.look);
  showSurfaces(j);
  showScript(j.script);
  const presets = $('preset');
  if (presets.options.length !== (j.presets || []).length + 1)
    (j.presets || []).forEach(n => { const o = document.createElement('option'); o.value = n; o.textContent = n; presets.append(o); });
  presets.disabled = !(j.presets || []).length;
  // Nothing to revert while the session holds no change.
  $('revert').disabled = !j.script;
  document.body.classList.toggle('comparing', j.compare);
  showSnapshots(j);
  if (j.notes && j.notes.length && !$('status').textContent) status(j.notes[j.notes.length - 1]);
  window.studio.edits = j.version;
  turntableFollows(j);
  showModel(j.model);
  loadPanelImage();
  loadPlot();
}

// An object's surfaces, each with a session of its own: a click shows that one's panel and
// history; the one shown is pressed, and a dot marks those with a change Save would write.
function showSurfaces(j) {
  const box = $('surfaces'), list = j.surfaces || [];
  box.hidden = list.length === 0;
  $('pickHint').hidden = list.length === 0;
  const key = JSON.stringify([list, j.surface]);
  if (box.dataset.key === key) return;
  box.dataset.key = key;
  box.querySelector('.caption').textContent = (j.surfacesAre || 'surfaces') + ' (click one, or click it on the render):';
  box.querySelectorAll('button').forEach(b => b.remove());
  list.forEach(s => {
    const b = document.createElement('button');
    b.textContent = s.name + (s.changed ? ' \u2022' : '');
    b.dataset.surface = s.name;
    b.classList.toggle('chosen', s.name === j.surface);
    b.classList.toggle('changed', s.changed);
    b.title = s.changed ? 'changed: Save writes it' : j.surfacesAre === 'materials' ? 'as the render line gives it'
      : s.block ? 'its Halorim block as saved' : 'no Halorim block yet';
    b.addEventListener('click', () => send({ op: 'surface', name: s.name }));
    box.append(b);
  });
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
function save() {
  if (!state || !state.saveNeedsName) return send({ op: 'save' });
  const file = $('saveName').value.trim();
  if (!file) { status('name the block file to save to', true); $('saveName').focus(); return; }
  send({ op: 'save', file });
}
$('save').addEventListener('click', save);
$('saveName').addEventListener('keydown', e => {
  if (e.key === 'Enter') { e.preventDefault(); save(); }
  if (e.key === 'Escape') e.target.blur();
});
$('preset').addEventListener('change', e => {
  if (e.target.value) send({ op: 'preset', name: e.target.value });
  e.target.value = '';
  e.target.blur();
});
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
  if (e.button !== 0 || !state) return;
  orbit = { x: e.clientX, y: e.clientY, turn: state.view.turn, tilt: state.view.tilt, moved: false };
  canvas.setPointerCapture(e.pointerId);
  canvas.classList.add('dragging');
});
canvas.addEventListener('pointermove', e => {
  if (!orbit) return;
  // A click that moves a little is still a click (it picks); a drag orbits.
  if (!orbit.moved && Math.abs(e.clientX - orbit.x) + Math.abs(e.clientY - orbit.y) < 4) return;
  orbit.moved = true;
  const turn = Math.round((orbit.turn + (e.clientX - orbit.x) * 0.5) * 10) / 10;
  const [tiltLo, tiltHi] = state.viewRanges.tilt, [turnLo, turnHi] = state.viewRanges.turn;
  const tilt = Math.max(tiltLo, Math.min(tiltHi, Math.round((orbit.tilt + (e.clientY - orbit.y) * 0.3) * 10) / 10));
  send({ op: 'view', turn: Math.max(turnLo, Math.min(turnHi, turn)), tilt }, 'view');
});
canvas.addEventListener('pointerup', e => {
  const click = orbit && !orbit.moved;
  orbit = null;
  canvas.classList.remove('dragging');
  // On an object, a click picks the surface under it (the frame's own rays find it).
  if (click && state && (state.surfaces || []).length) {
    const r = canvas.getBoundingClientRect();
    const unit = v => Math.max(0, Math.min(1, v));
    send({ op: 'pick', x: unit((e.clientX - r.left) / r.width), y: unit((e.clientY - r.top) / r.height) });
  }
});
canvas.addEventListener('pointercancel', () => { orbit = null; canvas.classList.remove('dragging'); });
$('resetView').addEventListener('click', () => { if (state) send(Object.assign({ op: 'view' }, state.startView), 'view'); });

// The key light and the background, as render's --light and --background take them; an empty
// text is render's default.
const kDefaultLight = [-0.55, 0.75, 0.65], kDefaultBackground = [48, 52, 58];
const lightFields = ['lightX', 'lightY', 'lightZ'].map($);
function showLook(look) {
  if (!look) return;
  const light = look.light ? look.light.split(',').map(Number) : kDefaultLight;
  lightFields.forEach((f, i) => { if (document.activeElement !== f) f.value = light[i]; });
  let rgb = kDefaultBackground;
  if (/^#[0-9a-f]{6}$/i.test(look.background)) rgb = [1, 3, 5].map(i => parseInt(look.background.substr(i, 2), 16));
  else if (look.background) rgb = look.background.split(',').map(Number);
  $('background').value = '#' + rgb.map(c => c.toString(16).padStart(2, '0')).join('');
  // Smooth normals: the page may ask for them for a mesh the studio opened without them.
  $('smoothNormals').checked = !!look.smoothNormals;
  $('smoothNormals').disabled = !look.smoothNormalsChange;
  $('smoothBox').hidden = !look.smoothNormalsChange && !look.smoothNormals;
}
$('smoothNormals').addEventListener('change', e => send({ op: 'view', smoothNormals: e.target.checked }, 'smooth'));
lightFields.forEach(f => f.addEventListener('change', () => {
  const light = lightFields.map(x => Number(x.value));
  if (light.every(Number.isFinite)) send({ op: 'view', light }, 'light');
}));
$('background').addEventListener('input', () => {
  const hex = $('background').value;
  send({ op: 'view', background: [1, 3, 5].map(i => parseInt(hex.substr(i, 2), 16)) }, 'background');
});

// The render fills the width beside the panel and the height the window leaves above the lines
// under it; its frame is that box in device pixels, so it is sharp on any screen.
// Below it: the rows as they are laid out (the caption, the snapshots, the turntable, the model
// file's line; they wrap on a narrow window) down to the render line, less the warnings, which
// come and go with the frames, plus the first line of one and two lines of the render line. (Not
// the render line as laid out: it names the frame's size, which would follow its own wrapping.)
const kWarningLine = 18, kRenderLine = 40; // css px
function belowRender(box) {
  const line = $('renderCommand').closest('.caption').getBoundingClientRect();
  return line.top - box.bottom - $('warnings').getBoundingClientRect().height + kWarningLine + kRenderLine;
}
function fitRender() {
  if (!state) return;
  const box = $('renderBox').getBoundingClientRect();
  const top = box.top + window.scrollY;
  const cssW = Math.max(160, Math.floor(box.width));
  const cssH = Math.max(120, Math.floor(window.innerHeight - top - belowRender(box)));
  canvas.style.height = cssH + 'px';
  const dpr = window.devicePixelRatio || 1;
  const [wLo, wHi] = state.viewRanges.width, [hLo, hHi] = state.viewRanges.height;
  // A box larger than the server renders keeps its shape at the largest size it takes.
  const scale = Math.min(1, wHi / (cssW * dpr), hHi / (cssH * dpr));
  const w = Math.max(wLo, Math.round(cssW * dpr * scale)), h = Math.max(hLo, Math.round(cssH * dpr * scale));
  if (w !== state.renderSize[0] || h !== state.renderSize[1]) {
    if (fitRender.timer) clearTimeout(fitRender.timer);
    fitRender.timer = setTimeout(() => { fitRender.timer = 0; send({ op: 'view', width: w, height: h }, 'size'); }, 150);
  }
}
window.addEventListener('resize', fitRender);
new ResizeObserver(fitRender).observe($('renderBox'));

canvas.addEventListener('wheel', e => {
  e.preventDefault();
  const [zoomLo, zoomHi] = state.viewRanges.zoom;
  const zoom = Math.max(zoomLo, Math.min(zoomHi, state.view.zoom * Math.exp(-e.deltaY * 0.001)));
  send({ op: 'view', zoom: Math.round(zoom * 1000) / 1000 }, 'view');
}, { passive: false });

// The full frame's warnings, in halorim render's words; a fix the page can apply (a turn or a
// tilt of the view) is a button, one that needs the studio started again is said so.
function showWarnings(list) {
  const box = $('warnings');
  box.textContent = '';
  window.studio.warnings = list;
  list.forEach(w => {
    const line = document.createElement('div');
    line.className = 'warning';
    line.textContent = 'warning: ' + w.text;
    (w.fixes || []).forEach(fix => {
      const m = /^--(turn|tilt) (-?[\d.]+)$/.exec(fix), scale = /^--scale-sizes ([\d.e+]+)$/.exec(fix);
      if (scale) {
        // The settings' own sizes scaled, as one change: the render line needs no option for it.
        const b = document.createElement('button');
        b.className = 'scaleFix';
        b.textContent = 'scale the sizes \u00d7' + scale[1];
        b.title = 'multiply every roughness size in the settings by ' + scale[1] + ' (one change: Undo takes it back)';
        b.addEventListener('click', () => send({ op: 'scale-sizes', factor: Number(scale[1]) }));
        line.append(b);
      } else if (fix === '--smooth-normals' && state && state.look.smoothNormalsChange) {
        const b = document.createElement('button');
        b.className = 'smoothFix';
        b.textContent = 'smooth normals';
        b.title = 'render with normals smoothed across every edge (the render line then says --smooth-normals)';
        b.addEventListener('click', () => send({ op: 'view', smoothNormals: true }, 'smooth'));
        line.append(b);
      } else if (m) {
        const b = document.createElement('button');
        b.textContent = fix;
        b.title = 'apply it to the view';
        b.addEventListener('click', () => send({ op: 'view', [m[1]]: Number(m[2]) }, 'view'));
        line.append(b);
      } else {
        const hint = document.createElement('span');
        hint.className = 'caption';
        hint.textContent = ' (' + fix + ': start the studio again with it)';
        line.append(hint);
      }
    });
    box.append(line);
  });
}

async function frames() {
  let after = 0;
  for (;;) {
    try {
      const r = await fetch(api('/api/frame', '&after=' + after));
      if (r.status === 200) {
        after = Number(r.headers.get('X-Frame'));
        const full = r.headers.get('X-Full') === '1';
        // While the turntable plays, a change shows live until its turntable frames come.
        if (tt.on && tt.shown && Number(r.headers.get('X-Edit')) > tt.shown.version) tt.live = true;
        showFrame(await r.arrayBuffer(), r.headers.get('X-Split'));
        $('loading').textContent = '';
        recovered('frame: ');
        window.studio.frames++;
        const edit = Number(r.headers.get('X-Edit'));
        if (full) {
          window.studio.fullFrames++; window.studio.lastFull = edit;
          showWarnings(JSON.parse(r.headers.get('X-Warnings') || '[]'));
        }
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

// ---- the model file: loaded again when it changes on disk, or why not ------------------
function showModel(m) {
  const line = $('modelLine');
  const text = !m ? '' : m.note || 'watching ' + m.file + ': a change on disk is loaded again';
  line.classList.toggle('failed', !!(m && m.failed));
  if (line.textContent === text) return;
  line.textContent = text;
  fitRender(); // (its height is the render's to give)
}

// ---- the turntable: render --turntable's frames played on the render, and its WebP -------
// The frames are fetched one after another (the server makes them while the live render is
// idle) and kept here for the version of what is shown; a change (a slider, the orbit) drops
// them, and the frames of the new settings follow from the frame on screen.
const tt = { on: false, playing: false, frames: 0, version: -1, index: 0, bitmaps: [], fetching: false, timer: 0 };
window.studio.turntable = tt;
function turntableFollows(j) {
  const sel = $('ttFrames');
  if (!sel.options.length && j.turntable) {
    for (const n of [8, 12, 24, 36, 48].filter(n => n >= j.turntable.frames[0] && n <= j.turntable.frames[1])) {
      const o = document.createElement('option'); o.value = n; o.textContent = n; sel.append(o);
    }
    sel.value = j.turntable.defaultFrames;
  }
  if (tt.on && j.version > tt.version) { tt.version = j.version; tt.bitmaps = []; fetchTurntable(); }
  showTurntable();
}
function showTurntable() {
  $('ttPlay').textContent = tt.playing ? 'Pause' : 'Play';
  $('ttStop').disabled = !tt.on;
  const made = tt.bitmaps.filter(Boolean).length;
  $('ttInfo').textContent = !tt.on ? '' : 'frame ' + (tt.index + 1) + '/' + tt.frames +
    (made < tt.frames ? ' (made ' + made + ')' : '') + (tt.playing ? '' : ', paused');
}
function drawTurntable() {
  const b = tt.bitmaps[tt.index];
  if (!b) return;
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingEnabled = true;
  ctx.drawImage(b, 0, 0, canvas.width, canvas.height);
  tt.shown = { index: tt.index, version: tt.version };
  tt.live = false;
  $('divider').hidden = $('splitLabels').hidden = true;
}
async function fetchTurntable() {
  if (tt.fetching) return;
  tt.fetching = true;
  try {
    while (tt.on) {
      // The first frame not yet here, from the one on screen on.
      let i = -1;
      for (let k = 0; k < tt.frames && i < 0; ++k) if (!tt.bitmaps[(tt.index + k) % tt.frames]) i = (tt.index + k) % tt.frames;
      if (i < 0) break;
      const frames = tt.frames;
      const r = await fetch(api('/api/turntable', '&frames=' + frames + '&frame=' + i));
      if (!r.ok) {
        const j = await r.json().catch(() => ({}));
        status('turntable: ' + (j.error || r.status), true);
        stopTurntable();
        break;
      }
      const edit = Number(r.headers.get('X-Edit'));
      const bitmap = await createImageBitmap(await r.blob());
      if (frames !== tt.frames || edit < tt.version) continue; // of settings or a count no longer shown
      if (edit > tt.version) { tt.version = edit; tt.bitmaps = []; }
      tt.bitmaps[i] = bitmap;
      recovered('turntable: ');
      if (i === tt.index) drawTurntable();
      showTurntable();
    }
  } catch (e) { gone(); }
  tt.fetching = false;
}
function tick() {
  if (!tt.playing) return;
  const next = (tt.index + 1) % tt.frames;
  // A frame still being made holds the one before on screen.
  if (tt.bitmaps[next]) { tt.index = next; drawTurntable(); showTurntable(); }
}
function stopTurntable() {
  tt.on = tt.playing = false;
  tt.shown = null;
  clearInterval(tt.timer);
  tt.bitmaps = [];
  drawRender();
  showTurntable();
}
$('ttPlay').addEventListener('click', () => {
  if (!state) return;
  if (!tt.on) {
    Object.assign(tt, { on: true, frames: Number($('ttFrames').value), version: state.version, index: 0, bitmaps: [], shown: null });
    fetchTurntable();
  }
  tt.playing = !tt.playing;
  clearInterval(tt.timer);
  if (tt.playing) tt.timer = setInterval(tick, 1000 / state.turntable.fps);
  showTurntable();
});
$('ttStop').addEventListener('click', stopTurntable);
$('ttFrames').addEventListener('change', () => {
  if (!tt.on) return;
  tt.frames = Number($('ttFrames').value);
  tt.index = 0; tt.bitmaps = [];
  fetchTurntable();
  showTurntable();
});
// The export is a download: the studio may have no folder of the user's to write into (a mesh,
// the built-in scene), and the browser asks where it goes.
$('ttExport').addEventListener('click', async () => {
  const frames = Number($('ttFrames').value);
  $('ttExport').disabled = true;
  status('exporting the turntable: ' + frames + ' frames ...');
  try {
    const r = await fetch(api('/api/turntable.webp', '&frames=' + frames));
    if (!r.ok) {
      const j = await r.json().catch(() => ({}));
      status('turntable export: ' + (j.error || r.status), true);
    } else {
      const url = URL.createObjectURL(await r.blob());
      const a = document.createElement('a');
      a.href = url; a.download = 'turntable.webp';
      document.body.append(a); a.click(); a.remove();
      setTimeout(() => URL.revokeObjectURL(url), 60000);
      status('exported turntable.webp: ' + frames + ' frames of ' + state.turntable.size.join('\u00d7'));
      window.studio.exported = (window.studio.exported || 0) + 1;
    }
  } catch (e) { gone(); }
  $('ttExport').disabled = false;
});

// The page may open while the model is still loading: the state says only how far it is then,
// shown where the frame will be, until the session is there; the first frame takes the words away.
function loadingText(l) {
  const f = l.fraction || 0;
  return 'loading model' + (l.phase ? ': ' + l.phase : '') + (f < 1 ? ' ' + Math.floor(100 * f) + ' %' : ' ...');
}
// The page's own buttons and fields (not the panel's, which come with the state) do nothing
// until the model is open (the server answers 503 meanwhile): off, and the header says so.
const pageControls = () => document.querySelectorAll('header button, header input, header select, .right button, .right input, .right select');
function loadingControls(on) {
  document.body.classList.toggle('loading', on);
  pageControls().forEach(el => { el.disabled = on; });
  if (on) $('where').textContent = 'loading: the buttons work once the model is open';
}
async function start() {
  loadingControls(true);
  for (;;) {
    let j;
    try {
      j = await (await fetch(api('/api/state'))).json();
    } catch (e) {
      gone();
      return;
    }
    if (!j.loading) {
      window.studio.loading = null;
      loadingControls(false);
      if (!window.studio.frames) $('loading').textContent = 'making the first frame ...';
      show(j);
      frames();
      return;
    }
    window.studio.loading = j.loading;
    $('loading').textContent = loadingText(j.loading);
    await new Promise(ok => setTimeout(ok, 100));
  }
}
start();

// ---- snapshots and the split frame ---------------------------------------------------------
// A snapshot keeps the current settings in one of the server's slots (they outlive a reload of
// the page). Its button, or holding its key (1 to 8), shows it as C shows the settings as loaded;
// the split menu divides every frame: left a snapshot or the settings as loaded, right the
// current settings, both whole frames from the render worker that the page clips at the divider.
let splitAt = 0.5, pictures = null;
function imageAt(buffer, offset) {
  const dv = new DataView(buffer, offset);
  const w = dv.getUint32(0, true), h = dv.getUint32(4, true);
  const src = new Uint8Array(buffer, offset + 8, w * h * 3);
  const img = new ImageData(w, h);
  for (let i = 0, j = 0; i < w * h; ++i, j += 3) {
    img.data[i * 4] = src[j]; img.data[i * 4 + 1] = src[j + 1]; img.data[i * 4 + 2] = src[j + 2]; img.data[i * 4 + 3] = 255;
  }
  const off = new OffscreenCanvas(w, h);
  off.getContext('2d').putImageData(img, 0, 0);
  return { off, next: offset + 8 + w * h * 3 };
}
function showFrame(buffer, split) {
  const main = imageAt(buffer, 0);
  pictures = { main: main.off, left: split && main.next < buffer.byteLength ? imageAt(buffer, main.next).off : null, split };
  drawRender();
}
function drawRender() {
  if (!pictures || (tt.on && tt.shown && !tt.live)) return;
  const ctx = canvas.getContext('2d');
  ctx.imageSmoothingEnabled = true;
  ctx.drawImage(pictures.main, 0, 0, canvas.width, canvas.height);
  const divider = $('divider');
  divider.hidden = !pictures.left;
  $('splitLabels').hidden = !pictures.left;
  if (!pictures.left) return;
  const cut = Math.round(splitAt * canvas.width);
  window.studio.splitAt = splitAt;
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, 0, cut, canvas.height);
  ctx.clip();
  ctx.drawImage(pictures.left, 0, 0, canvas.width, canvas.height);
  ctx.restore();
  divider.style.left = (100 * splitAt) + '%';
  divider.setAttribute('aria-valuenow', String(Math.round(100 * splitAt)));
  const slot = state && (state.snapshots || []).find(s => String(s.slot) === pictures.split);
  $('splitLeftLabel').textContent = slot ? slot.name : 'as loaded';
}
function slotName(slot) {
  const s = state && (state.snapshots || []).find(x => x.slot === slot);
  return s ? s.name : '';
}
function showSnapshots(j) {
  const list = $('snapList');
  list.textContent = '';
  (j.snapshots || []).forEach((s, i) => {
    const chip = document.createElement('span');
    chip.className = 'slot';
    chip.dataset.slot = s.slot;
    const show = document.createElement('button');
    show.className = 'slotShow';
    show.textContent = (i + 1) + ': ' + s.name;
    show.title = s.name + ': show these settings (again: the current ones); or hold ' + (i + 1);
    show.setAttribute('aria-pressed', String(j.compareSlot === s.slot));
    show.addEventListener('click', () => send(j.compareSlot === s.slot ? { op: 'compare', on: false }
                                                                      : { op: 'compare', on: true, slot: s.slot }));
    const apply = document.createElement('button');
    apply.className = 'slotApply';
    apply.textContent = 'apply';
    apply.title = 'make these the current settings (one change: Undo takes it back)';
    apply.addEventListener('click', () => send({ op: 'apply', slot: s.slot }));
    const rename = document.createElement('button');
    rename.className = 'slotRename';
    rename.textContent = '\u270e';
    rename.title = 'rename';
    rename.setAttribute('aria-label', 'rename ' + s.name);
    rename.addEventListener('click', () => renameSlot(chip, s));
    const drop = document.createElement('button');
    drop.className = 'slotDrop';
    drop.textContent = '\u00d7';
    drop.title = 'drop this snapshot';
    drop.setAttribute('aria-label', 'drop ' + s.name);
    drop.addEventListener('click', () => send({ op: 'drop', slot: s.slot }));
    chip.append(show, apply, rename, drop);
    list.append(chip);
  });
  $('snapTake').disabled = (j.snapshots || []).length >= j.snapshotSlots;
  $('snapTake').title = $('snapTake').disabled ? 'all ' + j.snapshotSlots + ' slots are taken: drop one'
                                              : 'keep the current settings in a slot (up to ' + j.snapshotSlots + ')';
  const menu = $('splitWith');
  const want = ['', 'loaded', ...(j.snapshots || []).map(s => String(s.slot))];
  const names = ['off', 'as loaded', ...(j.snapshots || []).map(s => s.name)];
  if ([...menu.options].map(o => o.value + '=' + o.textContent).join('|') !== want.map((v, i) => v + '=' + names[i]).join('|')) {
    menu.textContent = '';
    want.forEach((v, i) => { const o = document.createElement('option'); o.value = v; o.textContent = names[i]; menu.append(o); });
  }
  menu.value = !j.split ? '' : j.split.slot === null ? 'loaded' : String(j.split.slot);
  $('compareBadge').textContent = j.compareSlot ? 'snapshot: ' + slotName(j.compareSlot) : 'as loaded';
  drawRender();
}
function renameSlot(chip, s) {
  const field = document.createElement('input');
  field.type = 'text';
  field.className = 'slotNameField';
  field.value = s.name;
  field.maxLength = 40;
  field.size = 14;
  chip.replaceChildren(field);
  field.focus();
  field.select();
  let done = false;
  const finish = keep => {
    if (done) return;
    done = true;
    if (keep && field.value.trim() && field.value.trim() !== s.name) send({ op: 'rename', slot: s.slot, name: field.value });
    else if (state) showSnapshots(state);
  };
  field.addEventListener('keydown', e => {
    if (e.key === 'Enter') finish(true);
    if (e.key === 'Escape') finish(false);
  });
  field.addEventListener('blur', () => finish(true));
}
$('snapTake').addEventListener('click', () => send({ op: 'snapshot' }));
$('splitWith').addEventListener('change', e => {
  const v = e.target.value;
  send(v === '' ? { op: 'split', on: false } : v === 'loaded' ? { op: 'split', on: true } : { op: 'split', on: true, slot: Number(v) });
  e.target.blur();
});
// Hold 1 to 8: that snapshot while held.
document.addEventListener('keydown', e => {
  if (e.repeat || typing() || e.ctrlKey || e.metaKey || e.altKey || !/^[1-8]$/.test(e.key) || !state) return;
  const s = (state.snapshots || [])[Number(e.key) - 1];
  if (s) send({ op: 'compare', on: true, slot: s.slot });
});
// (Sent whatever the state shows: the answer to the keydown's may still be on its way.)
document.addEventListener('keyup', e => {
  if (/^[1-8]$/.test(e.key) && !typing() && state && (state.snapshots || [])[Number(e.key) - 1]) send({ op: 'compare', on: false });
});
// The divider: dragged, or moved with the arrow keys (Shift: ten times as far), Home and End.
(() => {
  const divider = $('divider');
  let held = null;
  const moveTo = x => {
    const box = $('renderBox').getBoundingClientRect();
    splitAt = Math.max(0, Math.min(1, (x - box.left) / box.width));
    drawRender();
  };
  divider.addEventListener('pointerdown', e => {
    if (e.button !== 0) return;
    held = e.pointerId;
    divider.setPointerCapture(e.pointerId);
    e.preventDefault();
    e.stopPropagation();
  });
  divider.addEventListener('pointermove', e => { if (held === e.pointerId) moveTo(e.clientX); });
  const release = () => { held = null; };
  divider.addEventListener('pointerup', release);
  divider.addEventListener('pointercancel', release);
  divider.addEventListener('keydown', e => {
    const step = e.shiftKey ? 0.1 : 0.02;
    const to = { ArrowLeft: splitAt - step, ArrowRight: splitAt + step, Home: 0, End: 1 }[e.key];
    if (to === undefined) return;
    e.preventDefault();
    splitAt = Math.max(0, Math.min(1, to));
    drawRender();
  });
})();
