// What one click measured on its way to the picture and to the sound, every time on the benchmark's clock; -1
// where a point was not reached (or, under Wine or natively, is not timed).
#pragma once

#include "latency_clock.hpp"

namespace tessarix::e2e {

struct ClickResult {
    Ns click = 0;          // just before the XTest press was sent
    Ns press_sent = 0;     // once the server had taken it (XSync returned)
    Ns phase = 0;          // from the last swap's return to the click
    Ns picture_seen = -1;  // the damage after which the cell read dark
    bool picture_later = false;
    Ns present = -1;             // the return of the swap that presented that picture
    int frames_to_present = -1;  // presents from the click up to and including that one
    Ns local_frame = -1;         // the mean interval of those presents, from the one before the click
    Ns callback = -1;            // entry of the audio callback (under Wine: Wine's write) that first sounds
    int callback_first_frame = -1;
    int callback_frames = -1;
    Ns monitor = -1;               // the first sounding frame at the sink's monitor, estimated
    Ns endpoint = -1;              // under Wine: the first read of the endpoint buffer holding the sound
    int callback_from_timer = -1;  // under Wine: whether Wine's timer thread made that write
};

}  // namespace tessarix::e2e
