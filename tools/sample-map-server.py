#!/usr/bin/env python3
"""A small WMS map server for trying the gateway out and for end-to-end tests.

Usage: sample-map-server.py [PORT]   (0 or nothing: any free port)
Listens on 127.0.0.1 and prints the port it listens on as the first line of
standard output. Serves /Tessarant/9.1/Services/OGC/WMS:
  GET  ?SERVICE=WMS&REQUEST=GetCapabilities   WMS 1.3.0 capabilities; the
       OnlineResource URLs follow the X-Forwarded-* headers of the request
  GET  ?SERVICE=WMS&REQUEST=GetMap[&WIDTH=w&HEIGHT=h]   a PNG, w x h (default 256)
  POST any body   the body's length and MD5, as headers and as a small XML
Anything else gets a 400 (404 outside the service path) ServiceExceptionReport.
"""
import hashlib
import http.server
import random
import struct
import sys
import urllib.parse
import zlib
from xml.sax.saxutils import escape, quoteattr

SERVICE_PATH = "/Tessarant/9.1/Services/OGC/WMS"
MAX_SIDE = 2048

CAPABILITIES = """<?xml version="1.0" encoding="UTF-8"?>
<WMS_Capabilities version="1.3.0" xmlns="http://www.opengis.net/wms" xmlns:xlink="http://www.w3.org/1999/xlink">
  <Service>
    <Name>WMS</Name>
    <Title>Sample map server</Title>
    <OnlineResource xlink:type="simple" xlink:href={service}/>
  </Service>
  <Capability>
    <Request>
      <GetCapabilities>
        <Format>text/xml</Format>
        <DCPType><HTTP>
          <Get><OnlineResource xlink:type="simple" xlink:href={operation}/></Get>
          <Post><OnlineResource xlink:type="simple" xlink:href={operation}/></Post>
        </HTTP></DCPType>
      </GetCapabilities>
      <GetMap>
        <Format>image/png</Format>
        <DCPType><HTTP>
          <Get><OnlineResource xlink:type="simple" xlink:href={operation}/></Get>
        </HTTP></DCPType>
      </GetMap>
    </Request>
    <Exception><Format>XML</Format></Exception>
    <Layer>
      <Title>Sample layers</Title>
      <CRS>EPSG:4326</CRS>
      <EX_GeographicBoundingBox>
        <westBoundLongitude>-180</westBoundLongitude><eastBoundLongitude>180</eastBoundLongitude>
        <southBoundLatitude>-90</southBoundLatitude><northBoundLatitude>90</northBoundLatitude>
      </EX_GeographicBoundingBox>
      <Layer queryable="0"><Name>gradient</Name><Title>Colour gradient</Title></Layer>
    </Layer>
  </Capability>
</WMS_Capabilities>
"""


