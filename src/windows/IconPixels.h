#pragma once
// The icon set's pictures drawn at build time (velmora_icon_render) at the
// sizes a start shows: premultiplied ARGB32 pixels, row by row, packed with
// qCompress.

#include <QtGlobal>

struct PrerenderedIcon {
    const char *name;
    int size;
    const uchar *packed;
    int packedSize;
};

extern const PrerenderedIcon PrerenderedIcons[];
extern const int PrerenderedIconCount;
