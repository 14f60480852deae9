# scene: stream I/O: a failed file copy logged with its tag, and an RPC reply read as XML tokens
set -euo pipefail
# The scene drives libstreamkit from python's ctypes, as a daemon would from C.
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/transfer"
python3 - "$CORVO_BUILD" "$work" <<'PY'
import ctypes, os, sys
build, work = sys.argv[1], sys.argv[2]
quill = ctypes.CDLL(os.path.join(build, "ui/lib/quillkit/libquillkit.so"), mode=ctypes.RTLD_GLOBAL)
sk = ctypes.CDLL(os.path.join(build, "ui/lib/streamkit/libstreamkit.so"))
quill.logging_set_mode(1)  # tagged messages as lines on standard error

print("copying a file that is not there into a transfer directory:", flush=True)
rc = sk.copy_file_to_transfer_dir(os.path.join(work, "ostrand.conf").encode(),
                                  os.path.join(work, "transfer").encode())
print("copy_file_to_transfer_dir returned", rc, flush=True)

reply = (b'<?xml version="1.0"?>\n<rpc-reply xmlns:cv="http://xml.corvo.example/cv/1.0">\n'
         b'<cv:commit-results><routing-engine cv:style="normal">\n<name>re0</name>\n'
         b'<commit-success/>\n</routing-engine></cv:commit-results>\n</rpc-reply>\n]]>]]>\n')
r, w = os.pipe()
os.write(w, reply)
os.close(w)
sk.fbuf_fdopen.restype = ctypes.c_void_p
sk.fbuf_get_xml_namespace.restype = ctypes.c_char_p
sk.fbuf_get_xml_namespace.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                      ctypes.POINTER(ctypes.c_char_p),
                                      ctypes.POINTER(ctypes.c_char_p), ctypes.c_int]
sk.fbuf_xml_type.restype = ctypes.c_char_p
sk.fbuf_close.argtypes = [ctypes.c_void_p]
fb = sk.fbuf_fdopen(r, 0x20)
print("\nan RPC reply read as tokens:", flush=True)
while True:
    kind, ns, attrs = ctypes.c_int(), ctypes.c_char_p(), ctypes.c_char_p()
    tok = sk.fbuf_get_xml_namespace(fb, ctypes.byref(kind), ctypes.byref(ns), ctypes.byref(attrs), 0)
    name = sk.fbuf_xml_type(kind.value).decode()
    text = tok.decode() if tok is not None else "(null)"
    extra = "".join([f"  ns={ns.value.decode()}" if ns.value else "",
                     f"  attrs={attrs.value.decode()}" if attrs.value else ""])
    print(f"  {name:10} {text}{extra}")
    if kind.value == 7:
        break
sk.fbuf_close(fb)
PY
