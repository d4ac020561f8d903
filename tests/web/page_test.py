#!/usr/bin/env python3
"""The page in a real browser: headless Chromium (software rendering), driven over its
DevTools pipe.

    tests/web/page_test.py PAGE_FOLDER NATIVE_BUILD

Served without cross-origin isolation, the page must say how to serve it. Isolated, it loads
?song=march.hsc with two songs opened before the start, starts it with a tap in the
letterbox, and checks the title, the player screen's pixels against the program font, five
seconds of the worklet's output against the same run on the native headless host (the
machine advanced the same way, so the samples must be the same), the keys the page leaves to
the browser, and the control bar: its any-key opens the song list, which shows the songs
opened before the start and one opened while it is open; its F1 shows the visualiser, its
Esc leaves; and that a pause stops the whole machine. A second browser allows sound without
a gesture, so the page must start at once; there the test measures the CPU time of the page's
renderer process from /proc (its main thread, its workers, and the GPU process that rasters)
while a song plays at three window sizes at pixel ratio 2, checks that nothing is drawn while
the page is hidden, and at 3840 x 2160 with the CPU slowed down 4 times Esc must bring the
farewell within 200 ms.
Prints the figures it measured.
"""
import functools
import http.server
import json
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'host', 'web'))
import serve  # noqa: E402

RATE = 49716
CAPTURE_SECONDS = 5
MEASURE_SECONDS = 6
# Where the text screen lies in the frame: a border of 32 x 20 pixels, 8 x 16 cells.
TEXT_FRAME = (704, 440)
BORDER_X, BORDER_Y = 32, 20
# The song list: its lines are rows 8 to 18 (from 0), the names from column 14.
LIST_ROWS = range(8, 19)
LIST_COLUMN = 14
# Main-thread CPU, in % of a core, that the page may take while a song plays.
CPU_LIMIT_MAIN_SIZE, CPU_LIMIT_MAIN = (1217, 912), 6.0
CPU_LIMIT_ANY = 10.0
CPU_SIZES = ((800, 600), (1217, 912), (1440, 900))
KEY_ANSWER_LIMIT_MS = 200


class Failure(Exception):
    pass


