#!/usr/bin/python3
"""Runs the Windows distribution under Wine and checks real OCR jobs.

    tests/wine/dist_check.py FOLDER [--arabic] [--work DIR]

FOLDER is the laid-out distribution (scripts/windows.sh makes
build/windows/ZimbrelOCR). A fresh Wine prefix is made in the work folder,
without display, with its Documents and Downloads as real folders inside it
(a new prefix links them to the home folder). The program starts headless,
and a PNG, a two-page scanned PDF and a PDF whose Helvetica text is not
embedded are uploaded over HTTP (the prefix sees only the folders of the
distribution and of the check, so the text must come from the bundled fonts); each job must end "termine" with a PDF that
qpdf checks and a text that holds the words of the document. With --arabic
the data folder and the documents' names are Arabic, which the tools must
still reach.
"""
import argparse
import json
import os
import re
import shutil
import subprocess
import sys
import time
import urllib.request
import uuid

from PIL import Image, ImageDraw, ImageFont

WINE = shutil.which("wine64", path="/usr/lib/wine:" + os.environ.get("PATH", "")) or "wine64"
WINESERVER = shutil.which("wineserver", path="/usr/lib/wine:" + os.environ.get("PATH", "")) or "wineserver"
FONT = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"


def page_image(lines, size=(1700, 2200)):
    img = Image.new("L", size, 255)
    draw = ImageDraw.Draw(img)
    font = ImageFont.truetype(FONT, 56)
    for i, line in enumerate(lines):
        draw.text((150, 200 + i * 110), line, font=font, fill=0)
    return img


def base14_pdf(text):
    """A one-page PDF whose text uses Helvetica without embedding it."""
    content = b"BT /F1 36 Tf 72 700 Td (" + text.encode("latin-1") + b") Tj ET"
    objs = [
        b"<< /Type /Catalog /Pages 2 0 R >>",
        b"<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
        b"<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 5 0 R >> >> /Contents 4 0 R >>",
        b"<< /Length %d >>\nstream\n" % len(content) + content + b"\nendstream",
        b"<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>",
    ]
    out = bytearray(b"%PDF-1.4\n")
    offsets = []
    for n, body in enumerate(objs, 1):
        offsets.append(len(out))
        out += b"%d 0 obj\n" % n + body + b"\nendobj\n"
    xref = len(out)
    out += b"xref\n0 %d\n0000000000 65535 f \n" % (len(objs) + 1)
    for off in offsets:
        out += b"%010d 00000 n \n" % off
    out += b"trailer\n<< /Size %d /Root 1 0 R >>\nstartxref\n%d\n%%%%EOF\n" % (len(objs) + 1, xref)
    return bytes(out)


def winpath(path):
    return subprocess.run([WINE, "winepath", "-w", path], capture_output=True, text=True, check=True).stdout.strip()


def unixpath(path):
    return subprocess.run([WINE, "winepath", "-u", path], capture_output=True, text=True, check=True).stdout.strip()


def make_prefix(prefix, visible):
    """A fresh prefix that sees only the folder `visible`, as drive D:.

    Wine's drive Z: shows the whole Linux disk, where the tools would find
    the machine's own fonts and configuration instead of the bundled ones.
    """
    shutil.rmtree(prefix, ignore_errors=True)
    subprocess.run([WINE, "wineboot", "-i"], check=True, capture_output=True)
    subprocess.run([WINE, "reg", "add", "HKCU\\Software\\Wine\\Drivers", "/v", "Graphics", "/d", "null", "/f"],
                   check=True, capture_output=True)
    subprocess.run([WINESERVER, "-w"], check=True)
    devices = os.path.join(prefix, "dosdevices")
    os.unlink(os.path.join(devices, "z:"))
    os.symlink(visible, os.path.join(devices, "d:"))
    users = os.path.join(prefix, "drive_c", "users")
    for user in os.listdir(users):
        for name in os.listdir(os.path.join(users, user)):
            link = os.path.join(users, user, name)
            if os.path.islink(link):
                os.unlink(link)
                os.mkdir(link)


def request(base, token, path, body=None, headers=None):
    req = urllib.request.Request(base + path, data=body, headers={"X-Token": token, **(headers or {})})
    with urllib.request.urlopen(req, timeout=30) as res:
        return json.loads(res.read() or b"null")


