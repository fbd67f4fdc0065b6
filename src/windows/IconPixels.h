#pragma once
// The icon set's pictures drawn at build time (velmora_icon_render) at the
// sizes a start shows: premultiplied ARGB32 pixels, row by row.

#include <QtGlobal>

struct PrerenderedIcon {
    const char *name;
    int size;
    const quint32 *pixels;
};

extern const PrerenderedIcon PrerenderedIcons[];
extern const int PrerenderedIconCount;
