#!/usr/bin/env python3
"""The page in a real browser: headless Chromium, driven over its DevTools pipe.

    tests/web/page_test.py PAGE_FOLDER NATIVE_BUILD

Loads ?song=march.hsc, starts it with a click, and checks the title, the player screen's
pixels against the program font, the visualiser on F1, and five seconds of the worklet's
output against the native program: the same run on the headless host (the machine advanced
the same way, so the samples must be the same) and, for the report, the song's render.
Prints the figures it measured.
"""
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

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, 'host', 'web'))
import serve  # noqa: E402

RATE = 49716
CAPTURE_SECONDS = 5
# Where the text screen lies in the frame: a border of 32 x 20 pixels, 8 x 16 cells.
TEXT_FRAME = (704, 440)
BORDER_X, BORDER_Y = 32, 20
BLUE, WHITE = (0, 0, 170), (255, 255, 255)


class Failure(Exception):
    pass


class Browser:
    """Chromium with --remote-debugging-pipe: JSON messages ended by NUL on fds 3 and 4."""

    def __init__(self, profile):
        to_browser_r, self.to_browser = os.pipe()
        self.from_browser, from_browser_w = os.pipe()
        flags = ['--headless', '--disable-gpu', '--disable-quic', '--no-first-run',
                 '--disable-background-networking', '--disable-component-update',
                 '--disable-sync', '--user-data-dir=' + profile, '--remote-debugging-pipe',
                 '--window-size=1408,1056', '--mute-audio']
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
        targets = self.call('Target.getTargets', session=False)['targetInfos']
        page = next(t for t in targets if t['type'] == 'page')
        self.session = self.call('Target.attachToTarget',
                                 {'targetId': page['targetId'], 'flatten': True},
                                 session=False)['sessionId']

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


def check_cells(browser, font, text, column, row, foreground, background):
    """Every pixel of the cells against the font: the colour nearer to the one the glyph
    bit asks for. Returns the number of pixels that differ."""
    points = []
    for i, ch in enumerate(text):
        for gy in range(16):
            for gx in range(8):
                points.append((BORDER_X + (column + i) * 8 + gx, BORDER_Y + row * 16 + gy))
    pixels = browser.evaluate('''(() => {
        const c = document.getElementById('screen');
        const sx = c.width / %d, sy = c.height / %d;
        const data = c.getContext('2d').getImageData(0, 0, c.width, c.height).data;
        return %s.map(([x, y]) => {
          const i = (Math.floor((y + 0.5) * sy) * c.width + Math.floor((x + 0.5) * sx)) * 4;
          return [data[i], data[i + 1], data[i + 2]];
        });
      })()''' % (TEXT_FRAME[0], TEXT_FRAME[1], json.dumps(points)))

    def distance(a, b):
        return sum((p - q) ** 2 for p, q in zip(a, b))

    wrong = 0
    for index, pixel in enumerate(pixels):
        cell, rest = divmod(index, 128)
        gy, gx = divmod(rest, 8)
        lit = font[ord(text[cell])][gy] & (0x80 >> gx)
        want, other = (foreground, background) if lit else (background, foreground)
        if distance(pixel, want) >= distance(pixel, other):
            wrong += 1
    return wrong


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
        browser = Browser(os.path.join(folder, 'profile'))
        try:
            browser.attach()
            browser.call('Page.enable')
            browser.call('Performance.enable')
            browser.call('Page.navigate', {'url': url})
            browser.wait_for("typeof Module !== 'undefined' && Module.calledRun === true", 20,
                             'the program loaded')
            start_text = browser.evaluate(
                "(() => { const s = document.getElementById('start');"
                " return s.hidden ? '' : s.textContent; })()")
            if start_text != 'press a key or click to start':
                failures.append(f'before the start the page says {start_text!r}')
            browser.click(704, 528)
            browser.wait_for("document.title === 'Quavertone - march.hsc'", 20,
                             'the title naming the song')
            shown = browser.evaluate('window.quavertone.shown')
            figures['time to first frame'] = (
                f'{shown["firstFrameMs"] - shown["startMs"]:.0f} ms after the click, '
                f'{shown["firstFrameMs"]:.0f} ms after navigation began')
            font = screen_font()
            for text, column, row in (('FILENAME :', 4, 8), ('march.hsc', 15, 8),
                                      ('ANALYZER', 56, 8)):
                wrong = check_cells(browser, font, text, column, row, WHITE, BLUE)
                if wrong:
                    failures.append(f'{wrong} pixels of "{text}" differ from the font')

            metrics = {m['name']: m['value']
                       for m in browser.call('Performance.getMetrics')['metrics']}
            started = time.monotonic()
            capture = browser.evaluate(
                f'window.quavertone.captureAudio({CAPTURE_SECONDS * RATE}).then(c => ({{'
                ' first: c.first, underruns: c.underruns,'
                ' samples: c.captured.flatMap(p => Array.from(p, v => Math.round(v * 32768)))'
                '}))', awaited=True)
            elapsed = time.monotonic() - started
            after = {m['name']: m['value']
                     for m in browser.call('Performance.getMetrics')['metrics']}
            busy = after['TaskDuration'] - metrics['TaskDuration']
            figures['CPU share while playing'] = f'{100 * busy / elapsed:.1f} % of one core'
            song = os.path.join(ROOT, 'songs', 'march.hsc')
            web, first = capture['samples'], capture['first']
            reference = native_headless(program, song, first + len(web), folder)[first:]
            differ = sum(1 for a, b in zip(web, reference) if a != b)
            figures['audio against the native headless run'] = (
                f'{len(web) - differ} of {len(web)} samples identical (machine samples '
                f'{first} to {first + len(web) - 1}); the ring missed '
                f'{capture["underruns"]} output samples')
            if differ or len(reference) != len(web):
                failures.append('the worklet output differs from the native headless run')
            native = native_render(os.path.join(program, 'quavertone'), song, folder)
            line, _ = compare_audio(web, native)
            figures['audio against the song render'] = line

            browser.key('F1', 'F1', 112)
            browser.wait_for('window.quavertone.shown.frameWidth === 352', 10,
                             'the visualiser (mode 13h) after F1')

            # Esc leaves the visualiser, then the song; the farewell screen stays.
            ended = "!document.getElementById('end').hidden"
            for _ in range(4):
                if browser.evaluate(ended):
                    break
                browser.key('Escape', 'Escape', 27)
                time.sleep(1)
            browser.wait_for(ended, 10, 'the end of the program')
            link = browser.evaluate("document.getElementById('again').textContent")
            if link != 'play again':
                failures.append(f'the end shows {link!r} instead of a "play again" link')
            if browser.evaluate('window.quavertone.shown.frameWidth') != TEXT_FRAME[0]:
                failures.append('the farewell screen is not shown in text mode')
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
