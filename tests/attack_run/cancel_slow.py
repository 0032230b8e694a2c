#!/usr/bin/env python3
"""Cancel during the slow step of a 1-page PDF followed by 300 MB of comment bytes; where the time goes."""
import os, sys, time, threading
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drv import Prog
cases = sys.argv[1]; n = sys.argv[2]
p = Prog(n); p.req("settings", {"dir": f"/tmp/atk/out{n}"})
padded = open(os.path.join(cases, "p01_good.pdf"), "rb").read() + b"\n%" + b"x" * (300 << 20) + b"\n"
p.upload([("padded.pdf", padded)]); del padded
t0 = time.time(); seen = []
while True:
    j = p.state()["jobs"][0]
    if (j["status"], j["done"]) not in [s[1:] for s in seen]: seen.append((round(time.time() - t0, 1), j["status"], j["done"]))
    if time.time() - t0 > 6: break
    time.sleep(0.1)
print("progress", seen); os.system(f"ps -o pid,etime,rss,args --ppid {p.p.pid} | cut -c1-200")
t = time.time(); print(p.req("cancel", {"id": j["id"]}))
while (j := p.state()["jobs"][0])["status"] == "encours":
    time.sleep(0.02)
    if time.time() - t > 60: break
print("cancel took %.2f s -> %s" % (time.time() - t, j["status"]))
os.system(f"ps -o pid,etime,args --ppid {p.p.pid} | cut -c1-150")
p.quit()