def upload(base, token, name, data, langs):
    boundary = uuid.uuid4().hex
    parts = [
        ("Content-Disposition: form-data; name=\"opts\"\r\n\r\n", json.dumps({"langs": langs}).encode()),
        ("Content-Disposition: form-data; name=\"files\"; filename=\"%s\"\r\n"
         "Content-Type: application/octet-stream\r\n\r\n" % name, data),
    ]
    body = b""
    for head, content in parts:
        body += b"--" + boundary.encode() + b"\r\n" + head.encode("utf-8") + content + b"\r\n"
    body += b"--" + boundary.encode() + b"--\r\n"
    return request(base, token, "/api/upload", body, {"Content-Type": "multipart/form-data; boundary=" + boundary})


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("--arabic", action="store_true")
    ap.add_argument("--work", default=None)
    args = ap.parse_args()
    folder = os.path.abspath(args.folder)
    work = os.path.abspath(args.work or os.path.join(os.path.dirname(folder), "wine-check"))
    os.makedirs(work, exist_ok=True)
    prefix = os.path.join(work, "prefix")
    os.environ.update(WINEPREFIX=prefix, WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=")
    os.environ.pop("DISPLAY", None)
    make_prefix(prefix, os.path.commonpath([folder, work]))

    data = os.path.join(work, "بيانات عربية" if args.arabic else "data")
    shutil.rmtree(data, ignore_errors=True)
    os.makedirs(data)
    env = dict(os.environ, ZEROVO_DATA=winpath(data), ZEROVO_NOBROWSER="1")
    t0 = time.time()
    log = open(os.path.join(work, "program.out"), "w+")
    prog = subprocess.Popen([WINE, os.path.join(folder, "zimbrel-ocr.exe")], env=env, stdout=subprocess.PIPE,
                            stderr=log, text=True)
    line = prog.stdout.readline()
    m = re.search(r"INTERFACE: (http://127\.0\.0\.1:\d+)/\?t=([0-9a-f]+)", line)
    if not m:
        sys.exit("no INTERFACE line: %r" % line)
    base, token = m.group(1), m.group(2)
    print("started in %.1f s: %s" % (time.time() - t0, base))

    stem = "وثيقة" if args.arabic else "doc"
    png = os.path.join(work, "page.png")
    page_image(["Bonjour le monde", "Facture numero 2024"]).save(png)
    scan = os.path.join(work, "scan.pdf")
    p1 = page_image(["Premiere page du dossier"])
    p2 = page_image(["Seconde page du dossier"])
    p1.save(scan, save_all=True, append_images=[p2], resolution=200)
    cases = [  # name, bytes, words the text must hold
        (stem + "-image.png", open(png, "rb").read(), ["Bonjour", "2024"]),
        (stem + "-scan.pdf", open(scan, "rb").read(), ["Premiere", "Seconde"]),
        (stem + "-base14.pdf", base14_pdf("Texte en Helvetica non incorporee"), ["Helvetica"]),
    ]
    state = request(base, token, "/api/state")
    print("engine:", json.dumps({k: state.get("setup", {}).get(k) for k in ("tesseract", "tessdata", "version", "langs", "error")}, ensure_ascii=False))
    for name, content, _ in cases:
        print("upload", name, upload(base, token, name, content, "fra+ara+eng"))

    failures = 0
    deadline = time.time() + 600
    jobs = []
    while time.time() < deadline:
        jobs = request(base, token, "/api/state").get("jobs", [])
        if len(jobs) == len(cases) and all(j["status"] in ("termine", "erreur", "annule") for j in jobs):
            break
        time.sleep(1)
    print("jobs done in %.1f s" % (time.time() - t0))
    by_name = {j.get("name"): j for j in jobs}
    for name, _, words in cases:
        job = by_name.get(name)
        if not job or job["status"] != "termine":
            print("FAIL", name, json.dumps(job, ensure_ascii=False))
            failures += 1
            continue
        pdf, txt = unixpath(job["outPdf"]), unixpath(job["outTxt"])
        check = subprocess.run(["qpdf", "--check", pdf], capture_output=True, text=True)
        text = open(txt, encoding="utf-8").read()
        missing = [w for w in words if w not in text]
        crcr = "\r\r\n" in text
        ok = check.returncode == 0 and not missing and not crcr
        failures += not ok
        print("ok  " if ok else "FAIL", name, "pages=%s qpdf=%d missing=%s crcr=%s secs=%s" %
              (job.get("pages"), check.returncode, missing, crcr, job.get("secs")))
    try:
        request(base, token, "/api/quit", b"{}", {"Content-Type": "application/json"})
    except Exception:
        pass
    prog.wait(timeout=60)
    subprocess.run([WINESERVER, "-k"])
    if failures:
        log.seek(0)
        print(log.read()[-3000:])
    sys.exit(1 if failures else 0)


if __name__ == "__main__":
    main()
