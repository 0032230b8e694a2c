#!/usr/bin/env python3
"""Ten uploads at once while the state is polled; pageTasks 8 on the 42-page PDF and the image bombs: memory."""
import os, subprocess, sys, threading, time
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drv import Prog
cases = sys.argv[1]; n = sys.argv[2]
p = Prog(n); print(p.req("settings", {"dir": f"/tmp/atk/out{n}", "pageTasks": 8}))
peak = [0]; stop = [False]
def watch():
    while not stop[0]:
        try: peak[0] = max(peak[0], int(p.hwm()))
        except Exception: pass
        time.sleep(0.05)
threading.Thread(target=watch, daemon=True).start()
files = ["big40.pdf", "p17_flate_bomb_image.pdf", "i14_png_bomb.png", "i13_huge_ihdr.png", "p08_mediabox_huge.pdf",
         "k04_150dpi.png", "k05_150dpi_cm.png", "p19_six_pages.pdf", "i09_3pages.tif", "j04_jpeg_in_tiff.tif"]
res = []
th = [threading.Thread(target=lambda f=f: res.append((f, p.upload([(f, open(os.path.join(cases, f), "rb").read())])[0]))) for f in files]
poll = [0]
def poller():
    while not stop[0]:
        poll[0] += p.req("state")[0] == 200; time.sleep(0.01)
threading.Thread(target=poller, daemon=True).start()
[x.start() for x in th]; [x.join() for x in th]; print(sorted(res))
t = time.time(); st = p.wait(900); print("done in", round(time.time() - t), "s; polls", poll[0])
for j in st["jobs"]:
    extra = ""
    if j["status"] == "termine":
        info = subprocess.run(["pdfinfo", j["outPdf"]], capture_output=True, text=True).stdout
        extra = [l for l in info.splitlines() if l.startswith(("Pages", "Page size"))]
    print(" job", j["name"], j["status"], j["error"], j["pages"], extra)
stop[0] = True; print("VmHWM peak kB", peak[0]); p.quit(); print("exit", p.p.returncode)
