// halorim studio in a real browser: the system's chromium, driven by puppeteer-core.
//
// Opens the page, drags Width, waits for the panel picture and the render to change, presses
// Copy and Paste, ticks a channel in the Channels sub-panel, picks an edge colour, saves; then
// the saved block must equal, byte for byte, what `halorim panel --settings IN --do "<the same
// actions>; ok" --save OUT` writes. Screenshots go to $STUDIO_SHOTS (default: the temp folder).
//
//   HALORIM_TOOL=build/debug/halorim node tests/studio/browser/studio_browser_test.mjs
import { spawn, execFileSync } from 'node:child_process';
import { mkdtempSync, readFileSync, copyFileSync, mkdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import puppeteer from 'puppeteer-core';

const tool = process.env.HALORIM_TOOL;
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

const studio = spawn(tool, ['studio', '--settings', edited], { stdio: ['ignore', 'pipe', 'inherit'] });
const url = await new Promise((resolve, reject) => {
  let out = '';
  studio.stdout.on('data', d => {
    out += d;
    const m = out.match(/open (http:\/\/127\.0\.0\.1:\d+\/\?token=[0-9a-f]+)/);
    if (m) resolve(m[1]);
  });
  studio.on('exit', code => reject(new Error('halorim studio ended with ' + code + ': ' + out)));
  setTimeout(() => reject(new Error('halorim studio printed no address: ' + out)), 20000);
});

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
} finally {
  await browser.close();
  studio.kill();
  if (!process.env.STUDIO_SHOTS) rmSync(work, { recursive: true, force: true });
  else console.log('screenshots in ' + shots);
}
process.exit(failures ? 1 : 0);
