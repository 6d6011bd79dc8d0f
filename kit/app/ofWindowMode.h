/*
 * Whether setup opens a window of the asked size or fills the primary monitor.
 */
#pragma once

enum ofWindowMode {
    OF_WINDOW,
    OF_FULLSCREEN
};
