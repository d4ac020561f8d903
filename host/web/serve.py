#!/usr/bin/env python3
"""Serves the page (a folder) on 127.0.0.1 with the headers that make it cross-origin
isolated, which the page's shared memory (the audio ring, the frame, the keys) needs.

    host/web/serve.py [--port 8080] FOLDER

Only files inside the folder are served (after following symlinks), no folder is listed,
and only requests that name this server (127.0.0.1, localhost or [::1] with its port) are
answered, so a page elsewhere that points a host name at 127.0.0.1 reads nothing. Files go
gzip-compressed to browsers that accept it.
"""
import argparse
import email.utils
import gzip
import http.server
import os
import posixpath
import sys
import threading
import urllib.parse

TYPES = {'.html': 'text/html; charset=utf-8', '.js': 'text/javascript; charset=utf-8',
         '.wasm': 'application/wasm', '.svg': 'image/svg+xml', '.css': 'text/css',
         '.data': 'application/octet-stream', '.hsc': 'application/octet-stream'}
# Every type above is worth compressing; the rest is sent as it is.
COMPRESSIBLE = set(TYPES)


def accepts_gzip(header):
    """Whether an Accept-Encoding header allows gzip (and does not give it q=0)."""
    for part in (header or '').split(','):
        name, _, params = part.strip().partition(';')
        if name.strip().lower() not in ('gzip', '*'):
            continue
        q = params.strip().lower()
        if q.startswith('q='):
            try:
                return float(q[2:]) > 0
            except ValueError:
                return False
        return True
    return False


class PageHandler(http.server.BaseHTTPRequestHandler):
    """Answers GET and HEAD for the files of server.root."""

    server_version = 'QuavertonePage'

    def allowed_host(self):
        host = (self.headers.get('Host') or '').lower()
        port = self.server.server_address[1]
        return host in {f'127.0.0.1:{port}', f'localhost:{port}', f'[::1]:{port}'}

    def resolve(self):
        """The real path of the file asked for, or None when it is not a file in the folder."""
        path = urllib.parse.unquote(urllib.parse.urlsplit(self.path).path, errors='strict')
        if '\0' in path:
            return None
        parts = [p for p in posixpath.normpath('/' + path).split('/') if p]
        if '..' in path.split('/'):
            return None
        target = os.path.join(self.server.root, *parts)
        if path.endswith('/') or not parts:
            target = os.path.join(target, 'index.html')
        real = os.path.realpath(target)
        if os.path.commonpath([real, self.server.root]) != self.server.root:
            return None
        return real if os.path.isfile(real) else None

    def refuse(self, status, text):
        body = (text + '\n').encode()
        self.send_response(status)
        self.send_header('Content-Type', 'text/plain; charset=utf-8')
        self.send_header('Content-Length', str(len(body)))
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(body)

    def answer(self):
        if not self.allowed_host():
            return self.refuse(403, 'this server answers only to 127.0.0.1, localhost or [::1] '
                                    'with its port')
        try:
            path = self.resolve()
        except (UnicodeDecodeError, ValueError):
            path = None
        if path is None:
            return self.refuse(404, 'not found')
        extension = os.path.splitext(path)[1].lower()
        try:
            body, modified = self.server.contents(path)
        except OSError:
            return self.refuse(404, 'not found')
        compressed = extension in COMPRESSIBLE and accepts_gzip(self.headers.get('Accept-Encoding'))
        if compressed:
            body = self.server.compressed(path, body, modified)
        self.send_response(200)
        self.send_header('Content-Type', TYPES.get(extension, 'application/octet-stream'))
        self.send_header('Content-Length', str(len(body)))
        self.send_header('Last-Modified', email.utils.formatdate(modified, usegmt=True))
        if extension in COMPRESSIBLE:
            self.send_header('Vary', 'Accept-Encoding')
        if compressed:
            self.send_header('Content-Encoding', 'gzip')
        self.end_headers()
        if self.command != 'HEAD':
            self.wfile.write(body)

    do_GET = answer
    do_HEAD = answer

    def end_headers(self):
        self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
        self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        self.send_header('Cross-Origin-Resource-Policy', 'same-origin')
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def log_message(self, format, *args):
        pass


class PageServer(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, folder, port):
        self.root = os.path.realpath(folder)
        self.cache = {}  # path: (modified, gzip bytes)
        self.cache_lock = threading.Lock()
        super().__init__(('127.0.0.1', port), PageHandler)

    @staticmethod
    def contents(path):
        with open(path, 'rb') as f:
            modified = os.fstat(f.fileno()).st_mtime
            return f.read(), modified

    def compressed(self, path, body, modified):
        with self.cache_lock:
            cached = self.cache.get(path)
        if cached and cached[0] == modified:
            return cached[1]
        packed = gzip.compress(body, compresslevel=9, mtime=0)
        with self.cache_lock:
            self.cache[path] = (modified, packed)
        return packed


def serve(folder, port):
    return PageServer(folder, port)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--port', type=int, default=8080)
    parser.add_argument('folder')
    args = parser.parse_args()
    if not 0 <= args.port <= 65535:
        print(f'serve.py: no such port: {args.port}', file=sys.stderr)
        return 2
    if not os.path.isdir(args.folder):
        print(f'serve.py: not a folder: {args.folder}', file=sys.stderr)
        return 2
    try:
        server = serve(args.folder, args.port)
    except OSError as e:
        print(f'serve.py: cannot serve on 127.0.0.1:{args.port}: {e.strerror}', file=sys.stderr)
        return 1
    print(f'Quavertone: http://127.0.0.1:{server.server_address[1]}/ (Ctrl-C stops)', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    server.server_close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
