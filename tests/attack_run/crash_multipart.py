#!/usr/bin/env python3
"""kill -9 while a job runs (the job must come back waiting) and hand-made multipart bodies."""
import os, signal, sys, time, uuid
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drv import Prog
cases = sys.argv[1]; n = sys.argv[2]
p = Prog(n); p.req("settings", {"dir": f"/tmp/atk/out{n}"})
big = open(os.path.join(cases, "big40.pdf"), "rb").read(); good = open(os.path.join(cases, "p01_good.pdf"), "rb").read()
p.upload([("killed.pdf", big)])
while not [j for j in p.state()["jobs"] if j["status"] == "encours" and j["done"] >= 3]: time.sleep(0.05)
os.kill(p.p.pid, signal.SIGKILL); p.p.wait()
q = Prog(n); time.sleep(0.5)
print("after kill -9:", [(j["name"], j["status"], j["done"], j["interrupted"]) for j in q.state()["jobs"]])
def mp(parts, boundary="B0undary", ctype=None):
    body = b"".join(parts)
    return q.req("upload", raw=body, ctype=ctype or f"multipart/form-data; boundary={boundary}")
B = b"--B0undary\r\n"
cases_mp = {
  "no closing boundary": [B, b'Content-Disposition: form-data; name="f"; filename="a.pdf"\r\n\r\n', good],
  "opts after file, bad JSON": [B, b'Content-Disposition: form-data; name="f"; filename="b.pdf"\r\n\r\n', good, b"\r\n", B,
      b'Content-Disposition: form-data; name="opts"\r\n\r\n{not json\r\n--B0undary--\r\n'],
  "filename* RFC 5987": [B, b"Content-Disposition: form-data; name=\"f\"; filename*=UTF-8''%D8%B9%D8%B1%D8%A8%D9%8A.pdf\r\n\r\n", good, b"\r\n--B0undary--\r\n"],
  "two filenames": [B, b'Content-Disposition: form-data; name="f"; filename="c.pdf"; filename="d.exe"\r\n\r\n', good, b"\r\n--B0undary--\r\n"],
  "no filename": [B, b'Content-Disposition: form-data; name="f"\r\n\r\n', good, b"\r\n--B0undary--\r\n"],
  "empty filename": [B, b'Content-Disposition: form-data; name="f"; filename=""\r\n\r\n', good, b"\r\n--B0undary--\r\n"],
  "NUL in filename": [B, b'Content-Disposition: form-data; name="f"; filename="e\x00.exe.pdf"\r\n\r\n', good, b"\r\n--B0undary--\r\n"],
  "latin1 filename": [B, b'Content-Disposition: form-data; name="f"; filename="r\xe9sum\xe9.pdf"\r\n\r\n', good, b"\r\n--B0undary--\r\n"],
  "500 tiny files": [x for i in range(500) for x in (B, b'Content-Disposition: form-data; name="f"; filename="t%d.pdf"\r\n\r\n' % i, b"%PDF-1.4\n", b"\r\n")] + [b"--B0undary--\r\n"],
}
for k, parts in cases_mp.items(): print(k, mp(parts)[0], mp.__name__ and q.req("state")[0])
print("not multipart", q.req("upload", raw=good, ctype="application/pdf"))
print("boundary missing", q.req("upload", raw=good, ctype="multipart/form-data"))
st = q.wait(600)
from collections import Counter
print(Counter((j["status"], j["error"]) for j in st["jobs"]))
for j in st["jobs"]:
    if not j["name"].startswith("t"): print(" job", repr(j["name"]), j["status"], j["error"], repr(os.path.basename(j.get("outPdf", ""))))
print("VmHWM", q.hwm()); q.quit(); print("exit", q.p.returncode)
