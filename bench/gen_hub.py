#!/usr/bin/env python3
"""Writes a synthetic hub for the configuration benchmark.

    gen_hub.py OUTDIR AREAS NODES LINKS

OUTDIR gets Tarvik.CFG (the own file: settings, a password list, NODES nodes, a few
uplinks, AREAS echo areas, half of them with descriptions of their own, and their
passive links), squish.cfg (the same areas with their message base paths, flags and
active links; every tenth area with a quoted flag value), hub.na (an echo list that
describes every area, in another order, and a mask entry), passwords.lst, uplink.msk
and a netmail folder. Each node is linked to LINKS areas, one link in four passive. The
areas are written sorted by group and tag, and the own file asks for that order, as a
hub that keeps its files tidy would.
"""
import os
import sys


def main():
    if len(sys.argv) != 5:
        sys.exit(__doc__)
    out = sys.argv[1]
    areas, nodes, links = (int(a) for a in sys.argv[2:5])
    os.makedirs(os.path.join(out, "netmail"), exist_ok=True)

    groups = "ABCDEFGH"
    tags = [(groups[i % len(groups)], "HUB.AREA%06d" % i) for i in range(areas)]
    tags.sort()

    # Node n (1-based) is linked to LINKS consecutive areas, spread over the list.
    area_links = [[] for _ in range(areas)]
    step = max(1, areas // max(1, nodes))
    for n in range(1, nodes + 1):
        first = (n - 1) * step
        for j in range(links):
            area_links[(first + j) % areas].append(n)

    with open(os.path.join(out, "passwords.lst"), "w") as f:
        f.write("; node passwords\n")
        for n in range(1, nodes + 1):
            f.write("Password 2:5020/%d pw%d\n" % (n, n))

    with open(os.path.join(out, "uplink.msk"), "w") as f:
        for g in groups:
            f.write("UPLINK.%s.*\n" % g)

    own = [
        "; synthetic hub",
        "Address 2:5020/9999 2:5020/9999.1",
        "NetMail %s" % os.path.join(out, "netmail"),
        "SquishCfg %s" % os.path.join(out, "squish.cfg"),
        "QueueFile %s" % os.path.join(out, "tarvik.que"),
        "UseMSGID",
        "SortAreaGroup",
        "SortAreaTag",
        "DefaultNodeGroups %s" % groups,
        "DefaultNodeFlags +K +O10",
        "DefaultAreaDescr \"<no description>\"",
        "NewAreaPath %s TREE" % os.path.join(out, "echo"),
        "ForwardRequestTimeout 14 7",
        "IdlePassthruTimeout 30 20 10",
        "PasswordList %s" % os.path.join(out, "passwords.lst"),
        "AreaDescrFileNA %s" % os.path.join(out, "hub.na"),
    ]
    for n in range(1, nodes + 1):
        password = "*" if n % 2 else "secret%d" % n
        own.append("Node 2:5020/%d %s %s +H -K +R3 \"SysOp %d\"" % (n, password, groups[: 1 + n % 8], n))
    for n in range(1, min(nodes, 10) + 1):
        own.append("UpLink 2:5020/%d +L2 AreaFix UPLINK.%d.* @%s" % (n, n, os.path.join(out, "uplink.msk")))
    # One link in four is passive: it is written in the own file only.
    def passive(n):
        return n % 4 == 3

    for i, (group, tag) in enumerate(tags):
        descr = " \"Area %s of the hub\"" % tag if i % 2 else ""
        paused = " ".join("2:5020/%d" % n for n in sorted(area_links[i]) if passive(n))
        own.append("EchoArea %s %s%s +R %s" % (tag, group, descr, paused))

    sq = ["; Squish configuration of the synthetic hub", "Address 2:5020/9999", "Origin Synthetic hub",
          "Compress %s" % os.path.join(out, "compress.cfg")]
    for i, (group, tag) in enumerate(tags):
        linked = " ".join("2:5020/%d" % n for n in sorted(area_links[i]) if not passive(n))
        flags = "-$ -$n\"Hub area %d of %d\" -p2:5020/9999" % (i, areas) if i % 10 == 0 else "-$"
        sq.append("EchoArea %s %s %s %s" % (tag, os.path.join(out, "echo", tag.lower()), flags, linked))

    with open(os.path.join(out, "hub.na"), "w") as f:
        f.write("; echo list of the synthetic hub\n")
        for (group, tag) in reversed(tags):
            f.write("%s Description of %s from the echo list\n" % (tag, tag))
        f.write("HUB.* Any other hub area\n")

    with open(os.path.join(out, "Tarvik.CFG"), "w") as f:
        f.write("\n".join(own) + "\n")
    with open(os.path.join(out, "squish.cfg"), "w") as f:
        f.write("\n".join(sq) + "\n")


if __name__ == "__main__":
    main()
