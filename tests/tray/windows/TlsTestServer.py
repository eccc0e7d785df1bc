# A small HTTPS server on 127.0.0.1 for the WinHTTP client's test under Wine: it answers a JSON
# record that echoes the request's User-Agent and Cookie headers, a redirect, and a cookie.
# Arguments: port, certificate (PEM), key (PEM).
import http.server, ssl, sys, json
class H(http.server.BaseHTTPRequestHandler):
    def do_GET(self):
        if self.path == '/redirect':
            self.send_response(302); self.send_header('Location', '/latest.json'); self.send_header('Content-Length','0'); self.end_headers(); return
        if self.path == '/cookie':
            self.send_response(200); self.send_header('Set-Cookie','a=b'); self.send_header('Content-Length','2'); self.end_headers(); self.wfile.write(b'{}'); return
        body = json.dumps({"tag_name": "v9.9.9", "ua": self.headers.get('User-Agent'), "cookie": self.headers.get('Cookie')}).encode()
        self.send_response(200); self.send_header('Content-Length', str(len(body))); self.end_headers(); self.wfile.write(body)
    def log_message(self, *a): pass
srv = http.server.HTTPServer(('127.0.0.1', int(sys.argv[1])), H)
ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER); ctx.load_cert_chain(sys.argv[2], sys.argv[3])
srv.socket = ctx.wrap_socket(srv.socket, server_side=True)
srv.serve_forever()
