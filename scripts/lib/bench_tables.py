# The tables scripts/bench prints from the coder benchmarks' JSON output (Google Benchmark's format):
#   python3 scripts/lib/bench_tables.py deflate FILE   deflate MB/s and sizes beside zlib and libdeflate, CRC-32
#   python3 scripts/lib/bench_tables.py inflate FILE   inflate MB/s beside zlib and libdeflate, and the decoder
#                                                      kept between members beside a fresh one per member
# Each benchmark may have run several times (interleaved at random with the others); its median counts: the
# median rate where it reports bytes per second, else the median time. A benchmark the filter left out, or
# that reports neither, leaves a "-" in its cell; a file without benchmarks prints no table.
import json
import sys

KNOWN_CORPORA = ["text", "binary", "records", "random"]
TIME_TO_NS = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}


def medians(path):
    data = json.load(open(path))
    runs = {}
    for b in data.get("benchmarks", []):
        if b.get("run_type", "iteration") == "iteration" and not b.get("error_occurred"):
            runs.setdefault(b.get("run_name", b["name"]), []).append(b)
    out = {}
    for name, rs in runs.items():
        m = dict(rs[len(rs) // 2])
        rates = sorted(r["bytes_per_second"] for r in rs if "bytes_per_second" in r)
        if rates:
            m["bytes_per_second"] = rates[len(rates) // 2]
        times = sorted(r["real_time"] * TIME_TO_NS.get(r.get("time_unit", "ns"), 1.0) for r in rs if "real_time" in r)
        if times:
            m["ns"] = times[len(times) // 2]
        out[name] = m
    return data, out


def mbps(b):
    return b["bytes_per_second"] / 1e6 if b and "bytes_per_second" in b else None


def cell(v, width, fmt):
    return f"{v:{width}{fmt}}" if v is not None else f"{'-':>{width}}"


def ratio(a, b):
    return a / b if a is not None and b else None


def corpus_key(c):
    return (KNOWN_CORPORA.index(c) if c in KNOWN_CORPORA else len(KNOWN_CORPORA), c)


def level_key(lv):
    return int(lv[1:]) if lv[1:].isdigit() else 99


def deflate(path):
    data, runs = medians(path)
    libs = ["ours", "zlib", "libdeflate"]
    corpora, levels = [], []
    for name in runs:
        parts = name.split("/")
        if parts[0] == "deflate" and len(parts) == 4:
            if parts[1] not in corpora:
                corpora.append(parts[1])
            if parts[2] not in levels:
                levels.append(parts[2])
    ctx = data.get("context", {})
    print(f"CPU: {ctx.get('num_cpus')} x {ctx.get('mhz_per_cpu')} MHz, load {ctx.get('load_avg')}")
    # The runs come interleaved: rows go in the corpora's own order, levels from the fastest.
    corpora.sort(key=corpus_key)
    levels.sort(key=level_key)
    if corpora:
        head = f"{'corpus':8} {'lvl':3} " + " ".join(f"{l + ' MB/s':>15} {l + ' size':>15}" for l in libs)
        print(head + f" {'size/zlib':>9} {'speed/zlib':>10}")
        for c in corpora:
            for lv in levels:
                row, got = f"{c:8} {lv[1:]:>3} ", {}
                for l in libs:
                    b = runs.get(f"deflate/{c}/{lv}/{l}")
                    size = int(b["size"]) if b and "size" in b else None
                    got[l] = (mbps(b), size)
                    row += cell(got[l][0], 15, ".1f") + " " + cell(size, 15, "d") + " "
                row += cell(ratio(got["ours"][1], got["zlib"][1]), 9, ".4f") + " "
                row += cell(ratio(got["ours"][0], got["zlib"][0]), 10, ".2f")
                print(row)
    crc = [(l, mbps(runs.get(f"crc32/{l}"))) for l in libs]
    if any(v is not None for _, v in crc):
        print("CRC-32 GB/s: " + "  ".join(f"{l} {v / 1e3:.1f}" for l, v in crc if v is not None))
    return bool(runs)


def inflate(path):
    _, runs = medians(path)
    libs = ["ours", "ours_stream", "ours_null", "zlib", "libdeflate"]
    rows = []
    for name in runs:
        parts = name.split("/")
        if parts[0] == "inflate" and len(parts) == 4 and (parts[1], parts[2]) not in rows:
            rows.append((parts[1], parts[2]))
    rows.sort(key=lambda r: (corpus_key(r[0]), level_key(r[1])))
    if rows:
        print("inflate (zlib's raw deflate streams), decoded MB/s:")
        print(f"{'corpus':8} {'lvl':3} " + " ".join(f"{l:>11}" for l in libs) +
              f" {'ours/zlib':>9} {'ours/libdeflate':>15} {'stream/ours':>11} {'null/ours':>9}")
        for c, lv in rows:
            got = {l: mbps(runs.get(f"inflate/{c}/{lv}/{l}")) for l in libs}
            row = f"{c:8} {lv[1:]:>3} " + " ".join(cell(got[l], 11, ".1f") for l in libs)
            row += " " + cell(ratio(got["ours"], got["zlib"]), 9, ".2f")
            row += " " + cell(ratio(got["ours"], got["libdeflate"]), 15, ".2f")
            row += " " + cell(ratio(got["ours_stream"], got["ours"]), 11, ".2f")
            row += " " + cell(ratio(got["ours_null"], got["ours"]), 9, ".2f")
            print(row)
    # Many members through the engine's streamed path, the decoder made fresh for each member or kept: the
    # records corpus cut into members of a few sizes (decoded MB/s), and an empty member (time per call).
    sizes = []
    for name in runs:
        parts = name.split("/")
        if parts[0] == "members" and len(parts) == 4 and parts[2] not in sizes:
            sizes.append(parts[2])
    empty = {k: runs.get(f"members/empty/{k}") for k in ("fresh", "kept")}
    if sizes or any(empty.values()):
        print("inflate of many members, decoder fresh per member or kept:")
        print(f"{'member':10} {'members':>8} {'fresh MB/s':>11} {'kept MB/s':>11} {'kept/fresh':>10}")
        sizes.sort(key=lambda s: int(s[:-1]) if s[:-1].isdigit() else 1 << 30)
        for s in sizes:
            fresh, kept = (runs.get(f"members/records/{s}/{k}") for k in ("fresh", "kept"))
            count = next((b["members"] for b in (fresh, kept) if b and "members" in b), None)
            print(f"{s:10} " + cell(int(count) if count is not None else None, 8, "d") + " " +
                  cell(mbps(fresh), 11, ".1f") + " " + cell(mbps(kept), 11, ".1f") + " " +
                  cell(ratio(mbps(kept), mbps(fresh)), 10, ".2f"))
        if any(empty.values()):
            print("empty member, ns per call: " +
                  "  ".join(f"{k} {b['ns']:.1f}" for k, b in empty.items() if b and "ns" in b))
    return bool(runs)


if __name__ == "__main__":
    if len(sys.argv) != 3 or sys.argv[1] not in ("deflate", "inflate"):
        sys.exit("usage: bench_tables.py deflate|inflate FILE")
    {"deflate": deflate, "inflate": inflate}[sys.argv[1]](sys.argv[2])
