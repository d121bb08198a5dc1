#include "platform/desktop/desktop_window.hpp"

#include <cstring>
#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <vector>

#include "platform/desktop/desktop_audio.hpp"
#include "platform/desktop/desktop_geometry.hpp"
#include "platform/desktop/desktop_hit.hpp"
#include "platform/desktop/desktop_look.hpp"
#include "platform/desktop/desktop_painter.hpp"
#include "platform/desktop/desktop_pictures.hpp"
#include "services/protocol/png_writer.hpp"
#include "platform/desktop/desktop_text.hpp"
#include "platform/desktop/desktop_tree_dump.hpp"
#include "platform/device.hpp"
#include "platform/display_settings.hpp"
#include "platform/engine.hpp"
#include "platform/node.hpp"
#include "platform/text_field.hpp"

namespace ludo::desktop {

namespace {

constexpr double kFrameSeconds = 1.0 / 60;
constexpr double kLongestFrame = 0.1;
// A stall (a dragged window, a debugger) must not leap the game ahead.
constexpr double kIdleWake = 0.25;      // the longest sleep at rest: per-frame scripts still see time pass
constexpr double kAnimatedFrame = 1.0 / 30;  // pulses, the bobbing arrow and the rolling dice
constexpr double kClockFrame = 0.25;    // a turn clock alone: four steps a second read as a countdown
// Pulses and the bobbing arrow catch the eye when they appear, then hold still where they are,
// so a match waiting for the player costs next to nothing.
constexpr double kSettleSeconds = 3;

// Everything SDL gave us, given back in the right order however Run leaves.
struct Session {
    SDL_Window* window = nullptr;
    SDL_Renderer* renderer = nullptr;
    SDL_Cursor* arrow = nullptr;
    SDL_Cursor* hand = nullptr;
    ~Session() {
        if (hand) SDL_FreeCursor(hand);
        if (arrow) SDL_FreeCursor(arrow);
        if (renderer) SDL_DestroyRenderer(renderer);
        if (window) SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

Letterbox currentBox(SDL_Renderer* renderer, Node& root) {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer, &w, &h);
    return FitCanvas(root.size, w, h);
}

// Window coordinates (what mouse events carry) to renderer pixels, which differ on high-density screens.
Vec2 toPixels(SDL_Window* window, SDL_Renderer* renderer, int x, int y) {
    int ww = 1, wh = 1, pw = 1, ph = 1;
    SDL_GetWindowSize(window, &ww, &wh);
    SDL_GetRendererOutputSize(renderer, &pw, &ph);
    return {float(x) * float(pw) / float(std::max(ww, 1)), float(y) * float(ph) / float(std::max(wh, 1))};
}

// The colour of the scene's own background (its first plain full-canvas node), for the sides
// of a window wider or taller than the portrait canvas: they then read as more of the screen,
// not as black bars.
Color sceneBackground(Node& root, bool* own = nullptr) {
    for (const auto& c : root.children())
        if (c->activeSelf() && c->picture.empty() && c->color.a == 255 && c->size.x >= root.size.x &&
            c->size.y >= root.size.y && c->position == Vec2{0, 0} && c->scale == Vec2{1, 1}) {
            if (own) *own = true;
            return c->color;
        }
    return {12, 14, 18, 255};
}

void drawFrame(Session& s, Painter& painter, TextCache& text, BoardCache& board, SpriteCache& sprites, Node& root,
               double realTime, float textScale) {
    bool own = false;
    const Color bg = sceneBackground(root, &own);
    Letterbox box = currentBox(s.renderer, root);
    int pw = 0, ph = 0;
    SDL_GetRendererOutputSize(s.renderer, &pw, &ph);
    // Each fill of the whole window costs a pass over every pixel: the sides are cleared only
    // where the canvas leaves some, and the canvas only where the scene has no background.
    if (box.x >= 0.5f || box.y >= 0.5f || box.width < float(pw) - 0.5f || box.height < float(ph) - 0.5f) {
        SDL_SetRenderDrawColor(s.renderer, uint8_t(bg.r * 0.82f), uint8_t(bg.g * 0.82f), uint8_t(bg.b * 0.82f), 255);
        SDL_RenderClear(s.renderer);
    }
    SDL_Rect canvas{int(std::floor(box.x)), int(std::floor(box.y)), int(std::ceil(box.width)),
                    int(std::ceil(box.height))};
    SDL_RenderSetClipRect(s.renderer, &canvas);
    if (!own) {
        SDL_SetRenderDrawColor(s.renderer, 24, 28, 36, 255);
        SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_NONE);
        SDL_RenderFillRect(s.renderer, &canvas);
        SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_BLEND);
    }
    DrawContext ctx{painter, text, board, realTime, textScale, &sprites};
    auto visit = [&](Node& n, const Affine& f) { DrawNode(ctx, n, f); };
    WalkShown(root, RootFrame(root, box), visit);
    painter.flush();
    SDL_RenderSetClipRect(s.renderer, nullptr);
    text.endFrame();
    sprites.endFrame();
}

bool saveScreenshot(SDL_Renderer* renderer, const std::string& path) {
    int w = 0, h = 0;
    if (SDL_GetRendererOutputSize(renderer, &w, &h) != 0 || w <= 0 || h <= 0) {
        std::fprintf(stderr, "ludo: cannot take a screenshot: %s\n", SDL_GetError());
        return false;
    }
    std::vector<uint8_t> rgb(size_t(w) * size_t(h) * 3);
    if (SDL_RenderReadPixels(renderer, nullptr, SDL_PIXELFORMAT_RGB24, rgb.data(), w * 3) != 0) {
        std::fprintf(stderr, "ludo: cannot read the window's pixels: %s\n", SDL_GetError());
        return false;
    }
    std::vector<uint8_t> file = png::EncodeRgb(w, h, rgb.data());
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(file.data(), 1, file.size(), f) == file.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) std::fprintf(stderr, "ludo: cannot write the screenshot %s\n", path.c_str());
    return ok;
}

