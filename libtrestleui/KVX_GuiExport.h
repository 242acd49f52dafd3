#pragma once
// Marks the classes and functions of the GUI layer that programs and the
// results windows call across the libqvgui.so boundary.
#if defined(__GNUC__)
#define QVG_EXPORT __attribute__((visibility("default")))
#else
#define QVG_EXPORT
#endif
