#pragma once
// The desktop engine: a window that runs one device's frames in real time, draws
// its scene tree and turns mouse clicks into taps on the buttons under them.
#include <functional>
#include <string>

namespace ludo {
class Device;
}

namespace ludo::desktop {

struct WindowOptions {
    int width = 540;    // window size in pixels; the canvas is scaled to fit
    int height = 960;
    std::string title = "Ludo";
    // For trying the window without a person: write a PNG after that many seconds, then quit.
    std::string screenshotPath;
    double screenshotAfter = 0;
    // Quit after that many seconds (0: run until the window is closed or the game quits).
    double quitAfter = 0;
    // Seconds of game time per real second, to watch bot-only matches quickly.
    float speed = 1;
    // SDL's software renderer even where a faster one exists (screenshots always use it).
    bool softwareRenderer = false;
    // The game's sounds, when there is an audio device (never while taking a screenshot).
    bool sound = true;
    // For the frame bench: called after each frame is shown, with the processor time this
    // thread spent drawing and showing it; and a frame drawn at every turn of the loop.
    std::function<void(double drawSeconds)> onFrameDrawn;
    bool drawEveryFrame = false;
    // For scripts that drive the window: after each frame whose scene changed, the shown tree
    // is written to this file as JSON (see desktop_tree_dump.hpp).
    std::string treeDumpPath;
    // Told once, when the window is open: the video driver and the renderer that draws.
    std::function<void(const std::string& driver, const std::string& renderer)> onOpened;
};

// Returns 0 when the window was closed or the game quit, non-zero when no window could open.
int Run(Device& device, const WindowOptions& options);

}  // namespace ludo::desktop