// The asked size, shrunk (keeping its shape) to what the screen can show.
void fitToScreen(int& w, int& h) {
    SDL_Rect usable;
    if (SDL_GetDisplayUsableBounds(0, &usable) != 0 || usable.w <= 0 || usable.h <= 0) return;
    double k = std::min({1.0, double(usable.w) / w, double(usable.h - 40) / h});
    if (k <= 0 || k >= 1) return;
    w = std::max(120, int(w * k));
    h = std::max(200, int(h * k));
}

// Whether the machine has a graphics device at all. Without one an accelerated renderer is
// OpenGL drawn by the processor (llvmpipe): a thread per core and more work per frame than
// SDL's own software renderer.
bool hasGpu() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/dri", ec)) {
        const std::string name = entry.path().filename().string();
        if (name.rfind("renderD", 0) == 0 || name.rfind("card", 0) == 0) return true;
    }
    return false;
}

// Whether an OpenGL renderer draws on the processor after all (a GPU node without a driver).
bool drawnInSoftware(SDL_Renderer* renderer) {
    SDL_RendererInfo info;
    if (SDL_GetRendererInfo(renderer, &info) != 0 || !info.name) return false;
    if (SDL_strncmp(info.name, "opengl", 6) != 0) return (info.flags & SDL_RENDERER_SOFTWARE) != 0;
    using GetString = const unsigned char* (*)(unsigned int);
    auto glGetString = reinterpret_cast<GetString>(SDL_GL_GetProcAddress("glGetString"));
    const unsigned char* name = glGetString ? glGetString(0x1F01 /* GL_RENDERER */) : nullptr;
    if (!name) return false;
    const char* n = reinterpret_cast<const char*>(name);
    return SDL_strstr(n, "llvmpipe") || SDL_strstr(n, "softpipe") || SDL_strstr(n, "Software");
}

double threadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

