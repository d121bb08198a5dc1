/*
 * Synthesises short sounds in memory and plays them through SDL. The game side calls follow, which
 * turns new engine events into sample buffers and hands them over as voices; SDL's audio thread
 * then calls mix, which sums the voices and drops those that have ended. The two threads share
 * voices_ and volume_, so follow changes them under the device lock, which SDL also holds during
 * the callback. Without a device, follow merely keeps its place in the event list.
 */
#include "platform/desktop/desktop_audio.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>

#include <unistd.h>

#include "platform/engine.hpp"

namespace ludo::desktop {

namespace {

constexpr size_t kMaxVoices = 16;  // a burst of steps must not pile up into noise

// Adds a note to `out` from `start` seconds: a sweep from f0 to f1 with a quick attack and a fading tail.
void note(std::vector<float>& out, int rate, double start, double seconds, double f0, double f1, float amp,
          bool square = false) {
    size_t first = size_t(start * rate), n = size_t(seconds * rate);
    // Grows the buffer but never shortens it, and samples are added rather than set, so notes may
    // overlap: in my_turn the second starts at 0.12 s while the first lasts until 0.16 s.
    if (out.size() < first + n) out.resize(first + n, 0.0f);
    double phase = 0;
    for (size_t i = 0; i < n; ++i) {
        double t = double(i) / rate;
        double f = f0 + (f1 - f0) * (t / seconds);
        // Summing the phase sample by sample keeps the wave unbroken while the frequency changes.
        phase += 2 * M_PI * f / rate;
        double wave = std::sin(phase);
        if (square) wave = wave >= 0 ? 0.6 : -0.6;
        // Rises over 5 ms, as a sudden start would click, and has faded to about 3% (e to the
        // -3.5) by the end.
        double envelope = std::min(1.0, t / 0.005) * std::exp(-3.5 * t / seconds);
        out[first + i] += float(wave * envelope * amp);
    }
}

// A dry click, as a dice hitting the table.
void click(std::vector<float>& out, int rate, double start, float amp, uint32_t& seed) {
    size_t first = size_t(start * rate), n = size_t(0.03 * rate);
    if (out.size() < first + n) out.resize(first + n, 0.0f);
    float last = 0;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1664525u + 1013904223u;
        // The shifted seed fits in 24 bits, so the remainder is never negative and noise runs from
        // -1.0 to 0.999. The seed is passed by reference, so the next click gets different noise.
        float noise = float(int32_t(seed >> 8) % 2000 - 1000) / 1000.0f;
        last = last * 0.55f + noise * 0.45f;  // a little low-pass: a knock rather than a hiss
        out[first + i] += last * amp * std::exp(-float(i) / float(n) * 5);
    }
}

bool exists(const std::string& path) { return !path.empty() && access(path.c_str(), F_OK) == 0; }

// Containers and CI machines have no sound at all, and probing ALSA there fills stderr with
// complaints; only try where a card or a sound server is to be found, or where SDL was told which.
bool soundLikely() {
    if (SDL_getenv("SDL_AUDIODRIVER") || SDL_getenv("PULSE_SERVER")) return true;
    if (exists("/dev/snd")) return true;
    const char* run = SDL_getenv("XDG_RUNTIME_DIR");
    return run && (exists(std::string(run) + "/pulse/native") || exists(std::string(run) + "/pipewire-0"));
}

}  // namespace

Audio::Audio() {
    if (!soundLikely()) return;
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return;  // no sound card: the game plays silently
    SDL_AudioSpec want{}, got{};
    want.freq = 44100;
    want.format = AUDIO_F32SYS;
    want.channels = 1;
    want.samples = 512;
    want.callback = &Audio::callback;
    want.userdata = this;
    // Allowing no changes makes SDL convert to the hardware's format, so mix can count on mono
    // floats. The device opens paused, which lets rate_ be set before the first callback.
    device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &got, 0);
    if (device_ == 0) {
        // The destructor returns early when device_ is 0, so the subsystem must be released here.
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        return;
    }
    rate_ = got.freq;
    SDL_PauseAudioDevice(device_, 0);
}

Audio::~Audio() {
    if (device_ == 0) return;
    // Closing ends the callbacks before voices_ is destroyed.
    SDL_CloseAudioDevice(device_);
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
}

void Audio::callback(void* self, Uint8* stream, int len) {
    static_cast<Audio*>(self)->mix(reinterpret_cast<float*>(stream), len / int(sizeof(float)));
}

