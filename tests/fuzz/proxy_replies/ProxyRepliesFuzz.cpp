// Proxy answers of any shape through every reader: no crash, and a complete
// answer is complete as soon as its own bytes are there, whatever follows.
#include <cstdint>
#include <cstdlib>

#include "connection/road/ProxyReplies.h"

namespace {

using Reader = ProxyReply (*)(const QByteArray &);

void check(Reader read, const QByteArray &bytes)
{
    const ProxyReply r = read(bytes);
    switch (r.kind) {
    case ProxyReply::NeedMore:
        if (r.consumed != 0)
            std::abort();
        break;
    case ProxyReply::Failed:
        if (r.reason.isEmpty() || r.consumed != 0)
            std::abort();
        for (QChar c : r.reason)
            if (c.unicode() < 0x20)
                std::abort(); // the line shown to the user stays one line
        break;
    case ProxyReply::Done: {
        if (r.consumed <= 0 || r.consumed > bytes.size())
            std::abort();
        const ProxyReply head = read(bytes.left(r.consumed));
        if (head.kind != ProxyReply::Done || head.consumed != r.consumed || head.value != r.value)
            std::abort();
        break;
    }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    for (Reader read : {&ReadHttpConnectReply, &ReadSocks5MethodReply, &ReadSocks5AuthReply, &ReadSocks5ConnectReply,
                        &ReadSocks4Reply})
        check(read, bytes);
    return 0;
}
