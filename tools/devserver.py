#!/usr/bin/env python3
"""A small stand-in for the hosted web application, for development builds.

The `dev` preset's program loads http://localhost:5173/; run this first to see the shell at work
without the hosted service:

  python3 tools/devserver.py &
  cmake --preset dev && cmake --build --preset dev && build/dev/src/corvel
"""

from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

STYLE = """<style>body{font:15px system-ui,sans-serif;margin:2rem;max-width:46rem;color:#1d2433}
h1{color:#2456e6}a{color:#2456e6}code{background:#eef1f8;padding:0 .3em}</style>"""

HOME = """<!doctype html><html><head><meta charset="utf-8"><title>Corvel (development)</title>
""" + STYLE + """</head><body>
<h1>Corvel &mdash; development stand-in</h1>
<p>This page stands in for the hosted web application. Try:</p>
<ul>
  <li>the <b>Help</b> menu: About box, full About page, web site;</li>
  <li><a href="/app/about" target="_blank">a link with target=_blank</a> (stays in this window);</li>
  <li><button onclick="window.open('/app/about')">window.open</button> (stays in this window);</li>
  <li>dropping a file on the window (the page receives nothing).</li>
</ul>
</body></html>"""

ABOUT = """<!doctype html><html><head><meta charset="utf-8"><title>About Corvel</title>
""" + STYLE + """</head><body><h1>About Corvel</h1>
<p>The web application's own About page, at <code>/app/about</code>.</p>
<p><a href="/">Back to the start page</a></p></body></html>"""


class Handler(BaseHTTPRequestHandler):
    def do_GET(self):
        body = {"/": HOME, "/app/about": ABOUT}.get(self.path.split("?")[0])
        status = 200 if body else 404
        data = (body or "<h1>Not found</h1>").encode()
        self.send_response(status)
        self.send_header("Content-Type", "text/html; charset=utf-8")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)


if __name__ == "__main__":
    server = ThreadingHTTPServer(("127.0.0.1", 5173), Handler)
    print("Serving the development stand-in at http://localhost:5173/")
    server.serve_forever()