def png(width, height):
    # The blue channel is seeded noise: the same request always gets the same bytes,
    # and the image does not compress to almost nothing, so the relay carries a body
    # of some size.
    noise = random.Random(f"{width}x{height}").randbytes(width * height)
    reds = bytes(x * 255 // max(width - 1, 1) for x in range(width))
    raw = bytearray()
    for y in range(height):
        row = bytearray(3 * width)
        row[0::3] = reds
        row[1::3] = bytes([y * 255 // max(height - 1, 1)]) * width
        row[2::3] = noise[y * width:(y + 1) * width]
        raw += b"\0" + row  # filter type 0 for every scanline

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
            + chunk(b"IDAT", zlib.compress(bytes(raw), 6)) + chunk(b"IEND", b""))


class Handler(http.server.BaseHTTPRequestHandler):
    # HTTP/1.1 keeps the connection open unless the request says "Connection: close",
    # which the base class honours in any letter case.
    protocol_version = "HTTP/1.1"
    server_version = "SampleMapServer/1.0"

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path.rstrip("/") != SERVICE_PATH:
            return self.exception(404, "NotFound", f"No service at {path}")
        params = {k.upper(): v for k, v in urllib.parse.parse_qsl(query, keep_blank_values=True)}
        if params.get("SERVICE", "").upper() != "WMS":
            return self.exception(400, "InvalidParameterValue", "SERVICE=WMS is required")
        request = params.get("REQUEST", "").lower()
        if request == "getcapabilities":
            return self.capabilities()
        if request == "getmap":
            return self.map(params)
        return self.exception(400, "OperationNotSupported", f"Unknown REQUEST '{params.get('REQUEST', '')}'")

    def do_POST(self):
        body = self.read_body()
        if self.path.partition("?")[0].rstrip("/") != SERVICE_PATH:
            return self.exception(404, "NotFound", f"No service at {self.path}")
        digest = hashlib.md5(body).hexdigest()
        content_type = self.headers.get("Content-Type", "")
        xml = (f'<?xml version="1.0" encoding="UTF-8"?>\n<ReceivedBody length="{len(body)}" '
               f'md5="{digest}" contentType={quoteattr(content_type)}/>\n')
        self.reply(200, "text/xml", xml.encode(), [("X-Body-Length", str(len(body))), ("X-Body-MD5", digest)])

    def read_body(self):
        if self.headers.get("Transfer-Encoding", "").lower() == "chunked":
            body = b""
            while size := int(self.rfile.readline().split(b";")[0], 16):
                body += self.rfile.read(size)
                self.rfile.readline()
            while self.rfile.readline() not in (b"\r\n", b"\n", b""):
                pass  # trailer fields
            return body
        return self.rfile.read(int(self.headers.get("Content-Length") or 0))

    def public_base(self):
        host, port = self.server.server_address[:2]
        proto = self.headers.get("X-Forwarded-Proto") or "http"
        forwarded_host = self.headers.get("X-Forwarded-Host")
        forwarded_port = self.headers.get("X-Forwarded-Port")
        path = self.headers.get("X-Forwarded-Path") or SERVICE_PATH
        if forwarded_host:
            host = forwarded_host
            # A host taken from the client's Host header already carries its port.
            has_port = host.rpartition(":")[2].isdigit() and not host.endswith("]")
            port = None if has_port else forwarded_port
        if port is not None and str(port) != {"http": "80", "https": "443"}.get(proto):
            host = f"{host}:{port}"
        return f"{proto}://{host}{path}"

    def capabilities(self):
        base = self.public_base()
        xml = CAPABILITIES.format(service=quoteattr(base), operation=quoteattr(base + "?"))
        self.reply(200, "text/xml", xml.encode())

    def map(self, params):
        if params.get("FORMAT", "image/png").lower() != "image/png":
            return self.exception(400, "InvalidFormat", "Only image/png is offered")
        try:
            width = int(params.get("WIDTH") or 256)
            height = int(params.get("HEIGHT") or 256)
        except ValueError:
            return self.exception(400, "InvalidParameterValue", "WIDTH and HEIGHT must be integers")
        if not (1 <= width <= MAX_SIDE and 1 <= height <= MAX_SIDE):
            return self.exception(400, "InvalidParameterValue", f"WIDTH and HEIGHT must be 1 to {MAX_SIDE}")
        self.reply(200, "image/png", png(width, height))

    def exception(self, status, code, text):
        xml = ('<?xml version="1.0" encoding="UTF-8"?>\n'
               '<ServiceExceptionReport version="1.3.0" xmlns="http://www.opengis.net/ogc">\n'
               f'  <ServiceException code="{code}">{escape(text)}</ServiceException>\n'
               '</ServiceExceptionReport>\n')
        self.reply(status, "text/xml", xml.encode())

    def reply(self, status, content_type, body, extra_headers=()):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra_headers:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)


def main():
    port = int(sys.argv[1]) if len(sys.argv) > 1 else 0
    server = http.server.ThreadingHTTPServer(("127.0.0.1", port), Handler)
    server.daemon_threads = True
    print(server.server_address[1], flush=True)
    try:
        server.serve_forever()
    except KeyboardInterrupt:
        pass


if __name__ == "__main__":
    main()
