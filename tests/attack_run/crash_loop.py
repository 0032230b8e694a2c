#!/usr/bin/env python3
"""A job whose run is killed (kill -9) three times: the saved list should count the interruptions and stop at 2."""
import json, os, signal, sys, time
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drv import Prog
cases = sys.argv[1]; n = sys.argv[2]; KILL_AT = int(sys.argv[3]) if len(sys.argv) > 3 else 3
p = Prog(n); p.req("settings", {"dir": f"/tmp/atk/out{n}"})
p.upload([("crashy.pdf", open(os.path.join(cases, "big40.pdf"), "rb").read())])
for round_ in range(3):
    t = time.time()
    while time.time() - t < 60:
        js = p.state()["jobs"]
        if js and js[0]["status"] != "attente" and (js[0]["status"] != "encours" or js[0]["done"] >= KILL_AT): break
        time.sleep(0.05)
    print("round", round_, "before kill:", [(j["status"], j["done"], j["interrupted"]) for j in p.state()["jobs"]])
    saved = json.load(open(os.path.join(p.data, "ZimbrelOCR", "liste.json")))
    print("  saved on disk:", [(j["status"], j.get("done"), j.get("interrupted")) for j in saved])
    os.kill(p.p.pid, signal.SIGKILL); p.p.wait()
    p = Prog(n); time.sleep(0.3)
    print("  after restart:", [(j["status"], j["done"], j["interrupted"], j["error"]) for j in p.state()["jobs"]])
p.quit()
