#!/usr/bin/env python3
"""The page server (host/web/serve.py): what it serves, to whom, and how.

    tests/web/serve_test.py
"""
import gzip
import http.client
import os
import sys
import tempfile
import threading
import unittest

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, 'host', 'web'))
import serve  # noqa: E402

PAGE = b'<!doctype html><title>page</title>' + b' ' * 2000
SECRET = b'outside the served folder'


class ServeTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.folder = tempfile.TemporaryDirectory()
        base = cls.folder.name
        served = os.path.join(base, 'page')
        os.makedirs(os.path.join(served, 'sub'))
        os.makedirs(os.path.join(base, 'pagex'))
        with open(os.path.join(served, 'index.html'), 'wb') as f:
            f.write(PAGE)
        with open(os.path.join(served, 'sub', 'song.hsc'), 'wb') as f:
            f.write(b'\x01\x02')
        for name in ('secret.txt', os.path.join('pagex', 'secret.txt')):
            with open(os.path.join(base, name), 'wb') as f:
                f.write(SECRET)
        os.symlink(os.path.join(base, 'secret.txt'), os.path.join(served, 'sub', 'out'))
        os.symlink(base, os.path.join(served, 'up'))
        os.symlink(os.path.join(served, 'index.html'), os.path.join(served, 'sub', 'in.html'))
        cls.server = serve.serve(served, 0)
        cls.port = cls.server.server_address[1]
        threading.Thread(target=cls.server.serve_forever, daemon=True).start()

    @classmethod
    def tearDownClass(cls):
        cls.server.shutdown()
        cls.server.server_close()
        cls.folder.cleanup()

    def get(self, path, host=None, headers=None, method='GET'):
        connection = http.client.HTTPConnection('127.0.0.1', self.port, timeout=30)
        connection.putrequest(method, path, skip_host=True, skip_accept_encoding=True)
        if host is not False:
            connection.putheader('Host', host or f'127.0.0.1:{self.port}')
        for name, value in (headers or {}).items():
            connection.putheader(name, value)
        connection.endheaders()
        response = connection.getresponse()
        body = response.read()
        connection.close()
        return response, body

    def test_serves_the_files_of_its_folder_with_the_isolation_headers(self):
        for path, body in (('/', PAGE), ('/index.html', PAGE), ('/sub/song.hsc', b'\x01\x02'),
                           ('/sub/in.html', PAGE), ('/sub/%73ong.hsc', b'\x01\x02'),
                           ('/index.html?song=x.hsc', PAGE)):
            with self.subTest(path=path):
                response, got = self.get(path)
                self.assertEqual(response.status, 200)
                self.assertEqual(got, body)
                self.assertEqual(response.getheader('Cross-Origin-Opener-Policy'), 'same-origin')
                self.assertEqual(response.getheader('Cross-Origin-Embedder-Policy'),
                                 'require-corp')
        response, got = self.get('/index.html', method='HEAD')
        self.assertEqual((response.status, got), (200, b''))
        self.assertEqual(response.getheader('Content-Length'), str(len(PAGE)))

    def test_refuses_what_lies_outside_its_folder_and_lists_no_folder(self):
        for path in ('/sub/', '/sub', '/up/', '/../secret.txt', '/sub/../../secret.txt',
                     '/%2e%2e/secret.txt', '/sub/%2E%2E/%2e%2e/secret.txt', '/..%2fsecret.txt',
                     '/../pagex/secret.txt', '/sub/out', '/up/secret.txt',
                     '/missing.js', '/index.html%00.js', '/%ff'):
            with self.subTest(path=path):
                response, body = self.get(path)
                self.assertEqual(response.status, 404)
                self.assertNotIn(SECRET, body)
                self.assertNotIn(b'song.hsc', body)

    def test_answers_only_to_its_own_names_with_its_port(self):
        for host, status in ((f'localhost:{self.port}', 200), (f'LocalHost:{self.port}', 200),
                             (f'[::1]:{self.port}', 200), (f'127.0.0.1:{self.port}', 200),
                             ('127.0.0.1', 403), ('localhost', 403), (f'evil.example:{self.port}', 403),
                             (f'127.0.0.1:{self.port + 1}', 403),
                             (f'127.0.0.1.evil.example:{self.port}', 403), (False, 403)):
            with self.subTest(host=host):
                response, body = self.get('/index.html', host=host)
                self.assertEqual(response.status, status)
                if status != 200:
                    self.assertNotIn(PAGE, body)

    def test_compresses_for_browsers_that_accept_gzip(self):
        for accept, compressed in (('gzip, deflate, br', True), ('br;q=1.0, gzip;q=0.5', True),
                                   ('*', True), ('gzip;q=0', False), ('br', False), (None, False)):
            with self.subTest(accept=accept):
                response, body = self.get('/index.html',
                                          headers={'Accept-Encoding': accept} if accept else {})
                self.assertEqual(response.getheader('Content-Encoding') == 'gzip', compressed)
                self.assertEqual(gzip.decompress(body) if compressed else body, PAGE)
                self.assertEqual(response.getheader('Content-Length'), str(len(body)))
                self.assertEqual(response.getheader('Vary'), 'Accept-Encoding')


if __name__ == '__main__':
    unittest.main()
