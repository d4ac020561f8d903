#!/usr/bin/env python3
"""Serves the page (a folder) on 127.0.0.1 with the headers that make it cross-origin
isolated, which the audio ring (a SharedArrayBuffer) needs.

    host/web/serve.py [--port 8080] FOLDER
"""
import argparse
import functools
import http.server
import sys


class PageHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      '.wasm': 'application/wasm', '.js': 'text/javascript'}

    def end_headers(self):
        self.send_header('Cross-Origin-Opener-Policy', 'same-origin')
        self.send_header('Cross-Origin-Embedder-Policy', 'require-corp')
        self.send_header('Cache-Control', 'no-cache')
        super().end_headers()

    def log_message(self, format, *args):
        pass


def serve(folder, port, ready=None):
    handler = functools.partial(PageHandler, directory=folder)
    server = http.server.ThreadingHTTPServer(('127.0.0.1', port), handler)
    if ready:
        ready(server)
    return server


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument('--port', type=int, default=8080)
    parser.add_argument('folder')
    args = parser.parse_args()
    try:
        server = serve(args.folder, args.port)
    except OSError as e:
        print(f'serve.py: cannot serve on 127.0.0.1:{args.port}: {e.strerror}', file=sys.stderr)
        return 1
    print(f'Quavertone: http://127.0.0.1:{args.port}/ (Ctrl-C stops)', flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass
    server.server_close()
    return 0


if __name__ == '__main__':
    sys.exit(main())
