#!/usr/bin/env python3
"""Cancel latency and concurrent cancel/retry/remove on one job; a long job for memory."""
import json, os, subprocess, sys, threading, time
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drv import Prog
cases = sys.argv[1]; n = sys.argv[2]
big = os.path.join(cases, "big40.pdf")
if not os.path.exists(big):
    subprocess.run(["qpdf", "--empty", "--pages"] + [os.path.join(cases, "p19_six_pages.pdf")] * 7 + ["--", big], check=True)
p = Prog(n); out = f"/tmp/atk/out{n}"; p.req("settings", {"dir": out})
data = open(big, "rb").read()
peak = [0]; stop = [False]
def watch():
    while not stop[0]:
        try: peak[0] = max(peak[0], int(p.hwm()))
        except Exception: pass
        time.sleep(0.1)
threading.Thread(target=watch, daemon=True).start()
def job(name):
    for j in p.state()["jobs"]:
        if j["name"] == name: return j
# 1. cancel latency
p.upload([("cancel_me.pdf", data)])
while (j := job("cancel_me.pdf"))["status"] != "encours" or j["done"] < 2: time.sleep(0.1)
t = time.time(); print("cancel", p.req("cancel", {"id": j["id"]}))
while (j := job("cancel_me.pdf"))["status"] == "encours": time.sleep(0.02)
print("cancel took %.2f s -> %s %s done=%d" % (time.time() - t, j["status"], j["error"], j["done"]))
# 2. hammer one running job with cancel/retry/remove from 6 threads
p.upload([("race.pdf", data)])
while (j := job("race.pdf"))["status"] != "encours": time.sleep(0.1)
jid = j["id"]; res = []
def hammer(k):
    for i in range(40):
        ep = ("cancel", "retry", "remove", "retry")[(i + k) % 4]
        res.append((ep, p.req(ep, {"id": jid})[0]))
th = [threading.Thread(target=hammer, args=(k,)) for k in range(6)]
[x.start() for x in th]; [x.join() for x in th]
print("codes", sorted(set(res)))
time.sleep(1); print("race job now", job("race.pdf"))
# 3. retry a cancelled job then let the whole thing finish; memory over 42 pages
cj = job("cancel_me.pdf"); print("retry cancelled", p.req("retry", {"id": cj["id"]}))
t = time.time(); st = p.wait(900)
for j in st["jobs"]: print(" job", j["name"], j["status"], j["error"], "pages", j["pages"], "done", j["done"], "chars", j["chars"])
print("finished in", round(time.time() - t), "s; VmHWM peak kB", peak[0])
work = os.path.join(p.data, "ZimbrelOCR", "travail"); print("travail left:", os.listdir(work))
for j in st["jobs"]:
    if j["status"] == "termine":
        print(" qpdf", subprocess.run(["qpdf", "--check", j["outPdf"]], capture_output=True).returncode,
              subprocess.run(["pdfinfo", j["outPdf"]], capture_output=True, text=True).stdout.split("Pages:")[1].split()[0])
stop[0] = True; p.quit(); print("exit", p.p.returncode)