std::optional<Key> gameKey(const SDL_Keysym& k) {
    switch (k.sym) {
        case SDLK_SPACE: return Key::Space;
        case SDLK_RETURN:
        case SDLK_KP_ENTER: return Key::Enter;
        case SDLK_TAB: return (k.mod & KMOD_SHIFT) ? Key::BackTab : Key::Tab;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        case SDLK_1:
        case SDLK_KP_1: return Key::Digit1;
        case SDLK_2:
        case SDLK_KP_2: return Key::Digit2;
        case SDLK_3:
        case SDLK_KP_3: return Key::Digit3;
        case SDLK_4:
        case SDLK_KP_4: return Key::Digit4;
        default: return std::nullopt;
    }
}

}  // namespace

int Run(Device& device, const WindowOptions& options) {
    Device::Scope scope(device);
    Engine& engine = device.engine();

    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_TIMER) != 0) {
        std::fprintf(stderr, "ludo: no display: %s; try `xvfb-run ludo` or `ludo --headless --autoplay`\n",
                     SDL_GetError());
        return 2;
    }
    Session s;
    // With no display SDL quietly falls back to an invisible window; that is only wanted when asked for
    // (SDL_VIDEODRIVER=offscreen takes screenshots without an X server).
    const char* driver = SDL_GetCurrentVideoDriver();
    const char* asked = SDL_getenv("SDL_VIDEODRIVER");
    if (driver && (SDL_strcmp(driver, "offscreen") == 0 || SDL_strcmp(driver, "dummy") == 0) &&
        !(asked && SDL_strcasecmp(asked, driver) == 0)) {
        std::fprintf(stderr,
                     "ludo: no display: only SDL's %s video driver is available; "
                     "try `xvfb-run ludo` or `ludo --headless --autoplay`\n",
                     driver);
        return 2;
    }
    int width = std::max(options.width, 120), height = std::max(options.height, 200);
    // A screenshot is taken at the size asked for, whatever the screen.
    if (options.screenshotPath.empty()) fitToScreen(width, height);
    s.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI);
    if (!s.window) {
        std::fprintf(stderr, "ludo: no display: %s; try `xvfb-run ludo` or `ludo --headless --autoplay`\n",
                     SDL_GetError());
        return 2;
    }
    // Screenshots come from the software renderer: it gives the same pixels on every run.
    const bool software = options.softwareRenderer || !options.screenshotPath.empty() || !hasGpu();
    if (!software) {
        s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_ACCELERATED | SDL_RENDERER_PRESENTVSYNC);
        if (s.renderer && drawnInSoftware(s.renderer)) {
            SDL_DestroyRenderer(s.renderer);
            s.renderer = nullptr;
        }
    }
    if (!s.renderer) {
        // The software renderer would otherwise present through OpenGL, which under Xvfb is
        // itself software and costs a fifth of the frame; the plain X11 path is cheaper.
        SDL_SetHintWithPriority(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0", SDL_HINT_DEFAULT);
        s.renderer = SDL_CreateRenderer(s.window, -1, SDL_RENDERER_SOFTWARE);
    }
    if (!s.renderer) {
        std::fprintf(stderr, "ludo: cannot draw in the window: %s\n", SDL_GetError());
        return 2;
    }
    SDL_SetRenderDrawBlendMode(s.renderer, SDL_BLENDMODE_BLEND);
    // Dragged smaller than this the board's squares would be a few pixels (never above the size asked for).
    SDL_SetWindowMinimumSize(s.window, std::min(width, 320), std::min(height, 320));
    if (options.onOpened) {
        SDL_RendererInfo info{};
        SDL_GetRendererInfo(s.renderer, &info);
        options.onOpened(driver ? driver : "?", info.name ? info.name : "?");
    }
    s.arrow = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_ARROW);
    s.hand = SDL_CreateSystemCursor(SDL_SYSTEM_CURSOR_HAND);
    SDL_Cursor* shown = nullptr;

    TextCache text(s.renderer);
    Painter painter(s.renderer);
    BoardCache board(s.renderer);
    SpriteCache sprites(s.renderer);
    std::unique_ptr<Audio> audio;
    if (options.sound && options.screenshotPath.empty()) audio = std::make_unique<Audio>();
    const double speed = std::max(0.0f, options.speed);
    const Uint64 frequency = SDL_GetPerformanceFrequency();
    Uint64 previous = SDL_GetPerformanceCounter();
    double elapsed = 0;
    bool mouseInside = false;
    bool windowClosed = false;  // SDL tells of a closed window just before the quit it leads to

    uint64_t drawnLook = 0, drawnClocks = 0, animatedLook = 0, dumpedLook = 0;
    double animatedSince = 0;
    double drawnAt = -1;    // `elapsed` at the last drawn frame
    bool mustDraw = true;   // the window shows nothing yet, or was uncovered or resized
    bool resting = false;   // nothing moves: the loop may sleep until the next change is due
    double restFor = kIdleWake;

    for (;;) {
        // At rest the loop sleeps until an event comes or the game's next timed call is due (a
        // few times a second at most, so per-frame scripts still see time pass).
        SDL_Event e;
        bool haveEvent = false;
        if (resting) {
            double wait = restFor;
            if (speed > 0) wait = std::min(wait, engine.nextDue() / speed);
            if (!options.screenshotPath.empty()) wait = std::min(wait, std::max(options.screenshotAfter - elapsed, 0.0));
            if (options.quitAfter > 0) wait = std::min(wait, std::max(options.quitAfter - elapsed, 0.0));
            if (wait > 0.002) haveEvent = SDL_WaitEventTimeout(&e, int(std::ceil(wait * 1000))) != 0;
        }
        const Uint64 frameStart = SDL_GetPerformanceCounter();
        double dt = double(frameStart - previous) / double(frequency);
        previous = frameStart;
        elapsed += dt;
        // A sleep at rest is no stall: the game's clock keeps up with it.
        dt = std::min(dt, resting ? kIdleWake + kLongestFrame : kLongestFrame);

        while (haveEvent || SDL_PollEvent(&e)) {
            haveEvent = false;
            switch (e.type) {
                case SDL_QUIT:
                    // A match under way is asked about first when the player closes the window; a
                    // second close while asked quits. A quit that is not a closed window (SIGTERM,
                    // Ctrl-C in the terminal) ends the game at once, as such a signal should.
                    if (!engine.askBeforeClosing || !windowClosed) return 0;
                    windowClosed = false;
                    engine.pressClose();
                    break;
                case SDL_TEXTINPUT:
                    TypeText(engine.root(), e.text.text);
                    break;
                case SDL_KEYDOWN: {
                    Node* field = EditingField(engine.root());
                    if (field && e.key.keysym.sym == SDLK_BACKSPACE) {
                        EraseLastCharacter(engine.root());
                        break;
                    }
                    if (e.key.repeat) break;
                    auto key = gameKey(e.key.keysym);
                    // While typing, space and digits are text, not the dice or a pawn.
                    if (field && key && *key != Key::Tab && *key != Key::BackTab && *key != Key::Enter) break;
                    if (e.key.keysym.sym == SDLK_ESCAPE || e.key.keysym.sym == SDLK_AC_BACK)
                        engine.pressBack();
                    else if (key)
                        engine.pressKey(*key);
                    break;
                }
                case SDL_MOUSEBUTTONUP:
                    if (e.button.button == SDL_BUTTON_LEFT) {
                        Node& root = engine.root();
                        Vec2 at = toPixels(s.window, s.renderer, e.button.x, e.button.y);
                        if (Node* button = ButtonAt(root, RootFrame(root, currentBox(s.renderer, root)), at))
                            button->click();
                    }
                    break;
                case SDL_WINDOWEVENT:
                    if (e.window.event == SDL_WINDOWEVENT_CLOSE) windowClosed = true;
                    // Minimised is the desktop's "in the background"; the game hears of it as a phone would.
                    if (e.window.event == SDL_WINDOWEVENT_MINIMIZED) engine.setPaused(true);
                    if (e.window.event == SDL_WINDOWEVENT_RESTORED) engine.setPaused(false);
                    if (e.window.event == SDL_WINDOWEVENT_ENTER) mouseInside = true;
                    if (e.window.event == SDL_WINDOWEVENT_LEAVE) mouseInside = false;
                    if (e.window.event == SDL_WINDOWEVENT_EXPOSED || e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED ||
                        e.window.event == SDL_WINDOWEVENT_SHOWN || e.window.event == SDL_WINDOWEVENT_RESTORED)
                        mustDraw = true;
                    break;
                default:
                    break;
            }
        }

        {
            int pw = 0, ph = 0;
            SDL_GetRendererOutputSize(s.renderer, &pw, &ph);
            engine.screenSize = {float(pw), float(ph)};
        }
        engine.step(dt * speed);
        if (engine.quitRequested()) return 0;
        if (audio) audio->follow(engine);

        Node& root = engine.root();
        const float textScale = TextScale(engine.prefs());
        SceneLook look;
        look.pixelsPerUnit = currentBox(s.renderer, root).scale;
        look.mix(textScale);
        look.visit(root, 1);
        const bool screenshotDue = !options.screenshotPath.empty() && elapsed >= options.screenshotAfter;
        // What changed decides how soon it is drawn: the scene at once, things that move by
        // themselves at a smooth rate, a clock alone at the rate its rim moves (capped).
        const double sinceDrawn = elapsed - drawnAt;
        const bool changed = look.hash != drawnLook;
        if (look.animatedHash != animatedLook) {
            animatedLook = look.animatedHash;
            animatedSince = elapsed;
        }
        const bool settled = look.animated && elapsed - animatedSince >= kSettleSeconds;
        const bool animated = look.animated && !settled;
        const double drawTime = settled ? animatedSince + kSettleSeconds : elapsed;
        bool draw = mustDraw || changed || screenshotDue || options.drawEveryFrame;
        if (!draw && animated) draw = sinceDrawn >= kAnimatedFrame;
        if (!draw && look.clockHash != drawnClocks) draw = sinceDrawn >= kClockFrame;
        if (draw) {
            const double cpuBefore = threadCpuSeconds();
            drawFrame(s, painter, text, board, sprites, root, drawTime, textScale);
            if (screenshotDue) return saveScreenshot(s.renderer, options.screenshotPath) ? 0 : 1;
            SDL_RenderPresent(s.renderer);
            if (options.onFrameDrawn) options.onFrameDrawn(threadCpuSeconds() - cpuBefore);
            if (!options.treeDumpPath.empty() && look.hash != dumpedLook) {
                int pw = 0, ph = 0;
                SDL_GetRendererOutputSize(s.renderer, &pw, &ph);
                WriteWhole(options.treeDumpPath, DumpTree(root, RootFrame(root, currentBox(s.renderer, root)),
                                                          engine.sceneName(), pw, ph));
                dumpedLook = look.hash;
            }
            drawnLook = look.hash;
            drawnClocks = look.clockHash;
            drawnAt = elapsed;
            mustDraw = false;
        }
        // Tweens (pawns walking), service work and a scene that just changed step at every
        // frame; otherwise the loop sleeps until what is shown next needs drawing.
        resting = !changed && !engine.moving();
        restFor = animated ? std::min(kAnimatedFrame, std::max(kSettleSeconds - (elapsed - animatedSince), 0.005))
                  : look.clockRunning ? kClockFrame : kIdleWake;

        if (mouseInside || SDL_GetMouseFocus() == s.window) {
            int mx = 0, my = 0;
            SDL_GetMouseState(&mx, &my);
            Vec2 at = toPixels(s.window, s.renderer, mx, my);
            SDL_Cursor* want = ButtonAt(root, RootFrame(root, currentBox(s.renderer, root)), at) ? s.hand : s.arrow;
            if (want && want != shown) {
                SDL_SetCursor(want);
                shown = want;
            }
        }

        if (options.quitAfter > 0 && elapsed >= options.quitAfter) return 0;

        // The software renderer has no vsync: keep to about 60 frames a second by hand.
        if (!resting) {
            double spent = double(SDL_GetPerformanceCounter() - frameStart) / double(frequency);
            if (spent < kFrameSeconds) SDL_Delay(Uint32((kFrameSeconds - spent) * 1000));
        }
    }
}

}  // namespace ludo::desktop
