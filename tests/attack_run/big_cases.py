#!/usr/bin/env python3
"""Memory on a big upload and on a 2,000-page PDF; quit while a job runs, start again: the job must come back."""
import os, subprocess, sys, threading, time
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drv import Prog
cases = sys.argv[1]; n = sys.argv[2]
many = os.path.join(cases, "many2000.pdf")
if not os.path.exists(many):
    subprocess.run(["qpdf", "--empty", "--pages"] + [os.path.join(cases, "p27_long_text_only.pdf")] * 2000 + ["--", many], check=True)
p = Prog(n); out = f"/tmp/atk/out{n}"; p.req("settings", {"dir": out})
peak = [0]; stop = [False]
def watch():
    while not stop[0]:
        try: peak[0] = max(peak[0], int(p.hwm()))
        except Exception: pass
        time.sleep(0.05)
threading.Thread(target=watch, daemon=True).start()
padded = open(os.path.join(cases, "p01_good.pdf"), "rb").read() + b"\n%" + b"x" * (300 << 20) + b"\n"
t = time.time(); print("300 MB upload", p.upload([("padded.pdf", padded)]), round(time.time() - t, 1), "s; VmHWM", peak[0]); del padded
print("2000 pages", p.upload([("many2000.pdf", open(many, "rb").read())]))
st = p.wait(900)
for j in st["jobs"]: print(" job", j["name"], j["status"], j["error"], "pages", j["pages"], "done", j["done"], "kept", j["kept"], "secs", j["secs"])
print("VmHWM peak kB", peak[0])
for j in st["jobs"]:
    if j["status"] == "termine":
        q = subprocess.run(["qpdf", "--check", j["outPdf"]], capture_output=True, text=True)
        print(" qpdf", q.returncode, subprocess.run(["pdfinfo", j["outPdf"]], capture_output=True, text=True).stdout.split("Pages:")[1].split()[0])
# quit during a job, then start again on the same data folder
big = os.path.join(cases, "big40.pdf")
print("upload big40", p.upload([("interrupted.pdf", open(big, "rb").read())]))
while True:
    js = [j for j in p.state()["jobs"] if j["name"] == "interrupted.pdf"]
    if js and js[0]["status"] == "encours" and js[0]["done"] >= 1: break
    time.sleep(0.05)
t = time.time(); print("quit", p.req("quit", {})); p.p.wait(30); print("quit took %.2f s rc=%s" % (time.time() - t, p.p.returncode))
stop[0] = True
q = Prog(n); time.sleep(1)
for j in q.state()["jobs"]:
    if j["name"] == "interrupted.pdf": print(" after restart", j["status"], j["error"], "done", j["done"], "interrupted", j["interrupted"])
st = q.wait(300)
for j in st["jobs"]:
    if j["name"] == "interrupted.pdf": print(" finally", j["status"], j["error"], j["done"], "/", j["pages"])
q.quit(); print("exit", q.p.returncode)
