#!/usr/bin/env python3
"""The output folder removed while a job runs; an output name already taken by a folder and by a dangling symlink."""
import os, shutil, sys, time
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drv import Prog
cases = sys.argv[1]; n = sys.argv[2]; out = f"/tmp/atk/out{n}"
shutil.rmtree(out, ignore_errors=True); os.makedirs(out)
p = Prog(n); p.req("settings", {"dir": out})
os.makedirs(os.path.join(out, "taken (OCR).pdf"))
os.symlink("/tmp/atk/nowhere/x", os.path.join(out, "dangling (OCR).pdf"))
os.symlink("/etc/hostname", os.path.join(out, "tolink (OCR).txt"))
good = open(os.path.join(cases, "p01_good.pdf"), "rb").read()
for nm in ("taken.pdf", "dangling.pdf", "tolink.pdf"): p.upload([(nm, good)])
st = p.wait(120)
for j in st["jobs"]: print(" job", j["name"], j["status"], j["error"], j["errorDetail"][:60], os.path.basename(j.get("outPdf", "")), os.path.basename(j.get("outTxt", "")))
print(" dir:", sorted(os.listdir(out)), " /etc/hostname:", open("/etc/hostname").read()[:40].strip())
p.upload([("gone.pdf", open(os.path.join(cases, "big40.pdf"), "rb").read())])
while not [j for j in p.state()["jobs"] if j["name"] == "gone.pdf" and j["status"] == "encours" and j["done"] >= 2]: time.sleep(0.05)
shutil.rmtree(out)
st = p.wait(300)
for j in st["jobs"]:
    if j["name"] == "gone.pdf": print(" removed folder:", j["status"], j["error"], j["errorDetail"][:80], "exists now:", os.path.exists(out))
p.quit()
