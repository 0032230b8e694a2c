#!/usr/bin/env python3
"""Hostile names and API abuse against a fresh instance; prints what each request gave."""
import json, os, sys, threading, time
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drv import Prog
cases = sys.argv[1]; n = sys.argv[2]
p = Prog(n); out = f"/tmp/atk/out{n}"; print("settings", p.req("settings", {"dir": out}))
good = open(os.path.join(cases, "p01_good.pdf"), "rb").read()
names = ["CON.pdf", "nul.PDF", "com1.pdf", "trail.pdf.", "trail .pdf ", "ctl\x01\x1b[31m.pdf", "bidi\u202egnp.pdf",
         "a" * 300 + ".pdf", "../../../etc/evil.pdf", "sub/dir\\x.pdf", "tab\there.pdf", ".pdf", " .pdf", "é\u0301\u200d.pdf",
         "line\r\nX-Evil: 1.pdf", "name\"quote.pdf", "p01_good.pdf", "p01_good.pdf"]
for nm in names:
    r = p.upload([(nm, good)]); print("upload", repr(nm[:40]), r[0], r[1][:150])
st = p.wait(300)
for j in st["jobs"]:
    print(" job", repr(j["name"][:50]), j["status"], j["error"], repr(os.path.basename(j.get("outPdf", ""))[:70]))
print(" outdir:", sorted(os.listdir(out))[:60])
# JSON abuse
for body in [b'{"id": 5}', b'{"id": null}', b'{"id": ["x"]}', b'[1,2]', b'"str"', b'{"id":"a","id":"b"}', b'{', b'',
             b'{"id": "' + b"x" * 100000 + b'"}', b'{"id": 1e999}', b'\xff\xfe']:
    for ep in ("cancel", "retry", "remove", "open", "text"):
        r = p.req(ep, raw=body); 
        if r[0] >= 500 or r[0] == 200 and ep in ("retry", "open"): print(ep, body[:30], r[0], r[1][:100])
for body in [{"pageTasks": 1e300}, {"pageTasks": -1}, {"pageTasks": "9"}, {"pageTasks": 2**70}, {"keepText": "no"},
             {"lang": "xx"}, {"lang": 5}, {"dir": 7}, {"dir": "relative/dir"}, {"dir": "/proc/self"}, {"dir": "/dev/null"},
             {"dir": "/tmp/atk/ro"}, {"dir": "\u202e/tmp"}, {"dir": "   "}, {"dir": "/tmp/atk/" + "d" * 5000}]:
    r = p.req("settings", body); print("settings", json.dumps(body)[:60], r[0], r[1][:160])
print("upload opts", p.upload([("o.pdf", good)], {"langs": "fra+../../x", "dpi": 1e308, "outputs": ["pdf", 7, "zzz"]}))
print("upload opts2", p.upload([("o2.pdf", good)], {"langs": 12, "dpi": -300, "outputs": []}))
print("upload opts3", p.upload([("o3.pdf", good)], {"dpi": 300.5, "outputs": "pdf"}))
st = p.wait(120)
print("settings now", st["settings"])
for j in st["jobs"]:
    if j["name"].startswith("o"): print(" job", j["name"], j["status"], j["error"], j["outputs"], j["dpi"], j["langs"])
print("VmHWM", p.hwm()); p.quit(); print("exit", p.p.returncode)
