import json, os, re, subprocess, sys, time, urllib.request, uuid
class Prog:
    def __init__(s, n):
        s.data=f"/tmp/atk/data{n}"; os.makedirs(s.data, exist_ok=True)
        env=dict(os.environ, ZEROVO_DATA=s.data, ZEROVO_NOBROWSER="1")
        s.p=subprocess.Popen(["/work/wt/attack/build/zimbrel-ocr"], env=env, stdout=subprocess.PIPE, stderr=open(s.data+"/stderr.txt","w"), text=True)
        line=s.p.stdout.readline()
        m=re.search(r"127\.0\.0\.1:(\d+)/\?t=(\w+)", line); s.port=int(m.group(1)); s.tok=m.group(2)
    def req(s, path, body=None, raw=None, ctype="application/json", method=None):
        data = raw if raw is not None else (json.dumps(body).encode() if body is not None else None)
        r=urllib.request.Request(f"http://127.0.0.1:{s.port}/api/{path}", data=data, method=method or ("POST" if data is not None else "GET"),
            headers={"X-Token":s.tok,"Content-Type":ctype,"Host":f"127.0.0.1:{s.port}"})
        try:
            with urllib.request.urlopen(r, timeout=30) as f: return f.status, f.read().decode(errors="replace")
        except urllib.error.HTTPError as e: return e.code, e.read().decode(errors="replace")
    def upload(s, files, opts=None):
        b=uuid.uuid4().hex; parts=[]
        if opts is not None:
            parts.append(f'--{b}\r\nContent-Disposition: form-data; name="opts"\r\n\r\n{json.dumps(opts)}\r\n'.encode())
        for name,data in files:
            nm=name.replace('"','%22')
            parts.append(f'--{b}\r\nContent-Disposition: form-data; name="f"; filename="{nm}"\r\nContent-Type: application/octet-stream\r\n\r\n'.encode()+data+b"\r\n")
        body=b"".join(parts)+f"--{b}--\r\n".encode()
        return s.req("upload", raw=body, ctype=f"multipart/form-data; boundary={b}")
    def state(s): return json.loads(s.req("state")[1])
    def hwm(s):
        for l in open(f"/proc/{s.p.pid}/status"):
            if l.startswith("VmHWM"): return l.split()[1]
    def wait(s, timeout=120):
        t=time.time()
        while time.time()-t<timeout:
            st=s.state(); js=st.get("jobs",[])
            if js and all(j.get("status") not in ("attente","encours") for j in js): return st
            time.sleep(0.5)
        return s.state()
    def quit(s):
        try: s.req("quit", {})
        except Exception: pass
        try: s.p.wait(10)
        except Exception: s.p.kill()