void Audio::mix(float* out, int frames) {
    std::fill(out, out + frames, 0.0f);
    for (Voice& v : voices_) {
        // Finished voices are erased below, so at never exceeds the size here and the subtraction
        // can't wrap.
        size_t n = std::min(size_t(frames), v.samples.size() - v.at);
        for (size_t i = 0; i < n; ++i) out[i] += v.samples[v.at + i] * volume_;
        v.at += n;
    }
    voices_.erase(std::remove_if(voices_.begin(), voices_.end(), [](const Voice& v) { return v.at >= v.samples.size(); }),
                  voices_.end());
    // Several loud voices can add up to more than full scale.
    for (int i = 0; i < frames; ++i) out[i] = std::clamp(out[i], -1.0f, 1.0f);
}

std::vector<float> Audio::make(const std::string& clip) const {
    std::vector<float> s;
    const int r = rate_;
    uint32_t seed = 12345;
    if (clip == "dice_roll") {
        // Gaps alternate between 80 and 60 ms, so the dice rattle unevenly: clicks start at 0,
        // 0.08, 0.14, 0.22, 0.28 and 0.36 s, fading from 0.5 to 0.25.
        for (int i = 0; i < 6; ++i) click(s, r, 0.07 * i + 0.01 * (i % 2), 0.5f - 0.05f * float(i), seed);
    } else if (clip == "my_turn") {
        note(s, r, 0, 0.16, 660, 660, 0.3f);
        note(s, r, 0.12, 0.24, 880, 880, 0.3f);
    } else if (clip == "opponent_turn") {
        note(s, r, 0, 0.14, 520, 520, 0.18f);
    } else if (clip.rfind("step", 0) == 0) {
        // The last digit raises the starting pitch: step3 falls from 1080 to 700 Hz.
        note(s, r, 0, 0.05, 900 + 60.0 * double(clip.back() - '0'), 700, 0.2f);
    } else if (clip == "pawn_killed") {
        note(s, r, 0, 0.4, 620, 140, 0.28f, true);
    } else if (clip == "pawn_home") {
        const double c[] = {523.3, 659.3, 784.0, 1046.5};
        for (int i = 0; i < 4; ++i) note(s, r, 0.08 * i, 0.22, c[i], c[i], 0.22f);
    } else if (clip == "win") {
        const double f[] = {392.0, 523.3, 659.3, 784.0};
        for (int i = 0; i < 4; ++i) note(s, r, 0.13 * i, i == 3 ? 0.7 : 0.2, f[i], f[i], 0.25f);
    } else if (clip == "time_warning") {
        note(s, r, 0, 0.08, 1200, 1200, 0.22f, true);
        note(s, r, 0.16, 0.08, 1200, 1200, 0.22f, true);
    } else if (clip == "player_left") {
        note(s, r, 0, 0.18, 440, 440, 0.22f);
        note(s, r, 0.15, 0.3, 330, 330, 0.22f);
    } else {
        note(s, r, 0, 0.08, 760, 760, 0.18f);
    }
    return s;
}

void Audio::follow(const Engine& engine) {
    const auto& events = engine.sounds();
    // The engine drops the older half of a long list; what is left is all heard already.
    if (events.size() < seen_) seen_ = seen_ >= 2048 ? seen_ - 2048 : 0;
    // For example, with seen_ at 4096 and 2050 events left, seen_ becomes 2048 and the last two
    // are played.
    if (seen_ > events.size()) seen_ = events.size();
    if (device_ == 0) {
        seen_ = events.size();
        return;
    }
    // Samples are made before the lock is taken, as the audio thread has to wait while it is held.
    std::vector<Voice> fresh;
    std::vector<std::string> stopped;
    for (; seen_ < events.size(); ++seen_) {
        const SoundEvent& e = events[seen_];
        if (e.started)
            fresh.push_back(Voice{e.clip, make(e.clip), 0});
        else
            stopped.push_back(e.clip);
    }
    if (fresh.empty() && stopped.empty() && volume_ == engine.masterVolume) return;
    SDL_LockAudioDevice(device_);
    volume_ = std::clamp(engine.masterVolume, 0.0f, 1.0f);
    // Stops go before starts, so a clip stopped and then restarted in one batch keeps its new
    // voice.
    for (const std::string& clip : stopped)
        voices_.erase(std::remove_if(voices_.begin(), voices_.end(), [&](const Voice& v) { return v.clip == clip; }),
                      voices_.end());
    for (Voice& v : fresh) {
        // New voices join at the back, so the front one is the oldest and gives way.
        if (voices_.size() >= kMaxVoices) voices_.erase(voices_.begin());
        voices_.push_back(std::move(v));
    }
    SDL_UnlockAudioDevice(device_);
}

}  // namespace ludo::desktop
