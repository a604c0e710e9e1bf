// halorim studio in a real browser: the system's chromium, driven by puppeteer-core.
//
// Opens the page, drags Width, waits for the panel picture and the render to change, presses
// Copy and Paste, ticks a channel in the Channels sub-panel, picks an edge colour, saves; then
// the saved block must equal, byte for byte, what `halorim panel --settings IN --do "<the same
// actions>; ok" --save OUT` writes. Screenshots go to $STUDIO_SHOTS (default: the temp folder).
//
//   HALORIM_TOOL=build/debug/halorim node tests/studio/browser/studio_browser_test.mjs
import { spawn, execFileSync } from 'node:child_process';
import { chmodSync, mkdtempSync, readFileSync, copyFileSync, mkdirSync, rmSync, writeFileSync, existsSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join, resolve } from 'node:path';
import puppeteer from 'puppeteer-core';

const tool = process.env.HALORIM_TOOL && resolve(process.env.HALORIM_TOOL); // (studios start in another folder)
const browserPath = process.env.CHROMIUM || '/usr/bin/chromium';
if (!tool) throw new Error('set HALORIM_TOOL to the halorim tool');
const work = mkdtempSync(join(tmpdir(), 'halorim-studio-browser-'));
const shots = process.env.STUDIO_SHOTS || work;
mkdirSync(shots, { recursive: true });

let failures = 0;
function check(ok, what) {
  console.log((ok ? 'ok   ' : 'FAIL ') + what);
  if (!ok) failures++;
}

const loaded = join(work, 'loaded.blk'), edited = join(work, 'edited.blk'), expected = join(work, 'expected.blk');
execFileSync(tool, ['block', 'new', '--showcase', loaded]);
copyFileSync(loaded, edited);

// A studio on `block`, and the address it prints.
// A studio on `block` (null: no --settings), started in the folder `cwd`.
async function startStudio(block, extra = [], cwd = undefined, env = {}) {
  const proc = spawn(tool, ['studio', ...(block ? ['--settings', block] : []), ...extra],
                     { stdio: ['ignore', 'pipe', 'inherit'], cwd, env: { ...process.env, ...env } });
  const address = await new Promise((resolve, reject) => {
    let out = '';
    proc.stdout.on('data', d => {
      out += d;
      const m = out.match(/open (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)/);
      if (m) resolve(m[1]);
    });
    proc.on('exit', code => reject(new Error('halorim studio ended with ' + code + ': ' + out)));
    setTimeout(() => reject(new Error('halorim studio printed no address: ' + out)), 20000);
  });
  return { proc, address };
}
const { proc: studio, address: url } = await startStudio(edited);
const studios = [studio];

const args = ['--headless', '--disable-gpu', '--no-first-run', '--disable-background-networking',
              '--disable-component-update', '--disable-sync', '--user-data-dir=' + join(work, 'profile'),
              '--window-size=1420,1000'];
if (process.getuid && process.getuid() === 0) args.push('--no-sandbox');
const browser = await puppeteer.launch({ executablePath: browserPath, args, headless: true,
                                         defaultViewport: { width: 1400, height: 980 } });
