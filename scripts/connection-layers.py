#!/usr/bin/env python3
"""Counts the includes in src/connection that run from a lower layer up to a
higher one, and prints files and lines per layer.

Layers, lowest first: protocol (lines, words, tags, tables), stores (kept
between connects), road (connect to a ready stream), negotiation (CAP, SASL),
server (clsServer and what it owns), parser (the branches of received lines).
A file's layer is its subfolder when it has one, else the table below.

    scripts/connection-layers.py [src/connection]
"""
import os
import re
import sys

ORDER = ["protocol", "stores", "road", "negotiation", "server", "parser"]
FLAT = {
    "protocol": "LineSplitter ParsedLine MessageTags ServerTables ViewConcat ParseSupport LabelledReplies "
                "TypingNotice SendFilter",
    "stores": "ServerListFile StsPolicies colFloodList IgnoreMasks",
    "road": "ServerStream SocketAddresses ProxyReplies TlsQuestion TlsReason StsRoad ConnectRoad",
    "negotiation": "CapLink CapNegotiation SaslLogin",
    "server": "clsServer clsServerLife clsServerCaps clsServerChecks clsServerReconnect clsServerReceive clsServerTls "
              "IServerEvents ParserWindows ReceiveBacklog BatchCollector OwnEchoes MonitorList IdentListener clsQueue "
              "colServerList ServerController FavoriteReload",
    "parser": "clsServerParse clsServerParseBatch clsServerParseCaps clsServerParseCommands clsServerParseMessages "
              "clsServerParseMonitor clsServerParseSetname clsServerParseTyping NumericsInformational "
              "NumericsRegistration",
}
BY_NAME = {name: layer for layer, names in FLAT.items() for name in names.split()}


def layer_of(root, path):
    rel = os.path.relpath(path, root)
    parts = rel.split(os.sep)
    if len(parts) > 1 and parts[0] in ORDER:
        return parts[0]
    return BY_NAME.get(os.path.splitext(parts[-1])[0])


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else "src/connection"
    files = {}
    for d, _, names in os.walk(root):
        for n in names:
            if n.endswith((".h", ".cpp")):
                files[os.path.splitext(n)[0] + os.path.splitext(n)[1]] = os.path.join(d, n)
    stats = {}
    back = []
    for name, path in sorted(files.items()):
        layer = layer_of(root, path) or "?"
        text = open(path, encoding="utf-8").read()
        count, lines = stats.get(layer, (0, 0))
        stats[layer] = (count + 1, lines + text.count("\n"))
        for inc in re.findall(r'#include "connection/(?:[a-z]+/)?([A-Za-z]+\.h)"', text):
            target = files.get(inc)
            if not target:
                continue
            to = layer_of(root, target)
            if layer in ORDER and to in ORDER and ORDER.index(to) > ORDER.index(layer):
                back.append(f"{layer}/{name} -> {to}/{inc}")
    for layer in ORDER + ["?"]:
        if layer in stats:
            print(f"{layer:12} {stats[layer][0]:3} files {stats[layer][1]:6} lines")
    print(f"includes running up a layer: {len(back)}")
    for b in back:
        print("  " + b)


if __name__ == "__main__":
    main()
