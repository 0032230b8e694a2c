#!/usr/bin/env python3
"""Uploads every case of a folder to a fresh instance, waits, checks each finished job's outputs."""
import glob, json, os, subprocess, sys, threading, time
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drv import Prog
cases, n = sys.argv[1], sys.argv[2]
pattern = sys.argv[3] if len(sys.argv) > 3 else "[pi][0-9]*"
p = Prog(n); out = f"/tmp/atk/out{n}"; p.req("settings", {"dir": out})
peak = [0]; stop = [False]
def watch():
    while not stop[0]:
        try: peak[0] = max(peak[0], int(p.hwm()))
        except Exception: pass
        time.sleep(0.2)
threading.Thread(target=watch, daemon=True).start()
files = sorted(glob.glob(os.path.join(cases, pattern)))
for f in files:
    r = p.upload([(os.path.basename(f), open(f, "rb").read())])
    if r[0] != 200 or '"added":1' not in r[1]: print("UPLOAD", os.path.basename(f), r)
t0 = time.time(); st = p.wait(900); print("elapsed", round(time.time() - t0), "s")
def pdfinfo(path):
    r = subprocess.run(["pdfinfo", "-f", "1", "-l", "999", path], capture_output=True, text=True)
    pages = [l.split(":", 1)[1].strip() for l in r.stdout.splitlines() if l.startswith("Page") and "size" in l]
    rot = [l.split(":", 1)[1].strip() for l in r.stdout.splitlines() if l.startswith("Page") and "rot" in l]
    return r.returncode, pages, rot
src = {os.path.basename(f): f for f in files}
for j in st["jobs"]:
    line = f'{j["name"]:28} {j["status"]:8} pages={j["pages"]} chars={j["chars"]} err={j["error"]} {j["errorDetail"][:80]}'
    if j["status"] == "termine" and j.get("outPdf"):
        q = subprocess.run(["qpdf", "--check", j["outPdf"]], capture_output=True, text=True)
        rc, sizes, rots = pdfinfo(j["outPdf"])
        s = src.get(j["name"]); srcinfo = pdfinfo(s) if s and s.endswith(".pdf") else None
        txt = subprocess.run(["pdftotext", j["outPdf"], "-"], capture_output=True, text=True).stdout
        line += f'\n    qpdf={q.returncode} pdfinfo_rc={rc} out_sizes={sizes[:3]} rot={rots[:3]} text={len(txt.strip())}'
        if srcinfo: line += f'\n    src_sizes={srcinfo[1][:3]} src_rot={srcinfo[2][:3]} src_rc={srcinfo[0]}'
        if srcinfo and srcinfo[0] == 0 and (sizes != srcinfo[1]): line += "  <<< SIZE/COUNT MISMATCH"
        if q.returncode != 0: line += "  <<< QPDF FAIL " + (q.stdout + q.stderr)[-200:]
    print(line)
print("refused", st.get("refused"))
stop[0] = True; print("VmHWM_peak_kB", peak[0]); p.quit(); print("exit", p.p.returncode)