try {
  const page = await browser.newPage();
  const pageErrors = [];
  page.on('pageerror', e => pageErrors.push(String(e)));
  await page.goto(url);
  await page.waitForSelector('[data-name="Width"] input[type=range]');
  // Wait for the first full frame.
  await page.waitForFunction(() => window.studio.fullFrames > 0, { timeout: 30000 });

  const canvasHash = sel => page.$eval(sel, c => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let h = 0;
    for (let i = 0; i < d.length; i += 7) h = (h * 31 + d[i]) >>> 0;
    return h;
  });
  const panelBefore = await canvasHash('#panelImage');
  const renderBefore = await canvasHash('#render');
  const stateOf = () => page.evaluate(async () => (await fetch('/api/state' + location.search)).json());
  const idle = () => page.waitForFunction(() => !window.studio.pending());

  // Drag Width with the mouse, as a user would.
  const range = await page.$('[data-name="Width"] input[type=range]');
  const box = await range.boundingBox();
  const y = box.y + box.height / 2;
  await page.mouse.move(box.x + box.width * 0.35, y);
  await page.mouse.down();
  for (let i = 1; i <= 8; ++i)
    await page.mouse.move(box.x + box.width * (0.35 + 0.05 * i), y, { steps: 2 });
  await page.mouse.up();
  await idle();
  let s = await stateOf();
  const width = s.panel.controls.find(c => c.name === 'Width').value;
  check(width > 50, 'dragging Width moved it (now ' + width + ')');
  check(s.changes === 1, 'one drag is one change (' + s.changes + ')');
  await page.waitForFunction(v => window.studio.lastFull >= v, { timeout: 30000 }, s.version);
  await new Promise(ok => setTimeout(ok, 200));
  check(await canvasHash('#panelImage') !== panelBefore, 'the panel picture (band diagram) changed');
  check(await canvasHash('#render') !== renderBefore, 'the render changed');
  await page.screenshot({ path: join(shots, 'studio-width.png') });

  // Copy, change, Paste: the module puts back what Copy took.
  await page.click('[data-name="Copy"] button');
  await idle();
  const start = await page.$('[data-name="Start"] input[type=number]');
  await start.click({ clickCount: 3 });
  await start.type('20');
  await start.press('Tab');
  await idle();
  await page.click('[data-name="Paste"] button');
  await idle();
  s = await stateOf();
  check(s.panel.controls.find(c => c.name === 'Start').value !== 20, 'Paste brought back the copied Start');

  // The Channels sub-panel: tick Diffuse.
  await page.click('[data-name="Channels"] button');
  await page.waitForSelector('#subpanel[open] [data-name="Diffuse"] input');
  await page.screenshot({ path: join(shots, 'studio-channels.png') });
  await page.click('#subpanel [data-name="Diffuse"] input');
  await page.click('#subOk');
  await idle();

  // The edge colour swatch: the picker's answer.
  const area = await page.$('#panel .area');
  await area.click();
  await page.waitForSelector('#colorDialog[open]');
  await page.$eval('#colorInput', el => { el.value = '#ff8020'; el.dispatchEvent(new Event('input')); });
  await page.click('#colorOk');
  await idle();
  s = await stateOf();
  check(/press Channels; press Diffuse; ok/.test(s.script), 'the channel tick is in the session: ' + s.script);
  check(/color 255 128 32/.test(s.script), 'the colour is the dialog\'s answer');

  // Hold C: the panel shows the settings as loaded; let go: the edit is back.
  await page.keyboard.down('c');
  await page.waitForFunction(() => document.body.classList.contains('comparing'));
  const shownWidth = await page.$eval('[data-name="Width"] input[type=number]', e => Number(e.value));
  await page.keyboard.up('c');
  await page.waitForFunction(() => !document.body.classList.contains('comparing'));
  await idle();
  check(shownWidth !== width, 'holding C shows the loaded Width (' + shownWidth + '), not the edited ' + width);
  check(await page.$eval('[data-name="Width"] input[type=number]', e => Number(e.value)) === width,
        'letting go of C shows the edit again');

  // Orbit with the mouse: the view turns and a new full frame comes.
  const view = await (await page.$('#render')).boundingBox();
  const framesBefore = await page.evaluate(() => window.studio.fullFrames);
  await page.mouse.move(view.x + 300, view.y + 200);
  await page.mouse.down();
  await page.mouse.move(view.x + 360, view.y + 220, { steps: 6 });
  await page.mouse.up();
  await idle();
  s = await stateOf();
  check(s.view.turn !== 0 && /--turn /.test(s.renderCommand), 'dragging the render turned the view: ' + s.renderCommand);
  await page.waitForFunction(n => window.studio.fullFrames > n, { timeout: 30000 }, framesBefore);

  // The wheel over the render zooms in (a wheel turned away from the user is a negative deltaY).
  const zoomBefore = s.view.zoom;
  await page.mouse.move(view.x + 300, view.y + 200);
  await page.mouse.wheel({ deltaY: -240 });
  await idle();
  s = await stateOf();
  check(s.view.zoom > zoomBefore && /--zoom /.test(s.renderCommand) && !/--zoom 1 /.test(s.renderCommand),
        'the wheel zoomed in from ' + zoomBefore + ' to ' + s.view.zoom + ': ' + s.renderCommand);

  await page.click('#save');
  await page.waitForFunction(() => document.getElementById('status').textContent.startsWith('saved'));
  await page.waitForFunction(v => window.studio.lastFull >= v, { timeout: 30000 }, s.version);
  await page.screenshot({ path: join(shots, 'studio.png') });

  execFileSync(tool, ['panel', '--settings', loaded, '--do', s.script + '; ok', '--save', expected,
                      '--out', join(work, 'panel.png')]);
  check(Buffer.compare(readFileSync(edited), readFileSync(expected)) === 0,
        'the saved block equals what halorim panel writes for the same actions');

  // A second page on the same studio follows the first one's edits; Ctrl+Z while typing in a
  // field is the field's, not an undo of the studio's last change.
  const other = await browser.newPage();
  other.on('pageerror', e => pageErrors.push(String(e)));
  await other.goto(url);
  const startField = '[data-name="Start"] input[type=number]';
  await other.waitForSelector(startField);
  // A page behind another gets no animation frames, which the waits here poll on.
  await page.bringToFront();
  await page.click(startField, { clickCount: 3 });
  await page.keyboard.type('33');
  await page.keyboard.press('Tab');
  await idle();
  const followed = await other.waitForFunction(sel => Number(document.querySelector(sel).value) === 33,
                                               { timeout: 30000, polling: 100 }, startField)
    .then(() => true, () => false);
  check(followed, 'a second page shows the Start the first one set');
  const changes = (await stateOf()).changes;
  await page.click(startField, { clickCount: 3 });
  await page.keyboard.type('7');
  await page.keyboard.down('Control');
  await page.keyboard.press('z');
  await page.keyboard.up('Control');
  await idle();
  check((await stateOf()).changes === changes, 'Ctrl+Z in a field left the studio\'s changes as they were');
  await other.bringToFront();
  await other.screenshot({ path: join(shots, 'studio-second-page.png') });

  check(pageErrors.length === 0, 'no script errors on the page ' + pageErrors.join('; '));
  const errors = await page.evaluate(() => window.studio.errors);
  check(errors.length === 0, 'no error shown on the page ' + errors.join('; '));

  // The controls an artist works, each a page session of its own on a studio of its own.
  const canvasHashOf = p => p.$eval('#render', c => {
    const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
    let h = 0;
    for (let i = 0; i < d.length; i += 7) h = (h * 31 + d[i]) >>> 0;
    return h;
  });
  const field = name => '[data-name="' + name + '"] input[type=number]';
  // A value typed into a control's number field and Enter, once the change is in.
  const typeInto = async (p, name, value) => {
    await p.$eval(field(name), e => { e.value = ''; e.focus(); });
    await p.keyboard.type(String(value));
    await p.keyboard.press('Enter');
    await p.waitForFunction(() => !window.studio.pending());
  };
  // The state once no change is in flight and its full frame is shown.
  const settled = async (p, st) => {
    await p.waitForFunction(() => !window.studio.pending());
    const s1 = await st();
    await p.waitForFunction(v => window.studio.lastFull >= v, { timeout: 60000 }, s1.version);
    return st();
  };
  // Whether the studio's final frame is, byte for byte, what its render line (state `s1`'s)
  // writes to `name`, run in the studios' folder.
  const lineGivesFrame = async (p, s1, name) => {
    const png = join(work, name);
    execFileSync(tool, [...s1.renderCommand.split(' ').slice(1), '--out', png], { stdio: 'pipe', cwd: work });
    const frame = await p.evaluate(async () => {
      const r = await fetch('/api/render.png');
      return r.ok ? Array.from(new Uint8Array(await r.arrayBuffer())) : null;
    });
    return frame !== null && Buffer.compare(Buffer.from(frame), readFileSync(png)) === 0;
  };
  // Save is on exactly while it has something to write: off as loaded, on after a change, off
  // once Undo is back at the files' settings and once saved (an object's Save of no change is
  // refused with a 409, so a Save that is on there would fail).
  const saveOnlyWithAChange = async (p, st) => {
    const on = async () => !(await p.$eval('#save', b => b.disabled)) && (await st()).unsaved;
    const off = async () => (await p.$eval('#save', b => b.disabled)) && !(await st()).unsaved;
    check(await off(), 'as loaded, Save is off');
    await typeInto(p, 'Width', 44);
    check(await on(), 'after a change, Save is on');
    await p.click('#undo');
    await p.waitForFunction(() => !window.studio.pending());
    check(await off(), 'undone to the settings as loaded, Save is off');
    await typeInto(p, 'Width', 44);
    await p.click('#save');
    await p.waitForFunction(() => /^saved /.test(document.getElementById('status').textContent));
    check(await off(), 'once saved, Save is off: ' + await p.$eval('#save', b => b.title));
  };
  const sessions = [
    { name: 'a mini slider dragged on its field', async run(p, st) {
      check(await p.$eval('#revert', b => b.disabled), 'Revert is off with nothing changed');
      const before = (await st()).panel.controls.find(c => c.name === 'Dissolve').value;
      const f = await (await p.$(field('Dissolve'))).boundingBox();
      await p.mouse.move(f.x + f.width / 2, f.y + f.height / 2);
      await p.mouse.down();
      for (let i = 1; i <= 10; ++i) await p.mouse.move(f.x + f.width / 2 + 4 * i, f.y + f.height / 2);
      await p.mouse.up();
      await p.waitForFunction(() => !window.studio.pending());
      const s1 = await st();
      const after = s1.panel.controls.find(c => c.name === 'Dissolve').value;
      check(after === Math.min(100, before + 20), 'a 40 px drag on Dissolve moved it 20 steps (' + before + ' to ' + after + ')');
      check(s1.changes === 1, 'the drag is one change (' + s1.changes + ')');
      const line = await p.$eval('#script', e => e.textContent);
      check((line.match(/set Dissolve/g) || []).length === 1, 'the changes line shows the drag as one set: ' + line);
      check(!(await p.$eval('#revert', b => b.disabled)), 'Revert is on after a change');
    } },
    { name: 'the label drags, arrow keys step, Enter leaves the field and C compares', async run(p, st) {
      const before = (await st()).panel.controls.find(c => c.name === 'Contrast#1').value;
      const label = await (await p.$('[data-name="Contrast#1"] .label')).boundingBox();
      await p.mouse.move(label.x + 5, label.y + label.height / 2);
      await p.mouse.down();
      for (let i = 1; i <= 8; ++i) await p.mouse.move(label.x + 5 - 2 * i, label.y + label.height / 2);
      await p.mouse.up();
      await p.waitForFunction(() => !window.studio.pending());
      const dragged = (await st()).panel.controls.find(c => c.name === 'Contrast#1').value;
      check(dragged === Math.max(0, before - 8), 'a 16 px drag left on the label took Contrast 8 steps down (' + before + ' to ' + dragged + ')');
      await p.click(field('Contrast#1'));
      await p.keyboard.press('ArrowUp');
      await p.keyboard.press('ArrowUp');
      await p.keyboard.down('Shift');
      await p.keyboard.press('ArrowDown');
      await p.keyboard.up('Shift');
      await p.keyboard.press('Enter');
      await p.waitForFunction(() => !window.studio.pending());
      const s1 = await st();
      const stepped = s1.panel.controls.find(c => c.name === 'Contrast#1').value;
      check(stepped === Math.min(100, dragged + 9), 'two arrows up and a fine one down: ' + dragged + ' to ' + stepped);
      check(await p.evaluate(() => document.activeElement.tagName !== 'INPUT'), 'Enter left the field');
      await p.keyboard.down('c');
      await p.waitForFunction(() => document.body.classList.contains('comparing'), { timeout: 5000 }).catch(() => {});
      check(await p.evaluate(() => document.body.classList.contains('comparing')), 'C compares after typing');
      await p.keyboard.up('c');
      await p.waitForFunction(() => !document.body.classList.contains('comparing'));
    } },
    { name: 'a refused value goes back and says why', async run(p, st) {
      const before = (await st()).panel.controls.find(c => c.name === 'Width').value;
      await p.click(field('Width'), { clickCount: 3 });
      await p.keyboard.type('150');
      await p.keyboard.press('Tab');
      await p.waitForFunction(() => !window.studio.pending());
      await p.waitForFunction(() => document.getElementById('status').textContent !== '');
      const said = await p.$eval('#status', e => e.textContent);
      check(/takes 0\.\.100, not 150/.test(said), 'the page says why: ' + said);
      check(Number(await p.$eval(field('Width'), e => e.value)) === before, 'the box is back at ' + before);
      await p.screenshot({ path: join(shots, 'studio-refused.png') });
      await p.evaluate(() => { window.studio.errors.length = 0; });
    } },
    { name: 'labels name their units', async run(p) {
      const text = sel => p.$eval(sel, e => e.textContent + '|' + (e.title || ''));
      check(/^Width %/.test(await text('[data-name="Width"] .label')), 'Width is in %');
      check(/Level %\|.*a level of 0\.5/.test(await text('[data-name="Level#1"] .label')), 'Level says 100 is a level of 0.5');
      check(/\(obj\. units\)\|.*object units/.test(await text('[data-name="Size#1"] .label')), 'Size is in object units');
      check(await p.$eval('[data-name="Size#1"]', e => {
        const last = e.querySelectorAll('input')[2].getBoundingClientRect();
        return last.right <= document.getElementById('panel').getBoundingClientRect().right - 4 && last.width >= 36;
      }), 'the three Size fields show whole, inside the panel');
      check(/of 255/.test(await p.$eval('#panel .area', e => e.title)), 'the swatch says each component is of 255');
      await p.screenshot({ path: join(shots, 'studio-controls.png') });
    } },
    { name: 'the plot curve follows the edge colour', async run(p) {
      await p.click('#panel .area');
      await p.waitForSelector('#colorDialog[open]');
      await p.$eval('#colorInput', el => { el.value = '#2060ff'; el.dispatchEvent(new Event('input')); });
      await p.click('#colorOk');
      await p.waitForFunction(() => !window.studio.pending());
      const blue = () => p.$eval('#plot', c => {
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        let n = 0;
        for (let i = 0; i < d.length; i += 4) n += d[i] === 32 && d[i + 1] === 96 && d[i + 2] === 255;
        return n;
      });
      await p.waitForFunction(() => true);
      let n = 0;
      for (let tries = 0; tries < 50 && (n = await blue()) < 50; ++tries) await new Promise(ok => setTimeout(ok, 100));
      check(n >= 50, 'the plot draws its curve in the edge colour (' + n + ' pixels)');
      await p.screenshot({ path: join(shots, 'studio-plot-colour.png') });
    } },
    { name: 'a warning on the page, its fix a button', args: () => {
      // A cube of six flat faces, seen face-on: no face grazes the view.
      const box = join(work, 'box.obj');
      writeFileSync(box, 'v -1 -1 -1\nv 1 -1 -1\nv 1 1 -1\nv -1 1 -1\nv -1 -1 1\nv 1 -1 1\nv 1 1 1\nv -1 1 1\n' +
                         'f 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 4 8 7 3\nf 1 5 8 4\nf 2 3 7 6\n');
      return ['--mesh', box, '--tilt', '0'];
    }, async run(p) {
      await p.waitForFunction(() => (window.studio.warnings || []).length > 0, { timeout: 30000 });
      const line = await p.$eval('#warnings', e => e.textContent);
      check(/no edge band shows: the faces in view all face the camera/.test(line), 'the page warns as render does: ' + line);
      const fixes = await p.$$eval('#warnings button', bs => bs.map(b => b.textContent));
      check(fixes.includes('smooth normals') && fixes.includes('--turn 30'), 'both fixes are buttons: ' + fixes);
      await p.screenshot({ path: join(shots, 'studio-warning.png') });
      const before = await p.evaluate(() => window.studio.fullFrames);
      await p.click('#warnings button:not(.smoothFix)');
      await p.waitForFunction(n => window.studio.fullFrames > n && window.studio.warnings.length === 0,
                              { timeout: 30000 }, before).catch(() => {});
      const s1 = await p.evaluate(async () => (await fetch('/api/state')).json());
      check(s1.view.turn === 30 && (await p.evaluate(() => window.studio.warnings.length)) === 0,
            'the --turn 30 button turned the view and the warning went: ' + s1.renderCommand);
    } },
    { name: 'flat faces seen face-on: the smooth normals fix', args: () => ['--mesh', join(work, 'box.obj'), '--tilt', '0'],
      async run(p, st) {
      await p.waitForFunction(() => (window.studio.warnings || []).length > 0, { timeout: 30000 });
      check(await p.$eval('#smoothBox', e => !e.hidden) && !(await p.$eval('#smoothNormals', e => e.checked)),
            'the look offers smooth normals, off');
      await p.click('#warnings button.smoothFix');
      let s1 = await settled(p, st);
      check(/ --smooth-normals /.test(s1.renderCommand) && s1.renderCommandHolds && await p.$eval('#smoothNormals', e => e.checked),
            'the fix turned smooth normals on and the render line says so: ' + s1.renderCommand);
      check((await p.evaluate(() => window.studio.warnings.length)) === 0, 'and the warning went');
      check(await lineGivesFrame(p, s1, 'smooth.png'), 'the smooth frame is the render line\'s');
      await p.screenshot({ path: join(shots, 'studio-smooth-normals.png') });
      await p.click('#smoothNormals');
      s1 = await settled(p, st);
      check(!/--smooth-normals/.test(s1.renderCommand) && (await p.evaluate(() => window.studio.warnings.length)) > 0,
            'unticked, the flat faces and their warning are back: ' + s1.renderCommand);
    } },
    { name: 'Save creates a --settings file that was not there', fresh: true, args: () => ['--mesh', join(work, 'box.obj')],
      async run(p, st, block) {
      let s1 = await st();
      check(/Save creates it/.test(s1.block) && !s1.renderCommandHolds, 'a new file: ' + s1.block);
      check(await p.$eval('#renderCaption', e => e.textContent) === 'the same frame once saved:', 'the line holds once saved');
      await p.click('#save');
      await p.waitForFunction(() => document.getElementById('status').textContent.startsWith('saved'));
      s1 = await st();
      check(existsSync(block) && s1.renderCommandHolds, 'Save created ' + block + ' and the render line holds');
      const shown = execFileSync(tool, ['block', 'show', block]).toString();
      check(/binary form/.test(shown) && /Line Size x\s+0\.433/.test(shown),
            'in binary form, the sizes scaled to the model: ' + shown.split('\n')[10]);
      // The line under the frame gives this frame: rendered from the new file, the same picture.
      const png = join(work, 'again.png');
      s1 = await settled(p, st); // (a slow build may still be sizing the frame to its element)
      const words = s1.renderCommand.split(' ').slice(1);
      execFileSync(tool, [...words, '--out', png], { stdio: 'pipe' });
      const frame = await p.evaluate(async () => {
        const r = await fetch('/api/render.png');
        return r.ok ? Array.from(new Uint8Array(await r.arrayBuffer())) : null;
      });
      check(frame && Buffer.compare(Buffer.from(frame), readFileSync(png)) === 0, 'the saved frame is the line\'s render');
    } },
    { name: 'the window from 1920x1080 to 1024x700, then the view reset', async run(p, st) {
      // Each size: the render's frame is its element in device pixels, beside the panel, in view.
      const layout = async (w, h) => {
        await p.setViewport({ width: w, height: h });
        await p.waitForFunction(() => {
          const c = document.getElementById('render'), r = c.getBoundingClientRect();
          return !window.studio.pending() && c.width === Math.round(r.width) && c.height === Math.round(r.height);
        }, { timeout: 30000 });
        const s1 = await st();
        await p.waitForFunction(v => window.studio.lastFull >= v, { timeout: 60000 }, s1.version);
        const rects = await p.evaluate(() => ['panel', 'render'].map(id => {
          const r = document.getElementById(id).getBoundingClientRect();
          return { x: r.x, y: r.y, right: r.right, bottom: r.bottom, w: r.width, h: r.height };
        }));
        await p.screenshot({ path: join(shots, 'studio-' + w + 'x' + h + '.png') });
        const [panel, render] = rects;
        check(render.x >= panel.right && render.y < panel.bottom, w + 'x' + h + ': the render beside the panel');
        check(panel.right <= w && panel.bottom <= h && render.right <= w && render.bottom <= h,
              w + 'x' + h + ': panel and render both in view ' + JSON.stringify(rects));
        check(s1.renderSize[0] === Math.round(render.w) && s1.renderSize[1] === Math.round(render.h) &&
              s1.renderCommand.includes('--width ' + s1.renderSize[0] + ' --height ' + s1.renderSize[1]),
              w + 'x' + h + ': the frame is the element\'s size and the render line says so: ' + s1.renderCommand);
        return render;
      };
      const big = await layout(1920, 1080);
      check(big.w > 1920 - 600 && big.h > 1080 - 260, '1920x1080: the render takes the room (' + big.w + 'x' + big.h + ')');
      await layout(1024, 700);
      // Orbit and zoom, then Reset view puts back where the studio started.
      const start = (await st()).startView;
      const v = await (await p.$('#render')).boundingBox();
      await p.mouse.move(v.x + v.width / 2, v.y + v.height / 2);
      await p.mouse.down();
      for (let i = 1; i <= 8; ++i) await p.mouse.move(v.x + v.width / 2 + 10 * i, v.y + v.height / 2 + 3 * i);
      await p.mouse.up();
      await p.mouse.wheel({ deltaY: -300 });
      await p.waitForFunction(() => !window.studio.pending());
      const moved = (await st()).view;
      check(moved.turn !== start.turn && moved.zoom !== start.zoom, 'the view moved: ' + JSON.stringify(moved));
      await p.click('#resetView');
      await p.waitForFunction(() => !window.studio.pending());
      const back = await st();
      check(['turn', 'tilt', 'zoom', 'fov'].every(k => back.view[k] === start[k]),
            'Reset view gives the start view back: ' + JSON.stringify(back.view) + ' ' + back.renderCommand);
      // The key light and the background from the page reach the render line.
      await p.$eval('#background', e => { e.value = '#d0c8b0'; e.dispatchEvent(new Event('input')); });
      // Emptied first: a triple click does not always select the whole of a number field's text.
      await p.$eval('#lightX', e => { e.value = ''; e.focus(); });
      await p.keyboard.type('0.6');
      await p.keyboard.press('Enter');
      await p.$eval('#lightX', e => e.dispatchEvent(new Event('change')));
      await p.waitForFunction(() => !window.studio.pending());
      const lit = await st();
      check(lit.renderCommand.includes('--background 208,200,176') && /--light 0\.6,0\.75,0\.65/.test(lit.renderCommand),
            'light and background from the page: ' + lit.renderCommand);
      await p.waitForFunction(v => window.studio.lastFull >= v, { timeout: 60000 }, lit.version);
      await p.screenshot({ path: join(shots, 'studio-look.png') });
      await p.setViewport({ width: 1400, height: 980 });
    } },
    { name: 'Save as: the built-in scene names its block file on the page', noSettings: true, args: () => ['--text'],
      async run(p, st) {
      let s1 = await st();
      check(s1.saveNeedsName && await p.$eval('#saveName', e => !e.hidden) && !await p.$eval('#save', b => b.disabled),
            'with nowhere to save, Save asks for a name: ' + s1.block);
      await p.click('[data-name="Width"] input[type=number]', { clickCount: 3 });
      await p.keyboard.type('45');
      await p.keyboard.press('Enter');
      await p.waitForFunction(() => !window.studio.pending());
      // A folder, then an input of the studio, are refused with one line; the name stays open.
      const module = join(dirname(tool), 'Halorim.p');
      writeFileSync(join(work, 'kept.blk'), 'x');
      chmodSync(join(work, 'kept.blk'), 0o444);
      for (const [name, why] of [[work, /is a folder/], [module, /the studio reads this file/],
                                 ['http://127.0.0.1/x.blk', /not a URL/], ['no/such/folder.blk', /no folder/], ['kept.blk', /read-only/]]) {
        await p.$eval('#saveName', e => { e.value = ''; });
        await p.type('#saveName', name);
        await p.keyboard.press('Enter');
        await p.waitForFunction(() => !window.studio.pending());
        const line = await p.$eval('#status', e => e.textContent);
        check(why.test(line) && !line.includes('\n'), 'Save as ' + name + ' refused in one line: ' + line);
      }
      check((await st()).saveNeedsName, 'a refused name saved nothing');
      await p.evaluate(() => { window.studio.errors.length = 0; }); // (the refusals were meant)
      await p.$eval('#saveName', e => { e.value = ''; });
      await p.type('#saveName', 'named.blk');
      await p.screenshot({ path: join(shots, 'studio-save-as-name.png') });
      await p.click('#save');
      await p.waitForFunction(() => document.getElementById('status').textContent.startsWith('saved'));
      s1 = await st();
      const named = join(work, 'named.blk');
      check(existsSync(named) && !s1.saveNeedsName && s1.saveTo === 'named.blk' && s1.renderCommandHolds &&
            / --settings named\.blk /.test(s1.renderCommand) && await p.$eval('#saveName', e => e.hidden),
            'Save as named.blk wrote it (relative to the studio\'s folder) and the line names it: ' + s1.renderCommand);
      check(/text form/.test(execFileSync(tool, ['block', 'show', named]).toString()), 'in text form (--text)');
      // The next Save writes the same file.
      await p.click('[data-name="Width"] input[type=number]', { clickCount: 3 });
      await p.keyboard.type('50');
      await p.keyboard.press('Enter');
      await p.waitForFunction(() => !window.studio.pending());
      await p.click('#save');
      await p.waitForFunction(() => document.getElementById('status').textContent === 'saved named.blk');
      s1 = await st();
      check(/width\s*=?\s*0\.5\b/i.test(execFileSync(tool, ['block', 'show', named]).toString()) && s1.renderCommandHolds,
            'a second Save wrote named.blk again');
      const png = join(work, 'named.png');
      s1 = await settled(p, st);
      execFileSync(tool, [...s1.renderCommand.split(' ').slice(1), '--out', png], { stdio: 'pipe', cwd: work });
      await p.waitForFunction(v => window.studio.lastFull >= v, { timeout: 30000 }, s1.version);
      const frame = await p.evaluate(async () => {
        const r = await fetch('/api/render.png');
        return r.ok ? Array.from(new Uint8Array(await r.arrayBuffer())) : null;
      });
      check(frame && Buffer.compare(Buffer.from(frame), readFileSync(png)) === 0,
            'the render line, run in the studio\'s folder, gives the studio\'s frame');
      await p.screenshot({ path: join(shots, 'studio-save-as.png') });
    } },
    { name: 'an LWO surface without a block of its own, saved', noSettings: true, args: () => {
      const object = join(work, 'boxuv.lwo');
      copyFileSync('/usr/share/assimp/models/LWO/LWO2/boxuv.lwo', object);
      return [object];
    }, async run(p, st) {
      check(/no Halorim block yet/.test(await p.$eval('#where', e => e.textContent)), 'the header says the surface has no block');
      await p.click('[data-name="Width"] input[type=number]', { clickCount: 3 });
      await p.keyboard.type('40');
      await p.keyboard.press('Enter');
      await p.waitForFunction(() => !window.studio.pending());
      await p.click('#save');
      await p.waitForFunction(() => document.getElementById('status').textContent.startsWith('saved'));
      const where = await p.$eval('#where', e => e.textContent);
      const listed = execFileSync(tool, ['object', 'list', join(work, 'boxuv.lwo')]).toString();
      check(!/no Halorim block yet/.test(where) && /boxSurface/.test(where) && /1 shader block/.test(listed),
            'after Save the header names the surface\'s block: ' + where + ' / ' + listed.trim().split('\n')[1]);
    } },
    ...[['the built-in scene and its block file', () => []],
        ['an object\'s surfaces', () => {
          const object = join(work, 'unchanged.lwo');
          copyFileSync('/usr/share/assimp/models/LWO/LWO2/hierarchy.lwo', object);
          return [object];
        }, true],
        ['a mesh\'s materials', () => {
          // (A stem of its own: Save writes <stem>.<material>.blk beside the other sessions' files.)
          copyFileSync('/usr/share/assimp/models/OBJ/cube_usemtl.obj', join(work, 'unchanged_usemtl.obj'));
          copyFileSync('/usr/share/assimp/models/OBJ/cube_usemtl.mtl', join(work, 'cube_usemtl.mtl'));
          return ['--mesh', join(work, 'unchanged_usemtl.obj')];
        }]].map(([what, args, noSettings]) => ({ name: 'Save only with a change: ' + what, args, noSettings,
                                                  run: saveOnlyWithAChange })),
    { name: 'two surfaces of an object changed (one picked on the render) and saved, the third untouched',
      noSettings: true, args: () => {
      const object = join(work, 'hierarchy.lwo');
      copyFileSync('/usr/share/assimp/models/LWO/LWO2/hierarchy.lwo', object);
      return [object];
    }, async run(p, st) {
      const object = join(work, 'hierarchy.lwo');
      const listed = await p.$$eval('#surfaces button', bs => bs.map(b => b.dataset.surface));
      check(listed.join() === 'BoxOnLayer3,Default,RedBox', 'the page lists the surfaces: ' + listed);
      // One surface from the list.
      await p.click('#surfaces button[data-surface="Default"]');
      await p.waitForFunction(() => !window.studio.pending());
      check((await st()).surface === 'Default', 'a click on Default in the list shows its panel');
      await typeInto(p, 'Width', 45);
      const defaultScript = (await st()).script;
      // Where the frame shows a colour: the middle of its red pixels (the red box, which has no
      // block yet and so its own colour), a grey one (another surface) or the background.
      await settled(p, st);
      const where = kind => p.$eval('#render', (c, kind) => {
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const bg = [d[0], d[1], d[2]];
        let n = 0, sx = 0, sy = 0;
        for (let y = 0; y < c.height; y += 2)
          for (let x = 0; x < c.width; x += 2) {
            const i = (y * c.width + x) * 4, r = d[i], g = d[i + 1], b = d[i + 2];
            const red = r > 2 * g && r > 2 * b, back = r === bg[0] && g === bg[1] && b === bg[2];
            if (kind === 'red' ? red : kind === 'grey' ? !red && !back && Math.abs(r - g) < 12 && Math.abs(g - b) < 12 && r > 90 : false) {
              n++; sx += x; sy += y;
            }
          }
        const box = c.getBoundingClientRect();
        if (kind === 'background') return { x: box.left + 4, y: box.top + 4, n: 1 };
        return n ? { x: box.left + (sx / n) * box.width / c.width, y: box.top + (sy / n) * box.height / c.height, n } : null;
      }, kind);
      const red = await where('red'), grey = await where('grey'), background = await where('background');
      check(red && grey, 'the frame shows the red box and a grey surface (' + JSON.stringify([red, grey]) + ')');
      // A click on the background picks nothing.
      await p.mouse.click(background.x, background.y);
      await p.waitForFunction(() => !window.studio.pending());
      check((await st()).surface === 'Default' && /no surface there/.test(await p.$eval('#status', e => e.textContent)),
            'a click on the background picks nothing');
      // A click on the red box picks it.
      await p.mouse.click(red.x, red.y);
      await p.waitForFunction(() => !window.studio.pending());
      let s1 = await st();
      check(s1.surface === 'RedBox' && s1.changes === 0 && /picked surface RedBox/.test(await p.$eval('#status', e => e.textContent)),
            'a click on the red box shows RedBox\'s own session: ' + s1.surface);
      check(await p.$eval('#surfaces button[data-surface="RedBox"]', b => b.classList.contains('chosen')) &&
            await p.$eval('#surfaces button[data-surface="Default"]', b => b.classList.contains('changed')),
            'the list marks RedBox as shown and Default as changed');
      await p.screenshot({ path: join(shots, 'studio-object-picked.png') });
      await typeInto(p, 'Start', 30);
      const redScript = (await st()).script;
      // A drag that starts on another surface orbits and picks nothing.
      const turn = (await st()).view.turn;
      await p.mouse.move(grey.x, grey.y);
      await p.mouse.down();
      for (let i = 1; i <= 6; ++i) await p.mouse.move(grey.x + 8 * i, grey.y);
      await p.mouse.up();
      await p.waitForFunction(() => !window.studio.pending());
      s1 = await st();
      check(s1.surface === 'RedBox' && s1.view.turn !== turn, 'a drag turned the view and left RedBox shown');
      // Undo is RedBox's own: Default keeps its change.
      await p.click('#undo');
      await p.waitForFunction(() => !window.studio.pending());
      check((await st()).changes === 0 && await p.$eval('#surfaces button[data-surface="Default"]', b => b.classList.contains('changed')),
            'Undo took back RedBox\'s change only');
      await p.click('#redo');
      await p.waitForFunction(() => !window.studio.pending());
      check(/no Halorim block yet/.test(await p.$eval('#where', e => e.textContent)), 'the header says RedBox has no block yet');
      await p.click('#save');
      await p.waitForFunction(() => document.getElementById('status').textContent.startsWith('saved'));
      const header = await p.$eval('#where', e => e.textContent);
      check(!/no Halorim block yet/.test(header) && /surface RedBox/.test(header), 'after Save the header names RedBox\'s block: ' + header);
      // The same edits by hand: halorim panel's blocks put in with object set, surface by surface.
      const expectedObject = join(work, 'hierarchy-expected.lwo'), block = join(work, 'hierarchy.blk');
      copyFileSync('/usr/share/assimp/models/LWO/LWO2/hierarchy.lwo', expectedObject);
      for (const [surface, script] of [['Default', defaultScript], ['RedBox', redScript]]) {
        execFileSync(tool, ['block', 'new', block]);
        execFileSync(tool, ['panel', '--settings', block, '--do', script + '; ok', '--save', block, '--out', join(work, 'panel.png')]);
        execFileSync(tool, ['object', 'set', expectedObject, '--surface', surface, '--settings', block]);
      }
      check(Buffer.compare(readFileSync(object), readFileSync(expectedObject)) === 0,
            'the saved object is object set\'s with halorim panel\'s blocks for the same actions');
      const list = execFileSync(tool, ['object', 'list', object]).toString();
      check(/"BoxOnLayer3": 0 shader blocks/.test(list) && /"Default": 1 shader block/.test(list) && /"RedBox": 1 shader block/.test(list),
            'two surfaces have a block, the third none: ' + list.replace(/\n/g, ' | '));
      execFileSync(tool, ['object', 'remove', object, '--surface', 'Default', '--surface', 'RedBox', '-o', expectedObject]);
      check(Buffer.compare(readFileSync(expectedObject), readFileSync('/usr/share/assimp/models/LWO/LWO2/hierarchy.lwo')) === 0,
            'without the two blocks the object is the original byte for byte');
      await settled(p, st);
      await p.screenshot({ path: join(shots, 'studio-object-saved.png') });
    } },
    { name: 'two materials of a mesh changed (one picked on the render), each saved to its own block file',
      args: () => {
      for (const f of ['cube_usemtl.obj', 'cube_usemtl.mtl'])
        copyFileSync(join('/usr/share/assimp/models/OBJ', f), join(work, f));
      return ['--mesh', join(work, 'cube_usemtl.obj'), '--turn', '30', '--tilt', '30'];
    }, async run(p, st, block) {
      const listed = await p.$$eval('#surfaces button', bs => bs.map(b => b.dataset.surface));
      check(listed.join() === 'mtl,mtl2,mtl3', 'the page lists the materials: ' + listed);
      check(/^materials/.test(await p.$eval('#surfaces .caption', e => e.textContent)), 'the list says they are materials');
      // mtl2 from the list, its whole surface in the edge colour (red): the rest stays grey.
      await p.click('#surfaces button[data-surface="mtl2"]');
      await p.waitForFunction(() => !window.studio.pending());
      check((await st()).surface === 'mtl2', 'a click on mtl2 in the list shows its panel');
      await typeInto(p, 'Start', 0);
      await typeInto(p, 'Width', 100);
      await typeInto(p, 'Falloff', 0);
      // Without roughness the edge colour covers the whole surface evenly.
      for (const label of ['Line Roughness', 'Falloff Roughness']) {
        const box = await p.evaluateHandle(label => [...document.querySelectorAll('[data-type="BoolControl"]')]
          .find(e => e.textContent.trim() === label).querySelector('input'), label);
        await box.click();
        await p.waitForFunction(() => !window.studio.pending());
      }
      const twoScript = (await st()).script;
      await settled(p, st);
      // A grey pixel well inside another material (no red and no background around it).
      const grey = await p.$eval('#render', c => {
        const d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const bg = [d[0], d[1], d[2]];
        const plain = (x, y) => {
          const i = (y * c.width + x) * 4, r = d[i], g = d[i + 1], b = d[i + 2];
          return !(r > g + 40 && r > b + 40) && !(r === bg[0] && g === bg[1] && b === bg[2]);
        };
        const box = c.getBoundingClientRect();
        for (let y = 6; y < c.height - 6; y += 3)
          for (let x = 6; x < c.width - 6; x += 3) {
            let inside = true;
            for (let dy = -6; dy <= 6 && inside; dy += 2)
              for (let dx = -6; dx <= 6 && inside; dx += 2) inside = plain(x + dx, y + dy);
            if (inside) return { x: box.left + x * box.width / c.width, y: box.top + y * box.height / c.height };
          }
        return null;
      });
      check(grey !== null, 'the frame shows a material other than the red mtl2');
      await p.mouse.click(grey.x, grey.y);
      await p.waitForFunction(() => !window.studio.pending());
      let s1 = await st();
      const picked = s1.surface;
      check((picked === 'mtl' || picked === 'mtl3') && s1.changes === 0 &&
            (await p.$eval('#status', e => e.textContent)).includes('picked material ' + picked),
            'a click on the grey shows another material\'s own session: ' + picked);
      check(await p.$eval('#surfaces button[data-surface="mtl2"]', b => b.classList.contains('changed')),
            'the list marks mtl2 as changed');
      await typeInto(p, 'Width', 55);
      const pickedScript = (await st()).script;
      await p.screenshot({ path: join(shots, 'studio-materials-picked.png') });
      await p.click('#save');
      await p.waitForFunction(() => document.getElementById('status').textContent.startsWith('saved'));
      s1 = await settled(p, st);
      const line = s1.renderCommand;
      check(line.includes('--material mtl2=cube_usemtl.mtl2.blk') && line.includes('--material ' + picked + '=cube_usemtl.' + picked + '.blk') &&
            s1.renderCommandHolds, 'the render line names both materials\' blocks: ' + line);
      // The same actions by hand: halorim panel on the block the studio started from.
      for (const [material, script] of [['mtl2', twoScript], [picked, pickedScript]]) {
        const mine = join(work, 'cube_usemtl.' + material + '.blk'), theirs = join(work, 'materials-expected.blk');
        copyFileSync(block, theirs);
        execFileSync(tool, ['panel', '--settings', theirs, '--do', script + '; ok', '--save', theirs, '--out', join(work, 'panel.png')]);
        check(existsSync(mine) && Buffer.compare(readFileSync(mine), readFileSync(theirs)) === 0,
              material + '\'s block file is halorim panel\'s for the same actions');
      }
      const third = picked === 'mtl' ? 'mtl3' : 'mtl';
      check(!existsSync(join(work, 'cube_usemtl.' + third + '.blk')), 'the unchanged material has no file');
      check(await lineGivesFrame(p, s1, 'materials.png'), 'the final frame is what the render line writes');
      await p.screenshot({ path: join(shots, 'studio-materials-saved.png') });
    } },
    { name: 'the turntable played, paused, changed and exported as WebP', async run(p, st) {
      const tt = () => p.evaluate(() => {
        const t = window.studio.turntable;
        return { on: t.on, playing: t.playing, index: t.index, made: t.bitmaps.filter(Boolean).length, frames: t.frames,
                 shown: t.shown, info: document.getElementById('ttInfo').textContent };
      });
      await p.select('#ttFrames', '8');
      await p.click('#ttPlay');
      await p.waitForFunction(() => window.studio.turntable.bitmaps.filter(Boolean).length === 8, { timeout: 60000 });
      const seen = new Set();
      for (let i = 0; i < 12; ++i) { seen.add((await tt()).index); await new Promise(ok => setTimeout(ok, 80)); }
      check(seen.size >= 4, 'playing shows the frames in turn (' + [...seen].join(',') + ')');
      await p.screenshot({ path: join(shots, 'studio-turntable.png') });
      await p.click('#ttPlay');
      const paused = await tt(), pausedHash = await canvasHashOf(p);
      await new Promise(ok => setTimeout(ok, 500));
      const still = await tt();
      check(!paused.playing && still.index === paused.index && await canvasHashOf(p) === pausedHash &&
            /paused/.test(still.info), 'Pause holds frame ' + paused.index + ': ' + still.info);
      // A change while paused: the same frame of the new settings.
      await p.click(field('Width'), { clickCount: 3 });
      await p.keyboard.type('75');
      await p.keyboard.press('Enter');
      await p.waitForFunction(() => !window.studio.pending());
      const changed = await st();
      await p.waitForFunction(v => (window.studio.turntable.shown || {}).version === v, { timeout: 60000 }, changed.version);
      check((await tt()).index === paused.index && await canvasHashOf(p) !== pausedHash,
            'a change while paused shows frame ' + paused.index + ' of the new settings');
      await p.screenshot({ path: join(shots, 'studio-turntable-changed.png') });
      // The export, a download: what render --turntable 8 --animation writes for the saved settings.
      await p.click('#save');
      await p.waitForFunction(() => document.getElementById('status').textContent.startsWith('saved'));
      const downloads = join(work, 'downloads');
      mkdirSync(downloads, { recursive: true });
      const cdp = await p.target().createCDPSession();
      await cdp.send('Browser.setDownloadBehavior', { behavior: 'allow', downloadPath: downloads });
      await p.click('#ttExport');
      await p.waitForFunction(() => window.studio.exported > 0 || window.studio.errors.length > 0, { timeout: 120000 });
      const file = join(downloads, 'turntable.webp');
      for (let i = 0; i < 100 && !existsSync(file); ++i) await new Promise(ok => setTimeout(ok, 100));
      const s1 = await st();
      const ref = join(work, 'turntable-ref.webp');
      execFileSync(tool, [...s1.turntable.command.split(' ').slice(1), '--turntable', '8', '--animation', ref],
                   { stdio: 'pipe', cwd: work });
      check(existsSync(file) && Buffer.compare(readFileSync(file), readFileSync(ref)) === 0,
            'the downloaded turntable.webp is what ' + s1.turntable.command + ' --turntable 8 --animation writes');
      check(/exported turntable\.webp: 8 frames/.test(await p.$eval('#status', e => e.textContent)), 'the page says it exported');
      await p.click('#ttStop');
      check(!(await tt()).on && await p.$eval('#ttStop', b => b.disabled), 'Stop goes back to the live render');
    } },
    { name: 'a turntable export the module fails says why on the page', skip: !process.env.STUDIO_CRASHING_MODULE,
      env: () => ({ HALORIM_MODULE: resolve(process.env.STUDIO_CRASHING_MODULE), HALORIM_CRASH_FILE: join(work, 'crash.words') }),
      async run(p) {
      writeFileSync(join(work, 'crash.words'), 'evaluate'); // (read as the render worker makes its instances)
      await p.click('#ttExport');
      // (The band plot, which the module draws too, may say so first.)
      await p.waitForFunction(() => window.studio.errors.some(e => e.startsWith('turntable export')), { timeout: 60000 })
        .catch(() => {});
      const line = await p.evaluate(() => window.studio.errors.find(e => e.startsWith('turntable export')) || '');
      check(/^turntable export: the module/.test(line) && await p.$eval('#status', e => e.className === 'error'),
            'the failed export says why: ' + line);
      await p.screenshot({ path: join(shots, 'studio-turntable-failed.png') });
      writeFileSync(join(work, 'crash.words'), '');
      // A plot asked for while the module crashed may answer late, under load after the clearing.
      await p.waitForFunction(() => !window.studio.plotting(), { timeout: 60000 });
      await p.evaluate(() => { window.studio.errors.length = 0; }); // (the failure was meant)
    } },
    { name: 'the model file changed on disk is loaded again, a damaged one is not', args: () => {
      const mesh = join(work, 'reload.obj');
      copyFileSync('/usr/share/assimp/models/OBJ/box.obj', mesh);
      return ['--mesh', mesh];
    }, async run(p, st) {
      const mesh = join(work, 'reload.obj');
      const line = () => p.$eval('#modelLine', e => ({ text: e.textContent, failed: e.classList.contains('failed') }));
      check(/^watching .*reload\.obj/.test((await line()).text), 'the page says it watches the file: ' + (await line()).text);
      const before = await canvasHashOf(p);
      copyFileSync('/usr/share/assimp/models/OBJ/spider.obj', mesh + '.new');
      execFileSync('mv', [mesh + '.new', mesh]);
      await p.waitForFunction(() => /^reloaded /.test(document.getElementById('modelLine').textContent), { timeout: 60000 })
        .catch(() => {});
      const s1 = await settled(p, st);
      await new Promise(ok => setTimeout(ok, 200));
      const reloaded = await line();
      check(/^reloaded .*reload\.obj at .*1312 triangles/.test(reloaded.text) && !reloaded.failed && s1.model.reloads === 1,
            'the page says the model was loaded again: ' + reloaded.text);
      check(await canvasHashOf(p) !== before, 'the render shows the new model');
      await p.screenshot({ path: join(shots, 'studio-reloaded.png') });
      writeFileSync(mesh, 'v 1 2\nf 1 9 9\n');
      await p.waitForFunction(() => document.getElementById('modelLine').classList.contains('failed'), { timeout: 60000 })
        .catch(() => {});
      const damaged = await line();
      check(damaged.failed && /not taken .*line 1.*the model as loaded before is shown/.test(damaged.text),
            'a damaged file keeps the model and the page says why: ' + damaged.text);
      await p.screenshot({ path: join(shots, 'studio-reload-damaged.png') });
    } },
    { name: 'a preset applied as one change, saved, undone', async run(p, st, block) {
      const names = await p.$$eval('#preset option', os => os.map(o => o.value).filter(Boolean));
      check(['glow', 'ink', 'rim', 'sketch', 'xray'].every(n => names.includes(n)), 'the page lists the presets: ' + names);
      await p.select('#preset', 'ink');
      await p.waitForFunction(() => !window.studio.pending());
      let s1 = await st();
      check(s1.changes === 1 && s1.undoable === 1, 'the preset is one change (' + s1.changes + ')');
      await p.click('#save');
      await p.waitForFunction(() => document.getElementById('status').textContent.startsWith('saved'));
      const ink = join(work, 'ink-expected.blk');
      execFileSync(tool, ['block', 'new', '--preset', 'ink', ink]);
      check(Buffer.compare(readFileSync(block), readFileSync(ink)) === 0,
            'the saved block is the preset as block new --preset writes it: ' + s1.script);
      await p.waitForFunction(v => window.studio.lastFull >= v, { timeout: 30000 }, s1.version);
      await p.screenshot({ path: join(shots, 'studio-preset.png') });
      await p.click('#undo');
      await p.waitForFunction(() => !window.studio.pending());
      s1 = await st();
      check(s1.changes === 0 && !s1.script, 'Undo takes the whole preset back');
    } },
    { name: 'a snapshot taken, named, flipped to and split against the current settings', async run(p, st) {
      const typeIn = async (name, v) => {
        await p.$eval(field(name), e => { e.value = ''; e.focus(); });
        await p.keyboard.type(String(v));
        await p.keyboard.press('Enter');
        await p.waitForFunction(() => !window.studio.pending());
      };
      // The canvas's pixels as shown, kept in the page under a name (a frame is megabytes).
      const keep = name => p.evaluate(n => {
        const c = document.getElementById('render');
        (window.kept = window.kept || {})[n] = { w: c.width, h: c.height, d: c.getContext('2d').getImageData(0, 0, c.width, c.height).data };
      }, name);
      await typeIn('Width', 80);
      await p.click('#snapTake');
      await p.waitForFunction(() => !window.studio.pending());
      await p.click('#snapList .slotRename');
      await p.keyboard.down('Control'); await p.keyboard.press('a'); await p.keyboard.up('Control');
      await p.keyboard.type('wide');
      await p.keyboard.press('Enter');
      await p.waitForFunction(() => !window.studio.pending());
      let s1 = await st();
      check(s1.snapshots.length === 1 && s1.snapshots[0].slot === 1 && s1.snapshots[0].name === 'wide' &&
            (await p.$eval('#snapList .slotShow', b => b.textContent)) === '1: wide', 'a snapshot taken and named: ' + JSON.stringify(s1.snapshots));
      await typeIn('Width', 10);
      await settled(p, st);
      await keep('current');
      // Its button shows the snapshot's panel and frame; again, the current ones.
      await p.click('#snapList .slotShow');
      await p.waitForFunction(() => !window.studio.pending());
      s1 = await settled(p, st);
      check(s1.compareSlot === 1 && Number(await p.$eval(field('Width'), e => e.value)) === 80 &&
            (await p.$eval('#compareBadge', e => e.textContent)) === 'snapshot: wide', 'the snapshot is shown: Width 80');
      await keep('snapshot');
      await p.screenshot({ path: join(shots, 'studio-snapshot-shown.png') });
      await p.click('#snapList .slotShow');
      s1 = await settled(p, st);
      check(s1.compareSlot === null && !s1.compare && Number(await p.$eval(field('Width'), e => e.value)) === 10,
            'pressed again, the current settings are back');
      // Holding its key, 1, shows it while held.
      await p.keyboard.down('1');
      await p.waitForFunction(() => !window.studio.pending());
      const held = Number(await p.$eval(field('Width'), e => e.value));
      await p.keyboard.up('1');
      await p.waitForFunction(() => !window.studio.pending());
      s1 = await settled(p, st);
      check(held === 80 && !s1.compare && Number(await p.$eval(field('Width'), e => e.value)) === 10,
            'holding 1 showed the snapshot (Width ' + held + '), letting go the current settings');
      // Split: left the snapshot's pixels, right the current settings', at the divider.
      await p.select('#splitWith', '1');
      s1 = await settled(p, st);
      await p.waitForFunction(() => !document.getElementById('divider').hidden);
      const halves = () => p.evaluate(() => {
        const c = document.getElementById('render'), d = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        const { snapshot, current } = window.kept, cut = Math.round(window.studio.splitAt * c.width);
        let wrongLeft = 0, wrongRight = 0, differLeft = 0, differRight = 0;
        for (let y = 0; y < c.height; ++y)
          for (let x = 0; x < c.width; ++x) {
            const i = 4 * (y * c.width + x), left = x < cut;
            const same = (a, b) => a[i] === b[i] && a[i + 1] === b[i + 1] && a[i + 2] === b[i + 2];
            if (!same(d, left ? snapshot.d : current.d)) left ? wrongLeft++ : wrongRight++;
            if (!same(snapshot.d, current.d)) left ? differLeft++ : differRight++;
          }
        return { cut, w: c.width, sizes: snapshot.w === c.width && current.w === c.width, wrongLeft, wrongRight, differLeft, differRight };
      });
      let h = await halves();
      check(h.sizes && h.differLeft > 100 && h.differRight > 100, 'the two settings render apart on both halves: ' + JSON.stringify(h));
      check(h.wrongLeft === 0 && h.wrongRight === 0 && h.cut === Math.round(h.w / 2),
            'split: left of the divider the snapshot\'s pixels, right the current ones: ' + JSON.stringify(h));
      await p.screenshot({ path: join(shots, 'studio-split.png') });
      // The divider dragged to a quarter, then moved with the keys.
      const r = await (await p.$('#render')).boundingBox(), d = await (await p.$('#divider')).boundingBox();
      await p.mouse.move(d.x + d.width / 2, d.y + d.height / 2);
      await p.mouse.down();
      for (let i = 1; i <= 5; ++i) await p.mouse.move(d.x + d.width / 2 - i * (r.width / 4) / 5, d.y + d.height / 2);
      await p.mouse.up();
      h = await halves();
      check(Math.abs(h.cut - h.w / 4) <= 2 && h.wrongLeft === 0 && h.wrongRight === 0 && (await st()).view.turn === s1.view.turn,
            'dragged to a quarter, the cut follows and the view did not turn: ' + JSON.stringify(h));
      await p.focus('#divider');
      await p.keyboard.down('Shift'); await p.keyboard.press('ArrowRight'); await p.keyboard.up('Shift');
      h = await halves();
      check(Math.abs(h.cut - h.w * 0.35) <= 2 && h.wrongLeft === 0 && h.wrongRight === 0, 'Shift+Right moved it a tenth: ' + JSON.stringify(h));
      await p.screenshot({ path: join(shots, 'studio-split-quarter.png') });
      // Applied: the snapshot's settings as one change.
      await p.click('#snapList .slotApply');
      s1 = await settled(p, st);
      check(s1.panel.controls.find(c => c.name === 'Width').value === 80 && s1.undoable === 3, 'apply made Width 80 one change');
      await p.select('#splitWith', '');
      await p.waitForFunction(() => !window.studio.pending());
      check((await st()).split === null, 'split off');
    } },
    { name: 'a sub-pixel roughness warning, its fix a button', args: () => {
      // A box 2000 across: the showcase's sizes of 0.25 are a few hundredths of a pixel on it.
      const big = join(work, 'big.obj'), s = 1000;
      const v = [[-s, -s, -s], [s, -s, -s], [s, s, -s], [-s, s, -s], [-s, -s, s], [s, -s, s], [s, s, s], [-s, s, s]];
      writeFileSync(big, v.map(p => 'v ' + p.join(' ')).join('\n') + '\nf 1 4 3 2\nf 5 6 7 8\nf 1 2 6 5\nf 4 8 7 3\nf 1 5 8 4\nf 2 3 7 6\n');
      return ['--mesh', big, '--smooth-normals'];
    }, async run(p, st, block) {
      await p.waitForFunction(() => (window.studio.warnings || []).some(w => /--scale-sizes/.test(w.text)), { timeout: 30000 });
      const line = await p.$eval('#warnings', e => e.textContent);
      check(/Line Size 0\.25 of the settings is 0\.0\d+ px/.test(line), 'the page warns of sub-pixel roughness: ' + line);
      await p.screenshot({ path: join(shots, 'studio-scale-warning.png') });
      const button = await p.$$eval('#warnings button.scaleFix', bs => bs.map(b => b.textContent));
      check(button.length > 0 && /^scale the sizes \u00d7[\d.]+$/.test(button[0]), 'the fix is a button: ' + button);
      await p.click('#warnings button.scaleFix');
      let s1 = await settled(p, st);
      check(s1.changes === 1 && /^set Size#1 [\d.]+ /.test(s1.script), 'the fix is one change: ' + s1.script);
      check((await p.evaluate(() => window.studio.warnings.length)) === 0, 'and the warning is gone');
      await p.click('#save');
      await p.waitForFunction(() => document.getElementById('status').textContent.startsWith('saved'));
      s1 = await settled(p, st);
      check(s1.renderCommandHolds && !/--scale-sizes/.test(s1.renderCommand), 'the render line needs no --scale-sizes: ' + s1.renderCommand);
      check(await lineGivesFrame(p, s1, 'scaled.png'), 'the render line gives the fixed frame');
      await p.screenshot({ path: join(shots, 'studio-scale-fixed.png') });
      await p.click('#undo');
      await p.waitForFunction(() => !window.studio.pending());
      check((await st()).changes === 0, 'Undo takes the fix back');
    } },
    { name: 'the page\'s buttons are off while the model loads', early: true, noSettings: true, args: () => {
      // A grid of 720k triangles: its import takes far longer than the page's first state.
      const grid = join(work, 'grid.obj'), n = 600, lines = [];
      for (let y = 0; y <= n; ++y)
        for (let x = 0; x <= n; ++x) lines.push('v ' + x + ' ' + y + ' ' + ((x * 7 + y * 3) % 5) * 0.1);
      for (let y = 0; y < n; ++y)
        for (let x = 0; x < n; ++x) {
          const a = y * (n + 1) + x + 1;
          lines.push('f ' + a + ' ' + (a + 1) + ' ' + (a + n + 2) + ' ' + (a + n + 1));
        }
      writeFileSync(grid, lines.join('\n') + '\n');
      return ['--mesh', grid, '--spp', '1'];
    }, async run(p) {
      const controls = () => p.$$eval('header button, header select, header input, #resetView, #lightX, #background',
                                      els => els.map(e => (e.id || e.tagName) + (e.disabled ? ' off' : ' on')));
      await p.waitForFunction(() => window.studio.loading, { timeout: 20000, polling: 20 });
      const during = await controls(), where = await p.$eval('#where', e => e.textContent);
      await p.screenshot({ path: join(shots, 'studio-loading.png') });
      check(during.every(c => c.endsWith(' off')) && /loading/.test(where),
            'while the model loads every button is off and the header says so: ' + during + ' / ' + where);
      await p.waitForFunction(() => window.studio.fullFrames > 0, { timeout: 120000 });
      const after = await controls();
      check(['save on', 'preset on', 'resetView on', 'lightX on', 'undo off'].every(c => after.includes(c)),
            'once it is open the buttons that can act are on: ' + after);
    } },
  ];
  // STUDIO_ONLY=regex runs only the sessions whose names it matches (after the first page's).
  const only = process.env.STUDIO_ONLY ? new RegExp(process.env.STUDIO_ONLY) : null;
  for (const [i, session] of sessions.entries()) {
    if (only && !only.test(session.name)) continue;
    if (session.skip) { console.log('skipped: ' + session.name + ' (no STUDIO_CRASHING_MODULE)'); continue; }
    console.log('session: ' + session.name);
    const block = join(work, 'session' + i + '.blk');
    if (!session.fresh && !session.noSettings) execFileSync(tool, ['block', 'new', '--showcase', block]);
    const started = await startStudio(session.noSettings ? null : block, session.args ? session.args() : [], work,
                                      session.env ? session.env() : {});
    studios.push(started.proc);
    const p = await browser.newPage();
    const errorsHere = [];
    p.on('pageerror', e => errorsHere.push(String(e)));
    await p.goto(started.address);
    if (!session.early) { // (an early session starts while the model still loads)
      await p.waitForSelector(field('Width'));
      await p.waitForFunction(() => window.studio.fullFrames > 0, { timeout: 30000 });
    }
    const st = () => p.evaluate(async () => (await fetch('/api/state')).json());
    await session.run(p, st, block);
    check(errorsHere.length === 0, session.name + ': no script errors ' + errorsHere.join('; '));
    const shown = await p.evaluate(() => window.studio.errors);
    check(shown.length === 0, session.name + ': no error left on the page ' + shown.join('; '));
    await p.close();
    started.proc.kill();
  }
} finally {
  await browser.close();
  studios.forEach(s => s.kill());
  if (!process.env.STUDIO_SHOTS) rmSync(work, { recursive: true, force: true });
  else console.log('screenshots in ' + shots);
}
process.exit(failures ? 1 : 0);
