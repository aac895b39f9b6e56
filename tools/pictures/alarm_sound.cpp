// The alarm's sound: two short beeps at 880 Hz, 16-bit mono PCM at 22050 Hz in a plain WAV
// file, made here rather than taken from anywhere.
#include "tools/pictures/pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>

namespace {

void Put16(std::vector<std::uint8_t>& out, unsigned value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xff));
    out.push_back(static_cast<std::uint8_t>((value >> 8) & 0xff));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    Put16(out, value & 0xffff);
    Put16(out, value >> 16);
}

void PutTag(std::vector<std::uint8_t>& out, const char* tag)
{
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(tag[i]));
}

}  // namespace

std::vector<std::uint8_t> AlarmSoundWav()
{
    constexpr std::uint32_t rate = 22050;
    constexpr double frequency = 880;
    constexpr double beep = 0.15;   // seconds, twice
    constexpr double pause = 0.08;  // between the beeps
    constexpr double fade = 0.01;   // in and out, so the beeps do not click
    const auto beepSamples = static_cast<std::uint32_t>(beep * rate);
    const auto pauseSamples = static_cast<std::uint32_t>(pause * rate);
    const std::uint32_t samples = 2 * beepSamples + pauseSamples;

    std::vector<std::uint8_t> out;
    PutTag(out, "RIFF");
    Put32(out, 36 + samples * 2);
    PutTag(out, "WAVE");
    PutTag(out, "fmt ");
    Put32(out, 16);
    Put16(out, 1);  // PCM
    Put16(out, 1);  // mono
    Put32(out, rate);
    Put32(out, rate * 2);
    Put16(out, 2);
    Put16(out, 16);
    PutTag(out, "data");
    Put32(out, samples * 2);
    for (std::uint32_t i = 0; i < samples; ++i) {
        const std::uint32_t second = beepSamples + pauseSamples;  // where the second beep starts
        double value = 0;
        if (i < beepSamples || i >= second) {
            const double t = static_cast<double>(i < beepSamples ? i : i - second) / rate;
            const double edge = std::min({1.0, t / fade, (beep - t) / fade});
            value = 0.5 * std::max(edge, 0.0) * std::sin(2 * std::numbers::pi * frequency * t);
        }
        Put16(out, static_cast<unsigned>(static_cast<std::int16_t>(std::lround(value * 32767))) & 0xffff);
    }
    return out;
}