class Browser:
    """Chromium with --remote-debugging-pipe: JSON messages ended by NUL on fds 3 and 4."""

    def __init__(self, profile, extra_flags=()):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update',
                 '--disable-sync', '--user-data-dir=' + profile, '--remote-debugging-pipe',
                 '--window-size=1408,1056', '--mute-audio', *extra_flags]
        if os.geteuid() == 0:
            flags.append('--no-sandbox')

        def wire():
            os.dup2(to_browser_r, 3)
            os.dup2(from_browser_w, 4)

        self.process = subprocess.Popen([shutil.which('chromium') or '/usr/bin/chromium', *flags,
                                         'about:blank'], preexec_fn=wire,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                                        close_fds=False)
        os.close(to_browser_r)
        os.close(from_browser_w)
        self.next_id = 0
        self.buffer = b''
        self.session = None

    def close(self):
        try:
            self.call('Browser.close', session=False)
        except Exception:
            pass
        try:
            self.process.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
        os.close(self.to_browser)
        os.close(self.from_browser)

    def read_message(self):
        while b'\0' not in self.buffer:
            chunk = os.read(self.from_browser, 1 << 20)
            if not chunk:
                raise Failure('the browser closed its pipe')
            self.buffer += chunk
        message, self.buffer = self.buffer.split(b'\0', 1)
        return json.loads(message)

    def call(self, method, params=None, session=True):
        self.next_id += 1
        message = {'id': self.next_id, 'method': method, 'params': params or {}}
        if session and self.session:
            message['sessionId'] = self.session
        os.write(self.to_browser, json.dumps(message).encode() + b'\0')
        while True:
            reply = self.read_message()
            if reply.get('id') == self.next_id:
                if 'error' in reply:
                    raise Failure(f'{method}: {reply["error"]}')
                return reply['result']

    def attach(self):
        if self.session:
            return
        targets = self.call('Target.getTargets', session=False)['targetInfos']
        page = next(t for t in targets if t['type'] == 'page')
        self.session = self.call('Target.attachToTarget',
                                 {'targetId': page['targetId'], 'flatten': True},
                                 session=False)['sessionId']
        self.call('Page.enable')

    def open(self, url):
        self.attach()
        # The page before is marked, so that its state is not taken for the new one's.
        self.evaluate('window.quavertone && (window.quavertone.shown.left = true)')
        self.call('Page.navigate', {'url': url})
        self.wait_for('window.quavertone && window.quavertone.shown.loaded === true && '
                      '!window.quavertone.shown.left', 30, 'the program loaded')

    def evaluate(self, expression, awaited=False):
        result = self.call('Runtime.evaluate', {'expression': expression, 'returnByValue': True,
                                                'awaitPromise': awaited})
        if 'exceptionDetails' in result:
            raise Failure(f'{expression}: {result["exceptionDetails"]}')
        return result['result'].get('value')

    def wait_for(self, expression, seconds, what):
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.evaluate(expression):
                return
            time.sleep(0.05)
        raise Failure(f'{what}: not within {seconds} s')

    def key(self, key, code, virtual_key):
        for kind in ('keyDown', 'keyUp'):
            self.call('Input.dispatchKeyEvent', {'type': kind, 'key': key, 'code': code,
                                                 'windowsVirtualKeyCode': virtual_key})

    def click(self, x, y):
        for kind in ('mousePressed', 'mouseReleased'):
            self.call('Input.dispatchMouseEvent', {'type': kind, 'x': x, 'y': y,
                                                   'button': 'left', 'clickCount': 1})

    def tap(self, x, y):
        self.call('Input.dispatchTouchEvent', {'type': 'touchStart',
                                               'touchPoints': [{'x': x, 'y': y}]})
        self.call('Input.dispatchTouchEvent', {'type': 'touchEnd', 'touchPoints': []})

    def click_element(self, selector):
        x, y = self.evaluate(f'''(() => {{
            const r = document.querySelector({json.dumps(selector)}).getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2]; }})()''')
        self.click(x, y)

    def open_files(self, paths):
        root = self.call('DOM.getDocument')['root']['nodeId']
        node = self.call('DOM.querySelector', {'nodeId': root, 'selector': '#files'})['nodeId']
        self.call('DOM.setFileInputFiles', {'nodeId': node, 'files': paths})

    def screenshot(self, rect):
        """The pixels of a page area (CSS pixels at ratio 1) as rows of (r, g, b)."""
        shot = self.call('Page.captureScreenshot', {'format': 'png', 'clip': {
            'x': rect[0], 'y': rect[1], 'width': rect[2], 'height': rect[3], 'scale': 1}})
        import base64
        return decode_png(base64.b64decode(shot['data']))


