#pragma once
// What a match tells whoever watches it (the transcript of the headless runner,
// tests). Every call is made on the device's loop, in the order things happen there.
#include <string>

namespace ludo {

class MatchObserver {
public:
    virtual ~MatchObserver() = default;
    virtual void onRoll(int /*seat*/, int /*value*/) {}
    virtual void onMove(int /*seat*/, int /*pawn*/, int /*from*/, int /*to*/, int /*steps*/, bool /*blockade*/) {}
    virtual void onCapture(int /*bySeat*/, int /*seat*/, int /*pawn*/) {}
    virtual void onExtraRoll(int /*seat*/, const std::string& /*why*/) {}
    virtual void onTurnEnd(int /*seat*/, const std::string& /*reason*/, int /*nextSeat*/) {}
    virtual void onFinish(int /*seat*/, int /*place*/, int /*prize*/) {}
    virtual void onTurnStart(int /*seat*/) {}
    // Another device ended a turn on a state other than this device's.
    virtual void onDesync(int /*turn*/, int /*seat*/, const std::string& /*mine*/, const std::string& /*theirs*/) {}
};

}  // namespace ludo
