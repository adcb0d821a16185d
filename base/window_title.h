#pragma once

// The window's title; the fatal-error box finds its owner by it.
#define WINDOW_TITLE "Quenlow_v2019.01"