def decode_png(data):
    """8-bit RGB or RGBA, not interlaced: what Chromium's screenshots are."""
    if data[:8] != b'\x89PNG\r\n\x1a\n':
        raise Failure('the screenshot is not a PNG')
    at, idat = 8, b''
    while at < len(data):
        length, kind = struct.unpack('>I4s', data[at:at + 8])
        body = data[at + 8:at + 8 + length]
        if kind == b'IHDR':
            width, height, depth, colour, _, _, interlace = struct.unpack('>IIBBBBB', body)
            if depth != 8 or colour not in (2, 6) or interlace:
                raise Failure(f'screenshot PNG of depth {depth}, colour type {colour}')
        elif kind == b'IDAT':
            idat += body
        at += 12 + length
    raw = zlib.decompress(idat)
    step = 3 if colour == 2 else 4
    stride = width * step
    rows, previous = [], bytearray(stride)
    for y in range(height):
        line = raw[y * (stride + 1):(y + 1) * (stride + 1)]
        kind, row = line[0], bytearray(line[1:])
        for i in range(stride):
            a = row[i - step] if i >= step else 0
            b = previous[i]
            c = previous[i - step] if i >= step else 0
            if kind == 1:
                row[i] = (row[i] + a) & 255
            elif kind == 2:
                row[i] = (row[i] + b) & 255
            elif kind == 3:
                row[i] = (row[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                row[i] = (row[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append([tuple(row[x * step:x * step + 3]) for x in range(width)])
        previous = row
    return rows


def screen_font():
    """The program's font: 256 glyphs of 16 rows, each row a byte (bit 7 the left pixel)."""
    glyphs = []
    with open(os.path.join(ROOT, 'display', 'screen_font.txt')) as f:
        for line in f:
            line = line.strip()
            if line.startswith('glyph'):
                glyphs.append([])
            elif line and line[0] in '.#' and glyphs:
                glyphs[-1].append(int(line.replace('#', '1').replace('.', '0'), 2))
    if len(glyphs) != 256 or any(len(g) != 16 for g in glyphs):
        raise Failure('cannot read display/screen_font.txt')
    return glyphs


class Screen:
    """The text screen as the page shows it (a screenshot of the canvas)."""

    def __init__(self, browser, font):
        rect = browser.evaluate('''(() => {
            const r = document.getElementById('screen').getBoundingClientRect();
            return [r.left, r.top, r.width, r.height]; })()''')
        self.pixels = browser.screenshot(rect)
        self.height, self.width = len(self.pixels), len(self.pixels[0])
        self.font = font

    def wrong_pixels(self, text, column, row):
        """Pixels of the cells that do not follow the font: each must lie nearer to the mean
        of the pixels its glyph bit puts it with (foreground or background) than to the
        other mean. Returns their number (a text that stands there gives none)."""
        samples = []
        for i, ch in enumerate(text):
            for gy in range(16):
                for gx in range(8):
                    x = BORDER_X + (column + i) * 8 + gx
                    y = BORDER_Y + row * 16 + gy
                    pixel = self.pixels[int((y + 0.5) * self.height / TEXT_FRAME[1])][
                        int((x + 0.5) * self.width / TEXT_FRAME[0])]
                    samples.append((pixel, bool(self.font[ord(ch)][gy] & (0x80 >> gx))))

        def mean(lit):
            chosen = [p for p, on in samples if on == lit] or [(0, 0, 0)]
            return [sum(c) / len(chosen) for c in zip(*chosen)]

        def distance(a, b):
            return sum((p - q) ** 2 for p, q in zip(a, b))

        fore, back = mean(True), mean(False)
        if distance(fore, back) < 900:
            return len(samples)  # one colour: no text at all
        return sum(1 for p, on in samples
                   if (distance(p, fore) < distance(p, back)) != on)

    def shows(self, text, column, row):
        return self.wrong_pixels(text, column, row) == 0


def native_render(program, song, folder):
    out = os.path.join(folder, 'native.wav')
    subprocess.run([program, '--render=' + out, '--rate=native', '--channels=1', '--no-fade',
                    song], check=True, stderr=subprocess.DEVNULL)
    with wave.open(out) as w:
        return w.readframes(w.getnframes())


def native_headless(build, song, samples, folder):
    out = os.path.join(folder, 'headless.raw')
    subprocess.run([os.path.join(build, 'tools', 'headless_audio'), song, str(samples), out],
                   check=True)
    with open(out, 'rb') as f:
        data = f.read()
    return struct.unpack(f'<{len(data) // 2}h', data)


def compare_audio(web, native):
    """Where the web samples lie in the native render, sample for sample. Returns a line for
    the report and whether they are identical."""
    count = len(web)
    web_bytes = struct.pack(f'<{count}h', *web)
    start = next((i for i, v in enumerate(web) if v != 0), None)
    if start is None:
        return 'the worklet played only silence', False
    probe = web_bytes[start * 2:start * 2 + 512]
    at = native.find(probe)
    while at >= 0 and at % 2:
        at = native.find(probe, at + 1)
    if at < 0:
        return 'no stretch of the worklet output occurs in the native render', False
    offset = at // 2 - start
    native_part = native[offset * 2:offset * 2 + count * 2] if offset >= 0 else b''
    if native_part == web_bytes:
        return f'bit-identical: {count} samples, at native sample {offset}', True
    pairs = list(zip(web, struct.unpack(f'<{len(native_part) // 2}h', native_part)))
    differ = sum(1 for a, b in pairs if a != b)
    return (f'{differ} of {count} samples differ after native sample {offset}'), False


# ---- CPU time from /proc -------------------------------------------------------------------

def children_of(pid):
    """Every process below pid."""
    parents = {}
    for entry in os.listdir('/proc'):
        if entry.isdigit():
            try:
                with open(f'/proc/{entry}/stat') as f:
                    parents[int(entry)] = int(f.read().rsplit(')', 1)[1].split()[1])
            except (OSError, IndexError, ValueError):
                pass
    found, todo = [], [pid]
    while todo:
        parent = todo.pop()
        for child, p in parents.items():
            if p == parent:
                found.append(child)
                todo.append(child)
    return found


def thread_times(pid):
    """{thread id: (name, CPU seconds)} of a process."""
    tick = os.sysconf('SC_CLK_TCK')
    times = {}
    try:
        tasks = os.listdir(f'/proc/{pid}/task')
    except OSError:
        return times
    for tid in tasks:
        try:
            with open(f'/proc/{pid}/task/{tid}/stat') as f:
                stat = f.read()
        except OSError:
            continue
        name = stat[stat.index('(') + 1:stat.rindex(')')]
        fields = stat.rsplit(')', 1)[1].split()
        times[int(tid)] = (name, (int(fields[11]) + int(fields[12])) / tick)
    return times


class CpuMeter:
    """The page's renderer process (the one running the workers) and the GPU process."""

    def __init__(self, browser):
        # Chromium rewrites its command lines; the threads tell the processes apart.
        self.renderer = self.gpu = None
        for pid in children_of(browser.process.pid):
            names = {name for name, _ in thread_times(pid).values()}
            if 'VizCompositorTh' in names:
                self.gpu = pid
            if 'DedicatedWorker' in names:
                self.renderer = pid
        if self.renderer is None:
            raise Failure('no renderer process with the page\'s workers')

    def sample(self):
        renderer = thread_times(self.renderer)
        gpu = thread_times(self.gpu) if self.gpu else {}
        return time.monotonic(), renderer, gpu

    def figures(self, before, after):
        """Shares of one core between two samples: the renderer's main thread, its workers,
        the whole renderer, the GPU process."""
        elapsed = after[0] - before[0]

        def spent(a, b, keep=lambda tid, name: True):
            return sum(t - a.get(tid, (name, 0))[1] for tid, (name, t) in b.items()
                       if keep(tid, name))

        share = lambda seconds: 100 * seconds / elapsed
        return {
            'main': share(spent(before[1], after[1], lambda tid, name: tid == self.renderer)),
            'workers': share(spent(before[1], after[1],
                                   lambda tid, name: name.startswith('DedicatedWorker'))),
            'renderer': share(spent(before[1], after[1])),
            'gpu': share(spent(before[2], after[2])),
        }


def describe_cpu(f):
    return (f'main thread {f["main"]:.1f} %, workers {f["workers"]:.1f} %, whole renderer '
            f'{f["renderer"]:.1f} %, GPU process (raster) {f["gpu"]:.1f} % of one core')


def measure_cpu(browser, meter, seconds=MEASURE_SECONDS):
    before = meter.sample()
    time.sleep(seconds)
    return meter.figures(before, meter.sample())


# ---- The checks ---------------------------------------------------------------------------

def song_list_rows(browser, font, names):
    """The rows of the song list that show each name (None where none does)."""
    screen = Screen(browser, font)
    return {name: next((row for row in LIST_ROWS if screen.shows(name, LIST_COLUMN, row)), None)
            for name in names}


def wait_for_list(browser, font, names, seconds, what):
    deadline = time.monotonic() + seconds
    while True:
        rows = song_list_rows(browser, font, names)
        if all(row is not None for row in rows.values()):
            return rows
        if time.monotonic() > deadline:
            missing = ', '.join(n for n, r in rows.items() if r is None)
            raise Failure(f'{what}: the song list does not show {missing}')
        time.sleep(0.2)


def wait_for_change(browser, font, before, what):
    """Waits until the screen no longer shows the pixels `before`."""
    deadline = time.monotonic() + 10
    while Screen(browser, font).pixels == before:
        if time.monotonic() > deadline:
            raise Failure(f'{what}: the screen did not change')
        time.sleep(0.1)


def passes_to_browser(browser, init):
    """Whether the page leaves a key press to the browser (does not prevent its default)."""
    return browser.evaluate(f'window.dispatchEvent(new KeyboardEvent("keydown", '
                            f'Object.assign({{cancelable: true, bubbles: true}}, {init})))')


def isolation_note(browser, page, failures):
    """Served without cross-origin isolation the page cannot share memory between its
    threads: it must say so and say what to do."""
    class Plain(http.server.SimpleHTTPRequestHandler):
        def log_message(self, format, *args):
            pass

    plain = http.server.ThreadingHTTPServer(('127.0.0.1', 0),
                                            functools.partial(Plain, directory=page))
    threading.Thread(target=plain.serve_forever, daemon=True).start()
    try:
        browser.attach()
        browser.call('Page.navigate', {'url': f'http://127.0.0.1:{plain.server_address[1]}/'})
        browser.wait_for("(document.getElementById('note') || {}).textContent?.includes("
                         "'Cross-Origin-Embedder-Policy: require-corp')", 20,
                         'the note on how to serve the page isolated')
    except Failure as e:
        failures.append(str(e))
    finally:
        plain.shutdown()
        plain.server_close()


def main_run(browser, url, program, folder, figures, failures):
    font = screen_font()
    browser.open(url)
    start_text = browser.evaluate(
        "(() => { const s = document.getElementById('start');"
        " return s.hidden ? '' : s.textContent; })()")
    if start_text != 'press a key or tap to start':
        failures.append(f'before the start the page says {start_text!r}')

    # Two songs before the start; a third once the song list is open.
    songs = []
    for name, source in (('aa1.hsc', 'minuet.hsc'), ('aa2.hsc', 'greensleeves.hsc'),
                         ('aa3.hsc', 'minuet.hsc')):
        songs.append(os.path.join(folder, name))
        shutil.copy(os.path.join(ROOT, 'songs', source), songs[-1])
    browser.open_files(songs[:2])
    browser.wait_for('window.quavertone.shown.songsRead === 2', 10, 'two songs read')

    # A tap in the letterbox (left of the picture) starts.
    browser.tap(4, 300)
    browser.wait_for("document.title === 'Quavertone - march.hsc'", 20,
                     'the title naming the song')
    browser.wait_for('window.quavertone.shown.drawn > 0', 10, 'a frame drawn')
    label = browser.evaluate("document.getElementById('screen').getAttribute('aria-label')")
    if 'march.hsc' not in (label or ''):
        failures.append(f'the canvas is labelled {label!r}, not with the song')
    shown = browser.evaluate('window.quavertone.shown')
    figures['time to first frame'] = (
        f'{shown["firstFrameMs"] - shown["startMs"]:.0f} ms after the tap, '
        f'{shown["firstFrameMs"]:.0f} ms after navigation began')
    texts = (('FILENAME :', 4, 8), ('march.hsc', 15, 8), ('ANALYZER', 56, 8))
    deadline = time.monotonic() + 10
    while True:
        screen = Screen(browser, font)
        wrong = {text: screen.wrong_pixels(text, column, row) for text, column, row in texts}
        if not any(wrong.values()) or time.monotonic() > deadline:
            break
        time.sleep(0.2)
    failures.extend(f'{n} pixels of "{text}" differ from the font'
                    for text, n in wrong.items() if n)

    # Five seconds of sound against the native headless run, with a pause in the middle: the
    # whole machine stops, so the sound goes on after it as if there had been none.
    browser.evaluate(f'window.capture = window.quavertone.captureAudio({CAPTURE_SECONDS * RATE})'
                     '.then(c => ({ first: c.first, underruns: c.underruns,'
                     ' samples: c.captured.flatMap(p => Array.from(p, v => Math.round(v * 32768)))'
                     '})); true')
    time.sleep(1)
    browser.click_element('#pause')
    browser.wait_for('window.quavertone.shown.paused === true', 10, 'the pause')
    drawn = browser.evaluate('window.quavertone.shown.drawn')
    time.sleep(1)
    if browser.evaluate('window.quavertone.shown.drawn') != drawn:
        failures.append('the screen changed while the machine was paused')
    browser.click_element('#pause')
    browser.wait_for('window.quavertone.shown.paused === false', 10, 'the end of the pause')
    capture = browser.evaluate('window.capture', awaited=True)
    song = os.path.join(ROOT, 'songs', 'march.hsc')
    web, first = capture['samples'], capture['first']
    reference = native_headless(program, song, first + len(web), folder)[first:]
    differ = sum(1 for a, b in zip(web, reference) if a != b)
    figures['audio against the native headless run (a pause of 1 s within)'] = (
        f'{len(web) - differ} of {len(web)} samples identical (machine samples '
        f'{first} to {first + len(web) - 1}); the ring missed '
        f'{capture["underruns"]} output samples')
    if differ or len(reference) != len(web):
        failures.append('the worklet output differs from the native headless run')
    native = native_render(os.path.join(program, 'quavertone'), song, folder)
    line, _ = compare_audio(web, native)
    figures['audio against the song render'] = line

    # Browser shortcuts pass; the program's keys do not reach the browser.
    for name, init in (('Ctrl+R', '{key: "r", code: "KeyR", ctrlKey: true}'),
                       ('F5', '{key: "F5", code: "F5"}'), ('Tab', '{key: "Tab", code: "Tab"}')):
        if not passes_to_browser(browser, init):
            failures.append(f'the page prevents {name}')

    # The full-screen button goes in and out of full screen.
    for want in ('!== null', '=== null'):
        browser.click_element('#fullscreen')
        browser.wait_for(f'document.fullscreenElement {want}', 10,
                         f'document.fullscreenElement {want} after the full-screen button')

    # The control bar: any key opens the song list with the two songs opened before.
    names = ['aa1.hsc', 'aa2.hsc', 'aa3.hsc']
    browser.click_element('[data-key="Space"]')
    rows = wait_for_list(browser, font, names[:2], 10, 'the song list after the any-key button')
    browser.open_files(songs[2:])
    rows = wait_for_list(browser, font, names, 10, 'a song opened while the list is open')
    figures['song list'] = ', '.join(f'{n} on row {r}' for n, r in rows.items())
    # The program's own keys do not reach the browser (here one that moves the list's bar;
    # the list drops keys typed ahead, so the next waits until the bar has moved).
    before = Screen(browser, font).pixels
    if passes_to_browser(browser, '{key: "ArrowDown", code: "ArrowDown"}'):
        failures.append('the page leaves the program\'s ArrowDown to the browser')
    wait_for_change(browser, font, before, 'the list\'s bar after ArrowDown')
    before = Screen(browser, font).pixels
    browser.click_element('[data-key="Escape"]')
    wait_for_change(browser, font, before, 'the list closing on the Esc button')
    browser.click_element('[data-key="F1"]')
    browser.wait_for('window.quavertone.shown.frameWidth === 352', 10,
                     'the visualiser (mode 13h) after the F1 button')
    browser.click_element('[data-key="Escape"]')
    browser.wait_for(f'window.quavertone.shown.frameWidth === {TEXT_FRAME[0]}', 10,
                     'the player screen after the Esc button')
    # Esc leaves the song; the farewell screen stays. Keys that come before the player waits
    # for one are dropped, so Esc goes again until the program ends.
    ended = "!document.getElementById('end').hidden"
    for _ in range(4):
        browser.click_element('[data-key="Escape"]')
        try:
            browser.wait_for(ended, 2, 'the end')
            break
        except Failure:
            pass
    browser.wait_for(ended, 10, 'the end of the program after the Esc button')
    link = browser.evaluate("document.getElementById('again').textContent")
    if link != 'play again':
        failures.append(f'the end shows {link!r} instead of a "play again" link')
    browser.wait_for('window.quavertone.shown.drawnSequence >= window.quavertone.shown.lastFrame',
                     10, 'the farewell drawn')
    if browser.evaluate('window.quavertone.shown.frameWidth') != TEXT_FRAME[0]:
        failures.append('the farewell screen is not shown in text mode')


def measured_run(browser, url, figures, failures):
    """Sound allowed without a gesture: the page starts at once. The CPU time it takes while
    the song plays at each size; then a large screen on a slow CPU, where Esc must still bring
    the farewell promptly. The size is set before each load (DevTools applies a new pixel
    ratio to an open page late, and without telling it)."""
    def load(width, height, ratio):
        browser.attach()
        browser.call('Emulation.setDeviceMetricsOverride', {
            'width': width, 'height': height, 'deviceScaleFactor': ratio, 'mobile': False})
        browser.open(url)
        browser.wait_for("document.title === 'Quavertone - march.hsc'", 20,
                         'the start without a gesture where sound is allowed')
        browser.wait_for(f'devicePixelRatio === {ratio} && innerWidth === {width}', 10,
                         f'the page at {width}x{height}')
        time.sleep(1)
        return CpuMeter(browser)

    for width, height in CPU_SIZES:
        cpu = measure_cpu(browser, load(width, height, 2))
        size = browser.evaluate('window.quavertone.shown.deviceSize')
        figures[f'CPU at {width}x{height}, ratio 2 (canvas {size})'] = describe_cpu(cpu)
        limit = CPU_LIMIT_MAIN if (width, height) == CPU_LIMIT_MAIN_SIZE else CPU_LIMIT_ANY
        if cpu['main'] > limit:
            failures.append(f'main thread at {width}x{height}: {cpu["main"]:.1f} % of a core, '
                            f'more than {limit} %')

    # Hidden behind another tab the page draws nothing; back in front it draws again.
    meter = CpuMeter(browser)
    page = browser.call('Target.getTargets', session=False)['targetInfos']
    page = next(t['targetId'] for t in page if t['type'] == 'page')
    other = browser.call('Target.createTarget', {'url': 'about:blank'}, session=False)
    browser.wait_for("document.visibilityState === 'hidden'", 10, 'the page hidden')
    drawn = browser.evaluate('window.quavertone.shown.drawn')
    cpu = measure_cpu(browser, meter, 4)
    figures['CPU while hidden behind another tab'] = describe_cpu(cpu)
    if browser.evaluate('window.quavertone.shown.drawn') != drawn:
        failures.append('the page drew while hidden')
    browser.call('Target.closeTarget', {'targetId': other['targetId']}, session=False)
    browser.call('Target.activateTarget', {'targetId': page}, session=False)
    browser.wait_for(f"document.visibilityState === 'visible' && "
                     f"window.quavertone.shown.drawn > {drawn}", 10, 'drawing again when shown')

    meter = load(3840, 2160, 1)
    cpu = measure_cpu(browser, meter, 4)
    size = browser.evaluate('window.quavertone.shown.deviceSize')
    figures[f'CPU at 3840x2160, ratio 1 (canvas {size})'] = describe_cpu(cpu)
    browser.call('Emulation.setCPUThrottlingRate', {'rate': 4})
    time.sleep(1)
    cpu = measure_cpu(browser, meter, 4)
    size = browser.evaluate('window.quavertone.shown.deviceSize')
    figures[f'CPU at 3840x2160, ratio 1, 4x throttled (canvas {size})'] = describe_cpu(cpu)
    sent = browser.evaluate('performance.timeOrigin + performance.now()')
    browser.key('Escape', 'Escape', 27)
    browser.wait_for('window.quavertone.shown.lastFrame !== undefined && '
                     'window.quavertone.shown.drawnSequence >= window.quavertone.shown.lastFrame',
                     10, 'the farewell after Esc at 3840x2160, 4x throttled')
    answer = browser.evaluate('window.quavertone.shown.drawnAt') - sent
    figures['Esc to the farewell drawn, 3840x2160, 4x throttled'] = f'{answer:.0f} ms'
    if answer > KEY_ANSWER_LIMIT_MS:
        failures.append(f'the farewell came {answer:.0f} ms after Esc, more than '
                        f'{KEY_ANSWER_LIMIT_MS} ms')


def main():
    if len(sys.argv) != 3:
        print(__doc__, file=sys.stderr)
        return 2
    page, program = sys.argv[1], sys.argv[2]  # program: the native build folder
    if not shutil.which('chromium') and not os.path.exists('/usr/bin/chromium'):
        print('page test: chromium is not installed', file=sys.stderr)
        return 1
    server = serve.serve(page, 0)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    url = f'http://127.0.0.1:{server.server_address[1]}/?song=march.hsc'
    failures = []
    figures = {}
    with tempfile.TemporaryDirectory() as folder:
        def first(b):
            isolation_note(b, page, failures)
            main_run(b, url, program, folder, figures, failures)

        for run, flags in ((first, ()),
                           (lambda b: measured_run(b, url, figures, failures),
                            ('--autoplay-policy=no-user-gesture-required',))):
            browser = Browser(os.path.join(folder, f'profile{len(flags)}'), flags)
            try:
                run(browser)
            except Failure as e:
                failures.append(str(e))
            finally:
                browser.close()
    server.shutdown()
    for name, value in figures.items():
        print(f'page test: {name}: {value}')
    for failure in failures:
        print(f'page test: FAILED: {failure}', file=sys.stderr)
    if not failures:
        print('page test: passed')
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
