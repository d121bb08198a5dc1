#pragma once
// The game's sounds on the desktop: each clip name gets a short tone made in code
// (no sound files), mixed in SDL's audio callback. With no audio device the game
// simply stays silent.
#include <SDL.h>

#include <cstddef>
#include <string>
#include <vector>

namespace ludo {
class Engine;
}

namespace ludo::desktop {

class Audio {
public:
    Audio();  // opens the default output, if there is one
    ~Audio();
    Audio(const Audio&) = delete;
    Audio& operator=(const Audio&) = delete;

    bool available() const { return device_ != 0; }
    // Plays what the engine asked for since the last call, at its master volume.
    void follow(const Engine& engine);

private:
    struct Voice {
        std::string clip;
        std::vector<float> samples;
        size_t at = 0;
    };
    static void callback(void* self, Uint8* stream, int len);
    void mix(float* out, int frames);
    std::vector<float> make(const std::string& clip) const;

    SDL_AudioDeviceID device_ = 0;
    int rate_ = 44100;
    float volume_ = 1;
    std::vector<Voice> voices_;  // touched only with the device locked
    size_t seen_ = 0;            // sound events already played
};

}  // namespace ludo::desktop
